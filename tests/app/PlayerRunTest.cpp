// Runs the labplayer executable headless on content written by the test and
// checks what it logs and the scene it leaves.

#include <gtest/gtest.h>
#include "platform/core/Json.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

#if HAVE_PACKER
#include "packer/Packer.h"
#endif

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

// The index of the first line that contains `text`, or -1.
int Find(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

class PlayerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_app_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(lab::WriteFileAtomically(path, text));
  }

  std::string LaunchArg(const std::string& exePath) {
    lab::Json launch = {{"exePath", exePath},
                        {"userInfo", {{"id", 5}, {"username", "学生"}, {"permission", 1}, {"headportrait", "h"}}},
                        {"expInfo", {{"markname", "e2e"}}}};
    return "unity" + lab::Base64Encode(launch.dump());
  }

  std::vector<std::string> CommonArgs() {
    return {"--headless",
            "--frames",
            "10",
            "--data-dir",
            (dir / "data").string(),
            "--log-file",
            (dir / "log.txt").string(),
            "--dump-scene",
            (dir / "scene.json").string(),
            "--resources",
            std::string(LAB_SOURCE_DIR) + "/content/resources"};
  }

  fs::path dir;
};

#if HAVE_PACKER
// A script and its experiment bundle, packed into a content server folder
// that the bundle update fetches from; the launch text points at the script.
TEST_F(PlayerRun, LaunchTextToRunningExperiment) {
  lab::Json script = {{"name", "E2e"},
                      {"ab", "e2e"},
                      {"abPath", "experiments/test/e2e"},
                      {"experimentName", "端到端"},
                      {"plugInsABs", lab::Json::array()},
                      {"inits", lab::Json::object()},
                      {"start", {{"closeFeatures", lab::Json::array()}, {"transcribe", {{"key", "x"}}}}},
                      {"steps", lab::Json::array({{{"audio", "a"}}})},
                      {"over", lab::Json::object()}};
  Write(dir / "src/experiments/e2e/script.json", script.dump(1));
  Write(dir / "src/experiments/e2e/E2e.json", R"({"format": 1, "name": "E2e", "children": [{"name": "Part"}]})");
  lab::PackOptions pack;
  pack.sources = {dir / "src"};
  pack.out = dir / "server";
  lab::PackResult packed = lab::PackContent(pack);
  ASSERT_TRUE(packed.ok) << (packed.errors.empty() ? "" : packed.errors[0]);
  ASSERT_TRUE(fs::exists(dir / "server/win/experiments/test/e2e/e2e.ab"));

  std::vector<std::string> args = CommonArgs();
  args.push_back("--content-url");
  args.push_back("file://" + (dir / "server").string());
  // Bundles open on a worker thread and the headless loop never sleeps:
  // enough frames for the open to land however fast the frames run.
  args[2] = "30000";
  args.push_back(LaunchArg("file://" + (dir / "src/experiments/e2e/script.json").string()));
  RunResult run = RunPlayer(args);
  ASSERT_EQ(run.status, 0) << run.output;

  auto log = Lines(dir / "log.txt");
  // The start-up road, in order.
  const char* road[] = {"[Reset] 开始全量状态重置...",
                        "persistentDataPath路径: ",
                        "unity启动成功",
                        "加载：",
                        "加载资源成功",
                        "开始初始化"};
  int last = -1;
  for (const char* step : road) {
    int at = Find(log, step);
    ASSERT_GE(at, 0) << "missing: " << step << "\n" << run.output;
    EXPECT_GT(at, last) << "out of order: " << step;
    last = at;
  }
  EXPECT_EQ(Find(log, "解析失败"), -1);
  EXPECT_EQ(Find(log, "eventStep事件"), -1) << "start has no completing plugin: the sequence waits";

  std::ifstream in(dir / "scene.json");
  lab::Json dump = lab::Json::parse(in);
  const lab::Json* exp = Root(dump, "Exp");
  ASSERT_NE(exp, nullptr);
  const lab::Json* root = Child(*exp, "E2e(Clone)");
  ASSERT_NE(root, nullptr) << dump.dump(1);
  EXPECT_TRUE(HasComponent(*root, "ExperimentManager"));
  EXPECT_TRUE(HasComponent(*root, "ExperimentStepManager"));
  EXPECT_NE(Child(*root, "Part"), nullptr);
  EXPECT_NE(Child(*exp, "Audios"), nullptr);
  EXPECT_NE(Child(*exp, "Labels"), nullptr);
  EXPECT_EQ(Child(*exp, "Loading(Clone)"), nullptr) << "the loading screen is gone once the experiment is built";
  for (const char* name : {"MainCamera", "Boot", "GameDataManager", "LoadABManager", "ExperimentDataManager"})
    EXPECT_NE(Root(dump, name), nullptr) << name;
  EXPECT_TRUE(HasComponent(*Root(dump, "MainCamera"), "Camera"));
  EXPECT_TRUE((*exp)["active"].get<bool>());
}
#endif

