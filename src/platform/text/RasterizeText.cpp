// Software drawing of a layout: tests, screenshots without a GPU, fallbacks.

#include <algorithm>
#include <cmath>

#include "platform/text/FontInternal.h"

namespace lab {

Color TextImage::Pixel(int x, int y) const {
  // Coordinates outside the image read as transparent black, so callers may probe past the edges,
  // and an empty image never touches its buffer.
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

TextImage RasterizeText(const TextLayout& layout, int width, int height, FontLibrary& fonts) {
  TextImage image;
  // Each axis falls back on its own: a rect side of 0 or less takes the extent of the laid-out
  // text instead.
  const float w = layout.rectWidth > 0 ? layout.rectWidth : layout.width;
  const float h = layout.rectHeight > 0 ? layout.rectHeight : layout.height;
  image.width = width > 0 ? width : static_cast<int>(std::ceil(w));
  image.height = height > 0 ? height : static_cast<int>(std::ceil(h));
  // Bounds the buffer to 16384 * 16384 * 4 bytes. A zero side leaves it empty, and the clipping
  // below then rejects every pixel.
  image.width = std::clamp(image.width, 0, 16384);
  image.height = std::clamp(image.height, 0, 16384);
  image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);

  for (const PositionedGlyph& g : layout.glyphs) {
    const std::shared_ptr<const GlyphBitmap> bitmap = fonts.Rasterize(g.key);
    // The pen snaps to a whole pixel before the integer bearings apply. With y down, bearingY is
    // subtracted: pen y 20.4 and bearingY 9 put the top row at 11.
    const int left = static_cast<int>(std::lround(g.x)) + bitmap->bearingX;
    const int top = static_cast<int>(std::lround(g.y)) - bitmap->bearingY;
    const bool color = bitmap->IsColor();
    for (int row = 0; row < bitmap->height; ++row) {
      const int y = top + row;
      if (y < 0 || y >= image.height) continue;
      for (int col = 0; col < bitmap->width; ++col) {
        const int x = left + col;
        if (x < 0 || x >= image.width) continue;
        const std::size_t at = static_cast<std::size_t>(row) * bitmap->width + col;
        const float coverage = bitmap->coverage[at] / 255.0f;
        const float srcA = coverage * std::clamp(g.color.a, 0.0f, 1.0f);
        // Besides saving work, this keeps outA above zero for the division below.
        if (srcA <= 0) continue;
        std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        const float dstA = p[3] / 255.0f;
        const float outA = srcA + dstA * (1 - srcA);
        // A colour glyph keeps its own colours; the text's alpha still fades it.
        const float rgb[3] = {color ? bitmap->rgba[at * 4 + 0] / 255.0f : g.color.r,
                              color ? bitmap->rgba[at * 4 + 1] / 255.0f : g.color.g,
                              color ? bitmap->rgba[at * 4 + 2] / 255.0f : g.color.b};
        for (int c = 0; c < 3; ++c) {
          const float src = std::clamp(rgb[c], 0.0f, 1.0f);
          const float dst = p[c] / 255.0f;
          // Straight alpha needs the weighted sum divided by outA. On an untouched pixel dstA is
          // 0, so out equals src with no darkening; src 1 at srcA 0.5 over opaque 0 gives 0.5,
          // stored as 128.
          const float out = (src * srcA + dst * dstA * (1 - srcA)) / outA;
          p[c] = static_cast<std::uint8_t>(std::lround(out * 255));
        }
        p[3] = static_cast<std::uint8_t>(std::lround(outA * 255));
      }
    }
  }
  return image;
}

}  // namespace lab
