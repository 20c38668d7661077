// The log console: what it keeps, the cap, the export file's bytes, the
// viewer's text, and messages that arrive from worker threads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "views/LogManager.h"

namespace lab::test {
namespace {

namespace fs = std::filesystem;

// Feeds messages in through Log and, after an engine step, looks for them in the manager's lists,
// the exported file or the viewer's label. The manager keeps a list of formatted lines beside a
// list of detailed entries, and the two must grow, drop and clear together. The viewer turns those
// entries into coloured text, but refreshes its label only while the panel is slid out. The
// manager is reached through a process-wide instance and exports into the persistent data path, so
// the fixture redirects that path, creates one console per test and undoes both at the end.
class LogManagerTest : public ::testing::Test {
 protected:
  LogManagerTest() {
    Log::SetStderrEnabled(false);
    dir = fs::temp_directory_path() / ("lab_logs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    previousData = Paths::PersistentDataPath();
    Paths::SetPersistentDataPath(dir.string());
    console = CreateLogConsole(engine.GetScene());
    // A step runs before the instance is fetched, so the manager has had its first frame.
    engine.Step();
    manager = LogManager::Instance.Get();
  }
  ~LogManagerTest() override {
    // The console goes first, while the engine and the directory it exports to still exist.
    engine.GetScene().DestroyImmediate(console);
    Paths::SetPersistentDataPath(previousData);
    fs::remove_all(dir);
    Log::SetStderrEnabled(true);
  }

  Engine engine{EngineSettings{.deterministic = true}};
  fs::path dir;
  std::string previousData;
  SceneObject* console = nullptr;
  LogManager* manager = nullptr;
};

TEST_F(LogManagerTest, KeepsErrorsOnlyAndDropsSimsun) {
  ASSERT_NE(manager, nullptr);
  Log::Info("进度 50%");
  Log::Warning("a warning");
  Log::Error("找不到名为 'MainCamera' 的相机！");
  Log::Error("Font SIMSUN not found");
  Log::Exception("an exception");
  engine.Step();
  // One of five messages survives: information, warning and exception are dropped by level, and
  // the SIMSUN line by its text although it is an error.
  ASSERT_EQ(manager->GetLogCount(), 1);
  ASSERT_EQ(manager->logEntries.size(), 1u);
  EXPECT_TRUE(std::regex_match(manager->logEntries[0],
                               std::regex(R"(\[\d\d:\d\d:\d\d\] \[Error\] 找不到名为 'MainCamera' 的相机！)")))
      << manager->logEntries[0];
  EXPECT_EQ(manager->logEntriesDetailed[0].type, LogLevel::Error);

  // A second manager removes itself.
  SceneObject* second = CreateLogConsole(engine.GetScene());
  // The factory refuses while a console exists, so the next lines add the component by hand to
  // reach the manager's own duplicate handling.
  EXPECT_EQ(second, nullptr);
  SceneObject* other = engine.GetScene().CreateObject("other");
  // The Ref turns null when its object is destroyed, whereas the raw pointer would dangle and
  // could not be tested.
  Ref<SceneObject> otherRef(other);
  other->AddComponent<LogManager>();
  engine.Step();
  EXPECT_FALSE(otherRef);
  EXPECT_EQ(LogManager::Instance.Get(), manager);
}

TEST_F(LogManagerTest, TheCapDropsTheOldestFromBothLists) {
  // Fills the list exactly to its cap, e0 to e9999, with nothing dropped yet; the next message is
  // the first to push one out.
  for (int i = 0; i < 10000; ++i) Log::Error("e" + std::to_string(i));
  engine.Step();
  ASSERT_EQ(manager->GetLogCount(), 10000);
  EXPECT_EQ(manager->logEntriesDetailed.front().message, "e0");
  Log::Error("one more");
  engine.Step();
  EXPECT_EQ(manager->GetLogCount(), 10000);
  EXPECT_EQ(manager->logEntries.size(), 10000u);
  EXPECT_EQ(manager->logEntriesDetailed.front().message, "e1");
  // A substring search for e1 would also accept e10, so the exact check on the detailed entry
  // above is the one that pins down the oldest entry.
  EXPECT_NE(manager->logEntries.front().find("] [Error] e1"), std::string::npos);
  EXPECT_EQ(manager->logEntriesDetailed.back().message, "one more");
  manager->ClearLogs();
  EXPECT_EQ(manager->GetLogCount(), 0);
  EXPECT_TRUE(manager->logEntries.empty());
}

TEST_F(LogManagerTest, ExportFileBytes) {
  Log::Error("电池没有放入");
  Log::Error("second\\nline");
  engine.Step();
  ASSERT_TRUE(manager->ExportLogsToFile());
  auto bytes = ReadWholeFile(dir / "game_logs.txt");
  ASSERT_TRUE(bytes);
  // Times come from the running clock, so they are read back from the manager and not written out
  // as constants.
  const std::string time = manager->logEntriesDetailed[0].formattedTime;
  const std::string time2 = manager->logEntriesDetailed[1].formattedTime;
  // A UTF-8 byte order mark opens the file once, and each entry ends with a blank line and a
  // dashed line. The second message was logged with a backslash and an n, and appears here with a
  // real line break.
  EXPECT_EQ(*bytes, "\xEF\xBB\xBF[1111" + time + "] [Error] 电池没有放入\n\n---\n[1111" + time2 +
                        "] [Error] second\nline\n\n---\n");
  // The export's own line is information: not kept.
  engine.Step();
  EXPECT_EQ(manager->GetLogCount(), 2);

  // The export replaces the file.
  manager->ClearLogs();
  ASSERT_TRUE(manager->ExportLogsToFile());
  // With nothing kept the file is still written and holds just the byte order mark, so no earlier
  // entries remain in it.
  EXPECT_EQ(*ReadWholeFile(dir / "game_logs.txt"), "\xEF\xBB\xBF");
}

TEST_F(LogManagerTest, EscapesAreDecodedOnceAndNeverThrow) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The surrogate pair D83D DE00 joins into the single code point 1F600. Hexadecimal 41 and octal
  // 101 are both 65, the letter A. Unknown or incomplete escapes stay as they were typed.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\\u4E2D\\u6587", "中文"},
      {"a\\nb\\tc", "a\nb\tc"},
      {"\\\\u4E2D", "\\u4E2D"},  // an escaped backslash, then text
      {"\\uD83D\\uDE00", "😀"},
      {"\\x41\\101", "AA"},
      {"\\q and \\u12 and \\xZ and \\", "\\q and \\u12 and \\xZ and \\"},
      {"\\[SIMSUN\\]", "[SIMSUN]"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogManager::DecodeUnicode(c.in), c.out) << c.in;
  // Kept messages are decoded exactly once.
  Log::Error("\\\\u4E2D");
  engine.Step();
  ASSERT_EQ(manager->GetLogCount(), 1);
  // The logged text has two backslashes before u4E2D and decoding leaves one. A second pass would
  // read that as an escape and turn it into a Chinese character.
  EXPECT_EQ(manager->logEntriesDetailed[0].message, "\\u4E2D");
}

TEST_F(LogManagerTest, MessagesFromWorkerThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        Log::Error("worker " + std::to_string(t) + " #" + std::to_string(i));
        Log::Info("noise");
      }
    });
  // All threads finish before the step, so their 4 x 500 errors are waiting when the manager is
  // next looked at; the information lines are filtered out.
  for (auto& th : threads) th.join();
  engine.Step();
  EXPECT_EQ(manager->GetLogCount(), 2000);
  // Each thread's messages keep their order.
  int next[4] = {0, 0, 0, 0};
  for (const auto& e : manager->logEntriesDetailed) {
    // The word "worker" and its space fill indexes 0 to 6, so index 7 is the thread's digit. This
    // holds for up to ten threads.
    const int t = e.message[7] - '0';
    // Threads may interleave freely, so order is checked with a separate counter for each one.
    EXPECT_EQ(e.message, "worker " + std::to_string(t) + " #" + std::to_string(next[t]));
    ++next[t];
  }
}