TEST_F(PlayerRun, BadLaunchTextStopsStartUpAndExitsWithStatus3AfterItsFrames) {
  std::vector<std::string> args = CommonArgs();
  args.push_back("unity!!notbase64");
  RunResult run = RunPlayer(args);
  ASSERT_EQ(run.status, 3) << run.output;
  auto log = Lines(dir / "log.txt");
  EXPECT_GE(Find(log, "解析失败: The input is not a valid Base-64 string"), 0) << run.output;
  EXPECT_EQ(Find(log, "persistentDataPath路径"), -1);
  lab::Json dump = lab::Json::parse(std::ifstream(dir / "scene.json"));
  ASSERT_NE(Root(dump, "Exp"), nullptr);
  EXPECT_NE(Child(*Root(dump, "Exp"), "Loading(Clone)"), nullptr) << "the loading screen stays";
}

// The log file stamps each line with the wall clock in UTC (whatever the
// local time zone) before its level tag; stderr carries the tag and text only.
TEST_F(PlayerRun, TheLogFileStampsEachLineInUtcAndStderrDoesNot) {
  std::vector<std::string> args = CommonArgs();
  args.push_back("unity!!notbase64");
  const std::time_t before = std::time(nullptr);
  RunResult run = RunPlayer(args, "TZ=Asia/Shanghai");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.status, 3) << run.output;
  const std::vector<std::string> raw = RawLines(dir / "log.txt");
  ASSERT_FALSE(raw.empty());
  for (const std::string& line : raw) {
    ASSERT_TRUE(HasTimeStamp(line)) << line;
    EXPECT_EQ(line[24], '[') << line;
    std::tm stamp{};
    ASSERT_NE(strptime(line.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &stamp), nullptr) << line;
    const std::time_t at = timegm(&stamp);
    EXPECT_GE(at, before - 1) << line;
    EXPECT_LE(at, after + 1) << line;
  }
  const std::vector<std::string> log = Lines(dir / "log.txt");
  const int bad = Find(log, "解析失败: The input is not a valid Base-64 string");
  ASSERT_GE(bad, 0);
  EXPECT_TRUE(StartsWith(log[bad], "[I] ")) << log[bad];
  // The same line on stderr, as it was.
  std::vector<std::string> err;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    EXPECT_FALSE(HasTimeStamp(line)) << line;
    err.push_back(line);
  }
  EXPECT_NE(std::find(err.begin(), err.end(), log[bad]), err.end()) << run.output;
}

