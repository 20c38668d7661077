// The settings view: the device rule, and the real template pressed through
// the input system with a host bridge double for the Android system.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/host/AndroidSystem.h"
#include "platform/input/InputEvents.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Text.h"
#include "views/SettingView.h"
#include "views/Toast.h"

namespace lab::test {
namespace {

namespace fs = std::filesystem;

// The host's answers, as the JNI bridge would give them.
class FakeAndroid : public AndroidSystem {
 public:
  // Sizes are given in GiB and multiplied by 1024 cubed, dropping the fraction: 4.99 becomes
  // 5357971701 bytes, just under the 5 GiB boundary.
  FakeAndroid(std::int64_t sdk, double gib, bool memoryFails = false)
      : sdk_(sdk), bytes_(static_cast<std::int64_t>(gib * 1073741824.0)), fails_(memoryFails) {}
  std::int64_t GetStaticInt(const std::string& className, const std::string& field) override {
    // Any other class or field throws, so a lookup of the wrong name cannot pass as a plausible
    // API level.
    if (className != "android.os.Build$VERSION" || field != "SDK_INT") throw std::runtime_error("no such field");
    return sdk_;
  }
  std::int64_t TotalMemoryBytes() override {
    // The view is expected to log this text word for word after its own prefix.
    if (fails_) throw std::runtime_error("java.lang.SecurityException: no service");
    return bytes_;
  }

 private:
  std::int64_t sdk_, bytes_;
  bool fails_;
};

TEST(SettingViewRule, LevelsByApiLevelAndMemory) {
  struct Case {
    std::int64_t sdk;
    double gib;
    int levels;
  };
  // Zero for either value means unknown and opens all three levels. Otherwise API 28 or less than
  // 5 GiB leaves one level, and API 29 to 32 or less than 8 GiB leaves two. So (33, 8) gives 3,
  // (32, 16) gives 2 because of the API level, and (40, 7.99) gives 2 because of the memory.
  const Case cases[] = {
      {28, 12, 1}, {33, 6, 2}, {33, 8, 3}, {33, 4.99, 1}, {29, 5, 2}, {32, 16, 2},
      {0, 12, 3},  {33, 0, 3}, {0, 0, 3},  {40, 7.99, 2}, {29, 8, 2},
  };
  for (const Case& c : cases) {
    // The bridge is process-wide, so each row replaces the one before it.
    AndroidSystem::Set(std::make_shared<FakeAndroid>(c.sdk, c.gib));
    EXPECT_EQ(SettingView::SelectableLevels(SettingView::GetAndroidSDKVersion(), SettingView::GetTotalMemorySize()),
              c.levels)
        << c.sdk << " " << c.gib;
  }
  AndroidSystem::Set(nullptr);  // not Android: nothing blocked
  EXPECT_EQ(SettingView::GetAndroidSDKVersion(), 0);
  EXPECT_EQ(SettingView::GetTotalMemorySize(), 0);
}

// Opens the real template under a menu object and records log lines, because applying a quality
// level shows there as well as in the current level.
class SettingViewTest : public ::testing::Test {
 protected:
  SettingViewTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { logged.push_back(m.text); });
    Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
    menu = engine.GetScene().CreateObject("Exp")->CreateChild("ExperimentTitle(Clone)");
    engine.Step();
  }
  ~SettingViewTest() override {
    // Stops the callback before the logged vector it fills is destroyed; the engine outlives that
    // vector and could still log.
    Log::Unsubscribe(logId_);
    AndroidSystem::Set(nullptr);
    // The quality level outlives a test, so it is put back here along with the bridge.
    QualitySettings::ResetToDefault();
    InputEvents::Reset();
    Log::SetStderrEnabled(true);
  }
  SceneObject* Open() {
    SceneObject* view = SettingView::Open(*menu);
    engine.Step();
    engine.Step();
    return view;
  }
  void Click(SceneObject* control) {
    ASSERT_NE(control, nullptr);
    InputEvents::InjectClick(control->GetComponent<RectTransform>()->ScreenRect().Center());
    for (int i = 0; i < 3; ++i) engine.Step();
  }
  // Toggles are numbered from 1 and quality levels from 0: Toggle1 stands for level 0 and Toggle3
  // for level 2.
  Toggle* ToggleAt(SceneObject* view, int n) {
    return view->Find("view/div/item/ToggleGroup/Toggle" + std::to_string(n))->GetComponent<Toggle>();
  }
  size_t Toasts(const std::string& text) {
    size_t n = 0;
    SceneObject* t = Toast::Instance()->Owner();
    for (size_t i = 0; i < t->ChildCount(); ++i)
      if (SceneObject* label = t->Child(i)->Find("text"))
        n += t->Child(i)->IsAlive() && label->GetComponent<Text>()->text() == text;
    return n;
  }
  size_t Logged(const std::string& text) { return std::count(logged.begin(), logged.end(), text); }

