// The GIF stream composes each image onto the whole logical screen: its
// position, its transparent colour and the previous image's disposal.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "GifMaker.h"
#include "media/GifStream.h"

namespace lab {
namespace {

struct Part {
  int left, top, w, h;
  std::vector<GifPixelType> pixels;  // w x h palette indices
  int transparent = NO_TRANSPARENT_COLOR;
  int disposal = DISPOSAL_UNSPECIFIED;
};

// Palette: 0 red, 1 green, 2 blue, 3 white.
std::string MakeParts(int w, int h, const std::vector<Part>& parts) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, test::AppendBytes, &error);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  for (const Part& p : parts) {
    GraphicsControlBlock gcb{};
    gcb.DelayTime = 10;
    gcb.TransparentColor = p.transparent;
    gcb.DisposalMode = p.disposal;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    EGifPutImageDesc(gif, p.left, p.top, p.w, p.h, false, nullptr);
    std::vector<GifPixelType> row(p.pixels);
    for (int y = 0; y < p.h; ++y) EGifPutLine(gif, row.data() + static_cast<size_t>(y) * p.w, p.w);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

std::array<std::uint8_t, 4> At(const GifStream& s, int x, int y) {
  const std::uint8_t* p = s.Canvas().data() + (static_cast<size_t>(y) * s.Width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kNone{0, 0, 0, 0};

TEST(GifStream, ComposesSubImagesWithTransparencyAndDisposal) {
  const std::string bytes =
      MakeParts(6, 4,
                {
                    {0, 0, 6, 4, std::vector<GifPixelType>(24, 0)},  // all red
                    // green 2 x 2 at (3, 1) whose top-left pixel is transparent; then cleared to the background
                    {3, 1, 2, 2, {2, 1, 1, 1}, 2, DISPOSE_BACKGROUND},
                    // blue 1 x 1 at (0, 0), kept and then restored to what was before it
                    {0, 0, 1, 1, {2}, NO_TRANSPARENT_COLOR, DISPOSE_PREVIOUS},
                    {5, 3, 1, 1, {1}},
                });
  GifStream s;
  ASSERT_TRUE(s.Open(bytes)) << s.Error();
  EXPECT_EQ(s.Width(), 6);
  EXPECT_EQ(s.Height(), 4);
  ASSERT_EQ(s.NextImage(), GifStream::Next::Image);
  EXPECT_EQ(At(s, 3, 1), kRed);
  EXPECT_EQ(s.Delay(), 10);
  ASSERT_EQ(s.NextImage(), GifStream::Next::Image);
  EXPECT_EQ(At(s, 3, 1), kRed);  // transparent: the red shows through
  EXPECT_EQ(At(s, 4, 1), kGreen);
  EXPECT_EQ(At(s, 4, 2), kGreen);
  EXPECT_EQ(At(s, 0, 0), kRed);
  ASSERT_EQ(s.NextImage(), GifStream::Next::Image);
  EXPECT_EQ(At(s, 4, 1), kNone);  // the green part was cleared
  EXPECT_EQ(At(s, 0, 0), kBlue);
  ASSERT_EQ(s.NextImage(), GifStream::Next::Image);
  EXPECT_EQ(At(s, 0, 0), kRed);  // restored to what was there before the blue
  EXPECT_EQ(At(s, 5, 3), kGreen);
  EXPECT_EQ(s.NextImage(), GifStream::Next::End);
}

TEST(GifStream, ATooLargeScreenIsRefused) {
  const std::string bytes = test::MakeGif({{{1, 2, 3}, 10}}, GifStream::kMaxSide + 1, 1);
  GifStream s;
  EXPECT_FALSE(s.Open(bytes));
  EXPECT_NE(s.Error().find("logical screen"), std::string::npos);
}

}  // namespace
}  // namespace lab