// The window's title is "labplayer" until the script is read, then the
// experiment's name; F11 from the input toggles full screen. Headless, the
// offscreen window (made for the screenshot) keeps both, and --fullscreen
// is accepted but does not apply.
TEST_F(PlayerRun, TheTitleBecomesTheExperimentsNameAndF11TogglesFullScreen) {
  Write(dir / "script.json", R"({"name": "X", "experimentName": "端到端", "ab": "x", "abPath": "nowhere",
                                 "plugInsABs": [], "inits": {}, "start": {}, "steps": [], "over": {}})");
  Write(dir / "input.json", R"({"events": [{"frame": 3, "type": "key", "key": "F11"},
                                           {"frame": 6, "type": "key", "key": "F11"},
                                           {"frame": 8, "type": "key", "key": "F10"}]})");
  std::vector<std::string> args = CommonArgs();
  for (const std::string& a :
       {std::string("--fullscreen"), std::string("--input"), (dir / "input.json").string(),
        std::string("--screenshot-dir"), (dir / "shots").string(), std::string("--screenshot-at"), std::string("1")})
    args.push_back(a);
  args.push_back(LaunchArg((dir / "script.json").string()));
  RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.status, 3) << run.output;  // no bundles: start-up stops after the script was read
  const std::vector<std::string> log = Lines(dir / "log.txt");
  const int read = Find(log, "persistentDataPath路径");
  const int title = Find(log, "Window: title \"端到端\"");
  ASSERT_GE(read, 0) << run.output;
  EXPECT_GT(title, read) << run.output;
  const std::vector<std::string> window = [&] {
    std::vector<std::string> out;
    for (const std::string& line : log)
      if (line.find("Window: full screen") != std::string::npos || line.find("Window: windowed") != std::string::npos)
        out.push_back(line);
    return out;
  }();
  EXPECT_EQ(window, (std::vector<std::string>{"[I] Window: full screen", "[I] Window: windowed"})) << run.output;
}

TEST_F(PlayerRun, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--no-such-option"}, "unknown argument '--no-such-option'"},
      {{"stray"}, "unknown argument 'stray'"},
      {{"--resource-type", "4"}, "--resource-type"},
      {{"--frames", "abc"}, "--frames"},
      {{"--settings", "/nonexistent/settings.json"}, "--settings"},
      {{"--quality", "3"}, "--quality"},
      {{"--seconds", "-1"}, "--seconds"},
      {{"--input", "/nonexistent/timeline.json"}, "--input"},
      {{"--screenshot-at", "5"}, "--screenshot-at needs --screenshot-dir"},
  };
  for (const Case& c : cases) {
    RunResult run = RunPlayer(c.args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args) << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  Write(dir / "bad.json", "{\"resourceType\": 7}");
  RunResult run = RunPlayer({"--settings", (dir / "bad.json").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("\"resourceType\" must be 1, 2 or 3"), std::string::npos) << run.output;
}

TEST_F(PlayerRun, VersionAndHelpPrintAndExitWith0) {
  RunResult version = RunPlayer({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "labplayer " LAB_VERSION "\n");
  RunResult help = RunPlayer({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
}

// Start-up that stops after the launch text was read: a headless run plays
// its frames (the loading screen stays) and then exits with 3.
TEST_F(PlayerRun, StartUpThatStoppedExitsWith3AfterItsFrames) {
  struct Case {
    const char* what;
    std::string script;  // empty: no script file
    const char* logged;
  };
  const Case cases[] = {
      {"missing script", "", "文件不存在: "},
      {"script not JSON", "{\"name\": ", "读取或解析 JSON 时出错: "},
      {"bundles missing", R"({"name": "X", "ab": "x", "abPath": "nowhere", "plugInsABs": [], "inits": {},
                             "start": {}, "steps": [], "over": {}})",
       "❌ 下载失败: "},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "script.json");
    fs::remove(dir / "log.txt");
    if (!c.script.empty()) Write(dir / "script.json", c.script);
    std::vector<std::string> args = CommonArgs();
    args.push_back(LaunchArg((dir / "script.json").string()));
    RunResult run = RunPlayer(args);
    EXPECT_EQ(run.status, 3) << c.what << "\n" << run.output;
    auto log = Lines(dir / "log.txt");
    EXPECT_GE(Find(log, c.logged), 0) << c.what << "\n" << run.output;
    EXPECT_GE(Find(log, "start-up stopped before the experiment was built; exit status 3"), 0) << c.what;
    lab::Json dump = lab::Json::parse(std::ifstream(dir / "scene.json"));
    EXPECT_NE(Child(*Root(dump, "Exp"), "Loading(Clone)"), nullptr) << c.what << ": the loading screen stays";
  }
}

// Headless without a launch text there is nothing to play: a usage line and
// 2, before anything starts.
TEST_F(PlayerRun, HeadlessWithoutALaunchTextIsAUsageError) {
  const auto started = std::chrono::steady_clock::now();
  RunResult run = RunPlayer(CommonArgs());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("labplayer: no launch text: give it as an argument unity<Base64 of the launch JSON> or "
                            "with --launch-file FILE"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(dir / "log.txt")) << "nothing started";
  RunResult help = RunPlayer({"--help"});
  EXPECT_NE(help.output.find("[OPTIONS] [unity<Base64 of the launch JSON>]"), std::string::npos) << help.output;
}

// A window run where SDL can only give an invisible window (its offscreen
// driver, as without a usable display) does not pretend to play: it says
// why and ends with 2 before its first frame.
TEST_F(PlayerRun, AWindowRunRefusesSdlsInvisibleFallback) {
  std::vector<std::string> args = CommonArgs();
  args.erase(args.begin());  // no --headless
  RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("no visible window: SDL's video driver \"offscreen\" shows nothing on screen"),
            std::string::npos)
      << run.output;
}