TEST_F(LogManagerTest, ViewerShowsColouredLinesAndRebuildsOnlyOnChange) {
  SceneObject* textObject = console->Find("panel/game/view/text");
  Text* label = textObject->GetComponent<Text>();
  auto* viewer = console->Find("panel/game")->GetComponent<LogViewer>();
  // With no minimum wait, a change can show on the very next step.
  viewer->minRebuildSeconds = 0;
  Log::Error("坏的 JSON");
  engine.Step();
  // Slid out: the label is off and keeps its old text.
  EXPECT_FALSE(textObject->ActiveSelf());
  EXPECT_EQ(label->text(), "");
  console->Find("corner/LogButton")->GetComponent<Button>()->Press();
  engine.Step();  // laid out on screen
  engine.Step();
  EXPECT_TRUE(textObject->ActiveSelf());
  EXPECT_EQ(label->text(), "<color=#FF0000>[Error] 坏的 JSON</color>");
  // Nothing new: the text is left as it is.
  label->SetText("untouched");
  // The marker text would be overwritten by a rebuild, so its survival proves that none happened.
  engine.Step();
  EXPECT_EQ(label->text(), "untouched");
  Log::Error("second");
  engine.Step();
  EXPECT_EQ(label->text(), "<color=#FF0000>[Error] 坏的 JSON</color>\n<color=#FF0000>[Error] second</color>");

  // Changes in quick succession: the later one shows once the wait is over,
  // with no further change needed.
  viewer->minRebuildSeconds = 0.2f;  // 6 frames of the deterministic clock
  // Ten steps outlast the six-frame wait, so "third" can show at once and starts a new wait, which
  // then holds "fourth" back.
  for (int i = 0; i < 10; ++i) engine.Step();
  Log::Error("third");
  engine.Step();
  EXPECT_NE(label->text().find("third"), std::string::npos);
  Log::Error("fourth");
  engine.Step();
  EXPECT_EQ(label->text().find("fourth"), std::string::npos);
  for (int i = 0; i < 6; ++i) engine.Step();
  EXPECT_NE(label->text().find("fourth"), std::string::npos);

  // The manager keeps errors alone, so the colours of other levels are checked through the
  // function itself.
  EXPECT_EQ(LogViewer::GetColorForLogType(LogLevel::Warning).ToHexRGB(), "FFEB04");
  EXPECT_EQ(LogViewer::GetColorForLogType(LogLevel::Assert).ToHexRGB(), "FF00FF");
  EXPECT_EQ(LogViewer::GetColorForLogType(LogLevel::Exception).ToHexRGB(), "FF0000");
  EXPECT_EQ(LogViewer::GetColorForLogType(LogLevel::Log).ToHexRGB(), "FFFFFF");
}

