// Experiment scripts: the bytes as the script a launch text points at,
// played through the real start-up (launch text, script, bundle loading of
// the packed sample content, experiment root, sequencer), then every step
// ("start", the first steps, "over") dispatched to its plugins, with a few
// frames after each. A failure that escapes a routine unobserved is a
// finding like a crash.
#include <string>

#include "FuzzSupport.h"
#include "app/Connections.h"
#include "engine/ExperimentManager.h"
#include "engine/ExperimentStepManager.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/host/HostBridge.h"
#include "platform/input/InputEvents.h"
#include "platform/io/Codec.h"
#include "platform/scene3d/Screen.h"
#include "session/Config.h"

namespace {
bool escaped = false;

void Setup() {
  static const bool done = [] {
    lab::fuzz::QuietLog();
    namespace fs = std::filesystem;
    const fs::path data = lab::fuzz::Scratch() / "data";
    fs::create_directories(data);
    fs::copy(fs::path(LAB_BINARY_DIR) / "content-root/win", data / "win", fs::copy_options::recursive);
    lab::Paths::SetPersistentDataPath(data.string());
    lab::Preferences::SetFile((lab::fuzz::Scratch() / "prefs.json").string());
    lab::Config::platform = lab::ResourceType::localAB;
    lab::Config::resourcesDir = std::string(LAB_SOURCE_DIR) + "/content/resources";
    lab::ConnectSubsystems();
    lab::Log::Subscribe([](const lab::LogMessage& m) {
      if (m.text.rfind("Unobserved task failure", 0) == 0) escaped = true;
    });
    return true;
  }();
  (void)done;
}

void Frames(lab::Engine& engine, int n) {
  for (int i = 0; i < n && !engine.QuitRequested(); ++i) engine.Step();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup();
  const auto script = lab::fuzz::WriteScratch("script.json", lab::fuzz::Bytes(data, size));
  const lab::Json launch = {{"exePath", script.string()},
                            {"userInfo", {{"id", 7}, {"username", "fuzz"}, {"permission", 1}, {"headportrait", "h"}}},
                            {"expInfo", {{"markname", "fuzz"}}},
                            {"expType", "single"}};
  lab::InputEvents::Reset();
  lab::Screen::SetSize(1280, 720);
  escaped = false;
  {
    lab::SessionServer server;  // the session's server half, outliving the engine
    lab::Engine engine({.deterministic = true});
    lab::HostBridge::SetLaunchSource(std::make_shared<lab::DesktopLaunchSource>(
        std::vector<std::string>{"unity" + lab::Base64Encode(launch.dump())}));
    lab::CreateFirstScene(engine.GetScene(), lab::PlayerStartUpServices(server));
    // Bundles open on the engine's workers; deterministic frames wait for them.
    lab::ExperimentManager* manager = nullptr;
    for (int f = 0; f < 60 && !manager; ++f) {
      engine.Step();
      manager = engine.GetScene().FindObjectOfType<lab::ExperimentManager>();
    }
    Frames(engine, 3);
    lab::Json steps;
    if (auto parsed = lab::ParseJson(lab::fuzz::Bytes(data, size)); parsed && parsed->is_object()) steps = *parsed;
    lab::Scene& scene = engine.GetScene();
    if (manager && steps.is_object()) {
      std::vector<lab::Json> order;
      if (steps.contains("start")) order.push_back(steps["start"]);
      if (steps.contains("steps") && steps["steps"].is_array())
        for (size_t i = 0; i < steps["steps"].size() && i < 32; ++i) order.push_back(steps["steps"][i]);
      if (steps.contains("over")) order.push_back(steps["over"]);
      for (size_t i = 0; i < order.size(); ++i) {
        auto* dispatcher = lab::ExperimentStepManager::Instance();
        lab::SceneObject* exp = scene.Find("Exp");
        manager = scene.FindObjectOfType<lab::ExperimentManager>();
        if (!dispatcher || !exp || !manager) break;
        // A launcher that throws abandons its step, as under the sequencer
        // (whose callers log it at the hook); the next step still plays.
        try {
          dispatcher->analysis(order[i], static_cast<int>(i), exp, manager->Owner(), manager, [] {});
        } catch (const std::exception&) {
        }
        Frames(engine, 5);
      }
    }
  }
  lab::HostBridge::SetLaunchSource(nullptr);
  lab::InputEvents::Reset();
  if (escaped) __builtin_trap();  // a failure escaped a routine unobserved
  return 0;
}
