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
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/AuthorExperiment.h"
#include "app/Autoplay.h"
#include "app/AutoplayViews.h"
#include "app/Connections.h"
#include "app/GameClockAudio.h"
#include "app/Graphics.h"
#include "app/InputRecording.h"
#include "app/SceneDump.h"
#include "check/Checker.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "flows/StartScreen.h"
#include "packer/Packer.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/sdl/SdlAudioBackend.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Preferences.h"
#include "platform/core/Random.h"
#include "platform/host/HostBridge.h"
#include "platform/input/InputEvents.h"
#include "platform/input/InputTimeline.h"
#include "platform/io/Codec.h"
#include "platform/net/Http.h"
#include "platform/net/beast/BeastWebSocket.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/render/ScreenCapture.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"
#include "views/LogManager.h"
#include "views/WindowSizeNotice.h"

namespace {

struct PlayerOptions {
  bool headless = false;
  bool autoplay = false;
  bool autoplayViews = false;
  bool check = false;
  std::uint64_t frames = 0;
  double seconds = 0;
  std::string dataDir;
  std::string settingsFile;
  std::optional<std::string> contentUrl, apiUrl, wsUrl, avatarUrl;
  std::optional<int> resourceType;
  std::string inputFile;
  std::string recordInputFile;
  std::string dumpSceneFile;
  std::string dumpSceneAt;  // "FRAME[,FRAME...]"
  std::string logFile;
  std::string resourcesDir;
  std::vector<std::string> launchArgs;  // the arguments the desktop launch rule walks
  std::string launchFile;               // "-": standard input
  std::string experimentDir;            // an author's source folder
  std::string experimentOut;            // where it is packed
  bool watch = false;
};

// The launch text from a file or standard input, so that the token it
// carries need not stand on the command line (where every local user can
// read it). With or without the "unity" mark; surrounding white space goes.
// Never logged.
std::optional<std::string> ReadLaunchFile(const std::string& path, std::string& error) {
  constexpr std::size_t kMaxBytes = 1u << 20;  // far above any launch text
  // At most the limit and one byte are read, whatever the file is (a pipe,
  // a device without an end).
  std::string why;
  std::optional<std::string> file = lab::ReadFileUpTo(path == "-" ? "/dev/stdin" : path, kMaxBytes, &why);
  if (!file) {
    error = "cannot read the launch file " + (path == "-" ? std::string("(standard input)") : path) + ": " + why;
    return std::nullopt;
  }
  std::string text = std::move(*file);
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  if (text.rfind("unity", 0) != 0) text = "unity" + text;
  return text;
}

// Exit statuses: 0 a run that ended (or --help, --version), 2 a usage
// error, 3 a headless run whose start-up stopped before the experiment was
// built (docs/player.md).
constexpr int kUsageError = 2;
constexpr int kStartUpStopped = 3;

// The usage line names the launch text, the one argument that is not an
// option.
constexpr const char* kLaunchArgument = "unity<Base64 of the launch JSON>";
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string line = CLI::Formatter::make_usage(app, std::move(name));
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line + " [" + kLaunchArgument + "]\n";
  }
};

int UsageError(const std::string& message) {
  std::cerr << "labplayer: " << message << "\nRun 'labplayer --help' for the options.\n";
  return kUsageError;
}

