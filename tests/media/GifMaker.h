#pragma once
// Small GIF files built in memory for the tests and benchmarks: frames of
// one solid colour each, with their delays in hundredths of a second.

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lab::test {

struct GifFrame {
  std::array<std::uint8_t, 3> rgb;
  int delay = 10;
};

inline int AppendBytes(GifFileType* gif, const GifByteType* data, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
  return count;
}

// Every frame fills the whole w x h screen with its colour; `pattern`
// makes each frame a gradient of its colour instead (a real picture's cost).
inline std::string MakeGif(const std::vector<GifFrame>& frames, int w = 8, int h = 6, bool pattern = false) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendBytes, &error);
  if (!gif) return {};
  // Colour 0..n-1: the frames' colours; 255 entries of shades after them.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) map->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), 0};
  for (size_t i = 0; i < frames.size() && i < 16; ++i)
    map->Colors[i] = {frames[i].rgb[0], frames[i].rgb[1], frames[i].rgb[2]};
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  for (size_t f = 0; f < frames.size(); ++f) {
    GraphicsControlBlock gcb{};
    gcb.DelayTime = frames[f].delay;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        row[static_cast<size_t>(x)] = pattern ? static_cast<GifPixelType>(16 + (x + y + static_cast<int>(f)) % 240)
                                              : static_cast<GifPixelType>(f % 16);
      EGifPutLine(gif, row.data(), w);
    }
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

// A GIF of only a screen descriptor and the trailer: no image at all.
inline std::string MakeEmptyGif(int w = 8, int h = 6) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendBytes, &error);
  ColorMapObject* map = GifMakeMapObject(2, nullptr);
  EGifPutScreenDesc(gif, w, h, 1, 0, map);
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

}  // namespace lab::test
