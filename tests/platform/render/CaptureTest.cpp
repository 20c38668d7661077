// Screen capture, image files and the screenshot schedule.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RenderTestSupport.h"
#include "platform/io/Image.h"
#include "platform/render/ScreenCapture.h"
#include "platform/scene3d/Primitives.h"

namespace lab::test {
namespace {

// Follows a rendered frame out of the renderer: frame lists parsed from text, a schedule that
// writes PNG files, and an in-memory JPEG round trip. The fixture adds nothing to its base, so
// each TEST_F starts with a fresh engine and renderer, and there is a picture to capture only
// after the engine has stepped. The list parser and the no-renderer case use plain TEST, because
// they must work without that setup.
class Capture : public RenderTest {};

TEST(FrameList, ParsesCommaSeparatedFrameNumbers) {
  struct Case {
    const char* text;
    bool ok;
    std::set<std::uint64_t> frames;
  };
  const Case cases[] = {{"1", true, {1}},         {"3,10,25", true, {3, 10, 25}},
                        {" 5 , 2", true, {2, 5}}, {"0", false, {}},
                        {"", false, {}},          {"4,,5", false, {}},
                        {"-1", false, {}},        {"7x", false, {}},
                        {"1,2,", false, {}}};
  for (const Case& c : cases) {
    // No case contains 99, so this start value shows both that a good list replaces the old
    // contents and that a rejected one leaves them.
    std::set<std::uint64_t> out{99};
    EXPECT_EQ(FrameScreenshots::ParseFrameList(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.frames) << c.text;
    } else {
      EXPECT_EQ(out, std::set<std::uint64_t>{99}) << c.text << ": a bad list leaves the output alone";
    }
  }
}

TEST_F(Capture, WritesTheListedFramesAsPngFiles) {
  AddCamera();
  AddCube(Color::Red());
  auto dir = std::filesystem::path(LAB_BINARY_DIR) / "screenshots" / "schedule-test";
  // Files from an earlier run could satisfy the checks for frames 2 and 4 without anything being
  // written now.
  std::filesystem::remove_all(dir);
  FrameScreenshots shots(dir, {2, 4});
  // This hook must run after the drawing hook that SetUp added to the same phase, since it saves
  // what was just drawn.
  engine->AddPhaseHook(
      Phase::Render, [&] { shots.OnFrameRendered(engine->FrameCount(), *renderer); }, 10);
  for (int i = 0; i < 5; ++i) engine->Step();
  EXPECT_TRUE(shots.Done());
  EXPECT_FALSE(std::filesystem::exists(dir / "frame-1.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "frame-3.png"));
  for (const char* name : {"frame-2.png", "frame-4.png"}) {
    std::ifstream in(dir / name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto image = DecodeImage(bytes.str(), name);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->width, kWidth);
    EXPECT_EQ(image->height, kHeight);
    // Rows top first in the file: the red cube is in the middle, the clear colour in the top-left corner.
    size_t centre = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
    // For 320x240 the index is (120 * 320 + 160) * 4 = 154240, the red byte of the middle pixel.
    EXPECT_EQ(image->rgba[centre], 255);
    EXPECT_EQ(image->rgba[centre + 1], 0);
    // Byte 1 is the green of the first pixel: the default clear colour has 0.4, and 0.4 * 255 =
    // 102.
    EXPECT_EQ(image->rgba[1], 102);
    EXPECT_EQ(image->rgba[3], 255) << "opaque";
  }
}

TEST_F(Capture, ScreenshotAsJpegDecodesBackToTheFrame) {
  AddCamera();
  AddCube(Color::Red());
  engine->Step();
  auto texture = ScreenCapture::CaptureScreenshotAsTexture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Format(), TextureFormat::RGB24);
  std::string jpeg = ImageConversion::EncodeToJPG(*texture, 20);
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(SniffImageFormat(jpeg), ImageFormat::Jpeg);
  Texture2D decoded;
  ASSERT_TRUE(ImageConversion::LoadImage(decoded, jpeg, "capture.jpg"));
  EXPECT_EQ(decoded.Width(), kWidth);
  Color32 c = decoded.GetPixel32(kWidth / 2, kHeight / 2);
  // JPEG at quality 20 shifts colours, so these checks are ranges, not exact values.
  EXPECT_GT(c.r, 200);
  EXPECT_LT(c.g, 60);
  Color32 corner = decoded.GetPixel32(2, 2);
  EXPECT_NEAR(corner.b, 153, 12);

  // Bad bytes: refused, texture unchanged.
  EXPECT_FALSE(ImageConversion::LoadImage(decoded, "not an image", "junk"));
  EXPECT_EQ(decoded.Width(), kWidth);
}

TEST(CaptureWithoutRenderer, GivesNothingAndSaysWhy) {
  EXPECT_TRUE(ScreenCapture::CaptureScreenshot().Empty());
  EXPECT_EQ(ScreenCapture::CaptureScreenshotAsTexture(), nullptr);
}

}  // namespace
}  // namespace lab::test
