#pragma once
// The session fixture with start-up: the player started with desktop
// arguments and stand-in services (the bundle update finds everything
// current, the loader is done at the next frame, the real server half).

#include <functional>
#include <string>
#include <vector>

#include "engine/StepLaunchers.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "support/SessionFixture.h"

namespace lab {

class BootFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    StepLaunchers::Clear();
  }
  void TearDown() override {
    StepLaunchers::Clear();
    SessionFixture::TearDown();
  }
  // The scripts start-up handed to the bundle update.
  std::vector<lab::Json> updatedScripts;
  SessionServer server;
  // Handed to start-up by StartWith; a test changes them before.
  StartUpServices services = [this] {
    StartUpServices s;
    // The bundle update has its own tests; here it finds everything current.
    s.updateBundles = [this](const lab::Json& script, std::function<void()> done) -> Task<void> {
      updatedScripts.push_back(script);
      done();
      co_return;
    };
    // The loader has its own tests; here it is done at the next frame.
    s.loadBundles = [this](SceneObject*, const lab::Json&, std::function<void()> done) {
      pendingLoads.push_back(std::move(done));
    };
    s.session = &server;
    return s;
  }();

  // Loads handed to the loader, done after the next frame (Frames).
  std::vector<std::function<void()>> pendingLoads;
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      std::vector<std::function<void()>> due = std::move(pendingLoads);
      pendingLoads.clear();
      engine->Step();
      for (auto& done : due) done();
    }
  }

  // Starts the player with desktop arguments.
  Boot* StartWith(std::vector<std::string> args) {
    HostBridge::SetLaunchSource(std::make_shared<DesktopLaunchSource>(std::move(args)));
    return CreateFirstScene(engine->GetScene(), services);
  }
};

}  // namespace lab
