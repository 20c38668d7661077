#pragma once
// The screenshots of a sample's run (EveryExperimentTest) and the pixel
// helpers that read them.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace lab::test {

struct Rgb {
  int r, g, b;
};

// Pixels in a rectangle (fractions of the frame, top-left origin) passing a test.
template <typename Pass>
int Count(const lab::ImageData& im, float x0, float y0, float x1, float y1, Pass pass) {
  int n = 0;
  // Both edges are truncated and the far one is left out, so rectangles that share an edge count
  // no pixel twice: at height 720, 0.25 to 0.5 covers rows 180 to 359. The fractions must stay
  // within 0 to 1, because they index the buffer directly.
  for (int y = static_cast<int>(y0 * im.height); y < static_cast<int>(y1 * im.height); ++y)
    for (int x = static_cast<int>(x0 * im.width); x < static_cast<int>(x1 * im.width); ++x) {
      // Four bytes a pixel, rows without padding: at width 1280, the pixel at x 10, y 2 starts at
      // byte (2 * 1280 + 10) * 4 = 10280. The fourth byte is not passed on.
      const std::uint8_t* p = im.rgba.data() + (static_cast<size_t>(y) * im.width + x) * 4;
      n += pass(Rgb{p[0], p[1], p[2]});
    }
  return n;
}

inline int CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& l : lines) n += StartsWith(l, prefix);
  return n;
}

// A shot carries its frame number because its position in the list does not give it: frames
// without a readable image are left out.
struct SampleShot {
  int frame;
  lab::ImageData image;
};

}  // namespace lab::test
