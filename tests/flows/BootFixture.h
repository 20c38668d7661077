#pragma once
// A deterministic engine, a private data folder and preference file, the
// log captured, and every start-up link and registry cleared.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flows/Boot.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "engine/ExperimentManager.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Preferences.h"
#include "platform/host/HostBridge.h"
#include "platform/io/Codec.h"

namespace lab {

class BootFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { lines.push_back(m); });
    dir = std::filesystem::temp_directory_path() / ("lab_boot_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data");
    Paths::SetPersistentDataPath((dir / "data").string());
    Preferences::SetFile((dir / "prefs.json").string());
    Preferences::DeleteAll();
    Config::platform = ResourceType::localAB;
    BootLinks::Clear();
    // The bundle update has its own tests; here it finds everything current.
    BootLinks::initAB = [this](const lab::Json& script, std::function<void()> done) -> Task<void> {
      updatedScripts.push_back(script);
      done();
      co_return;
    };
    FrameLinks::Clear();
    StepLaunchers::Clear();
    HostOperations::Clear();
    engine.reset();  // the old engine first: it restores the engine it replaced
    engine = std::make_unique<Engine>(EngineSettings{true, 30});
  }
  void TearDown() override {
    engine.reset();
    HostBridge::SetLaunchSource(nullptr);
    BootLinks::Clear();
    FrameLinks::Clear();
    StepLaunchers::Clear();
    HostOperations::Clear();
    Preferences::SetFile("");
    Log::Unsubscribe(logId_);
    std::filesystem::remove_all(dir);
  }

  // The scripts start-up handed to the bundle update.
  std::vector<lab::Json> updatedScripts;

  std::string WriteFile(const std::string& name, const std::string& text) {
    auto path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(WriteFileAtomically(path, text));
    return path.string();
  }

  static lab::Json LaunchObject(const std::string& exePath) {
    return {{"exePath", exePath},
            {"userInfo", {{"id", 42}, {"username", "测试"}, {"permission", 1}, {"headportrait", "a.webp"}}},
            {"expInfo", {{"markname", "7_Bio_21"}}},
            {"token", "tok"}};
  }
  static std::string LaunchText(const lab::Json& launch) { return Base64Encode(launch.dump()); }

  // A script with the experiment's own bundle and no plugin bundles.
  static lab::Json Script(lab::Json steps = lab::Json::array()) {
    return {{"name", "Exp1"},
            {"ab", "exp1"},
            {"abPath", "exp/exp1"},
            {"plugInsABs", lab::Json::array()},
            {"experimentName", "实验"},
            {"inits", lab::Json::object()},
            {"start", lab::Json::object()},
            {"steps", steps},
            {"over", lab::Json::object()}};
  }

  // Starts the player with desktop arguments.
  Boot* StartWith(std::vector<std::string> args) {
    HostBridge::SetLaunchSource(std::make_shared<DesktopLaunchSource>(std::move(args)));
    return CreateFirstScene(engine->GetScene());
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Step();
  }

  int Count(LogLevel level, const std::string& text) const {
    int n = 0;
    for (auto& l : lines)
      if (l.level == level && l.text == text) ++n;
    return n;
  }
  int CountPrefix(const std::string& prefix) const {
    int n = 0;
    for (auto& l : lines)
      if (l.text.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  bool Has(LogLevel level, const std::string& text) const { return Count(level, text) > 0; }

  std::vector<LogMessage> lines;
  std::filesystem::path dir;
  std::unique_ptr<Engine> engine;

 private:
  LogSubscriberId logId_ = 0;
};

}  // namespace lab