// The settings file: {"contentUrl", "apiUrl", "wsUrl", "avatarUrl",
// "resourceType", "developmentToken", "resourcesDir"}, every key optional.
bool ApplySettingsFile(const std::string& path, std::string& error) {
  std::string why;
  std::optional<std::string> text = lab::ReadFileUpTo(path, lab::JsonLimits{}.maxBytes, &why);
  if (!text) {
    error = "cannot read the settings file " + path + ": " + why;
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

// The dump of frame N beside the exit dump: "scene.json" gives "scene-N.json".
std::string FrameDumpPath(const std::string& path, std::uint64_t frame) {
  const std::filesystem::path p(path);
  std::filesystem::path named = p.parent_path() / (p.stem().string() + "-" + std::to_string(frame));
  return named.string() + p.extension().string();
}

}  // namespace

int main(int argc, char** argv) {
  lab::NoSplashImage::Run();

  PlayerOptions opt;
  CLI::App app{
      "labplayer: plays an interactive 3D science-lab experiment.\n"
      "The host passes the launch text as an argument starting with \"unity\"."};
  app.allow_extras();
  app.formatter(std::make_shared<UsageFormatter>());
  app.add_flag("--headless", opt.headless, "No window, null audio, deterministic clock (1/30 s a frame), no sleeping");
  app.add_flag("--check", opt.check,
               "Development mode: check the script at start-up (as labcheck does) and log each finding");
  app.add_flag("--autoplay", opt.autoplay, "Play the experiment through simulated pointer input, logging each click");
  lab::AutoplayOptions autoplayOpt;
  app.add_option("--autoplay-mistakes", autoplayOpt.mistakes,
                 "With --autoplay: answer each choice quiz wrong N times and miss N times before the first click on a "
                 "click box")
      ->check(CLI::Range(0, 100));
  app.add_flag("--autoplay-views", opt.autoplayViews,
               "With autoplay: also use the view camera and every view of the top menu once (implies --autoplay)");
  app.add_option(
         "--autoplay-bet", autoplayOpt.betOption,
         "With --autoplay in a match: the bet option to click in the lobby, 0..5 (0, 1, 2, 5, 8, 10 eggs); -1 none")
      ->check(CLI::Range(-1, 5));
  app.add_option("--autoplay-surrender-at", autoplayOpt.surrenderAt,
                 "With --autoplay in a match: surrender once the own progress reaches this percent")
      ->check(CLI::Range(0.0, 100.0));
  app.add_option("--autoplay-frame-ms", autoplayOpt.matchFrameMs,
                 "With --autoplay in a headless match: sleep this many milliseconds each frame (default 2)")
      ->check(CLI::Range(0, 1000));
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
  app.add_option("--launch-file", opt.launchFile,
                 "Read the launch text from FILE ('-': standard input) instead of the command line");
  app.add_option("--input", opt.inputFile, "Scripted input timeline (JSON)")->check(CLI::ExistingFile);
  app.add_option("--record-input", opt.recordInputFile,
                 "Record the input and each frame's time step to FILE (replay: --input FILE --headless)");
  app.add_option("--dump-scene", opt.dumpSceneFile, "At exit, write the scene tree as JSON to FILE");
  app.add_option("--dump-scene-at", opt.dumpSceneAt,
                 "Also write the scene tree at the end of these frames, FRAME[,FRAME...], as FILE-<N> beside the "
                 "--dump-scene FILE");
  app.add_option("--log-file", opt.logFile, "Also append every log line to FILE");
  app.add_option("--resources", opt.resourcesDir, "Built-in resources folder (default: resources beside the program)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--experiment", opt.experimentDir,
                 "Play an experiment from its source folder (script.json, templates, assets): checked and packed "
                 "with the player's plugin bundles first")
      ->check(CLI::ExistingDirectory);
  app.add_option("--experiment-out", opt.experimentOut,
                 "With --experiment: the content folder it is packed into (default: <data folder>/author-content)");
  app.add_flag("--watch", opt.watch,
               "With --experiment: repack and reload on every change of the folder; a change with checker errors "
               "shows the findings instead");
  // --- graphics: window, renderer, screenshots ---
  lab::GraphicsOptions graphicsOpt;
  lab::AddGraphicsOptions(app, graphicsOpt);
  // --- end graphics ---
  app.set_version_flag("--version", std::string("labplayer ") + LAB_VERSION, "Print the version and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version print and end with 0; every parse error is a
    // usage error (2), whatever number the parser gives it.
    const int code = app.exit(e);
    return code == 0 ? 0 : kUsageError;
  }
  // Whatever CLI11 left over: launch arguments ("unity...") pass through to
  // the desktop rule; anything else is a mistake in the command line.
  for (const std::string& extra : app.remaining()) {
    if (extra.rfind("unity", 0) == 0)
      opt.launchArgs.push_back(extra);
    else
      return UsageError("unknown argument '" + extra + "'");
  }
  if (!opt.launchFile.empty()) {
    if (!opt.launchArgs.empty()) return UsageError("give the launch text either as an argument or with --launch-file");
    std::string error;
    std::optional<std::string> text = ReadLaunchFile(opt.launchFile, error);
    if (!text) return UsageError(error);
    opt.launchArgs.push_back(std::move(*text));
  }

  if (opt.watch && opt.experimentDir.empty()) return UsageError("--watch needs --experiment DIR");
  if (!opt.experimentOut.empty() && opt.experimentDir.empty())
    return UsageError("--experiment-out needs --experiment DIR");
  // The player's own content: the packed content root of its build, served
  // from the file system, unless a setting names a content server.
  lab::Config::contentBaseUrl = LAB_DEFAULT_CONTENT_URL;
  // An installed player (<prefix>/bin) serves the content installed beside
  // it (<prefix>/share/labplayer/content) instead of its build's.
  {
    std::error_code ec;
    const std::filesystem::path installed =
        std::filesystem::path(lab::Paths::ExecutableDir()).parent_path() / "share/labplayer/content";
    if (std::filesystem::is_directory(installed / "win", ec))
      lab::Config::contentBaseUrl = "file://" + installed.string();
  }
  // An author's experiment takes its plugin bundles from that content.
  const std::string playerContent = lab::Config::contentBaseUrl;
  if (!opt.experimentDir.empty()) {
    if (opt.experimentOut.empty())
      opt.experimentOut = (std::filesystem::path(opt.dataDir.empty() ? lab::Paths::PersistentDataPath() : opt.dataDir) /
                           "author-content")
                              .string();
    lab::Config::contentBaseUrl = "file://" + std::filesystem::absolute(opt.experimentOut).string();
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
  // Without a launch text the player has nothing to play: a headless run
  // says so at once; a window shows the start screen (below). The
  // development configurations bring launch values of their own.
  const bool noLaunchText =
      opt.launchArgs.empty() && opt.experimentDir.empty() && lab::Config::platform == lab::ResourceType::localAB;
  if (noLaunchText && opt.headless)
    return UsageError(std::string("no launch text: give it as an argument ") + kLaunchArgument +
                      " or with --launch-file FILE");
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

  // The recording is written at exit: a folder that is not there is a
  // mistake to report now, not after the run.
  if (!opt.recordInputFile.empty()) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(opt.recordInputFile).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
      return UsageError("no folder " + parent.string() + " for the input recording");
  }
  // Read before anything starts, so that a bad file is a usage error (the
  // loader logs which event is wrong).
  std::optional<lab::InputTimeline> timeline;
  std::set<std::uint64_t> dumpFrames;
  if (!opt.dumpSceneAt.empty()) {
    if (!lab::FrameScreenshots::ParseFrameList(opt.dumpSceneAt, dumpFrames))
      return UsageError("--dump-scene-at wants frame numbers like 1,30,90");
    if (opt.dumpSceneFile.empty()) return UsageError("--dump-scene-at needs --dump-scene");
  }
  if (!opt.inputFile.empty()) {
    timeline = lab::InputTimeline::LoadFile(opt.inputFile);
    if (!timeline) return UsageError("bad input timeline " + opt.inputFile);
  }

  lab::EngineSettings settings;
  settings.deterministic = opt.headless;
  // Headless runs repeat exactly: the shared random source (the quiz's
  // drawn and shuffled answers) starts from the same seed too.
  if (opt.headless) lab::Random::Seed(20240601);
  settings.targetFrameRate = 30;
  // The views tour's feedback takes a screenshot: something must be drawn.
  if (opt.autoplayViews) graphicsOpt.draw = true;
  // Autoplay names the pictures of the moments it presses through.
  graphicsOpt.named = opt.autoplay || opt.autoplayViews;
  // The session's server half outlives the engine and its scene, whose
  // components call it to their end.
  lab::SessionServer sessionServer;
  lab::Engine engine(settings);
  engine.SetVSyncCount(0);
  // A recording replayed headless: its seed, its frames' time steps and
  // its screen sizes.
  std::unique_ptr<lab::ScreenReplay> screenReplay;
  if (timeline && opt.headless) {
    lab::RecordedClock clock = lab::ReadRecordedClock(opt.inputFile);
    if (clock.seed) lab::Random::Seed(*clock.seed);
    // All at the fixed step (a headless recording): the fixed clock itself,
    // to the last bit.
    const double step = 1.0 / settings.targetFrameRate;
    bool fixed = true;
    for (size_t i = 1; i < clock.frameTimes.size(); ++i) fixed &= clock.frameTimes[i] == step;
    if (!fixed) engine.SetFrameDeltas(std::move(clock.frameTimes));
    engine.SetPostedCounts(std::move(clock.posted));
    if (!clock.screens.empty()) screenReplay = std::make_unique<lab::ScreenReplay>(engine, std::move(clock.screens));
  }
  std::unique_ptr<lab::InputRecording> recording;
  if (!opt.recordInputFile.empty()) {
    // A window's run has no fixed seed: it gets one, and the recording keeps it.
    std::uint32_t seed = 20240601;
    if (!opt.headless) {
      seed = std::random_device{}();
      lab::Random::Seed(seed);
    }
    recording = std::make_unique<lab::InputRecording>(seed);
  }
  // The player's one HTTP client (API server, content server, web images);
  // it goes before the engine, ending what is still in flight.
  struct HttpClientScope {
    HttpClientScope() { lab::HttpClient::SetCurrent(lab::MakeCurlHttpClient()); }
    ~HttpClientScope() { lab::HttpClient::SetCurrent(nullptr); }
  } httpClient;
  // The match connection's client (Beast, a thread per connection).
  lab::InstallBeastWebSocket();
  // --- graphics: window, renderer, screenshots ---
  std::string graphicsError;
  std::unique_ptr<lab::Graphics> graphics =
      lab::Graphics::Start(engine, graphicsOpt, opt.headless, opt.frames, graphicsError);
  if (!graphics) return UsageError(graphicsError);
  // Closing the window ends a run as its confirmed exit does, reported.
  graphics->SetCloseHandler([&engine, &sessionServer] {
    if (lab::GameDataManager::InstanceOrNull())
      sessionServer.OnWindowClose();
    else
      engine.Quit();
  });
  // --- end graphics ---

  // Built-in resources, the bundle loader, action components and the step
  // plugins' launchers.
  lab::ConnectSubsystems();
  // --- autoplay ---
  std::unique_ptr<lab::Autoplay> autoplay;
  autoplayOpt.capture = [raw = graphics.get()](const std::string& name) { raw->Capture(name); };
  if (opt.autoplay || opt.autoplayViews) autoplay = std::make_unique<lab::Autoplay>(engine, autoplayOpt);
  std::unique_ptr<lab::AutoplayViews> autoplayViews;
  if (opt.autoplayViews) autoplayViews = std::make_unique<lab::AutoplayViews>(engine, *autoplay);
  // --- end autoplay ---
  // Headless runs keep the null backend: it keeps time on the deterministic
  // clock, so a sound's end lands on the same frame every run. A window gets
  // the device; without one the run goes on silent.
  if (!opt.headless) {
    if (auto audio = lab::SdlAudioBackend::Open()) {
      // A recorded run keeps its sounds' ends on the game clock, as its
      // headless replay will.
      if (recording) {
        auto clocked = std::make_unique<lab::GameClockAudio>(std::move(audio));
        recording->LeaveOut([raw = clocked.get()] { return raw->ReportsSinceLastAsked(); });
        lab::SetAudioBackend(std::move(clocked));
      } else {
        lab::SetAudioBackend(std::move(audio));
      }
    } else
      lab::Log::Warning("Player: no audio device; playing without sound");
  }
  // Frame 0 of the timeline is the first frame of the run.
  if (timeline) lab::InputEvents::PlayTimeline(std::move(*timeline));

  // The composition root: start-up gets the session's server half with the
  // bundle update and loader, the experiment frame's panels and the
  // player's own observers.
  lab::StartUpServices startUp = lab::PlayerStartUpServices(sessionServer);
  if (opt.check)
    startUp.checkScript = [](const std::string& file, const std::string& text) {
      const std::string path = file.rfind("file://", 0) == 0 ? file.substr(7) : file;
      const lab::check::Findings findings = lab::check::CheckScriptText(text, path);
      for (const auto& f : findings.items) {
        if (f.severity == lab::check::Severity::Error)
          lab::Log::Error("labcheck: " + lab::check::Format(f));
        else
          lab::Log::Warning("labcheck: " + lab::check::Format(f));
      }
      lab::Log::Info("labcheck: " + std::to_string(findings.Count(lab::check::Severity::Error)) + " errors, " +
                     std::to_string(findings.Count(lab::check::Severity::Warning)) + " warnings in " + path);
    };
  // An author's experiment: checked and packed before start-up reads it.
  std::unique_ptr<lab::ExperimentWatch> watch;
  std::unique_ptr<lab::WatchSignals> watchSignals;
  if (!opt.experimentDir.empty()) {
    const std::filesystem::path folder = std::filesystem::absolute(opt.experimentDir);
    const std::filesystem::path out = std::filesystem::absolute(opt.experimentOut);
    const std::filesystem::path plugins =
        playerContent.rfind("file://", 0) == 0 ? std::filesystem::path(playerContent.substr(7)) : out;
    lab::AuthorPack pack = lab::PackAuthorExperiment(folder, out, plugins);
    for (const auto& f : pack.findings.items)
      (f.severity == lab::check::Severity::Error ? lab::Log::Error
                                                 : lab::Log::Warning)("labcheck: " + lab::check::Format(f));
    for (const std::string& e : pack.errors) lab::Log::Error("abpack: " + e);
    if (!pack.ok && !opt.watch) {
      std::cerr << "labplayer: " << folder.string() << " was not packed; fix the errors above\n";
      return 1;
    }
    lab::Log::Info("Player: the experiment " + folder.string() + " packed into " + out.string());
    if (opt.launchArgs.empty())
      opt.launchArgs.push_back(
          "unity" + lab::Base64Encode(lab::AuthorLaunchJson(pack.script, lab::ExperimentFolderName(folder))));
    if (opt.watch) {
      watch = std::make_unique<lab::ExperimentWatch>(engine, folder, out, plugins);
      if (!pack.ok) {
        lab::Log::Warning("watch: fix the errors above; the experiment starts once the checker passes");
        watch->ShowFindings(pack.findings, pack.errors);
      }
      watchSignals = std::make_unique<lab::WatchSignals>(engine, opt.headless, [file = opt.dumpSceneFile] {
        if (!file.empty()) WriteSceneDump(file);
      });
    }
  }
  startUp.scriptRead = [raw = graphics.get()](const std::string& name) { raw->SetTitle(name); };
  lab::HostBridge::SetLaunchSource(std::make_shared<lab::DesktopLaunchSource>(opt.launchArgs));
  // The log console first, so that it keeps start-up's errors too.
  lab::CreateLogConsole(engine.GetScene());
  // A window below the smallest size the screens are laid out for is told.
  lab::WindowSizeNotice windowSizeNotice(engine);
  lab::Ref<lab::Boot> boot(lab::CreateFirstScene(engine.GetScene(), std::move(startUp)));
  // No launch text in a window: the experiments installed with the player
  // (the scripts of its own content), one of them played as a local run
  // (no API server: nothing is reported; the results screen comes after
  // its fallback).
  if (noLaunchText) {
    const std::string local = playerContent.rfind("file://", 0) == 0 ? playerContent.substr(7) : std::string();
    lab::StartScreen::Show(local.empty() ? std::vector<lab::InstalledExperiment>{}
                                         : lab::InstalledExperiments(std::filesystem::path(local) / "scripts"),
                           [boot](const lab::InstalledExperiment& chosen) {
                             lab::Config::apiBaseUrl.clear();
                             if (lab::Boot* b = boot.Get())
                               b->Launch(lab::Base64Encode(lab::LocalRunLaunchJson(chosen)));
                           });
  }

  // The frames' dumps: at the end of the frame, after layout and drawing,
  // so that they show what that frame's picture shows.
  if (!dumpFrames.empty())
    engine.AddPhaseHook(lab::Phase::EndOfFrame, [&engine, &dumpFrames, &opt] {
      if (dumpFrames.erase(engine.FrameCount())) WriteSceneDump(FrameDumpPath(opt.dumpSceneFile, engine.FrameCount()));
    });
  engine.Run(opt.frames, opt.seconds);
  watch.reset();
  watchSignals.reset();
  if (recording) {
    recording->Save(opt.recordInputFile);
    recording.reset();
  }
  // The application quits: the session closes what it keeps open.
  if (lab::GameDataManager::InstanceOrNull()) sessionServer.OnApplicationQuit();

  // A headless run is a script's or CI's: it tells a start-up that stopped
  // (bad launch text, script, bundles, a failed build; the log says which)
  // from a run that played. A window stays on its loading screen instead.
  int status = 0;
  if (opt.headless && boot && boot->StartUpBegun() && !boot->ExperimentBuilt()) {
    lab::Log::Warning("Player: start-up stopped before the experiment was built; exit status 3");
    status = kStartUpStopped;
  }

  if (!opt.dumpSceneFile.empty()) WriteSceneDump(opt.dumpSceneFile);
  // Whatever was stored during the run and not saved yet is kept for the
  // next one.
  if (lab::Preferences::HasUnsavedChanges()) lab::Preferences::Save();
  // The device closes while the engine and SDL are still whole.
  lab::SetAudioBackend(nullptr);
  lab::Log::SetFileSink("");
  return status;
}
