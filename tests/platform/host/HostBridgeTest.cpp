/*
 * Checks how the launch text reaches the program on desktop, iOS and Android, and how the host
 * calls operations by name. The desktop source scans program arguments, the iOS source reads a
 * stored preference, and the Android source asks a host activity for an intent extra. Read hands
 * back an optional text, and Finish comes after it: on iOS it logs the arguments, on Android it
 * notifies the host. Preferences and HostOperations are static state, so these tests reset them
 * around their use.
 */
#include "platform/host/HostBridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/core/Log.h"
#include "platform/core/Preferences.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

using test::LogCapture;

TEST(DesktopLaunchSource, ArgumentRules) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--headless", "-x"}, std::nullopt},
      {{"unity"}, ""},  // exactly "unity": an empty launch text
      {{"unityABC"}, "ABC"},
      {{"unityFIRST", "--frames", "unitySECOND"}, "SECOND"},  // the later one wins
      {{"xunityABC", "Unity1"}, std::nullopt},                // must start with lower-case "unity"
      {{"unityA", "other"}, "A"},
  };
  for (const Case& c : cases) {
    DesktopLaunchSource source(c.args);
    // The arguments are printed on failure because a vector has no stream operator of its own.
    EXPECT_EQ(source.Read(), c.expected) << ::testing::PrintToString(c.args);
  }
}

class IosLaunchSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of one another's preference
    // file.
    dir_ = std::filesystem::temp_directory_path() / ("lab_host_ios_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    Preferences::SetFile((dir_ / "prefs.json").string());
    // This must follow SetFile, so that the deletion applies to the temporary store and not to
    // whichever file was set before.
    Preferences::DeleteAll();
  }
  void TearDown() override {
    // The static store is pointed away from prefs.json before its directory is removed, so later
    // tests do not inherit a path into a deleted directory.
    Preferences::SetFile("");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(IosLaunchSourceTest, PreferenceRules) {
  IosLaunchSource source({"app", "-flag"});
  EXPECT_EQ(source.Read(), std::nullopt) << "absent preference";
  Preferences::SetString("jsonString", "null");
  EXPECT_EQ(source.Read(), std::nullopt) << "the text null means none";
  Preferences::SetString("jsonString", "eyJhIjoxfQ==");
  EXPECT_EQ(source.Read(), "eyJhIjoxfQ==");

  LogCapture log;
  source.Finish();
  EXPECT_TRUE(log.Has(LogLevel::Log, "ios参数: app"));
  EXPECT_TRUE(log.Has(LogLevel::Log, "ios参数: -flag"));
}

// A host activity whose intent and extras the test decides.
class FakeActivity : public AndroidActivity {
 public:
  // The modes cover a null extras object, extras lacking the key, extras holding it, and a failing
  // lookup.
  enum class Mode { NoExtras, ExtrasWithout, ExtrasWith, Throws };
  explicit FakeActivity(Mode mode) : mode_(mode) {}
  std::unique_ptr<AndroidIntentExtras> getIntentExtras() override {
    struct Extras : AndroidIntentExtras {
      bool has;
      explicit Extras(bool h) : has(h) {}
      std::optional<std::string> getString(const std::string& key) override {
        if (has && key == "base64Json") return "TEXT";
        return std::nullopt;
      }
    };
    switch (mode_) {
      case Mode::NoExtras:
        return nullptr;
      case Mode::ExtrasWithout:
        return std::make_unique<Extras>(false);
      case Mode::ExtrasWith:
        return std::make_unique<Extras>(true);
      case Mode::Throws:
        throw std::runtime_error("no current activity");
    }
    return nullptr;
  }
  void callMethod(const std::string& name) override { calls.push_back(name); }
  std::vector<std::string> calls;

 private:
  Mode mode_;
};

TEST(AndroidLaunchSource, ReadsTheExtraAndAlwaysTellsTheHost) {
  struct Case {
    FakeActivity::Mode mode;
    std::optional<std::string> expected;
    bool errorLogged;
  };
  const Case cases[] = {
      {FakeActivity::Mode::NoExtras, std::nullopt, false},
      {FakeActivity::Mode::ExtrasWithout, std::nullopt, false},
      {FakeActivity::Mode::ExtrasWith, "TEXT", false},
      {FakeActivity::Mode::Throws, std::nullopt, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    auto activity = std::make_shared<FakeActivity>(c.mode);
    AndroidLaunchSource source(activity);
    EXPECT_EQ(source.Read(), c.expected);
    // Finish must not have run yet: the call list is still empty after Read, and gains exactly one
    // entry below, even in the case where reading threw.
    EXPECT_TRUE(activity->calls.empty()) << "the host is told only after the text was handled";
    source.Finish();
    EXPECT_EQ(activity->calls, std::vector<std::string>{"onUnityObjectStart"});
    // Comparing with the flag checks both directions: the line must appear when the lookup throws
    // and be absent in the other three cases.
    EXPECT_EQ(log.Has(LogLevel::Error, "Failed to get Android intent extras: no current activity"), c.errorLogged);
  }
}

TEST(HostOperations, InvokeByName) {
  HostOperations::Clear();
  int calls = 0;
  HostOperations::Register("Thing.do", [&] { ++calls; });
  EXPECT_TRUE(HostOperations::Invoke("Thing.do"));
  EXPECT_EQ(calls, 1);

  LogCapture log;
  EXPECT_FALSE(HostOperations::Invoke("Thing.other"));
  EXPECT_TRUE(log.Has(LogLevel::Warning, "Unknown host operation: Thing.other"));

  // An operation may unregister itself while it runs.
  HostOperations::Register("Once", [&] {
    ++calls;
    // This erases the entry whose callable is still executing, so Invoke must not depend on the
    // stored callable after the call starts. The second Invoke then finds nothing, leaving calls
    // at 2: one from Thing.do and one from here.
    HostOperations::Unregister("Once");
  });
  EXPECT_TRUE(HostOperations::Invoke("Once"));
  EXPECT_FALSE(HostOperations::Invoke("Once"));
  EXPECT_EQ(calls, 2);
  HostOperations::Clear();
}

}  // namespace
}  // namespace lab
