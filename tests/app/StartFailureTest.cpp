// Start-ups that stop, through the real player: each ends on the failure
// screen with its reason in one sentence and "退出" (a headless run exits
// with 3), and a content server that cannot be reached offers "离线使用"
// when, and only when, the cache the last start left verifies.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";

int Find(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}
int CountOf(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

// A control a user can see: active, and on the screen when the dump says.
bool Shown(const lab::Json* node) { return node && (*node)["active"].get<bool>() && node->value("onScreen", true); }

// Every file of a folder with its MD5: what a run changed in it.
std::map<std::string, std::string> Digests(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      out[fs::relative(e.path(), folder).string()] = lab::Md5HexOfFile(e.path()).value_or("unreadable");
  return out;
}

class StartFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_stop_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
  }
  void TearDown() override { fs::remove_all(dir); }

  static lab::Json Launch(const std::string& exePath) {
    return {{"exePath", exePath},
            {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 0}, {"headportrait", "sys/386.png"}}},
            {"expInfo", {{"markname", "simple_circuit"}}},
            {"token", "tok-7"}};
  }
  static std::string LaunchArg(const lab::Json& launch) { return "unity" + lab::Base64Encode(launch.dump()); }

  std::vector<std::string> Args(const std::string& frames) {
    fs::remove(dir / "log.txt");
    fs::remove(dir / "scene.json");
    return {"--headless",
            "--frames",
            frames,
            "--data-dir",
            (dir / "data").string(),
            "--log-file",
            (dir / "log.txt").string(),
            "--dump-scene",
            (dir / "scene.json").string(),
            "--resources",
            (fs::path(LAB_BINARY_DIR) / "resources").string(),
            "--window-size",
            "1920x1080"};
  }
  lab::Json Dump() { return lab::Json::parse(std::ifstream(dir / "scene.json")); }
  // The failure screen of the last run's dump, or nullptr.
  const lab::Json* Screen(const lab::Json& dump) {
    const lab::Json* exp = Root(dump, "Exp");
    return exp ? Child(*exp, "StartError(Clone)") : nullptr;
  }
  // A timeline that clicks at (x, y) of the 1920x1080 screen at `frame`.
  std::string ClickAt(int frame, int x, int y) {
    const fs::path file = dir / ("click-" + std::to_string(frame) + ".json");
    std::ofstream(file) << lab::Json{{"events", {{{"frame", frame}, {"type", "click"}, {"x", x}, {"y", y}}}}}.dump();
    return file.string();
  }

  fs::path dir;
};

// The failure screen's buttons sit in one centred row 190 px (at 1920x1080)
// below the middle, 280 px wide and 48 px apart, only the offered ones.
constexpr int kButtonRowY = 540 - 190;
int ButtonX(int index, int count) { return 960 + (index * 2 - (count - 1)) * (280 + 48) / 2; }

TEST_F(StartFailure, EachStopShowsItsReasonWithQuitAndExitsWith3) {
  struct Case {
    const char* what;
    std::string launch;    // the launch argument
    std::string script;    // written to script.json unless empty
    std::string onScreen;  // in the failure screen's sentence
    std::string logged;    // the full line in the log
  };
  const std::string script = (dir / "script.json").string();
  lab::Json noId = Launch(script);
  noId["userInfo"].erase("id");
  const Case cases[] = {
      {"launch text not Base64", "unity!!notbase64", "", "启动参数不是有效的 Base64 文本。",
       "[I] 解析失败: The input is not a valid Base-64 string"},
      {"launch text without /userInfo/id", LaunchArg(noId), "", "启动参数缺少成员 \"/userInfo/id\"。",
       "[I] 解析失败: The given key 'id' was not present"},
      {"missing script", LaunchArg(Launch(script)), "", "实验脚本 " + script + " 不存在。",
       "[E] 文件不存在: " + script},
      {"script not JSON", LaunchArg(Launch(script)), "{\"name\": ", "实验脚本 " + script + " 不是有效的 JSON。",
       "[E] 读取或解析 JSON 时出错: "},
      {"script of the wrong shape", LaunchArg(Launch(script)), R"({"name": "X", "steps": 3})",
       "实验脚本 " + script + " 有误：/steps: expected an array。",
       "[E] 读取或解析 JSON 时出错: /steps: expected an array"},
      {"bundles missing", LaunchArg(Launch(script)),
       R"({"name": "X", "ab": "x", "abPath": "nowhere", "plugInsABs": [], "steps": []})",
       "无法从内容服务器取得实验清单 file://" + (dir / "none").string() + "/win/nowhere/version.json。",
       "[E] ❌ 下载失败: "},
  };
  for (const Case& c : cases) {
    fs::remove(script);
    if (!c.script.empty()) std::ofstream(script) << c.script;
    std::vector<std::string> args = Args("20");
    args.insert(args.end(), {"--content-url", "file://" + (dir / "none").string(), c.launch});
    RunResult run = RunPlayer(args);
    EXPECT_EQ(run.status, 3) << c.what << "\n" << run.output;
    const auto log = Lines(dir / "log.txt");
    EXPECT_GE(Find(log, c.logged), 0) << c.what << ": the log keeps the full line\n" << run.output;
    const lab::Json dump = Dump();
    const lab::Json* screen = Screen(dump);
    ASSERT_NE(screen, nullptr) << c.what << "\n" << dump.dump(1);
    EXPECT_TRUE(Shown(Below(*screen, "panel/text"))) << c.what;
    EXPECT_EQ((*Below(*screen, "panel/text"))["text"], c.onScreen) << c.what;
    EXPECT_TRUE(Shown(Below(*screen, "panel/bnts/quit"))) << c.what << ": a way out";
    EXPECT_EQ((*Below(*screen, "panel/bnts/quit/Text"))["text"], "退出");
    EXPECT_FALSE(Shown(Below(*screen, "panel/bnts/offline"))) << c.what << ": nothing to play offline";
    const bool download = std::string(c.what) == "bundles missing";
    EXPECT_EQ(Shown(Below(*screen, "panel/bnts/retry")), download) << c.what << ": only a download is retried";
    EXPECT_EQ((*Below(*screen, "panel/title"))["text"], download ? "资源下载失败" : "无法开始实验") << c.what;
  }
}

