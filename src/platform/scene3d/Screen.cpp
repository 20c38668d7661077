/*
 * Holds one process-wide screen size and DPI; neither side drops below 1, so both can be divisors.
 */
#include "platform/scene3d/Screen.h"

#include <algorithm>

namespace lab {

namespace {
int gWidth = Screen::kDefaultWidth;
int gHeight = Screen::kDefaultHeight;
float gDpi = 96.0f;
}  // namespace

int Screen::Width() { return gWidth; }
int Screen::Height() { return gHeight; }
void Screen::SetSize(int width, int height) {
  gWidth = std::max(1, width);
  gHeight = std::max(1, height);
}
float Screen::Dpi() { return gDpi; }
// Zero, negative and NaN values become 96.
void Screen::SetDpi(float dpi) { gDpi = dpi > 0 ? dpi : 96.0f; }

}  // namespace lab
