// The player in a real window: Xvfb gives it an X display, xdotool sends
// real X input (pointer moves, clicks, wheel, keys) to its window through
// the X server, as a user's mouse and keyboard would.
// - A window run of the simple circuit, played by clicks and recorded with
//   --record-input, replays headless with --input to the same scene, the
//   same log and the same record on the server.
// - --fullscreen opens the window over the whole screen, and F11 sent to it
//   makes it a window and full screen again.
// Both run under a window manager (openbox), as on a desktop.
// - Without a window manager (a kiosk session), --fullscreen still covers
//   the screen, a click at a screen point reaches the control drawn there,
//   and after F11 the window's clicks land right too.
// Skipped when Xvfb, xdotool or (for the first two) openbox is missing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "support/XvfbDisplay.h"

namespace fs = std::filesystem;
using namespace lab::test;
using namespace std::chrono_literals;

namespace {

// Larger than the player's 1280x720 window, so that full screen shows.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;

// Generous: a loaded two-core machine drawing with Mesa's software
// rasteriser is slow, and waiting on a condition costs nothing when it is fast.
constexpr auto kStartUp = 180s;
constexpr auto kStep = 120s;

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = XvfbDisplay::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    dir = fs::temp_directory_path() / ("lab_window_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // A fresh data folder holding the packed bundles.
  fs::path FreshData(const std::string& name) {
    const fs::path data = dir / name;
    fs::remove_all(data);
    fs::create_directories(data);
    fs::copy(fs::path(LAB_BINARY_DIR) / "content-root/win", data / "win", fs::copy_options::recursive);
    return data;
  }

  std::string LaunchArg(const std::string& sample) {
    lab::Json launch = {{"exePath", (fs::path(LAB_BINARY_DIR) / "content-root/scripts" / (sample + ".json")).string()},
                        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}}},
                        {"expInfo", {{"markname", sample}}}};
    RunServer::Launch(launch);
    return "unity" + lab::Base64Encode(launch.dump());
  }

  // The player on `display` in a window, in the background.
  ChildProcess StartWindowPlayer(const XvfbDisplay& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {LAB_PLAYER};
    argv.insert(argv.end(), args.begin(), args.end());
    // Xvfb has no GPU: Mesa draws through GLX in software (llvmpipe).
    return ChildProcess(
        argv, {"DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"},
        (dir / "window.out").string());
  }

  // The player's window: the first X window of its process.
  std::string WaitForWindow(const XvfbDisplay& display, ChildProcess& player) {
    std::string id;
    WaitUntil(
        [&] {
          if (!player.Running()) return true;
          std::istringstream out(display.Xdotool("search --pid " + std::to_string(player.Pid())).output);
          std::string first;
          if (std::getline(out, first) && !first.empty() && first.find_first_not_of("0123456789") == std::string::npos)
            id = first;
          return !id.empty();
        },
        kStartUp);
    return id;
  }

  // Keys go to the window that has the keyboard focus: the window manager
  // gives it to a new window when it gets round to it. Asks it to (once a
  // second) until the player's window has it.
  static bool Focus(const XvfbDisplay& display, const std::string& window) {
    return WaitUntil(
        [&] {
          if (display.Xdotool("getwindowfocus").output == window + "\n") return true;
          display.Xdotool("windowactivate " + window);
          return WaitUntil([&] { return display.Xdotool("getwindowfocus").output == window + "\n"; }, 1s);
        },
        kStep);
  }

  std::string Output() {
    auto text = lab::ReadWholeFile(dir / "window.out");
    return text ? *text : "";
  }

  fs::path dir;
};

