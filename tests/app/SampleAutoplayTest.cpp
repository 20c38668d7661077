// The sample experiment, played from start to end by the real labplayer:
// headless, on the deterministic clock, with autoplay pressing each step's
// control through injected input. The bundles are the ones the build packs
// (content-root), copied into a fresh data folder as the bundle update
// would leave them; the launch text points at the packed script.
//
// The whole road of an autoplayed run, with what the server stored, the
// scene at exit and the results screen, is simple_circuit's row in
// EveryExperimentTest; here: runs cut at a frame repeat, and keys or an
// input timeline play the run instead of autoplay. Each run has its own
// development server (labserver) as API and avatar server.

#include <gtest/gtest.h>
#include <unistd.h>
#include "platform/core/Json.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"
#include "support/LabServerProcess.h"

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
const fs::path kScript = kContentRoot / "scripts/simple_circuit.json";

class SampleAutoplay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_sample_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(fs::is_regular_file(kScript)) << "the packed sample content is missing: build the lab_content target";
  }
  void TearDown() override { fs::remove_all(dir); }

  // One run from a fresh data folder; returns the log lines. `extra` goes
  // before the launch text.
  std::vector<std::string> Play(const std::vector<std::string>& extra = {}, bool autoplay = true) {
    const fs::path data = dir / "data";
    fs::remove_all(data);
    fs::create_directories(data);
    fs::copy(kContentRoot / "win", data / "win", fs::copy_options::recursive);
    fs::remove(dir / "log.txt");
    fs::remove(dir / "scene.json");

    // A fresh server per run: its records start empty, the record id is 1.
    server.reset();
    server = std::make_unique<LabServerProcess>(
        std::vector<std::string>{"--user", "7:tok-7:学生:sys/386.png", "--log", (dir / "server.log").string()});
    const lab::Json launch = {
        {"exePath", kScript.string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "sys/386.png"}}},
        {"expInfo", {{"markname", "simple_circuit"}}},
        {"token", "tok-7"},
        {"userAgent", "labplayer tests"},
        {"expType", "single"}};
    std::vector<std::string> args = HeadlessArgs(dir, data);
    args.insert(args.end(), {"--api-url", server->ApiBase(), "--avatar-url", server->BaseUrl()});
    if (autoplay) args.push_back("--autoplay");
    args.insert(args.end(), extra.begin(), extra.end());
    // The frame cap only guards against a hang: a whole run must end by
    // itself (autoplay quits a moment after the end page), long before it.
    if (extra.empty()) args.insert(args.end(), {"--frames", "3000"});
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    const RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    status = run.status;
    output = run.output;
    // The server's port differs from run to run.
    std::vector<std::string> lines = Lines(dir / "log.txt");
    for (std::string& line : lines)
      for (size_t at; (at = line.find(server->BaseUrl())) != std::string::npos;)
        line.replace(at, server->BaseUrl().size(), "SERVER");
    return lines;
  }
  lab::Json Rows(const std::string& what) const {
    lab::Json j = server->Control(what);
    return j.is_object() && j.contains(what) ? j[what] : lab::Json::array();
  }

  std::unique_ptr<LabServerProcess> server;
  fs::path dir;
  int status = -1;
  std::string output;
};

// Headless runs are repeatable: cut at the same frame, two runs have come
// exactly as far, whatever the worker threads' timing (bundles open on
// them, and the deterministic clock waits for them).
TEST_F(SampleAutoplay, TwoRunsCutAtTheSameFrameLeaveTheSameScene) {
  const std::vector<std::string> firstLog = Play({"--frames", "100"});
  ASSERT_EQ(status, 0) << output;
  const std::string first = lab::ReadWholeFile(dir / "scene.json").value_or("");
  const std::vector<std::string> secondLog = Play({"--frames", "100"});
  ASSERT_EQ(status, 0) << output;
  const std::string second = lab::ReadWholeFile(dir / "scene.json").value_or("");
  EXPECT_EQ(firstLog, secondLog);
  EXPECT_EQ(first, second);
  // By frame 100 the start page and the first board have been pressed, and
  // the run's record exists.
  EXPECT_EQ(Rows("records").size(), 1u);
  EXPECT_EQ(After(firstLog, "autoplay: click ").size(), 2u);
  ASSERT_FALSE(first.empty());
  const lab::Json dump = lab::Json::parse(first);
  ASSERT_NE(Root(dump, "Exp"), nullptr);
  EXPECT_NE(Child(*Root(dump, "Exp"), "SimpleCircuit(Clone)"), nullptr);
  EXPECT_EQ(Child(*Root(dump, "Exp"), "StartExperiment(Clone)"), nullptr);
}

