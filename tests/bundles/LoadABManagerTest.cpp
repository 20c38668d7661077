/*
 * Runs bundle loading frame by frame against a temporary data folder and checks the progress text,
 * the slider, the opened paths and the completion callback. Most tests swap in an opener that
 * records each requested path and hands back a task, so the test decides in which frame a load
 * finishes; one test writes a real zip and lets worker threads open it. loadAll only starts the
 * work, and progress and completion appear as engine.Step() runs frames. Config::platform selects
 * what is loaded, and both it and the opener outlive a test, so the fixture resets them.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <deque>
#include <filesystem>

#include "bundles/LoadABManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Paths.h"
#include "platform/io/Zip.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

using test::LogCapture;

class LoadABManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    dataDir = fs::temp_directory_path() / ("loadab-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    Paths::SetPersistentDataPath(dataDir.string());
    Config::platform = ResourceType::localAB;
    // The loading screen as start-up builds it: "Panel/info" and "Panel/Slider".
    loading = engine.GetScene().CreateObject("Loading(Clone)");
    SceneObject* panel = loading->CreateChild("Panel");
    info = panel->CreateChild("info")->AddComponent<Text>();
    slider = panel->CreateChild("Slider")->AddComponent<Slider>();
    // The loader writes whole percentages to the slider, such as 33 for one load of three, so its
    // range has to reach 100.
    slider->SetMaxValue(100);
  }
  // The manual opener captures this fixture, so it is removed before the fixture dies. Workers may
  // still be reading bundle files, so they are waited for before the folder is deleted.
  void TearDown() override {
    LoadABManager::SetOpener(nullptr);
    Config::platform = ResourceType::localAB;
    Bundle::WaitForWorkers();
    fs::remove_all(dataDir);
  }

  // Opens are completed by the test: one source per requested path.
  void UseManualOpener() {
    // The nth path in opened belongs to the nth entry in sources, so a test finishes a given
    // request through the same index.
    LoadABManager::SetOpener([this](const std::string& path) {
      opened.push_back(path);
      sources.emplace_back();
      return sources.back().GetTask();
    });
  }

  // Builds a script with one bundle for the experiment and the given number of plugins. Plugin 0
  // has the name and "ab" "p0" and the "abPath" "exp_plugins/ui/p0", which the loader turns into
  // win/exp_plugins/ui/p0/p0.ab below the data folder.
  static lab::Json Script(int plugins) {
    lab::Json s = {{"name", "Exp1"}, {"ab", "exp1"}, {"abPath", "experiments/exp1"}};
    s["plugInsABs"] = lab::Json::array();
    for (int i = 0; i < plugins; ++i) {
      std::string n = "p" + std::to_string(i);
      s["plugInsABs"].push_back({{"name", n}, {"ab", n}, {"abPath", "exp_plugins/ui/" + n}});
    }
    return s;
  }

  Engine engine{EngineSettings{true}};
  LogCapture log;
  fs::path dataDir;
  SceneObject* loading = nullptr;
  Text* info = nullptr;
  Slider* slider = nullptr;
  std::vector<std::string> opened;
  // A deque grows without moving its elements, so earlier sources stay where they are while later
  // opens are added.
  std::deque<TaskSource<std::shared_ptr<Bundle>>> sources;
};

TEST_F(LoadABManagerTest, ProgressTextsFrameByFrameAndCompletionOnce) {
  UseManualOpener();
  int completions = 0;
  LoadABManager* manager = LoadABManager::Instance();
  // Two plugins and the experiment's own bundle make the total of 3 in the texts. The first text
  // is already set when loadAll returns, before any frame has run.
  manager->loadAll(loading, Script(2), [&] { ++completions; });
  EXPECT_EQ(info->text(), "资源加载中0% (0/3)");
  EXPECT_EQ(slider->value(), 0);
  ASSERT_EQ(opened.size(), 3u);
  // The experiment's own bundle first, then the plugins in array order.
  EXPECT_EQ(opened[0], dataDir.string() + "/win/experiments/exp1/exp1.ab");
  EXPECT_EQ(opened[2], dataDir.string() + "/win/exp_plugins/ui/p1/p1.ab");
  EXPECT_TRUE(log.Has(LogLevel::Log, "加载：" + opened[1]));

  // One row is one engine.Step(). The completions field is the running total after that frame, so
  // the last row, still at 1, proves that the callback is not repeated.
  struct Frame {
    int complete;  // how many opens finish before this frame
    std::string text;
    float slider;
    int completions;
  };
  // Two loads finishing in one frame skip a value: one text per frame.
  const Frame frames[] = {
      {0, "资源加载中0% (0/3)", 0, 0},
      {1, "资源加载中0% (0/3)", 0, 0},  // completed in the routine phase, after
                                        // the tick
      {0, "资源加载中33% (1/3)", 33, 0},
      {2, "资源加载中33% (1/3)", 33, 0},
      {0, "资源加载中100% (3/3)", 100, 1},
      {0, "资源加载中100% (3/3)", 100, 1},
  };
  // Carries on across rows, so the opens finish in the order they were requested; the rows
  // complete 0 + 1 + 0 + 2 + 0 + 0 = 3 of them, one for each source.
  size_t next = 0;
  for (const Frame& f : frames) {
    for (int i = 0; i < f.complete; ++i) sources[next++].SetResult(Bundle::Open(dataDir / "missing.ab"));
    engine.Step();
    EXPECT_EQ(info->text(), f.text) << "frame " << engine.FrameCount();
    EXPECT_EQ(slider->value(), f.slider);
    EXPECT_EQ(completions, f.completions);
  }
  // missing.ab is never created, yet each of the three loads still gets its entry: a bundle that
  // can't be opened must not hold up the loading screen.
  EXPECT_EQ(manager->loadedBundles.size(), 3u);
  EXPECT_FALSE(manager->myAction);
}

TEST_F(LoadABManagerTest, EachLoadShowsItsOwnTextWhenLoadsFinishInSeparateFrames) {
  UseManualOpener();
  LoadABManager::Instance()->loadAll(loading, Script(2), [] {});
  // Each load needs two frames, because its result is picked up after that frame's tick has
  // already written the text. Reading after one step would give the previous value.
  std::vector<std::string> texts;
  for (size_t i = 0; i < 3; ++i) {
    sources[i].SetResult(Bundle::Open(dataDir / "missing.ab"));
    engine.Step();  // completes in the routine phase
    engine.Step();  // shown by the tick
    texts.push_back(info->text());
  }
  // Percentages are cut, not rounded: 2 of 3 is 66.67 and shows as 66.
  EXPECT_EQ(texts, (std::vector<std::string>{"资源加载中33% (1/3)", "资源加载中66% (2/3)", "资源加载中100% (3/3)"}));
}

TEST_F(LoadABManagerTest, EditorOpensNoFileAndCompletesAtTheFirstTick) {
  UseManualOpener();
  Config::platform = ResourceType::editor;
  int completions = 0;
  // Even with no file to open, the callback doesn't run inside loadAll but in the next frame, so a
  // caller can finish its own setup first.
  LoadABManager::Instance()->loadAll(loading, Script(2), [&] { ++completions; });
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(log.CountStartingWith("加载："), 0);
  EXPECT_EQ(completions, 0);
  engine.Step();
  EXPECT_EQ(completions, 1);
  engine.Step();
  EXPECT_EQ(completions, 1);
}

TEST_F(LoadABManagerTest, EditorAbLoadsOnlyThePluginsAndNothingToLoadCompletesNextTick) {
  UseManualOpener();
  Config::platform = ResourceType::editorAB;
  int completions = 0;
  // Without plugins the list is empty in this mode, because the experiment's own bundle is left
  // out; with localAB the same script would open exp1.ab.
  LoadABManager::Instance()->loadAll(loading, Script(0), [&] { ++completions; });
  EXPECT_TRUE(opened.empty());
  engine.Step();
  EXPECT_EQ(completions, 1);
}

// Real bundles on disk, opened on worker threads.
TEST_F(LoadABManagerTest, LocalAbLookupsIgnoreTheFolderAndReportMisses) {
  fs::path expFile = dataDir / "win/experiments/exp1/exp1.ab";
  fs::create_directories(expFile.parent_path());
  ZipWriter zip;
  zip.Add("index.json", R"({"assets": [{"name": "a", "kind": "text", "file": "Sound/a.bytes"},
                                       {"name": "Exp1", "kind": "template", "file": "Exp1.json"}]})");
  zip.Add("Sound/a.bytes", "payload");
  zip.Add("Exp1.json", R"({"name": "Exp1", "children": [{"name": "桌子"}]})");
  ASSERT_TRUE(zip.Write(expFile));
  int completions = 0;
  LoadABManager* manager = LoadABManager::Instance();
  manager->loadAll(loading, Script(1), [&] { ++completions; });
  // Waiting for the workers ends the file reading, but the result only reaches the manager when a
  // frame runs, hence both calls in each round. The limit of 200 turns a load that never completes
  // into a failure at the assertion below, not a hang.
  for (int i = 0; i < 200 && completions == 0; ++i) {
    Bundle::WaitForWorkers();
    engine.Step();
  }
  ASSERT_EQ(completions, 1);
  auto sound = manager->loadAsset<TextAsset>("Sound", "a");
  auto gif = manager->loadAsset<TextAsset>("Gif", "a");
  ASSERT_TRUE(sound);
  // Both lookups return the same object although the index places the file under Sound: only the
  // asset name "a" decides, and the folder argument has no effect on the match.
  EXPECT_EQ(sound.get(), gif.get());
  EXPECT_EQ(sound->bytes, "payload");
  auto root = manager->loadAB<SceneObject>("experiments/exp1/exp1", "Exp1", true);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->Find("桌子"));
  // The missing plugin bundle counted as loaded; lookups in it report.
  EXPECT_FALSE(manager->loadAB<SceneObject>("exp_plugins/ui/p0/p0", "p0", false));
  EXPECT_TRUE(log.Has(LogLevel::Error, "没有找到AB包:p0"));
  EXPECT_FALSE(manager->loadAsset<TextAsset>("Sound", "nope"));
  EXPECT_TRUE(log.Has(LogLevel::Error, "Exp1没有找到对应资源:nope"));
  // Destroying the manager unloads every bundle; the table stays.
  std::shared_ptr<Bundle> own = manager->loadedBundles["Exp1"];
  DestroyImmediate(manager->Owner());
  EXPECT_TRUE(own->IsUnloaded());
}

TEST_F(LoadABManagerTest, AScriptPathLeavingTheDataFolderIsNotOpened) {
  UseManualOpener();
  lab::Json s = Script(0);
  // Joined below the win folder this becomes win/../../etc, which climbs one level above the data
  // folder.
  s["plugInsABs"].push_back({{"name", "evil"}, {"ab", "x"}, {"abPath", "../../etc"}});
  int completions = 0;
  LoadABManager::Instance()->loadAll(loading, s, [&] { ++completions; });
  EXPECT_EQ(opened.size(), 1u);  // only the experiment's own bundle
  sources[0].SetResult(Bundle::Open(dataDir / "missing.ab"));
  // Only one source exists, since the refused path never reached the opener. The first frame takes
  // in its result and the second reports completion, which shows that the refused entry doesn't
  // keep the count from filling up.
  engine.Step();
  engine.Step();
  EXPECT_EQ(completions, 1);
}

// "abPath" is resolved on its text: a path that stays inside the data
// folder opens the file it names (through folders that need not exist),
// one that is absolute or climbs above the data folder is refused.
TEST_F(LoadABManagerTest, ScriptPathsAreNormalisedAndRefusedOnlyWhenTheyLeaveTheDataFolder) {
  struct Case {
    const char* abPath;
    const char* ab;
    const char* opens;  // below the data folder; nullptr: refused
  };
  // Paths start in the win folder, so one ".." is still inside the data folder and two are not.
  // The "ab" part counts as well: "a" with "../../../b" gives win/a/../../../b, which goes down
  // two levels and up three. Backslashes separate folders just as slashes do.
  const Case cases[] = {
      {"exp_plugins/ui/../ui/blackboard", "blackboard", "win/exp_plugins/ui/blackboard/blackboard.ab"},
      {"./exp_plugins//ui/./hint", "hint", "win/exp_plugins/ui/hint/hint.ab"},
      {"no/such/folder/../../../exp_plugins/ui/tip", "tip", "win/exp_plugins/ui/tip/tip.ab"},
      {"../android/x", "x", "android/x/x.ab"},  // another platform folder: still the data folder
      {"exp_plugins\\..\\ui", "u", "win/ui/u.ab"},
      {"a", "../../../b", nullptr},
      {"../../etc", "passwd", nullptr},
      {"..\\..\\etc", "passwd", nullptr},
      {"/etc", "passwd", nullptr},
      {"\\etc", "passwd", nullptr},
      {"C:/Windows", "x", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> path = LoadABManager::NormalBundlePath({"n", c.ab, c.abPath});
    if (!c.opens) {
      EXPECT_FALSE(path) << c.abPath << " + " << c.ab << " gave " << path.value_or("");
      continue;
    }
    // Has to be an assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(path) << c.abPath;
    EXPECT_EQ(*path, (dataDir / c.opens).string()) << c.abPath;
  }

  // Through the loader: the normalised file is opened, the refused one is
  // not, and both count as loaded.
  UseManualOpener();
  lab::Json s = Script(0);
  s["plugInsABs"].push_back({{"name", "ok"}, {"ab", "blackboard"}, {"abPath", "exp_plugins/ui/../ui/blackboard"}});
  s["plugInsABs"].push_back({{"name", "evil"}, {"ab", "x"}, {"abPath", "/etc"}});
  int completions = 0;
  LoadABManager::Instance()->loadAll(loading, s, [&] { ++completions; });
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], (dataDir / "win/exp_plugins/ui/blackboard/blackboard.ab").string());
  // The message quotes BundlePath's result along with both script fields, so a script author can
  // find the entry at fault.
  const std::string refused =
      "加载：" + LoadABManager::BundlePath({"evil", "x", "/etc"}) +
      " refused: the \"abPath\" \"/etc\" with \"ab\" \"x\" is absolute or leaves the data folder";
  EXPECT_TRUE(log.Has(LogLevel::Error, refused)) << refused;
  // Two sources for three bundles: the experiment's own and "ok". Completion after them confirms
  // that "evil" was counted without an open.
  for (auto& source : sources) source.SetResult(Bundle::Open(dataDir / "missing.ab"));
  engine.Step();
  engine.Step();
  EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace lab
