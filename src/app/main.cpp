// labplayer: the player executable. Reads its options, applies the build
// settings, builds the first scene and runs the engine's frame loop at 30
// frames per second until the player quits or a frame/time limit is hit.

#include <CLI/CLI.hpp>
#include "platform/core/Json.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "app/Autoplay.h"
#include "app/Connections.h"
#include "app/Graphics.h"
#include "app/SceneDump.h"
#include "boot/Boot.h"
#include "boot/Config.h"
#include "boot/JsonValue.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/sdl/SdlAudioBackend.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/host/HostBridge.h"
#include "platform/input/InputEvents.h"
#include "platform/input/InputTimeline.h"
#include "plugins/panels/PanelLaunchers.h"

namespace {

struct PlayerOptions {
  bool headless = false;
  bool autoplay = false;
  int autoplayMistakes = 0;
  std::uint64_t frames = 0;
  double seconds = 0;
  std::string dataDir;
  std::string settingsFile;
  std::optional<std::string> contentUrl, apiUrl, wsUrl, avatarUrl;
  std::optional<int> resourceType;
  std::string inputFile;
  std::string dumpSceneFile;
  std::string logFile;
  std::string resourcesDir;
  std::vector<std::string> launchArgs;  // the arguments the desktop launch rule walks
};

int UsageError(const std::string& message) {
  std::cerr << "labplayer: " << message << "\nRun 'labplayer --help' for the options.\n";
  return 2;
}

// The settings file: {"contentUrl", "apiUrl", "wsUrl", "avatarUrl",
// "resourceType", "developmentToken", "resourcesDir"}, every key optional.
bool ApplySettingsFile(const std::string& path, std::string& error) {
  std::optional<std::string> text = lab::ReadWholeFile(path);
  if (!text) {
    error = "cannot read the settings file " + path;
    return false;
  }
  try {
    lab::Json s = lab::ParseJsonOrThrow(*text);
    if (!s.is_object()) throw std::runtime_error("not a JSON object");
    if (s.contains("contentUrl")) lab::Config::contentBaseUrl = lab::JsonText(s["contentUrl"]);
    if (s.contains("apiUrl")) lab::Config::apiBaseUrl = lab::JsonText(s["apiUrl"]);
    if (s.contains("wsUrl")) lab::Config::webSocketBaseUrl = lab::JsonText(s["wsUrl"]);
    if (s.contains("avatarUrl")) lab::Config::avatarBaseUrl = lab::JsonText(s["avatarUrl"]);
    if (s.contains("developmentToken")) lab::Config::developmentToken = lab::JsonText(s["developmentToken"]);
    if (s.contains("resourcesDir")) lab::Config::resourcesDir = lab::JsonText(s["resourcesDir"]);
    if (s.contains("resourceType") && !lab::ParseResourceType(lab::JsonText(s["resourceType"]), lab::Config::platform))
      throw std::runtime_error("\"resourceType\" must be 1, 2 or 3");
  } catch (const std::exception& e) {
    error = "bad settings file " + path + ": " + e.what();
    return false;
  }
  return true;
}

void WriteSceneDump(const std::string& path) {
  std::string text = lab::DumpScene(lab::Scene::Current()).dump(2) + "\n";
  if (!lab::WriteFileAtomically(path, text)) lab::Log::Error("Cannot write the scene dump " + path);
}

}  // namespace

