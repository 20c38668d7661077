/*
 * Plays one sample before a suite's first test and keeps the exit status, output, log lines and
 * decoded screenshots in static members, which the suite's tests then read. SetUp checks those
 * results ahead of each test body, so a failed run is reported there and not by a pixel check. The
 * statics belong to one instantiation of the template, so a different Sample type gets its own
 * set. Sample must supply name, width, height, firstShot, lastShot and shotEvery as static
 * members.
 */
#pragma once
// One autoplayed run of a packed sample experiment, headless at a fixed
// window size against a labserver, with a screenshot every few frames, shared
// by the tests of one suite (the run is made once in SetUpTestSuite). The
// pixel helpers read those screenshots.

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

// A suite's fixture: `Sample` names the packed script and the record's
// mark name; the screenshots are taken at frames first, first + every, ...
// up to last.
template <typename Sample>
class SampleShotsRun : public ::testing::Test {
 protected:
  static std::filesystem::path ContentRoot() { return std::filesystem::path(LAB_BINARY_DIR) / "content-root"; }
  static std::filesystem::path Script() { return ContentRoot() / ("scripts/" + std::string(Sample::name) + ".json"); }

  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() / ("lab_" + std::string(Sample::name) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    // Nothing is started without the script; status stays -1 and SetUp fails each test with the
    // reason.
    if (!fs::is_regular_file(Script())) return;
    fs::copy(ContentRoot() / "win", dir / "data" / "win", fs::copy_options::recursive);
    // Lives until the end of this function, so it still answers while RunPlayer uses its
    // addresses.
    RunServer server;
    lab::Json launch = {
        {"exePath", Script().string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "sys/386.png"}}},
        {"expInfo", {{"markname", Sample::name}}},
        {"expType", "single"}};
    RunServer::Launch(launch);
    std::string frames;
    // First 30, every 30 and last 100 give "30,60,90": the last frame is taken only when a step
    // lands on it. The step must be positive or the loop does not end.
    for (int f = Sample::firstShot; f <= Sample::lastShot; f += Sample::shotEvery)
      frames += (frames.empty() ? "" : ",") + std::to_string(f);
    const RunResult run = RunPlayer({"--headless",
                                     "--autoplay",
                                     "--frames",
                                     "3000",
                                     "--window-size",
                                     std::to_string(Sample::width) + "x" + std::to_string(Sample::height),
                                     "--data-dir",
                                     (dir / "data").string(),
                                     "--resources",
                                     (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--log-file",
                                     (dir / "log.txt").string(),
                                     "--dump-scene",
                                     (dir / "scene.json").string(),
                                     "--screenshot-dir",
                                     (dir / "shots").string(),
                                     "--screenshot-at",
                                     frames,
                                     "--api-url",
                                     server.Server().ApiBase(),
                                     "--avatar-url",
                                     server.Server().BaseUrl(),
                                     "unity" + lab::Base64Encode(launch.dump())},
                                    "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    status = run.status;
    output = run.output;
    log = Lines(dir / "log.txt");
    // The same steps as the list given to the player, so the file names match the frames asked
    // for.
    for (int f = Sample::firstShot; f <= Sample::lastShot; f += Sample::shotEvery) {
      auto bytes = lab::ReadWholeFile(dir / "shots" / ("frame-" + std::to_string(f) + ".png"));
      if (!bytes) continue;
      if (auto image = lab::DecodeImage(*bytes, "screenshot")) shots.push_back({f, std::move(*image)});
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
  // The order picks the message: missing content also leaves status at -1, so it is tested first
  // to name the real cause.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::is_regular_file(Script()))
        << "the packed sample content is missing: build the lab_content target";
    ASSERT_EQ(status, 0) << output;
    ASSERT_FALSE(log.empty()) << output;
  }

  static inline std::filesystem::path dir;
  static inline int status = -1;
  static inline std::string output;
  static inline std::vector<std::string> log;
  static inline std::vector<SampleShot> shots;
};

}  // namespace lab::test