  Engine engine{EngineSettings{.deterministic = true}};
  SceneObject* menu = nullptr;
  std::vector<std::string> logged;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(SettingViewTest, OldDeviceGetsOnlyTheLowestLevel) {
  // API level 28 allows a single level however much memory there is, here 12 GiB.
  AndroidSystem::Set(std::make_shared<FakeAndroid>(28, 12));
  QualitySettings::SetQualityLevel(0);
  SceneObject* view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(SettingView::Open(*menu), nullptr);
  EXPECT_TRUE(ToggleAt(view, 1)->isOn());
  EXPECT_FALSE(ToggleAt(view, 2)->interactable());
  EXPECT_FALSE(ToggleAt(view, 3)->interactable());
  // The blockers are numbered one lower than the toggle they guard: toggleButton1 belongs to
  // Toggle2 and toggleButton2 to Toggle3. A press on one answers with a toast instead of a change.
  SceneObject* block1 = view->Find("view/div/item/ToggleGroup/toggleButton1");
  SceneObject* block2 = view->Find("view/div/item/ToggleGroup/toggleButton2");
  EXPECT_TRUE(block1->ActiveSelf());
  EXPECT_TRUE(block2->ActiveSelf());
  Click(block2);
  EXPECT_EQ(Toasts("您的设备不支持该画质"), 1u);
  Click(block1);
  // The first toast is still alive, so the count rises to two.
  EXPECT_EQ(Toasts("您的设备不支持该画质"), 2u);
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
}

TEST_F(SettingViewTest, TheCurrentLevelShowsWithoutApplyingAndASwitchApplies) {
  AndroidSystem::Set(std::make_shared<FakeAndroid>(33, 6));
  QualitySettings::SetQualityLevel(1);
  // Drops what setting the level above may have logged, so the count below covers the opening
  // alone.
  logged.clear();
  SceneObject* view = Open();
  EXPECT_TRUE(ToggleAt(view, 2)->isOn());
  EXPECT_FALSE(ToggleAt(view, 1)->isOn());
  EXPECT_TRUE(ToggleAt(view, 2)->interactable());
  EXPECT_FALSE(ToggleAt(view, 3)->interactable());
  EXPECT_FALSE(view->Find("view/div/item/ToggleGroup/toggleButton1")->ActiveSelf());
  EXPECT_TRUE(view->Find("view/div/item/ToggleGroup/toggleButton2")->ActiveSelf());
  // Searching backwards from position 0 is a starts-with test. Switching on the toggle for the
  // current level must not run the code that applies a level.
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& l) { return l.rfind("Quality level", 0) == 0; }),
            0);

  Click(ToggleAt(view, 1)->Owner());
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
  EXPECT_EQ(Logged("Quality level 0 (Low)"), 1u);
  Click(ToggleAt(view, 2)->Owner());
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 1);
  Click(view->Find("view/close"));
  EXPECT_EQ(menu->Find("SettingView(Clone)"), nullptr);
}

// The level picked in the view is stored as --quality stores it: the next
// start begins at it.
TEST_F(SettingViewTest, ASwitchedLevelIsStoredForTheNextStart) {
  const fs::path prefs = fs::path(::testing::TempDir()) / ("settingview-prefs-" + std::to_string(::getpid()) + ".json");
  // A process id can be reused, so a file left by an earlier run is removed before it can supply a
  // level.
  fs::remove(prefs);
  Preferences::SetFile(prefs.string());
  QualitySettings::ResetToDefault();
  // The rest of the test needs a start without a stored level; otherwise the levels read back
  // later would prove nothing.
  ASSERT_EQ(QualitySettings::GetQualityLevel(), QualitySettings::kDefaultLevel);
  SceneObject* view = Open();
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    Click(ToggleAt(view, level + 1)->Owner());
    EXPECT_EQ(QualitySettings::GetQualityLevel(), level);
    // The next start: the file read afresh, the level from it.
    Preferences::SetFile(prefs.string());
    // Despite its name, the reset takes the stored level when there is one, which is why the next
    // check expects the picked level and not the default.
    QualitySettings::ResetToDefault();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), level);
    EXPECT_EQ(Preferences::GetString(std::string(QualitySettings::kPreferenceKey)), std::to_string(level));
  }
  // The preferences let go of the file before it is deleted, so a later write does not bring it
  // back.
  Preferences::SetFile("");
  fs::remove(prefs);
}

TEST_F(SettingViewTest, NoBridgeOpensEveryLevelAndAFailedMemoryReadIsLogged) {
  QualitySettings::SetQualityLevel(2);
  SceneObject* view = Open();
  EXPECT_TRUE(ToggleAt(view, 3)->isOn());
  // Without a bridge both device values read as zero, which counts as unknown and blocks nothing.
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(ToggleAt(view, n)->interactable()) << n;
  Click(ToggleAt(view, 1)->Owner());
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
  Click(view->Find("view/close"));

  // API level 28 alone would leave one level, but the failed memory read counts as zero, and an
  // unknown value wins over a low API level, so Toggle3 stays usable.
  AndroidSystem::Set(std::make_shared<FakeAndroid>(28, 12, true));
  view = Open();
  EXPECT_EQ(Logged("Failed to get total memory: java.lang.SecurityException: no service"), 1u);
  EXPECT_TRUE(ToggleAt(view, 3)->interactable());
}

}  // namespace
}  // namespace lab::test