// How many lines of the log are exactly `line` (without their time stamps).
int Count(const fs::path& log, const std::string& line) {
  const std::vector<std::string> lines = Lines(log);
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
bool Contains(const fs::path& log, const std::string& text) {
  for (const std::string& line : Lines(log))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The log without what only a window run has (its window and audio device),
// the replay's virtual screen and the recording's summary; each run has its
// own server port.
std::vector<std::string> Comparable(const fs::path& log) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(log)) {
    if (StartsWith(line, "[I] Window: ") || StartsWith(line, "[I] Headless: ") || StartsWith(line, "[I] SDL audio: ") ||
        StartsWith(line, "[I] Text: font ") || line.find("Input recording: ") != std::string::npos)
      continue;
    out.push_back(std::regex_replace(line, std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:PORT"));
  }
  return out;
}

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};

// Autoplay's click points (pixels of the 1920x1080 virtual screen, origin
// at the bottom left; see its log) as points of a 16:9 window of that
// size, origin at the top left: the interface scales with the screen.
std::string WindowPoint(double x, double y, const Geometry& window) {
  const double scale = window.height / 1080.0;
  return std::to_string(std::lround(x * scale)) + " " + std::to_string(std::lround(window.height - y * scale));
}
// The same point on the screen, for a window at its place there.
std::string ScreenPoint(double x, double y, const Geometry& window) {
  const double scale = window.height / 1080.0;
  return std::to_string(window.x + std::lround(x * scale)) + " " +
         std::to_string(window.y + std::lround(window.height - y * scale));
}
Geometry WindowGeometry(const XvfbDisplay& display, const std::string& window) {
  Geometry g;
  std::istringstream out(display.Xdotool("getwindowgeometry --shell " + window).output);
  for (std::string line; std::getline(out, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (name == "X") g.x = value;
    if (name == "Y") g.y = value;
    if (name == "WIDTH") g.width = value;
    if (name == "HEIGHT") g.height = value;
  }
  return g;
}

// Closing the window in the middle of a run (the window manager's close,
// as a host or a user does it) reports the unfinished run as the confirmed
// exit does, then the player quits at once: no dialog, no results screen.
TEST_F(WindowRun, ClosingTheWindowMidRunReportsTheRunAndQuits) {
  XvfbDisplay display(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(display.Running()) << "Xvfb did not start";
  if (const std::string why = display.StartWindowManager(dir / "home"); !why.empty()) GTEST_SKIP() << why;
  RunServer server;
  std::vector<std::string> args = {"--data-dir",  FreshData("data").string(),
                                   "--resources", (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                   "--log-file",  (dir / "close.log").string()};
  for (const std::string& a : server.Args()) args.push_back(a);
  args.push_back(LaunchArg("simple_circuit"));
  ChildProcess player = StartWindowPlayer(display, args);
  const std::string window = WaitForWindow(display, player);
  ASSERT_FALSE(window.empty()) << "no window appeared\n" << Output();
  const fs::path log = dir / "close.log";
  ASSERT_TRUE(WaitUntil([&] { return Count(log, "[I] StartExperiment") > 0 || !player.Running(); }, kStartUp));
  const std::string step = "[I] eventStep事件";
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!player.Running()) return true;
        display.Xdotool("mousemove --window " + window + " " + WindowPoint(960, 460, WindowGeometry(display, window)) +
                        " click 1");
        return WaitUntil([&] { return Count(log, step) >= 1 || !player.Running(); }, 10s);
      },
      kStep));
  ASSERT_TRUE(WaitUntil([&] { return Count(log, "[I] BlackBoard") > 0 || !player.Running(); }, kStep));
  // The run's record exists on the server (before it, there is nothing to report).
  ASSERT_TRUE(WaitUntil([&] { return Contains(log, "createUnitySingle") || !player.Running(); }, kStep));
  // The reply is logged as it arrives, its id kept right after: a moment.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(player.Running()) << Output();
  ASSERT_TRUE(Focus(display, window));
  // On a loaded machine openbox now and then lets the first alt+F4 through
  // to the window as two plain keys instead of taking it for its close (the
  // player then sees Alt and F4 and no close request). It is pressed again
  // until the player tells that the close came; after the first close a
  // second one would quit at once, so the wait before it is long.
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!player.Running()) return true;
        display.Xdotool("key --clearmodifiers alt+F4");
        return WaitUntil([&] { return Contains(log, "Window closed during the run") || !player.Running(); }, 10s);
      },
      kStep));
  EXPECT_EQ(player.Wait(kStep), 0) << Output();
  EXPECT_TRUE(Contains(log, "Window closed during the run: reporting it before quitting"))
      << lab::ReadWholeFile(log).value_or("(no log)");
  EXPECT_TRUE(Contains(log, "singleUnityClearing")) << Output();
  EXPECT_FALSE(Contains(log, "是否退出实验")) << "no dialog";
  lab::Json rows = server.Server().Control("records");
  ASSERT_EQ(rows["records"].size(), 1u) << rows.dump();
  // The server holds the run's time and an unfinished state.
  EXPECT_FALSE(rows["records"][0]["time"].is_null()) << rows.dump() << "\n" << Output();
  EXPECT_EQ(rows["records"][0]["lodstate"], 0) << rows.dump();
}