// scripts/play.sh with a display that cannot show a window: the player
// refuses SDL's invisible fallback, and the script plays headless instead,
// with autoplay and screenshots.
TEST_F(PlayerRun, PlayScriptPlaysHeadlessWhenTheDisplayCannotShowAWindow) {
  const std::string cmd = "cd " + Quote(LAB_SOURCE_DIR) +
                          " && env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:97 LAB_PLAY_SKIP_BUILD=1 "
                          "LAB_PLAY_BUILD=" +
                          Quote(LAB_BINARY_DIR) + " bash scripts/play.sh --frames 40 --dump-scene " +
                          Quote((dir / "scene.json").string()) + " --screenshot-dir " +
                          Quote((dir / "shots").string()) + " --screenshot-at 30 2>&1";
  std::string output;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int raw = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << output;
  EXPECT_NE(output.find("the display cannot show a window (SDL fell back to an invisible one); playing headless"),
            std::string::npos)
      << output;
  EXPECT_TRUE(fs::exists(dir / "shots/frame-30.png")) << output;
  lab::Json dump = lab::Json::parse(std::ifstream(dir / "scene.json"));
  EXPECT_NE(Child(*Root(dump, "Exp"), "SimpleCircuit(Clone)"), nullptr) << "the sample was built and played";
}

}  // namespace

// Every test process runs on a private data folder: a player started
// without --data-dir stores its quality level there, never in the user's
// own ~/.local/share/labplayer, so no run sees what an earlier one stored.
TEST_F(PlayerRun, WithoutADataFolderThePlayerStoresInTheTestsPrivateFolder) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(xdg, nullptr);
  const fs::path home = xdg;
  EXPECT_EQ(home.parent_path(), fs::temp_directory_path());
  EXPECT_EQ(home.filename().string().rfind("labtest-data-", 0), 0u) << home;
  std::vector<std::string> args = {
      "--headless", "--frames", "2", "--quality", "1", "--log-file", (dir / "log.txt").string(), "unity!!notbase64"};
  RunResult run = RunPlayer(args);
  ASSERT_EQ(run.status, 3) << run.output;
  std::ifstream prefs(home / "labplayer" / "prefs.json");
  ASSERT_TRUE(prefs) << run.output;
  EXPECT_EQ(lab::Json::parse(prefs)["qualityLevel"], "1");
}