int main(int argc, char** argv) {
  lab::NoSplashImage::Run();

  PlayerOptions opt;
  CLI::App app{
      "labplayer: plays an interactive 3D science-lab experiment.\n"
      "The host passes the launch text as an argument starting with \"unity\"."};
  app.allow_extras();
  app.add_flag("--headless", opt.headless, "No window, null audio, deterministic clock (1/30 s a frame), no sleeping");
  app.add_flag("--autoplay", opt.autoplay, "Play the experiment through simulated pointer input, logging each click");
  app.add_option("--autoplay-mistakes", opt.autoplayMistakes,
                 "With --autoplay: miss N times (press on empty space) before the first click on a click box")
      ->check(CLI::Range(0, 100));
  app.add_option("--frames", opt.frames, "Stop after N frames (0: no limit)");
  app.add_option("--seconds", opt.seconds, "Stop after S seconds of game time (0: no limit)")
      ->check(CLI::Range(0.0, 1.0e9));
  app.add_option("--data-dir", opt.dataDir, "Persistent data folder (default: $XDG_DATA_HOME/labplayer)");
  app.add_option("--settings", opt.settingsFile, "Build settings as a JSON file")->check(CLI::ExistingFile);
  app.add_option("--content-url", opt.contentUrl, "Content server base address");
  app.add_option("--api-url", opt.apiUrl, "API server base address");
  app.add_option("--ws-url", opt.wsUrl, "Match server (WebSocket) base address");
  app.add_option("--avatar-url", opt.avatarUrl, "Avatar image server base address");
  app.add_option("--resource-type", opt.resourceType, "1 editor, 2 editorAB, 3 localAB (default 3)")
      ->check(CLI::IsMember({1, 2, 3}));
  app.add_option("--input", opt.inputFile, "Scripted input timeline (JSON)")->check(CLI::ExistingFile);
  app.add_option("--dump-scene", opt.dumpSceneFile, "At exit, write the scene tree as JSON to FILE");
  app.add_option("--log-file", opt.logFile, "Also append every log line to FILE");
  app.add_option("--resources", opt.resourcesDir, "Built-in resources folder (default: resources beside the program)")
      ->check(CLI::ExistingDirectory);
  // --- graphics: window, renderer, screenshots ---
  lab::GraphicsOptions graphicsOpt;
  lab::AddGraphicsOptions(app, graphicsOpt);
  // --- end graphics ---
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  // Whatever CLI11 left over: launch arguments ("unity...") pass through to
  // the desktop rule; anything else is a mistake in the command line.
  for (const std::string& extra : app.remaining()) {
    if (extra.rfind("unity", 0) == 0)
      opt.launchArgs.push_back(extra);
    else
      return UsageError("unknown argument '" + extra + "'");
  }

  if (!opt.settingsFile.empty()) {
    std::string error;
    if (!ApplySettingsFile(opt.settingsFile, error)) return UsageError(error);
  }
  if (opt.contentUrl) lab::Config::contentBaseUrl = *opt.contentUrl;
  if (opt.apiUrl) lab::Config::apiBaseUrl = *opt.apiUrl;
  if (opt.wsUrl) lab::Config::webSocketBaseUrl = *opt.wsUrl;
  if (opt.avatarUrl) lab::Config::avatarBaseUrl = *opt.avatarUrl;
  if (opt.resourceType) lab::ParseResourceType(std::to_string(*opt.resourceType), lab::Config::platform);
  if (!opt.resourcesDir.empty()) lab::Config::resourcesDir = opt.resourcesDir;
  if (lab::Config::developmentToken.empty())
    if (const char* token = std::getenv("LAB_DEV_TOKEN")) lab::Config::developmentToken = token;

  if (!opt.logFile.empty() && !lab::Log::SetFileSink(opt.logFile))
    return UsageError("cannot open the log file " + opt.logFile);
  if (!opt.dataDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(opt.dataDir, ec);
    if (ec) return UsageError("cannot create the data folder " + opt.dataDir + ": " + ec.message());
    lab::Paths::SetPersistentDataPath(opt.dataDir);
  }

  // Read before anything starts, so that a bad file is a usage error (the
  // loader logs which event is wrong).
  std::optional<lab::InputTimeline> timeline;
  if (!opt.inputFile.empty()) {
    timeline = lab::InputTimeline::LoadFile(opt.inputFile);
    if (!timeline) return UsageError("bad input timeline " + opt.inputFile);
  }

  lab::EngineSettings settings;
  settings.deterministic = opt.headless;
  settings.targetFrameRate = 30;
  lab::Engine engine(settings);
  engine.SetVSyncCount(0);
  // --- graphics: window, renderer, screenshots ---
  std::string graphicsError;
  std::unique_ptr<lab::Graphics> graphics =
      lab::Graphics::Start(engine, graphicsOpt, opt.headless, opt.frames, graphicsError);
  if (!graphics) return UsageError(graphicsError);
  // --- end graphics ---

  // Built-in resources, the bundle loader, action components and the step
  // plugins' launchers.
  lab::ConnectSubsystems();
  // --- boards, animation and audio actions ---
  lab::RegisterBoardLaunchers();
  lab::RegisterActionLaunchers();
  if (!lab::BootLinks::addAudioAndLabels)
    lab::BootLinks::addAudioAndLabels = [](lab::SceneObject* audios, lab::SceneObject*) {
      audios->AddComponent<lab::AudioUtils>();
    };
  if (!lab::BootLinks::addRootActions)
    lab::BootLinks::addRootActions = [](lab::SceneObject* root) { root->AddComponent<lab::AnimationUtils>(); };
  std::unique_ptr<lab::Autoplay> autoplay;
  if (opt.autoplay) {
    lab::AutoplayOptions autoplayOptions;
    autoplayOptions.mistakes = opt.autoplayMistakes;
    autoplay = std::make_unique<lab::Autoplay>(engine, autoplayOptions);
  }
  // --- end boards, animation and audio actions ---
  // Headless runs keep the null backend: it keeps time on the deterministic
  // clock, so a sound's end lands on the same frame every run. A window gets
  // the device; without one the run goes on silent.
  if (!opt.headless) {
    if (auto audio = lab::SdlAudioBackend::Open())
      lab::SetAudioBackend(std::move(audio));
    else
      lab::Log::Warning("Player: no audio device; playing without sound");
  }
  // Frame 0 of the timeline is the first frame of the run.
  if (timeline) lab::InputEvents::PlayTimeline(std::move(*timeline));

  lab::HostBridge::SetLaunchSource(std::make_shared<lab::DesktopLaunchSource>(opt.launchArgs));
  lab::CreateFirstScene(engine.GetScene());

  engine.Run(opt.frames, opt.seconds);

  if (!opt.dumpSceneFile.empty()) WriteSceneDump(opt.dumpSceneFile);
  // The device closes while the engine and SDL are still whole.
  lab::SetAudioBackend(nullptr);
  lab::Log::SetFileSink("");
  return 0;
}