// A user plays the simple circuit's steps in the window: moves the pointer,
// turns the wheel and presses a key, then clicks the start button and the
// board's continue button, switches to full screen with F11 while the
// animations play (the screen grows mid-run), clicks the yellow card, the
// last board's continue button and, on the results screen, quit. A click
// that lands before its control is ready is clicked again: the recording
// keeps the misses too.
TEST_F(WindowRun, AWindowRunWithRealInputReplaysHeadlessToTheSameSceneLogAndRecord) {
  XvfbDisplay display(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(display.Running()) << "Xvfb did not start";
  if (const std::string why = display.StartWindowManager(dir / "home"); !why.empty()) GTEST_SKIP() << why;
  const fs::path recording = dir / "input.json";
  std::string windowRecords;
  {
    RunServer server;
    std::vector<std::string> args = {"--frames",
                                     "36000",  // a limit only: the run ends on its quit button
                                     "--data-dir",     FreshData("data").string(),
                                     "--resources",    (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--log-file",     (dir / "window.log").string(),
                                     "--dump-scene",   (dir / "window.scene.json").string(),
                                     "--record-input", recording.string()};
    for (const std::string& a : server.Args()) args.push_back(a);
    args.push_back(LaunchArg("simple_circuit"));
    ChildProcess player = StartWindowPlayer(display, args);
    const std::string window = WaitForWindow(display, player);
    ASSERT_FALSE(window.empty()) << "no window appeared\n" << Output();
    const fs::path log = dir / "window.log";

    auto click = [&](double x, double y) {
      display.Xdotool("mousemove --window " + window + " " + WindowPoint(x, y, WindowGeometry(display, window)) +
                      " click 1");
    };
    // Clicks until `done` holds (`patience` after each click), as long as
    // the player runs. A step's control is clicked again only after long
    // enough that a click that did land has shown.
    auto clickUntil = [&](double x, double y, const std::function<bool()>& done,
                          std::chrono::milliseconds patience = 10s) {
      return WaitUntil(
          [&] {
            if (!player.Running()) return true;
            click(x, y);
            return WaitUntil([&] { return done() || !player.Running(); }, patience);
          },
          kStep);
    };
    auto waitForLine = [&](const std::string& line, int count = 1) {
      return WaitUntil([&] { return Count(log, line) >= count || !player.Running(); }, kStep);
    };

    ASSERT_TRUE(WaitUntil([&] { return Count(log, "[I] StartExperiment") > 0 || !player.Running(); }, kStartUp));
    ASSERT_TRUE(player.Running()) << Output();
    ASSERT_TRUE(Focus(display, window)) << "the window never got the keyboard";
    // Input that presses nothing: moves, a wheel notch each way, a key.
    display.Xdotool("mousemove --window " + window + " 200 150 mousemove --window " + window +
                    " 1000 600 click 4 click 5 key a");
    const std::string step = "[I] eventStep事件";
    ASSERT_TRUE(clickUntil(960, 460, [&] { return Count(log, step) >= 1; })) << "start";
    ASSERT_TRUE(waitForLine("[I] BlackBoard"));
    ASSERT_TRUE(clickUntil(559, 168, [&] { return Count(log, step) >= 2; })) << "the first board";
    display.Xdotool("key F11");
    ASSERT_TRUE(WaitUntil(
        [&] {
          return WindowGeometry(display, window) == Geometry{0, 0, kScreenWidth, kScreenHeight} || !player.Running();
        },
        kStep));
    ASSERT_TRUE(player.Running()) << Output();
    // Two steps play their animations by themselves.
    ASSERT_TRUE(waitForLine("[I] YellowBoard"));
    ASSERT_TRUE(clickUntil(890, 290, [&] { return Count(log, step) >= 5; })) << "the yellow card";
    ASSERT_TRUE(waitForLine("[I] BlackBoard", 2));
    ASSERT_TRUE(clickUntil(559, 168, [&] { return Count(log, "[I] 没有步骤了") >= 1; })) << "the last board";
    // The results screen opens once the server has the run's result.
    ASSERT_TRUE(WaitUntil([&] { return Contains(log, "singleUnityClearing") || !player.Running(); }, kStep));
    ASSERT_TRUE(clickUntil(
                    1120, 310, [] { return false; }, 2s) ||
                !player.Running())
        << "quit";
    EXPECT_EQ(player.Wait(kStep), 0) << Output();
    EXPECT_EQ(Count(log, "[I] 点击了退出"), 1) << "the run ended on its quit button";
    lab::Json rows = server.Server().Control("records");
    for (auto& r : rows["records"]) r.erase("createTime");
    windowRecords = rows.dump();
  }
  // The window run's input came from X, on the real clock.
  ASSERT_TRUE(fs::exists(recording)) << Output();
  const lab::Json recorded = lab::ParseJsonOrThrow(*lab::ReadWholeFile(recording));
  std::vector<std::string> types;
  for (const auto& e : recorded["events"]) types.push_back(e["type"].get<std::string>());
  for (const char* type : {"move", "down", "up", "wheel", "keyDown", "keyUp"})
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << "no " << type << " event recorded";
  ASSERT_EQ(recorded["screens"].size(), 2u) << recorded["screens"].dump();
  EXPECT_EQ(recorded["screens"].dump(),
            (lab::Json::array(
                 {{{"frame", 0}, {"width", 1280}, {"height", 720}},
                  {{"frame", recorded["screens"][1]["frame"]}, {"width", kScreenWidth}, {"height", kScreenHeight}}})
                 .dump()));
  bool realClock = false;
  for (const auto& d : recorded["frameTimes"]) realClock |= std::abs(d.get<double>() - 1.0 / 30) > 1e-6;
  EXPECT_TRUE(realClock) << "the frames' time steps are the window's";

  // The replay: headless, no window, its own server and data folder.
  RunServer server;
  std::vector<std::string> args = {"--headless",
                                   "--frames",
                                   std::to_string(recorded["frameTimes"].size() + 300),
                                   "--data-dir",
                                   FreshData("data").string(),
                                   "--resources",
                                   (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                   "--log-file",
                                   (dir / "replay.log").string(),
                                   "--dump-scene",
                                   (dir / "replay.scene.json").string(),
                                   "--input",
                                   recording.string()};
  for (const std::string& a : server.Args()) args.push_back(a);
  args.push_back(LaunchArg("simple_circuit"));
  RunResult replay = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(replay.status, 0) << replay.output;
  const std::vector<std::string> windowLog = Comparable(dir / "window.log");
  const std::vector<std::string> replayLog = Comparable(dir / "replay.log");
  EXPECT_EQ(windowLog.size(), replayLog.size());
  for (size_t i = 0; i < std::min(windowLog.size(), replayLog.size()); ++i)
    if (windowLog[i] != replayLog[i]) {
      ADD_FAILURE() << "line " << i << " differs:\n  window: " << windowLog[i] << "\n  replay: " << replayLog[i];
      break;
    }
  EXPECT_EQ(*lab::ReadWholeFile(dir / "window.scene.json"), *lab::ReadWholeFile(dir / "replay.scene.json"));
  lab::Json rows = server.Server().Control("records");
  for (auto& r : rows["records"]) r.erase("createTime");
  EXPECT_EQ(windowRecords, rows.dump());
  EXPECT_NE(windowRecords.find("\"records\""), std::string::npos) << windowRecords;
}

// --fullscreen covers the screen from the first frame; F11, a real key
// press, makes it the 1280x720 window and full screen again; closing the
// window (the window manager's Alt+F4) ends the run with 0.
TEST_F(WindowRun, FullScreenAtStartAndF11TogglesIt) {
  XvfbDisplay display(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(display.Running()) << "Xvfb did not start";
  if (const std::string why = display.StartWindowManager(dir / "home"); !why.empty()) GTEST_SKIP() << why;
  ChildProcess player = StartWindowPlayer(
      display, {"--fullscreen", "--frames", "36000", "--data-dir", (dir / "data").string(), "--resources",
                (fs::path(LAB_BINARY_DIR) / "resources").string(), "--log-file", (dir / "window.log").string()});
  const std::string window = WaitForWindow(display, player);
  ASSERT_FALSE(window.empty()) << "no window appeared\n" << Output();
  const fs::path log = dir / "window.log";
  const Geometry full{0, 0, kScreenWidth, kScreenHeight};
  auto becomes = [&](const Geometry& want) {
    return WaitUntil([&] { return WindowGeometry(display, window) == want || !player.Running(); }, kStep) &&
           WindowGeometry(display, window) == want;
  };
  auto sized = [&](int width, int height) {
    return WaitUntil(
               [&] {
                 const Geometry g = WindowGeometry(display, window);
                 return (g.width == width && g.height == height) || !player.Running();
               },
               kStep) &&
           player.Running();
  };
  ASSERT_TRUE(becomes(full)) << "got " << WindowGeometry(display, window).width << "x"
                             << WindowGeometry(display, window).height << "\n"
                             << Output();
  // From its first frame: the player drew at the screen's size.
  EXPECT_TRUE(WaitUntil([&] { return Contains(log, "[I] Window: on screen 1600x900 ") || !player.Running(); }, kStep))
      << Output();
  EXPECT_NE(display.Xdotool("getwindowname " + window).output.find("labplayer"), std::string::npos);

  // The window's state as the player last logged it.
  auto state = [&] {
    std::string last;
    for (const std::string& line : Lines(log))
      if (line == "[I] Window: full screen" || line == "[I] Window: windowed") last = line;
    return last;
  };
  // F11 until the player says `want`. A key that X delivers while SDL is
  // still making the window can be lost; one that arrives is handled
  // within a few frames, so 20 s without an answer means it was lost.
  auto pressF11Until = [&](const std::string& want) {
    return WaitUntil(
               [&] {
                 if (!player.Running()) return true;
                 display.Xdotool("key F11");
                 return WaitUntil([&] { return state() == want || !player.Running(); }, 20s);
               },
               kStep) &&
           state() == want;
  };
  ASSERT_TRUE(Focus(display, window)) << "the window never got the keyboard";
  EXPECT_TRUE(pressF11Until("[I] Window: windowed")) << Output();
  EXPECT_TRUE(sized(1280, 720)) << "F11 did not make it a window\n" << Output();
  EXPECT_TRUE(pressF11Until("[I] Window: full screen")) << Output();
  EXPECT_TRUE(becomes(full)) << "F11 did not make it full screen again\n" << Output();

  display.Xdotool("key alt+F4");
  EXPECT_EQ(player.Wait(kStep), 0) << "closing the window ends the run\n" << Output();
}

// No window manager, as in a kiosk session: --fullscreen covers the screen
// with the X window itself, and a click at the screen point where the
// start button is drawn starts the run; F11 makes it the 1280x720 window
// again, where a click at the board's continue button, at its place on the
// screen, goes on.
TEST_F(WindowRun, FullScreenWithoutAWindowManagerCoversTheScreenAndClicksLandWhereDrawn) {
  XvfbDisplay display(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(display.Running()) << "Xvfb did not start";
  RunServer server;
  std::vector<std::string> args = {"--fullscreen",
                                   "--frames",
                                   "36000",
                                   "--data-dir",
                                   FreshData("data").string(),
                                   "--resources",
                                   (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                   "--log-file",
                                   (dir / "window.log").string()};
  for (const std::string& a : server.Args()) args.push_back(a);
  args.push_back(LaunchArg("simple_circuit"));
  ChildProcess player = StartWindowPlayer(display, args);
  const std::string window = WaitForWindow(display, player);
  ASSERT_FALSE(window.empty()) << "no window appeared\n" << Output();
  const fs::path log = dir / "window.log";
  const std::string step = "[I] eventStep事件";
  auto clickUntil = [&](double x, double y, int steps) {
    return WaitUntil(
               [&] {
                 if (!player.Running()) return true;
                 display.Xdotool("mousemove " + ScreenPoint(x, y, WindowGeometry(display, window)) + " click 1");
                 return WaitUntil([&] { return Count(log, step) >= steps || !player.Running(); }, 10s);
               },
               kStep) &&
           Count(log, step) >= steps;
  };

  const Geometry full{0, 0, kScreenWidth, kScreenHeight};
  EXPECT_TRUE(WaitUntil([&] { return WindowGeometry(display, window) == full || !player.Running(); }, kStep))
      << "the window is " << WindowGeometry(display, window).width << "x" << WindowGeometry(display, window).height
      << "\n"
      << Output();
  EXPECT_TRUE(WaitUntil([&] { return Contains(log, "[I] Window: on screen 1600x900 ") || !player.Running(); }, kStep))
      << Output();
  ASSERT_TRUE(WaitUntil([&] { return Count(log, "[I] StartExperiment") > 0 || !player.Running(); }, kStartUp));
  ASSERT_TRUE(player.Running()) << Output();
  ASSERT_TRUE(clickUntil(960, 460, 1)) << "the start button, clicked where it is drawn\n" << Output();
  ASSERT_TRUE(WaitUntil([&] { return Count(log, "[I] BlackBoard") > 0 || !player.Running(); }, kStep));

  // No window manager gives the keyboard to the window: the test does.
  display.Xdotool("windowfocus --sync " + window);
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!player.Running()) return true;
        display.Xdotool("key F11");
        return WaitUntil([&] { return WindowGeometry(display, window).width == 1280 || !player.Running(); }, 20s);
      },
      kStep));
  // Leaving full screen sizes the window first and moves it back to its
  // place after: wait for the place, not only for the size.
  const Geometry centred{(kScreenWidth - 1280) / 2, (kScreenHeight - 720) / 2, 1280, 720};
  EXPECT_TRUE(WaitUntil([&] { return WindowGeometry(display, window) == centred || !player.Running(); }, kStep))
      << "a window smaller than the screen sits where it was made, centred; it is at "
      << WindowGeometry(display, window).x << "," << WindowGeometry(display, window).y << " "
      << WindowGeometry(display, window).width << "x" << WindowGeometry(display, window).height << "\n"
      << Output();
  ASSERT_TRUE(clickUntil(559, 168, 2)) << "the board's continue button in the window\n" << Output();
}

// A cache with one file changed and the content server down: the failure
// screen offers only "重试". The user presses it once the server is back;
// the update downloads what did not verify and the run plays to its end.
TEST_F(WindowRun, RetryOnTheFailureScreenSucceedsOnceTheContentServerIsBack) {
  XvfbDisplay display(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(display.Running()) << "Xvfb did not start";
  const std::vector<std::string> serverArgs = {"--content", (fs::path(LAB_BINARY_DIR) / "content-root").string(),
                                               "--user", "7:tok-7:学生:sys/386.png"};
  auto server = std::make_unique<LabServerProcess>(serverArgs);
  ASSERT_TRUE(server->Running());
  const int port = server->Port();
  std::vector<std::string> args = {"--data-dir",    (dir / "data").string(),
                                   "--resources",   (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                   "--content-url", server->BaseUrl() + "/content",
                                   "--api-url",     server->ApiBase(),
                                   "--avatar-url",  server->BaseUrl()};
  // The first start fills the cache.
  std::vector<std::string> first = args;
  first.insert(first.end(), {"--headless", "--frames", "120", "--log-file", (dir / "first.log").string(),
                             LaunchArg("simple_circuit")});
  ASSERT_EQ(RunPlayer(first).status, 0);
  ASSERT_TRUE(Contains(dir / "first.log", "[I] 加载资源成功"));
  server->Stop();
  const fs::path bundle = dir / "data/win/experiments/physics/simplecircuit/simplecircuit.ab";
  ASSERT_TRUE(fs::is_regular_file(bundle));
  std::ofstream(bundle, std::ios::app | std::ios::binary) << 'x';

  const fs::path log = dir / "window.log";
  args.insert(args.end(), {"--autoplay", "--frames", "36000", "--log-file", log.string(), LaunchArg("simple_circuit")});
  ChildProcess player = StartWindowPlayer(display, args);
  const std::string window = WaitForWindow(display, player);
  ASSERT_FALSE(window.empty()) << "no window appeared\n" << Output();
  ASSERT_TRUE(WaitUntil(
      [&] { return Contains(log, "the cache is not offered for offline use: ") || !player.Running(); }, kStartUp))
      << Output();
  ASSERT_TRUE(player.Running()) << Output();
  server = std::make_unique<LabServerProcess>([&] {
    std::vector<std::string> again = serverArgs;
    again.insert(again.end(), {"--port", std::to_string(port)});
    return again;
  }());
  ASSERT_TRUE(server->Running()) << "the server did not come back on port " << port;
  // "重试", the first of the two buttons centred 190 px below the middle
  // of the 1920x1080 layout (the other is "退出").
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!player.Running()) return true;
        display.Xdotool("mousemove --window " + window + " " +
                        WindowPoint(960 - 164, 540 - 190, WindowGeometry(display, window)) + " click 1");
        return WaitUntil([&] { return Contains(log, "[I] 重试资源更新") || !player.Running(); }, 10s);
      },
      kStep));
  EXPECT_EQ(player.Wait(kStartUp), 0) << "the run plays to its results screen and quits\n" << Output();
  EXPECT_TRUE(Contains(log, "did not verify; downloading them again"));
  EXPECT_TRUE(Contains(log, "[I] 加载资源成功"));
  EXPECT_TRUE(Contains(log, "autoplay: panel Exp/GameOverView(Clone)"));
  EXPECT_FALSE(Contains(log, "离线使用"));
}

