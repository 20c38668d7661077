// The circuit-tasks sample, played from start to end by the real labplayer
// with autoplay handling the apparatus through injected pointer input: a
// click where the battery goes, a drag of the bulb onto its holder, a click
// on the switch, and a stage whose three parts are checked in any order.
// The whole road (every action, every progress value) and the scene left at
// exit are circuit_tasks' row in EveryExperimentTest; here, with deliberate
// misses, the outline in the rendered frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
const fs::path kScript = kContentRoot / "scripts/circuit_tasks.json";

class CircuitTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_tasks_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(fs::is_regular_file(kScript)) << "the packed sample content is missing: build the lab_content target";
  }
  void TearDown() override { fs::remove_all(dir); }

  // `frames` only guards against a hang unless it is cut shorter on purpose.
  std::vector<std::string> Play(const std::vector<std::string>& extra = {}, int frames = 3000) {
    const fs::path data = dir / "data";
    fs::create_directories(data);
    fs::copy(kContentRoot / "win", data / "win", fs::copy_options::recursive);
    RunServer server;
    lab::Json launch = {
        {"exePath", kScript.string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "sys/386.webp"}}},
        {"expInfo", {{"markname", "circuit_tasks"}}},
        {"expType", "single"}};
    std::vector<std::string> args = {"--headless",   "--autoplay",
                                     "--frames",     std::to_string(frames),
                                     "--data-dir",   data.string(),
                                     "--resources",  (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--log-file",   (dir / "log.txt").string(),
                                     "--dump-scene", (dir / "scene.json").string()};
    RunServer::Launch(launch);
    for (const std::string& a : server.Args()) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    const RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    status = run.status;
    output = run.output;
    return Lines(dir / "log.txt");
  }

  // Screenshots of frames `first`, `first + every`, ... up to `last`.
  std::vector<std::string> PlayWithShots(int mistakes, int first, int every, int last) {
    std::string frames;
    for (int f = first; f <= last; f += every) frames += (frames.empty() ? "" : ",") + std::to_string(f);
    return Play({"--autoplay-mistakes", std::to_string(mistakes), "--window-size", "960x540", "--screenshot-dir",
                 (dir / "shots").string(), "--screenshot-at", frames},
                last);
  }
  // Pixels of the outline's green in a part of a frame (fractions, top left origin).
  int OutlinePixels(int frame, float x0, float y0, float x1, float y1) const {
    std::ifstream in(dir / "shots" / ("frame-" + std::to_string(frame) + ".png"), std::ios::binary);
    if (!in) return -1;
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto image = lab::DecodeImage(bytes.str(), "screenshot");
    if (!image) return -1;
    int n = 0;
    for (int y = static_cast<int>(y0 * image->height); y < static_cast<int>(y1 * image->height); ++y)
      for (int x = static_cast<int>(x0 * image->width); x < static_cast<int>(x1 * image->width); ++x) {
        const std::uint8_t* p = image->rgba.data() + (static_cast<size_t>(y) * image->width + x) * 4;
        if (p[1] > 200 && p[0] < 80 && p[2] < 80) ++n;
      }
    return n;
  }

  fs::path dir;
  int status = -1;
  std::string output;
};

// Three misses (presses on empty sky) outline the place where the battery
// goes, in the rendered frames; without misses it stays plain until the
// click.
TEST_F(CircuitTasks, ThreeMissesOutlineTheClickPlaceOnScreen) {
  const std::vector<std::string> log = PlayWithShots(3, 40, 4, 200);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(After(log, "autoplay: miss at ").size(), 3u);
  // The misses come before the first click on a box.
  std::vector<std::string> pointer;
  for (const std::string& line : WithTag(log, "[I] "))
    if (StartsWith(line, "autoplay: miss") || StartsWith(line, "autoplay: click Exp/CircuitTasks"))
      pointer.push_back(line.substr(0, line.find(" at (")));
  ASSERT_GE(pointer.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(pointer.begin(), pointer.begin() + 4),
            (std::vector<std::string>{"autoplay: miss", "autoplay: miss", "autoplay: miss",
                                      "autoplay: click Exp/CircuitTasks(Clone)/clickModelBox"}));
  // The battery holder's part of the frame.
  int outlined = 0;
  for (int f = 40; f <= 200; f += 4) outlined += OutlinePixels(f, 0.55f, 0.55f, 0.72f, 0.78f) > 30;
  EXPECT_GT(outlined, 0) << "no frame shows the outline; frames in " << dir;
}

TEST_F(CircuitTasks, WithoutMissesTheClickPlaceIsNotOutlined) {
  const std::vector<std::string> log = PlayWithShots(0, 40, 4, 200);
  ASSERT_EQ(status, 0) << output;
  EXPECT_TRUE(After(log, "autoplay: miss at ").empty());
  for (int f = 40; f <= 200; f += 4) EXPECT_LE(OutlinePixels(f, 0.55f, 0.55f, 0.72f, 0.78f), 0) << "frame " << f;
}

}  // namespace
