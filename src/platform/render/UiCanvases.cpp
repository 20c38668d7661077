#include "platform/render/UiDrawer.h"

namespace lab {

void UiDrawer::DrawCanvases(Scene&) {}

}  // namespace lab
