// Launch texts: the bytes handed over as the desktop launch argument (the
// text after "unity", Base64 as the host sends it) and, so that the JSON
// inside is fuzzed too, the bytes Base64-encoded; each through the real
// start-up (decode, session context, script read) for a few frames.
#include <string>

#include "FuzzSupport.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "platform/core/Engine.h"
#include "platform/core/Preferences.h"
#include "platform/host/HostBridge.h"
#include "platform/io/Codec.h"
#include "session/Config.h"

namespace {
void Run(const std::string& argument) {
  // Start-up as far as the script: the bundle update never answers.
  lab::SessionServer server;
  lab::StartUpServices services;
  services.updateBundles = [](const lab::Json&, std::function<void()>) -> lab::Task<void> { co_return; };
  services.loadBundles = [](lab::SceneObject*, const lab::Json&, std::function<void()>) {};
  services.session = &server;
  lab::Engine engine({.deterministic = true});
  lab::HostBridge::SetLaunchSource(std::make_shared<lab::DesktopLaunchSource>(std::vector<std::string>{argument}));
  lab::CreateFirstScene(engine.GetScene(), std::move(services));
  for (int f = 0; f < 5; ++f) engine.Step();
  lab::HostBridge::SetLaunchSource(nullptr);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    lab::fuzz::QuietLog();
    lab::Paths::SetPersistentDataPath((lab::fuzz::Scratch() / "data").string());
    lab::Preferences::SetFile((lab::fuzz::Scratch() / "prefs.json").string());
    lab::Config::platform = lab::ResourceType::localAB;
    return true;
  }();
  (void)ready;
  const std::string bytes(lab::fuzz::Bytes(data, size));
  Run("unity" + bytes);
  Run("unity" + lab::Base64Encode(bytes));
  return 0;
}