// With thousands kept, the label holds only the newest entries that fill
// the view (older ones would sit above its top, cut off by the mask), and a
// taller screen refills it.
TEST_F(LogManagerTest, ViewerHoldsTheNewestLinesThatFillTheView) {
  Screen::SetSize(1280, 720);
  Text* label = console->Find("panel/game/view/text")->GetComponent<Text>();
  console->Find("panel/game")->GetComponent<LogViewer>()->minRebuildSeconds = 0;
  // Every seventh line is much longer, so the number of entries that fill the view cannot be
  // worked out from a fixed line height. 2999 leaves 3 when divided by 7, so the last line is a
  // short one.
  for (int i = 0; i < 3000; ++i) Log::Error("line #" + std::to_string(i) + (i % 7 == 0 ? std::string(200, 'w') : ""));
  console->Find("corner/LogButton")->GetComponent<Button>()->Press();
  for (int i = 0; i < 3; ++i) engine.Step();  // slid in, laid out, refilled at its size
  auto check = [&](const char* screen) {
    SCOPED_TRACE(screen);
    const std::string& text = label->text();
    const float height = label->GetComponent<RectTransform>()->rect().height;
    // A view without height would let the fill check below pass for nothing.
    ASSERT_GT(height, 100);
    EXPECT_TRUE(text.ends_with("<color=#FF0000>[Error] line #2999</color>"));
    // Matches the very first entry alone, as no other number begins with 0.
    EXPECT_EQ(text.find("[Error] line #0"), std::string::npos);
    // The text must reach at least the view's height, while the limit on line breaks shows that
    // far fewer than the 3000 entries were put in.
    EXPECT_GE(label->Layout().height, height);
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 300);
  };
  check("1280x720");
  Log::Error("line #3000");
  engine.Step();
  EXPECT_TRUE(label->text().ends_with("[Error] line #3000</color>"));
  Screen::SetSize(1920, 2400);
  engine.Step();
  engine.Step();
  Log::Error("line #2999");  // the same last line as check() expects
  engine.Step();
  check("1920x2400");
  // The screen size is shared by the process. A failed assertion inside check returns from the
  // lambda alone, so this line is still reached.
  Screen::SetSize(1920, 1080);
}

TEST_F(LogManagerTest, TheButtonSlidesThePanel) {
  SceneObject* button = console->Find("corner/LogButton");
  RectTransform* game = console->Find("panel/game")->GetComponent<RectTransform>();
  EXPECT_EQ(game->anchoredPosition3D().x, -600);
  // The position jumps within the press itself: no step is needed between pressing and reading it.
  button->GetComponent<Button>()->Press();
  EXPECT_EQ(game->anchoredPosition3D().x, 600);
  button->GetComponent<Button>()->Press();
  EXPECT_EQ(game->anchoredPosition3D().x, -600);
}

}  // namespace
}  // namespace lab::test