// A reason longer than the window (a script at a deep path): the panel
// grows to the window and the sentence scrolls beside a bar; the buttons
// stay in the window, below the sentence. At the smallest window that must
// work and below it.
TEST_F(StartFailure, ALongReasonScrollsAndQuitStaysInTheWindow) {
  std::string deep = (dir / "实验").string();
  for (int i = 1; deep.size() < 2400; ++i) deep += "/实验内容目录第" + std::to_string(i) + "层";
  const std::string script = deep + "/script.json";
  for (const char* size : {"800x600", "640x480"}) {
    SCOPED_TRACE(size);
    std::vector<std::string> args = Args("20");
    *(std::find(args.begin(), args.end(), "--window-size") + 1) = size;
    args.push_back(LaunchArg(Launch(script)));
    RunResult run = RunPlayer(args);
    EXPECT_EQ(run.status, 3) << run.output;
    const lab::Json dump = Dump();
    const lab::Json* screen = Screen(dump);
    ASSERT_NE(screen, nullptr);
    const lab::Json* text = Below(*screen, "panel/text");
    ASSERT_TRUE(Shown(text));
    EXPECT_EQ((*text)["text"], "实验脚本 " + script + " 不存在。");
    EXPECT_TRUE((*text)["fits"].get<bool>()) << "cut, and no way to read the rest";
    const lab::Json* bar = Below(*screen, "panel/Scrollbar");
    ASSERT_TRUE(Shown(bar)) << "no scroll bar beside a sentence taller than its view";
    const int width = std::stoi(size), height = std::stoi(std::string(size).substr(4));
    auto rect = [](const lab::Json* n) { return (*n)["screenRect"]; };
    const lab::Json view = rect(Below(*screen, "panel/view")), quit = rect(Below(*screen, "panel/bnts/quit"));
    ASSERT_TRUE(Shown(Below(*screen, "panel/bnts/quit")));
    EXPECT_GE(quit[0].get<double>(), 0);
    EXPECT_LE(quit[0].get<double>() + quit[2].get<double>(), width);
    EXPECT_LE(quit[1].get<double>() + quit[3].get<double>(), height) << "the way out leaves the window";
    EXPECT_GE(quit[1].get<double>(), view[1].get<double>() + view[3].get<double>()) << "the button meets the text";
    const lab::Json panel = rect(Below(*screen, "panel"));
    EXPECT_GE(panel[1].get<double>(), 0);
    EXPECT_LE(panel[1].get<double>() + panel[3].get<double>(), height);
    EXPECT_GE(panel[0].get<double>(), 0);
    EXPECT_LE(panel[0].get<double>() + panel[2].get<double>(), width);
  }
}

// Quit on the failure screen ends the player at once.
TEST_F(StartFailure, QuitOnTheFailureScreenEndsThePlayer) {
  std::vector<std::string> args = Args("600");
  args.insert(args.end(), {"--input", ClickAt(10, ButtonX(0, 1), kButtonRowY), "unity!!notbase64"});
  RunResult run = RunPlayer(args);
  EXPECT_EQ(run.status, 3) << run.output;
  const auto log = Lines(dir / "log.txt");
  EXPECT_GE(Find(log, "[I] 点击了退出"), 0) << run.output;
}

