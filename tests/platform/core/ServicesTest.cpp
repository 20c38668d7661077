// Singletons, the preference store, the data folder and the random source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Preferences.h"
#include "platform/core/Random.h"
#include "platform/core/Singleton.h"

namespace lab {
namespace {

// Exercises services that are reached through static calls: singletons that live as scene
// components, the preference store, the data folder, bounded file reads and the random source. The
// singleton tests each build their own Engine and compare what Instance() returns before and after
// a duplicate or a destruction. PrefsFixture gives each preference test a fresh temporary folder.
// Calling SetFile again on the same path plays the part of a restart, since it drops the values in
// memory and reads the file anew.
class GameManager : public SceneSingleton<GameManager> {
  LAB_COMPONENT(GameManager)
 public:
  int value = 0;
};

// Differs from GameManager in how a duplicate ends: the later component takes its whole object
// with it.
class ActionUtils : public SingleInstance<ActionUtils> {
  LAB_COMPONENT(ActionUtils)
};

TEST(SceneSingleton, FirstUseCreatesANamedSurvivingObjectAndDuplicatesRemoveThemselves) {
  Engine engine{EngineSettings{true, 30}};
  Scene& scene = engine.GetScene();
  GameManager* m = GameManager::Instance();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Owner()->Name(), "GameManager");
  EXPECT_TRUE(m->Owner()->SurvivesSceneChange());
  EXPECT_EQ(GameManager::Instance(), m);

  // A second component destroys itself, not its object.
  SceneObject* other = scene.CreateObject("other");
  // Held in a Ref because the duplicate is destroyed before AddComponent returns, so a raw pointer
  // would not reveal it.
  Ref<GameManager> dup = other->AddComponent<GameManager>();
  EXPECT_FALSE(dup);
  EXPECT_TRUE(other->IsAlive());
  EXPECT_EQ(GameManager::Instance(), m);

  // Destroying the recorded one clears the record; the next use makes a new one.
  scene.DestroyImmediate(m->Owner());
  // m must not be followed from here on, as its object has been destroyed.
  GameManager* fresh = GameManager::Instance();
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->value, 0);
  EXPECT_EQ(scene.Find("GameManager"), fresh->Owner());
}

TEST(SceneSingleton, AnExistingComponentIsFoundBeforeOneIsCreated) {
  Engine engine{EngineSettings{true, 30}};
  auto* placed = engine.GetScene().CreateObject("placed")->AddComponent<GameManager>();
  EXPECT_EQ(GameManager::Instance(), placed);
  // Instance() adopted the placed component: creating one would have left an object named after
  // the class.
  EXPECT_EQ(engine.GetScene().Find("GameManager"), nullptr);
}

TEST(SingleInstance, ALaterInstanceRemovesItsOwnObject) {
  Engine engine{EngineSettings{true, 30}};
  auto* first = engine.GetScene().CreateObject("a")->AddComponent<ActionUtils>();
  SceneObject* b = engine.GetScene().CreateObject("b");
  // Taken before AddComponent, because that call destroys b.
  Ref<SceneObject> refB = b;
  b->AddComponent<ActionUtils>();
  EXPECT_FALSE(refB);
  EXPECT_EQ(ActionUtils::Instance(), first);
}

struct PrefsFixture : ::testing::Test {
  // The test name is part of the path, so tests of this fixture do not share a folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("labprefs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    // Files left by an aborted run would otherwise be read as stored values.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Preferences::SetFile((dir / "prefs.json").string());
  }
  void TearDown() override {
    Preferences::SetFile("");
    std::filesystem::remove_all(dir);
  }
};

TEST_F(PrefsFixture, ValuesSurviveSaveAndReload) {
  EXPECT_EQ(Preferences::GetString("cameraColor", "none"), "none");
  // The value is JSON text itself, so its quotes must be escaped in the file and come back
  // unchanged.
  Preferences::SetString("cameraColor", R"({"r":1.0,"g":0.0,"b":0.0,"a":1.0})");
  Preferences::SetString("中文", "值");
  ASSERT_TRUE(Preferences::Save());
  Preferences::SetFile((dir / "prefs.json").string());  // drops memory, re-reads
  EXPECT_EQ(Preferences::GetString("cameraColor"), R"({"r":1.0,"g":0.0,"b":0.0,"a":1.0})");
  EXPECT_EQ(Preferences::GetString("中文"), "值");
}

TEST_F(PrefsFixture, TheFileKeepsTheOrderInWhichKeysWereFirstStored) {
  // Not alphabetical: a sorted store would write "a..." first.
  for (const char* key : {"marqueeColor", "cameraColor", "zeta", "alpha"}) Preferences::SetString(key, key);
  Preferences::SetString("cameraColor", "again");  // a new value keeps its place
  ASSERT_TRUE(Preferences::Save());
  std::ifstream in(dir / "prefs.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> keys;
  // The check relies on Json iterating in file order; a type that sorts its keys would put "alpha"
  // first whatever the file held.
  const Json first = ParseJsonOrThrow(text);
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"marqueeColor", "cameraColor", "zeta", "alpha"}));
  // And a file read back keeps its own order when saved again.
  Preferences::SetFile((dir / "prefs.json").string());
  // Sorts before "zeta" but has to land at the end, behind the four keys read from the file.
  Preferences::SetString("new", "1");
  ASSERT_TRUE(Preferences::Save());
  std::ifstream again(dir / "prefs.json");
  const std::string text2((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  keys.clear();
  const Json second = ParseJsonOrThrow(text2);
  for (auto it = second.begin(); it != second.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"marqueeColor", "cameraColor", "zeta", "alpha", "new"}));
  EXPECT_EQ(Preferences::GetString("cameraColor"), "again");
}

