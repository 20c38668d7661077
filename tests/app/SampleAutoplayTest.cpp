// The sample experiment, played from start to end by the real labplayer:
// headless, on the deterministic clock, with autoplay pressing each step's
// control through injected input. The bundles are the ones the build packs
// (content-root), copied into a fresh data folder as the bundle update
// would leave them; the launch text points at the packed script.
//
// What a user would see and hear is checked through the log (autoplay logs
// every panel that appears under "Exp", every sound that starts and every
// click), the scene left at exit and a screenshot of the results screen.
// The expected road below follows content/experiments/simple_circuit/
// script.json step by step. Each run has its own development server
// (labserver) as API and avatar server; what it stored is checked too.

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
    std::vector<std::string> args = {"--headless",
                                     "--data-dir",
                                     data.string(),
                                     "--resources",
                                     (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--log-file",
                                     (dir / "log.txt").string(),
                                     "--dump-scene",
                                     (dir / "scene.json").string(),
                                     "--api-url",
                                     server->ApiBase(),
                                     "--avatar-url",
                                     server->BaseUrl()};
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

TEST_F(SampleAutoplay, PlaysTheSimpleCircuitFromTheStartPageToTheResultsScreen) {
  // Frame 195: the results screen is up (it opens one second after the
  // end page's report is answered; autoplay opens the report at ~205).
  const std::vector<std::string> log =
      Play({"--frames", "3000", "--screenshot-dir", (dir / "shots").string(), "--screenshot-at", "195"});
  ASSERT_EQ(status, 0) << output;
  ASSERT_FALSE(log.empty()) << output;

  // The road of the run, in order: start-up, the start page, each step of
  // the script with its panels, animations and sounds, the end page.
  const std::vector<std::string> road = {
      "加载资源成功",
      "开始初始化",
      // start: the start page, pressed
      "autoplay: panel Exp/StartExperiment(Clone)",
      "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
      "eventStep事件",
      // step 1: the hint line with its sound and the blackboard with its
      // narration, both in the same frame; the record is created on the
      // server meanwhile
      "autoplay: panel Exp/Hint(Clone)",
      "autoplay: panel Exp/BlackBoard(Clone)",
      "autoplay: sound 提示 on Exp/Hint(Clone)",
      "autoplay: sound 讲解 on Exp/BlackBoard(Clone)",
      "SERVER/api8101/brel/experimentdetails/createUnitySingle=====",
      "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
      "eventStep事件",
      // step 2: the battery goes in, with its sound; the clip's end completes the step
      "开始播放动画 电池放入",
      "autoplay: sound 放入 on Exp/Audios/放入",
      "动画 电池放入 播放完成！",
      "eventStep事件",
      // step 3: the switch closes, then the bulb lights
      "开始播放动画 开关闭合",
      "autoplay: sound 开关 on Exp/Audios/开关",
      "开始播放动画 灯泡发光",
      "动画 灯泡发光 播放完成！",
      "eventStep事件",
      // step 4: the yellow card; the bulb's end sound and the card's sound
      // start in the frame the card appears
      "autoplay: panel Exp/YellowBoard(Clone)",
      "autoplay: sound 叮 on Exp/Audios/叮",
      "autoplay: sound 注意 on Exp/YellowBoard(Clone)",
      "autoplay: click Exp/YellowBoard(Clone)/bg at (",
      "eventStep事件",
      // step 5: the blackboard with the meter template
      "autoplay: panel Exp/BlackBoard(Clone)",
      "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
      "eventStep事件",
      // over: the end page, then the results screen: its report opened and
      // closed, and its quit button ends the player
      "没有步骤了",
      "autoplay: panel Exp/OverExperiment(Clone)",
      "autoplay: reached Exp/OverExperiment(Clone)",
      "SERVER/api8101/brel/experimentdetails/singleUnityClearing=====",
      "autoplay: panel Exp/GameOverView(Clone)",
      "autoplay: reached Exp/GameOverView(Clone)",
      "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/report at (",
      "autoplay: click Exp/GameOverView(Clone)/ReportView(Clone)/Panel/ScrollView/close at (",
      "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit at (",
      "点击了退出",
  };
  const std::vector<std::string> info = WithTag(log, "[I] ");
  size_t at = 0;
  for (const std::string& expected : road) {
    while (at < info.size() && !StartsWith(info[at], expected)) ++at;
    ASSERT_LT(at, info.size()) << "not seen in order: \"" << expected << "\"\n" << output;
    ++at;
  }
  // Every control was pressed exactly once, every sound started once, and
  // the sequence moved once per step: nothing extra happened in between.
  std::vector<std::string> clicks;
  for (const std::string& c : After(log, "autoplay: click ")) clicks.push_back(c.substr(0, c.find(" at (")));
  EXPECT_EQ(clicks,
            (std::vector<std::string>{"Exp/StartExperiment(Clone)/bg/start", "Exp/BlackBoard(Clone)/bg/continue",
                                      "Exp/YellowBoard(Clone)/bg", "Exp/BlackBoard(Clone)/bg/continue",
                                      "Exp/GameOverView(Clone)/Panel/bnts/report",
                                      "Exp/GameOverView(Clone)/ReportView(Clone)/Panel/ScrollView/close",
                                      "Exp/GameOverView(Clone)/Panel/bnts/quit"}));
  std::vector<std::string> sounds;
  for (const std::string& s : After(log, "autoplay: sound ")) sounds.push_back(s.substr(0, s.find(" on ")));
  EXPECT_EQ(sounds, (std::vector<std::string>{"提示", "讲解", "放入", "开关", "叮", "注意"}));
  // A new hint line for each of the first three steps; the end page removes the last.
  EXPECT_EQ(After(log, "autoplay: panel Exp/Hint(Clone)").size(), 3u);
  EXPECT_EQ(After(log, "eventStep事件").size(), 6u) << "start and five steps each complete once";
  EXPECT_EQ(After(log, "autoplay: panel Exp/BlackBoard(Clone)").size(), 2u);

  // No error, no failed assertion, no escaped exception.
  for (const char* tag : {"[E] ", "[A] ", "[X] "}) EXPECT_EQ(WithTag(log, tag), std::vector<std::string>{}) << tag;
  // Warnings only for parts this player does not have yet; a part that
  // lands takes its line away, anything new is a failure.
  const std::set<std::string> knownGaps = {};
  for (const std::string& w : WithTag(log, "[W] ")) EXPECT_TRUE(knownGaps.count(w)) << "unexpected warning: " << w;

  // What the server stored: the record of the run, created by the start
  // page, finished by the end page's report at schedule 100.0.
  const lab::Json records = Rows("records");
  ASSERT_EQ(records.size(), 1u) << records.dump();
  const lab::Json& record = records[0];
  EXPECT_EQ(record["kind"], "single");
  EXPECT_EQ(record["uid"], 7);
  EXPECT_EQ(record["markname"], "simple_circuit");
  EXPECT_EQ(record["score"], 100);
  EXPECT_EQ(record["lodstate"], 1);
  EXPECT_DOUBLE_EQ(record["schedule"].get<double>(), 100.0);
  EXPECT_TRUE(record["time"].is_string() && record["time"].get<std::string>().size() == 5) << record.dump();
  std::vector<std::string> endpoints;
  for (const lab::Json& r : Rows("reports")) endpoints.push_back(r["endpoint"].get<std::string>());
  EXPECT_EQ(endpoints, (std::vector<std::string>{"/experimentdetails/createUnitySingle",
                                                 "/experimentdetails/singleUnityClearing"}));

  // The scene at exit: the results screen is up with the run's texts, the
  // end page is gone, every other panel removed itself, every sound removed
  // itself once played.
  std::ifstream in(dir / "scene.json");
  ASSERT_TRUE(in) << output;
  const lab::Json dump = lab::Json::parse(in);
  const lab::Json* exp = Root(dump, "Exp");
  ASSERT_NE(exp, nullptr);
  const lab::Json* results = Child(*exp, "GameOverView(Clone)");
  ASSERT_NE(results, nullptr) << dump.dump(1);
  EXPECT_TRUE(HasComponent(*results, "GameOverView"));
  auto label = [](const lab::Json* node, std::vector<std::string> path) -> std::string {
    for (const std::string& name : path) node = node ? Child(*node, name) : nullptr;
    return node && node->contains("text") ? (*node)["text"].get<std::string>() : "<none>";
  };
  EXPECT_EQ(label(results, {"Panel", "bg", "score"}), "分数：100");
  EXPECT_EQ(label(results, {"Panel", "bg", "title"}), "连接简单电路");
  EXPECT_EQ(label(results, {"Panel", "bg", "name"}), "学生");
  const std::string time = label(results, {"Panel", "bg", "time"});
  EXPECT_EQ(time,
            record["time"].get<std::string>().substr(0, 2) + "分" + record["time"].get<std::string>().substr(3) + "秒");
  EXPECT_EQ(Child(*results, "ReportView(Clone)"), nullptr) << "the report was closed";
  for (const char* gone : {"Loading(Clone)", "StartExperiment(Clone)", "BlackBoard(Clone)", "YellowBoard(Clone)",
                           "OverExperiment(Clone)", "Hint(Clone)"})
    EXPECT_EQ(Child(*exp, gone), nullptr) << gone << " is still there";
  const lab::Json* root = Child(*exp, "SimpleCircuit(Clone)");
  ASSERT_NE(root, nullptr);
  for (const char* type : {"Animation", "AnimationUtils", "ExperimentManager", "ExperimentStepManager"})
    EXPECT_TRUE(HasComponent(*root, type)) << type;
  for (const char* part : {"桌子", "电池", "开关", "灯泡", "导线"}) EXPECT_NE(Child(*root, part), nullptr) << part;
  const lab::Json* audios = Child(*exp, "Audios");
  ASSERT_NE(audios, nullptr);
  EXPECT_TRUE((*audios)["children"].empty()) << (*audios)["children"].dump();
  for (const char* frame : {"ExperimentTitle(Clone)", "GameFooter(Clone)"})
    EXPECT_NE(Child(*exp, frame), nullptr) << frame;

  // The screenshot: the results panel (light) in the middle of the screen,
  // over the darker scene.
  const std::optional<std::string> png = lab::ReadWholeFile(dir / "shots" / "frame-195.png");
  ASSERT_TRUE(png) << output;
  const std::optional<lab::ImageData> shot = lab::DecodeImage(*png, "frame-195.png");
  ASSERT_TRUE(shot);
  auto pixel = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * shot->width + x) * 4;
    return std::array<int, 3>{shot->rgba[i], shot->rgba[i + 1], shot->rgba[i + 2]};
  };
  const int cx = shot->width / 2, cy = shot->height / 2;
  for (auto [x, y] : {std::pair{cx - 400, cy}, std::pair{cx + 400, cy - 200}}) {
    const auto c = pixel(x, y);
    EXPECT_GT(c[0] + c[1] + c[2], 3 * 220) << "the results panel at (" << x << ", " << y << ")";
  }
}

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