// Keys alone play a run: Tab and Enter press the start page and the first
// board; Shift+Tab reaches the title bar's quit button, whose dialog
// Escape cancels, and the run goes on.
TEST_F(SampleAutoplay, KeysAlonePressTheStartPageTheBoardAndCancelTheExitDialog) {
  const fs::path timeline = dir / "keys.json";
  const std::string keys = R"({"events": [
    {"frame": 30, "type": "key", "key": "Tab"}, {"frame": 32, "type": "key", "key": "Return"},
    {"frame": 45, "type": "key", "key": "Tab"}, {"frame": 47, "type": "key", "key": "Space"},
    {"frame": 60, "type": "keyDown", "key": "LeftShift"}, {"frame": 61, "type": "key", "key": "Tab"},
    {"frame": 63, "type": "key", "key": "Tab"}, {"frame": 65, "type": "keyUp", "key": "LeftShift"},
    {"frame": 67, "type": "key", "key": "Enter"})";
  ASSERT_TRUE(lab::WriteFileAtomically(timeline, keys + "]}"));
  std::vector<std::string> log = Play({"--frames", "75", "--input", timeline.string()}, false);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(After(log, "eventStep事件").size(), 2u) << output;
  lab::Json dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
  ASSERT_NE(Root(dump, "Exp"), nullptr);
  EXPECT_EQ(Child(*Root(dump, "Exp"), "StartExperiment(Clone)"), nullptr);
  EXPECT_EQ(Child(*Root(dump, "Exp"), "BlackBoard(Clone)"), nullptr);
  ASSERT_NE(Root(dump, "Toast"), nullptr);
  EXPECT_NE(Child(*Root(dump, "Toast"), "dialog(Clone)"), nullptr) << "the quit button's dialog is open";

  // Escape answers the dialog with its cancel: it closes, the run goes on.
  ASSERT_TRUE(lab::WriteFileAtomically(timeline, keys + R"(, {"frame": 72, "type": "key", "key": "Escape"}]})"));
  log = Play({"--frames", "90", "--input", timeline.string()}, false);
  ASSERT_EQ(status, 0) << output;
  dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
  ASSERT_NE(Root(dump, "Toast"), nullptr);
  EXPECT_EQ(Child(*Root(dump, "Toast"), "dialog(Clone)"), nullptr) << "Escape leaves the dialog open";
  ASSERT_NE(Root(dump, "Exp"), nullptr);
  EXPECT_NE(Child(*Root(dump, "Exp"), "ExperimentTitle(Clone)"), nullptr);
  EXPECT_EQ(Child(*Root(dump, "Exp"), "GameOverView(Clone)"), nullptr) << "the run was not left";
  const lab::Json records = Rows("records");
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_NE(records[0]["lodstate"], 1) << "no finished report: " << records.dump();
}

// Below the smallest supported window (800x600) the player goes on: the
// sample plays to its results screen and its report; the log says once that
// the layout is not guaranteed and a toast tells the user; the title bar's
// buttons keep clear of the title.
TEST_F(SampleAutoplay, BelowTheSmallestWindowItPlaysToTheEndAndSaysSo) {
  const std::vector<std::string> log = Play({"--window-size", "640x480", "--frames", "3000", "--dump-scene-at", "20"});
  ASSERT_EQ(status, 0) << output;
  const std::string said =
      "[W] Player: the window is 640x480, smaller than 800x600 in width or height; the player goes on, but its "
      "layout is not guaranteed";
  int told = 0;
  for (const std::string& line : log) told += StartsWith(line, said);
  EXPECT_EQ(told, 1) << "the log does not say it once";
  EXPECT_EQ(After(log, "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit").size(), 1u) << output;
  const lab::Json records = Rows("records");
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0]["lodstate"], 1) << records.dump();

  const lab::Json early = lab::Json::parse(lab::ReadWholeFile(dir / "scene-20.json").value_or("{}"));
  const lab::Json* toasts = Root(early, "Toast");
  ASSERT_NE(toasts, nullptr);
  const lab::Json* toast = Child(*toasts, "toast(Clone)");
  ASSERT_NE(toast, nullptr) << "no toast tells the user";
  bool shown = false;
  for (const auto& c : (*toast)["children"])
    if (c.contains("text") && c["text"] == "窗口太小（至少800×600），界面可能显示不全")
      shown = c["onScreen"].get<bool>();
  EXPECT_TRUE(shown);

  const lab::Json dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
  const lab::Json* exp = Root(dump, "Exp");
  ASSERT_NE(exp, nullptr);
  const lab::Json* bar = Child(*exp, "ExperimentTitle(Clone)");
  ASSERT_NE(bar, nullptr);
  const lab::Json* title = Child(*Child(*bar, "bg"), "title");
  ASSERT_NE(title, nullptr);
  const double left = (*title)["screenRect"][0].get<double>();
  const double right = left + (*title)["screenRect"][2].get<double>();
  for (const char* group : {"left", "right"})
    for (const auto& control : (*Child(*bar, group))["children"]) {
      const double x = control["screenRect"][0].get<double>(), w = control["screenRect"][2].get<double>();
      EXPECT_TRUE(x + w <= left + 0.5 || x >= right - 0.5) << group << "/" << control["name"] << " sits on the title";
    }
}

// --input plays a timeline through the same input path as a real mouse:
// a click on the start page's button starts the run.
TEST_F(SampleAutoplay, AnInputTimelinePressesTheStartPage) {
  const fs::path timeline = dir / "click-start.json";
  ASSERT_TRUE(
      lab::WriteFileAtomically(timeline, R"({"events": [{"frame": 30, "type": "click", "x": 960, "y": 460}]})"));
  const std::vector<std::string> log = Play({"--frames", "60", "--input", timeline.string()}, false);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(After(log, "eventStep事件").size(), 1u) << output;
  const lab::Json dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
  ASSERT_NE(Root(dump, "Exp"), nullptr);
  EXPECT_EQ(Child(*Root(dump, "Exp"), "StartExperiment(Clone)"), nullptr);
  EXPECT_NE(Child(*Root(dump, "Exp"), "BlackBoard(Clone)"), nullptr);

  // A broken timeline is a usage error, with the event named.
  ASSERT_TRUE(lab::WriteFileAtomically(timeline, R"({"events": [{"frame": -1, "type": "click", "x": 1, "y": 1}]})"));
  Play({"--input", timeline.string()}, false);
  EXPECT_EQ(status, 2);
  EXPECT_NE(output.find("event 0"), std::string::npos) << output;
  EXPECT_NE(output.find("bad input timeline"), std::string::npos) << output;
}

}  // namespace
