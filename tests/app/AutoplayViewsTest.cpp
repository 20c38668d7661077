// The real labplayer with --autoplay-views, headless, against a real
// labserver: the view camera is orbited, panned, zoomed and recovered, each
// view of the top menu is opened, used and closed, and the run still plays
// to its end. What the views left behind is checked where a user's data
// goes: the server's stored feedback picture (the first frame of the view),
// the preference file, the exported log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"
#include "support/LabServerProcess.h"

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
const fs::path kScript = kContentRoot / "scripts/simple_circuit.json";

class AutoplayViews : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_views_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(fs::is_regular_file(kScript)) << "the packed sample content is missing";
    ASSERT_TRUE(server.Running()) << server.FirstLine();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Play(const std::vector<std::string>& extra) {
    const fs::path data = dir / "data";
    fs::remove_all(data);
    fs::create_directories(data);
    fs::copy(kContentRoot / "win", data / "win", fs::copy_options::recursive);
    fs::remove(dir / "log.txt");
    const lab::Json launch = {
        {"exePath", kScript.string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "sys/386.webp"}}},
        {"expInfo", {{"markname", "simple_circuit"}}},
        {"token", "tok-7"},
        {"expType", "single"}};
    std::vector<std::string> args = {"--headless", "--autoplay-views", "--data-dir", data.string(), "--resources",
                                     (fs::path(LAB_BINARY_DIR) / "resources").string(), "--log-file",
                                     (dir / "log.txt").string(), "--api-url", server.ApiBase(), "--frames", "4000",
                                     // Every frame is drawn (the feedback takes a screenshot): the smallest
                                     // window the whole interface fits in is quick.
                                     "--window-size", "1152x648"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    const RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    status = run.status;
    output = run.output;
    return Lines(dir / "log.txt");
  }
  static bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  static std::string Find(const std::vector<std::string>& log, const std::regex& re, int group = 1) {
    std::smatch m;
    for (const auto& l : log)
      if (std::regex_search(l, m, re)) return m[group];
    return "";
  }

  fs::path dir;
  LabServerProcess server{{"--log", "/dev/null", "--user", "7:tok-7:学生", "--data",
                           (fs::temp_directory_path() / ("lab_views_srv_" + std::to_string(::getpid()))).string()}};
  int status = -1;
  std::string output;
};

TEST_F(AutoplayViews, EveryViewIsUsedOnceAndTheRunStillReachesItsEnd) {
  std::vector<std::string> log = Play({});
  ASSERT_EQ(status, 0) << output;
  EXPECT_TRUE(Has(log, "[I] autoplay: views: tour done"));
  EXPECT_TRUE(Has(log, "[I] autoplay: reached Exp/OverExperiment(Clone)"));
  EXPECT_TRUE(Has(log, "[I] autoplay: views: feedback sent"));
  for (const char* view : {"FeedbackView", "SettingView", "ColorView"})
    EXPECT_NE(Find(log, std::regex(std::string("views: Exp/ExperimentTitle\\(Clone\\)/") + view +
                                   "\\(Clone\\) opened in frame (\\d+)")),
              "")
        << view;
  for (const auto& line : log) EXPECT_EQ(line.find("did not appear"), std::string::npos) << line;

  // The camera moved with each gesture and came back to where it started.
  const std::regex pose(R"(views: (\w+).*camera at \(([-\d.]+), ([-\d.]+), ([-\d.]+)\))");
  std::vector<std::string> poses;
  std::string start, recovered;
  for (const auto& l : log) {
    std::smatch m;
    if (!std::regex_search(l, m, pose)) continue;
    const std::string at = m[2].str() + "," + m[3].str() + "," + m[4].str();
    if (m[1] == "view") start = at;
    if (m[1] == "recovered") recovered = at;
    poses.push_back(at);
  }
  ASSERT_GE(poses.size(), 6u);
  for (size_t i = 1; i + 1 < poses.size(); ++i) EXPECT_NE(poses[i], poses[i - 1]) << i;
  EXPECT_EQ(recovered, start);
  // Quality switched and back.
  EXPECT_TRUE(Has(log, "[I] autoplay: views: quality level 0"));
  EXPECT_TRUE(Has(log, "[I] autoplay: views: quality level 2"));

  // Colours set, then reset to their defaults: the stored defaults.
  auto prefs = lab::ParseJsonOrDiscarded(lab::ReadWholeFile(dir / "data/prefs.json").value_or(""));
  ASSERT_TRUE(prefs.is_object());
  auto color = [&](const char* key) { return lab::ParseJsonOrDiscarded(prefs.value(key, std::string())); };
  EXPECT_NEAR(color("cameraColor")["r"].get<double>(), 0, 1e-6);
  EXPECT_NEAR(color("hadeColor")["g"].get<double>(), 220.0 / 255, 1e-6);
  EXPECT_NEAR(color("hadeColor2")["r"].get<double>(), 140.0 / 255, 1e-6);
  EXPECT_NEAR(color("marqueeColor")["a"].get<double>(), 0.75, 1e-6);
  EXPECT_TRUE(Has(log, "[I] 日志已导出到: " + (dir / "data").string() + "/game_logs.txt"));
  auto exported = lab::ReadWholeFile(dir / "data/game_logs.txt");
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->rfind("\xEF\xBB\xBF", 0), 0u);

  // The remark reached the server with its picture.
  const lab::Json rows = server.Control("feedback")["feedback"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["content"], "电路图很清楚，灯泡亮了");
  auto jpeg = lab::ReadWholeFile(rows[0]["image"].get<std::string>());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(lab::SniffImageFormat(*jpeg), lab::ImageFormat::Jpeg);

  // The same run again (deterministic frames), saving the frame the
  // feedback view opened in: the stored picture is that frame.
  const std::string frame = Find(log, std::regex(R"(FeedbackView\(Clone\) opened in frame (\d+))"));
  log = Play({"--screenshot-dir", (dir / "shots").string(), "--screenshot-at", frame});
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(Find(log, std::regex(R"(FeedbackView\(Clone\) opened in frame (\d+))")), frame);
  const lab::Json again = server.Control("feedback")["feedback"];
  ASSERT_EQ(again.size(), 2u);
  auto jpeg2 = lab::ReadWholeFile(again[1]["image"].get<std::string>());
  auto png = lab::ReadWholeFile(dir / "shots" / ("frame-" + frame + ".png"));
  ASSERT_TRUE(jpeg2 && png);
  auto a = lab::DecodeImage(*jpeg2, "stored feedback");
  auto b = lab::DecodeImage(*png, "frame");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->width, b->width);
  ASSERT_EQ(a->height, b->height);
  double diff = 0;
  for (size_t i = 0; i < a->rgba.size(); ++i)
    if (i % 4 != 3) diff += std::abs(int(a->rgba[i]) - int(b->rgba[i]));
  EXPECT_LT(diff / (a->width * a->height * 3.0), 6.0);
}

}  // namespace
