#pragma once
// A deterministic engine, a private data folder and preference file, the
// log captured, the host's operations cleared; the session context's server
// half is a stand-in that counts what the layers below the flows ask of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Preferences.h"
#include "platform/host/HostBridge.h"
#include "platform/io/Codec.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "session/SessionFlows.h"

namespace lab {

// The server half as a unit test below the flows sees it: each call counted
// by name, replies never come.
class CountingSessionFlows : public SessionFlows {
 public:
  std::vector<std::string> calls;
  void BeginMatch() override { calls.push_back("BeginMatch"); }
  void ReportProgress() override { calls.push_back("ReportProgress"); }
  void TimeLimitReached() override { calls.push_back("TimeLimitReached"); }
  void singleUnityClearing(std::int32_t, std::int32_t, Reply) override { calls.push_back("singleUnityClearing"); }
  void unityDoubleClearing(bool, Reply) override { calls.push_back("unityDoubleClearing"); }
  void expExit() override { calls.push_back("expExit"); }
  void checkPkEexit() override { calls.push_back("checkPkEexit"); }
  void Tick() override {}
};

class SessionFixture : public ::testing::Test {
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
    HostOperations::Clear();
    engine.reset();  // the old engine first: it restores the engine it replaced
    engine = std::make_unique<Engine>(EngineSettings{true, 30});
  }
  void TearDown() override {
    engine.reset();
    HostBridge::SetLaunchSource(nullptr);
    HostOperations::Clear();
    Preferences::SetFile("");
    Log::Unsubscribe(logId_);
    std::filesystem::remove_all(dir);
  }

  // The session context, with the stand-in server half handed to it.
  GameDataManager* Session() {
    GameDataManager* session = GameDataManager::Instance();
    session->flows = &flows;
    return session;
  }
  CountingSessionFlows flows;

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