// Started without a launch text (as the desktop entry starts it), the
// player lists the experiments installed with it; the user picks the first
// with the keyboard and it plays as a local run: no API server, nothing
// reported, the results screen after its fallback.
TEST_F(WindowRun, WithoutALaunchTextTheStartScreenListsTheSamplesAndPlaysOne) {
  XvfbDisplay display(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(display.Running()) << "Xvfb did not start";
  const fs::path log = dir / "window.log";
  ChildProcess player = StartWindowPlayer(
      display, {"--autoplay", "--frames", "36000", "--data-dir", (dir / "data").string(), "--resources",
                (fs::path(LAB_BINARY_DIR) / "resources").string(), "--log-file", log.string()});
  const std::string window = WaitForWindow(display, player);
  ASSERT_FALSE(window.empty()) << "no window appeared\n" << Output();
  ASSERT_TRUE(WaitUntil([&] { return Contains(log, "[I] Start screen: ") || !player.Running(); }, kStartUp))
      << Output();
  // Every sample, by the title its script gives.
  std::vector<std::string> titles;
  for (const auto& e : fs::directory_iterator(fs::path(LAB_BINARY_DIR) / "content-root/scripts")) {
    const lab::Json script = lab::Json::parse(std::ifstream(e.path()));
    titles.push_back(script.value("experimentName", script.value("name", std::string())));
  }
  ASSERT_GE(titles.size(), 6u);
  EXPECT_TRUE(Contains(log, "[I] Start screen: " + std::to_string(titles.size()) + " experiments: "));
  for (const std::string& title : titles) EXPECT_TRUE(Contains(log, title)) << title;
  display.Xdotool("windowfocus --sync " + window);
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!player.Running()) return true;
        display.Xdotool("key --window " + window + " Tab Return");
        return WaitUntil([&] { return Contains(log, "[I] Start screen: playing ") || !player.Running(); }, 10s);
      },
      kStep))
      << Output();
  EXPECT_EQ(player.Wait(kStartUp), 0) << "autoplay plays it to the results screen and quits\n" << Output();
  EXPECT_TRUE(Contains(log, "[I] 加载资源成功"));
  EXPECT_TRUE(Contains(log, "[I] 本地运行，没有 API 服务器，不发送: ")) << "nothing is reported";
  EXPECT_TRUE(Contains(log, "autoplay: panel Exp/GameOverView(Clone)"));
  EXPECT_FALSE(Contains(log, "[E] ")) << "a clean local run logs no error";
}

}  // namespace