TEST_F(PrefsFixture, UnsavedChangesAreKnownUntilSaved) {
  EXPECT_FALSE(Preferences::HasUnsavedChanges());
  Preferences::SetString("k", "v");
  EXPECT_TRUE(Preferences::HasUnsavedChanges());
  ASSERT_TRUE(Preferences::Save());
  EXPECT_FALSE(Preferences::HasUnsavedChanges());
  Preferences::SetString("k", "v");  // the same value changes nothing
  EXPECT_FALSE(Preferences::HasUnsavedChanges());
  // Removing a stored key counts as a change, just like setting a new value.
  Preferences::DeleteKey("k");
  EXPECT_TRUE(Preferences::HasUnsavedChanges());
}

TEST_F(PrefsFixture, ACrashMidSaveLeavesTheOldStoreIntact) {
  Preferences::SetString("k", "old");
  ASSERT_TRUE(Preferences::Save());
  // A writer that dies halfway, as a crash or a full disk would.
  bool ok = WriteFileAtomically(dir / "prefs.json", [](std::FILE* f) -> bool {
    // Half a document is written before the throw. The exception does not reach the test: it comes
    // back as false, and the temporary file is gone.
    std::fputs("{\"k\": \"ne", f);
    throw std::runtime_error("power cut");
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(std::filesystem::exists(dir / "prefs.json.tmp"));
  // A stale temporary file from a real crash is ignored as well.
  std::ofstream(dir / "prefs.json.tmp") << "{garbage";
  Preferences::SetFile((dir / "prefs.json").string());
  EXPECT_EQ(Preferences::GetString("k"), "old");
}

TEST_F(PrefsFixture, AnUnreadableStoreIsLoggedAndTreatedAsEmpty) {
  std::ofstream(dir / "prefs.json") << "{not json";
  std::vector<std::string> warnings;
  // Subscribed before SetFile and before the first read, so the warning is caught whichever of
  // them loads the file.
  auto id = Log::Subscribe([&](const LogMessage& m) {
    if (m.level == LogLevel::Warning) warnings.push_back(m.text);
  });
  // SetUp chose this path while no file was there; setting it again makes the store read the
  // broken one.
  Preferences::SetFile((dir / "prefs.json").string());
  EXPECT_EQ(Preferences::GetString("k", "d"), "d");
  Log::Unsubscribe(id);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("unreadable"), std::string::npos);
  Preferences::SetString("k", "v");
  // A broken file does not block later saves.
  EXPECT_TRUE(Preferences::Save());
}

TEST(Paths, DataFolderIsCreatedOnFirstUse) {
  // Neither of the two levels exists after the removal below, so the parent has to be created too.
  auto dir = std::filesystem::temp_directory_path() / "labdata-test" / "nested";
  std::filesystem::remove_all(dir.parent_path());
  Paths::SetPersistentDataPath(dir.string() + "/");
  // The slash added above is dropped from the result. This call is also the first use that creates
  // the folder, so it has to come before the directory check.
  EXPECT_EQ(Paths::PersistentDataPath(), dir.string());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::filesystem::remove_all(dir.parent_path());
  Paths::SetPersistentDataPath("");
}

// A bounded read of something that has no size (a pipe, a device) takes at
// most the limit and one byte more: what follows stays unread.
TEST(Paths, ABoundedReadOfAPipeTakesAtMostTheLimitAndOneByte) {
  struct Case {
    std::size_t written, limit;
    bool whole;
  };
  // 100 bytes just fit a limit of 100. Of 5000, 101 are taken and 4899 stay; of 70000 with a limit
  // of 65536, 65537 are taken and 4463 stay.
  for (const Case& c : {Case{100, 100, true}, Case{5000, 100, false}, Case{70000, 65536, false}}) {
    SCOPED_TRACE(c.written);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    const std::string bytes(c.written, 'x');
    // Everything is written before anyone reads, so the pipe must hold it all. 70000 bytes exceed
    // the usual Linux capacity of 65536, and without the enlargement above this write would block.
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    std::string error;
    // The path opens the same pipe again. Its write end is closed by now, so reading stops at the
    // end of the data instead of waiting for more.
    const auto text = ReadFileUpTo("/dev/fd/" + std::to_string(fds[0]), c.limit, &error);
    EXPECT_EQ(text.has_value(), c.whole) << error;
    if (!c.whole) {
      EXPECT_NE(error.find("over the limit of " + std::to_string(c.limit)), std::string::npos) << error;
    }
    char rest[1 << 17];
    std::size_t left = 0;
    // Drains the rest through the original descriptor; read returns 0 once the pipe is empty.
    for (ssize_t n; (n = ::read(fds[0], rest, sizeof rest)) > 0;) left += static_cast<std::size_t>(n);
    ::close(fds[0]);
    EXPECT_EQ(left, c.whole ? 0 : c.written - c.limit - 1);
  }
}

TEST(Random, RangeIsMinInclusiveMaxExclusiveAndSeedable) {
  // A fixed seed makes the draws repeatable, so the check that both ends of the range turn up
  // cannot fail by chance.
  Random::Seed(7);
  std::vector<int> first;
  bool sawMin = false, sawMaxMinusOne = false;
  for (int i = 0; i < 200; ++i) {
    int v = Random::Range(0, 4);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 4);
    sawMin |= v == 0;
    sawMaxMinusOne |= v == 3;
    if (i < 10) first.push_back(v);
  }
  EXPECT_TRUE(sawMin && sawMaxMinusOne);
  // The same seed with the same bounds must replay the ten values kept above.
  Random::Seed(7);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Random::Range(0, 4), first[i]);
  // An empty range returns its minimum.
  EXPECT_EQ(Random::Range(5, 5), 5);
}

}  // namespace
}  // namespace lab
