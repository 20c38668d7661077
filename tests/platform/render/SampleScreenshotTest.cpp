// The sample experiment played headless by the real player, with
// screenshots of its frames: the loading screen, the start page under the
// title bar, and the boards with Chinese text, checked by what their
// pixels must show.

#ifdef LAB_PLAYER

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/core/Json.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace fs = std::filesystem;

namespace lab::test {
namespace {

constexpr int kW = 960, kH = 540;
constexpr int kEvery = 3, kLast = 240;

struct Shot {
  int frame;
  ImageData image;
};

struct Rgb {
  int r, g, b;
};

Rgb At(const ImageData& im, int x, int y) {
  const std::uint8_t* p = im.rgba.data() + (static_cast<size_t>(y) * im.width + x) * 4;
  return {p[0], p[1], p[2]};
}

// Pixels in a rect (fractions of the frame, top-left origin) passing a test.
int Count(const ImageData& im, float x0, float y0, float x1, float y1, const std::function<bool(Rgb)>& pass) {
  int n = 0;
  for (int y = static_cast<int>(y0 * im.height); y < static_cast<int>(y1 * im.height); ++y)
    for (int x = static_cast<int>(x0 * im.width); x < static_cast<int>(x1 * im.width); ++x)
      if (pass(At(im, x, y))) ++n;
  return n;
}

bool Dark(Rgb c) { return c.r + c.g + c.b < 200; }
bool Light(Rgb c) { return c.r > 215 && c.g > 215 && c.b > 215; }
// The accent blue of the shipped templates (#1B64C8).
bool Accent(Rgb c) { return std::abs(c.r - 0x1B) < 20 && std::abs(c.g - 0x64) < 20 && std::abs(c.b - 0xC8) < 20; }

class SampleScreenshots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("lab_render_sample_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The bundles as the bundle update leaves them in the data folder.
    fs::create_directories(dir / "data");
    std::error_code ec;
    fs::copy(fs::path(LAB_BINARY_DIR) / "content-root" / "win", dir / "data" / "win", fs::copy_options::recursive, ec);
    lab::Json launch = {
        {"exePath", (fs::path(LAB_BINARY_DIR) / "content-root" / "scripts" / "simple_circuit.json").string()},
        {"userInfo", {{"id", 5}, {"username", "学生"}, {"permission", 1}, {"headportrait", "h"}}},
        {"expInfo", {{"markname", "sample"}}}};
    std::string frames;
    for (int f = 1; f <= kLast; f += kEvery) frames += (frames.empty() ? "" : ",") + std::to_string(f);
    std::string cmd = std::string("'") + LAB_PLAYER + "' --headless --autoplay --frames " + std::to_string(kLast) +
                      " --window-size " + std::to_string(kW) + "x" + std::to_string(kH) + " --data-dir '" +
                      (dir / "data").string() + "' --resources '" + (fs::path(LAB_BINARY_DIR) / "resources").string() +
                      "' --content-url 'file://" + (fs::path(LAB_BINARY_DIR) / "content-root").string() +
                      "' --screenshot-dir '" + (dir / "shots").string() + "' --screenshot-at " + frames + " 'unity" +
                      Base64Encode(launch.dump()) + "' > '" + (dir / "log.txt").string() + "' 2>&1";
    status = std::system(cmd.c_str());
    for (int f = 1; f <= kLast; f += kEvery) {
      std::ifstream in(dir / "shots" / ("frame-" + std::to_string(f) + ".png"), std::ios::binary);
      if (!in) continue;
      std::stringstream bytes;
      bytes << in.rdbuf();
      if (auto image = DecodeImage(bytes.str(), "screenshot")) shots.push_back({f, std::move(*image)});
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  void SetUp() override {
    ASSERT_EQ(status, 0) << "the player failed; its log is " << (dir / "log.txt");
    ASSERT_FALSE(shots.empty()) << "no screenshots written";
  }

  // The first frame that passes, or nullptr.
  const Shot* First(const std::function<bool(const ImageData&)>& pass) const {
    for (const Shot& s : shots)
      if (pass(s.image)) return &s;
    return nullptr;
  }

  static inline fs::path dir;
  static inline int status = -1;
  static inline std::vector<Shot> shots;
};

TEST_F(SampleScreenshots, FramesHaveTheAskedSize) {
  for (const Shot& s : shots) {
    EXPECT_EQ(s.image.width, kW) << s.frame;
    EXPECT_EQ(s.image.height, kH) << s.frame;
  }
}

TEST_F(SampleScreenshots, LoadingScreenShowsItsTitleOnALightPage) {
  const Shot& first = shots.front();
  ASSERT_EQ(first.frame, 1);
  const ImageData& im = first.image;
  // A light page, dark title ink in the middle band, no title bar yet.
  EXPECT_GT(Count(im, 0, 0, 1, 0.2f, Light), kW * kH * 0.2f * 0.9f);
  EXPECT_GT(Count(im, 0.3f, 0.3f, 0.7f, 0.5f, Dark), 500);
  EXPECT_EQ(Count(im, 0, 0, 1, 0.08f, Accent), 0);
}

TEST_F(SampleScreenshots, StartPageSitsUnderTheTitleBarWithTheExperimentName) {
  const Shot* start = First([](const ImageData& im) {
    // The start button: accent blue in the middle of the page, white text on it.
    return Count(im, 0.4f, 0.5f, 0.6f, 0.65f, Accent) > 3000 &&
           Count(im, 0.4f, 0.5f, 0.6f, 0.65f, [](Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; }) > 100;
  });
  ASSERT_NE(start, nullptr) << "no frame shows the start page";
  const ImageData& im = start->image;
  EXPECT_GT(Count(im, 0.35f, 0.3f, 0.65f, 0.48f, Dark), 500) << "the page title, frame " << start->frame;

  const Shot* title = First([](const ImageData& im) { return Count(im, 0.0f, 0, 0.16f, 0.08f, Accent) > 2000; });
  ASSERT_NE(title, nullptr) << "no frame shows the title bar's buttons";
  // The experiment name in the middle of the title bar has ink.
  EXPECT_GT(Count(title->image, 0.42f, 0, 0.58f, 0.08f, Dark), 150) << "frame " << title->frame;
}

TEST_F(SampleScreenshots, BoardsShowChineseText) {
  // A light board in the middle of the scene with dark text on it.
  const Shot* board = First([](const ImageData& im) {
    return Count(im, 0.3f, 0.4f, 0.7f, 0.6f, Light) > 20000 && Count(im, 0.28f, 0.4f, 0.72f, 0.6f, Dark) > 2500;
  });
  ASSERT_NE(board, nullptr) << "no frame shows a board with text";
  // Ink in at least two lines of text: the upper and the lower half of the board.
  EXPECT_GT(Count(board->image, 0.28f, 0.4f, 0.72f, 0.5f, Dark), 800) << "frame " << board->frame;
  EXPECT_GT(Count(board->image, 0.28f, 0.5f, 0.72f, 0.6f, Dark), 800) << "frame " << board->frame;
}

}  // namespace
}  // namespace lab::test

#endif  // LAB_PLAYER