// A first start against the development server fills the cache; with the
// server gone the failure screen offers offline use, and pressed, the run
// plays from the cache to the results screen without touching it.
class OfflineStart : public StartFailure {
 protected:
  void StartServer(int port = 0) {
    std::vector<std::string> args = {"--content", kContentRoot.string(), "--user", "7:tok-7:学生:sys/386.png"};
    if (port) args.insert(args.end(), {"--port", std::to_string(port)});
    server = std::make_unique<LabServerProcess>(args);
  }
  std::vector<std::string> ServerArgs() const {
    return {"--content-url",  server->BaseUrl() + "/content", "--api-url", server->ApiBase(), "--avatar-url",
            server->BaseUrl()};
  }
  std::string Sample() const { return LaunchArg(Launch((kContentRoot / "scripts/simple_circuit.json").string())); }

  // A complete first start: every bundle downloaded and verified.
  void FirstStart() {
    StartServer();
    ASSERT_TRUE(server->Running());
    std::vector<std::string> args = Args("120");
    for (const auto& a : ServerArgs()) args.push_back(a);
    args.push_back(Sample());
    RunResult run = RunPlayer(args);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_GE(Find(Lines(dir / "log.txt"), "[I] 加载资源成功"), 0) << run.output;
  }

  std::unique_ptr<LabServerProcess> server;
};

TEST_F(OfflineStart, AVerifiedCacheIsPlayedOfflineToTheResultsScreenUntouched) {
  FirstStart();
  const std::vector<std::string> serverArgs = ServerArgs();
  server->Stop();
  const auto before = Digests(dir / "data/win");

  // Not pressed: the run stays on the failure screen, offering both.
  std::vector<std::string> args = Args("60");
  args.insert(args.end(), serverArgs.begin(), serverArgs.end());
  args.push_back(Sample());
  RunResult waiting = RunPlayer(args);
  EXPECT_EQ(waiting.status, 3) << waiting.output;
  lab::Json dump = Dump();
  const lab::Json* screen = Screen(dump);
  ASSERT_NE(screen, nullptr) << waiting.output;
  EXPECT_EQ((*Below(*screen, "panel/title"))["text"], "资源下载失败");
  for (const char* button : {"retry", "offline", "quit"})
    EXPECT_TRUE(Shown(Below(*screen, std::string("panel/bnts/") + button))) << button;
  EXPECT_EQ((*Below(*screen, "panel/bnts/offline/Text"))["text"], "离线使用");
  EXPECT_EQ(Find(Lines(dir / "log.txt"), "离线使用"), -1) << "nothing is played without the press";

  // Pressed: one line, then the experiment from the cache, played by
  // autoplay to the results screen, whose quit ends the player.
  args = Args("20000");
  args.insert(args.end(), serverArgs.begin(), serverArgs.end());
  args.insert(args.end(), {"--autoplay", "--input", ClickAt(30, ButtonX(1, 3), kButtonRowY), Sample()});
  RunResult offline = RunPlayer(args);
  EXPECT_EQ(offline.status, 0) << offline.output;
  const auto log = Lines(dir / "log.txt");
  EXPECT_EQ(CountOf(log, "离线使用"), 1) << offline.output;
  EXPECT_GE(Find(log, "[I] 加载资源成功"), 0);
  EXPECT_GE(Find(log, "autoplay: panel Exp/GameOverView(Clone)"), 0) << "the results screen came";
  EXPECT_EQ(Find(log, "📥 正在下载"), -1) << "nothing downloaded";
  EXPECT_EQ(Find(log, "已清空文件夹"), -1) << "nothing cleared";
  EXPECT_EQ(Digests(dir / "data/win"), before) << "the cache and its manifests stay as they were";
}

TEST_F(OfflineStart, ACacheWithOneFileChangedOffersOnlyRetry) {
  FirstStart();
  const std::vector<std::string> serverArgs = ServerArgs();
  server->Stop();
  // One byte of the experiment's bundle, as a disk or a user might change it.
  const lab::Json manifest =
      lab::Json::parse(std::ifstream(dir / "data/win/experiments/physics/simplecircuit/version.json"));
  const fs::path changed = dir / "data/win" / manifest["bundles"][0]["name"].get<std::string>();
  ASSERT_TRUE(fs::is_regular_file(changed)) << changed;
  {
    std::fstream f(changed, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0, std::ios::end);
    f.put('x');
  }
  std::vector<std::string> args = Args("60");
  args.insert(args.end(), serverArgs.begin(), serverArgs.end());
  args.push_back(Sample());
  RunResult run = RunPlayer(args);
  EXPECT_EQ(run.status, 3) << run.output;
  const lab::Json dump = Dump();
  const lab::Json* screen = Screen(dump);
  ASSERT_NE(screen, nullptr) << run.output;
  EXPECT_TRUE(Shown(Below(*screen, "panel/bnts/retry")));
  EXPECT_FALSE(Shown(Below(*screen, "panel/bnts/offline"))) << "a cache that does not verify is never offered";
  EXPECT_GE(Find(Lines(dir / "log.txt"), "the cache is not offered for offline use: "), 0) << run.output;
}

}  // namespace
