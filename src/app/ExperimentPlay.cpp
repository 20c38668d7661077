/*
 * Checks whether an authored experiment can be played through: packs it into a scratch folder,
 * runs the player on it with autoplay, and reports the step where it stops. During the run a log
 * subscriber watches for autoplay's end messages and the first error, while a frame hook follows
 * the sequencer's current step. Afterwards that step number is turned into a place in the script,
 * and its keys are matched against a table of what each plugin waits for. Paths, Config, the
 * random seed and the screen size are set for the whole process and not put back.
 */
#include "app/ExperimentPlay.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/AuthorExperiment.h"
#include "app/Autoplay.h"
#include "app/Connections.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "engine/ExperimentManager.h"
#include "packer/Packer.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/host/HostBridge.h"
#include "platform/io/Codec.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/scene3d/Screen.h"

namespace lab {

namespace fs = std::filesystem;

namespace {

// What each completing key's plugin waits for, and the panel it shows.
struct Waiter {
  // Views of string literals in the table below. An empty panel means the key shows none to look
  // for.
  std::string_view key, plugin, waitsFor, panel;
};
// Serves only the wording of the report, not the play. A new key that completes steps needs a row
// here, or a stuck step using it is reported as having no completing key.
const std::vector<Waiter>& Waiters() {
  static const std::vector<Waiter> table = {
      {"startExperiment", "ExpPlugin_StartExperiment", "its start button to be pressed", "StartExperiment(Clone)"},
      {"blackBoard", "ExpPlugin_BlackBoard", "its continue button (or its animation's end)", "BlackBoard(Clone)"},
      {"yellowBoard", "ExpPlugin_YellowBoard", "a tap on the card (or its animation's end)", "YellowBoard(Clone)"},
      {"marquee", "ExpPlugin_Marquee", "the right answer (and its animation's end)", "Marquee(Clone)"},
      {"animation", "AnimationUtils", "the clip chain to end", ""},
      {"models", "ExpPlugin_ClickAndDragModel", "a click on its box or a drag onto its target", ""},
      {"electricWire", "ExpPlugin_ElectricWire", "a wire from the pressed terminal to its partner", ""},
      {"electricWire2", "ExpPlugin_ElectricWire2", "its plug dragged into the socket", ""},
      {"arbitrarily", "ExpPlugin_ClickArbitrarilyModel", "a click on every model, each one's steps played", ""},
      {"continue", "ExpPlugin_Continue", "its continue button", "Continue(Clone)"},
      {"feature", "ExpPlugin_Feature", "its close button", "Feature(Clone)"},
      {"record", "ExpPlugin_Record", "its close button", "Record(Clone)"},
      {"chartlet", "ExpPlugin_Chartlet", "its close button", "Chartlet(Clone)"},
  };
  return table;
}

// With 3 steps, -1 gives /start, 0 gives /steps/0, 2 gives /steps/2 and 3 gives /over.
std::string StepPointer(int currentStep, int count) {
  if (currentStep < 0) return "/start";
  if (currentStep >= count) return "/over";
  return "/steps/" + std::to_string(currentStep);
}

const lab::Json* StepAt(const lab::Json& script, int currentStep, int count) {
  const char* key = currentStep < 0 ? "start" : currentStep >= count ? "over" : nullptr;
  if (key) return script.is_object() && script.contains(key) ? &script[key] : nullptr;
  // Reached only for 0 <= currentStep < count. A script without a steps array has count 0, so step
  // 0 already reads "over" and this is not touched.
  return &script["steps"][static_cast<size_t>(currentStep)];
}

// A scratch folder for one play, removed at the end.
struct Scratch {
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "labcheck-play-XXXXXX").string();
    // mkdtemp writes the chosen name into the string, hence the writable copy. On failure dir
    // stays empty, which the caller tests.
    if (::mkdtemp(tmpl.data())) dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code form does not throw on a file that cannot be removed, which matters in a
    // destructor.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
};

}  // namespace

std::string PlayReport::Summary() const {
  if (!checked) return "not played: the checker or the packer found errors";
  char time[32];
  std::snprintf(time, sizeof time, "%.1f", gameSeconds);
  if (ended) return "plays to the end in " + std::to_string(steps) + " steps, " + time + " s of game time";
  std::string s = "does not play to the end: the step " + pointer + " does not complete (stopped after " + time +
                  " s of game time)";
  for (const std::string& w : waits) s += "\n  " + w;
  if (!firstError.empty()) s += "\n  the log's first error in that step: " + firstError;
  return s;
}

PlayReport PlayExperiment(const fs::path& folderIn, const std::vector<fs::path>& sources, const fs::path& pluginContent,
                          double maxGameSeconds) {
  PlayReport report;
  const fs::path folder = fs::absolute(folderIn).lexically_normal();
  // Declared ahead of the server, engine and autoplay, so it is destroyed after them and the
  // folder stays while they may still use it.
  Scratch scratch;
  if (scratch.dir.empty()) {
    report.packErrors.push_back("no scratch folder for the play");
    return report;
  }
  AuthorPack pack = PackAuthorExperiment(folder, scratch.dir / "content", pluginContent, sources);
  report.findings = pack.findings;
  report.packErrors = pack.errors;
  if (!pack.ok) return report;
  report.checked = true;
  auto text = ReadWholeFile(pack.script);
  auto script = text ? ParseJson(*text) : std::nullopt;
  if (!script || !script->is_object()) {
    // Taken back so that Summary says "not played" instead of blaming a step.
    report.checked = false;
    report.packErrors.push_back(pack.script.string() + ": the packed script cannot be read");
    return report;
  }
  const int count =
      script->contains("steps") && (*script)["steps"].is_array() ? static_cast<int>((*script)["steps"].size()) : 0;

  // The player's settings for a run on its own: the packed folder as the
  // content server, no API server (the reports fail at once).
  Paths::SetPersistentDataPath((scratch.dir / "data").string());
  Config::contentBaseUrl = "file://" + (scratch.dir / "content").string();
  Config::apiBaseUrl = "http://127.0.0.1:9/api";
  Config::avatarBaseUrl = "http://127.0.0.1:9";
  EngineSettings settings;
  settings.deterministic = true;
  settings.targetFrameRate = 30;
  // The same seed for each play, so that a reported stop can be reproduced.
  Random::Seed(20240601);
  // The session's server half, outliving the engine.
  SessionServer server;
  Engine engine(settings);
  // The screen the boards are laid out on.
  Screen::SetSize(1280, 720);
  // Declared after the engine, so the client is withdrawn before the engine goes.
  struct HttpClientScope {
    HttpClientScope() { HttpClient::SetCurrent(MakeCurlHttpClient()); }
    ~HttpClientScope() { HttpClient::SetCurrent(nullptr); }
  } http;
  ConnectSubsystems();
  AutoplayOptions options;
  // Ends a stuck play after a minute without progress instead of using up all of maxGameSeconds.
  options.idleQuitSeconds = 60;
  Autoplay autoplay(engine, options);

  bool reachedEnd = false, full = false;
  // Matches no step, not even -1 for the start, so the first frame with a manager counts as a
  // change and drops errors from start-up.
  int watchedStep = -2;
  std::string firstError;
  LogSubscriberId id = Log::Subscribe([&](const LogMessage& m) {
    // rfind with position 0 tests for a prefix. The verdict hangs on the wording of these autoplay
    // messages, so a change there has to be made here as well.
    if (m.text.rfind("autoplay: reached Exp/GameOverView", 0) == 0) reachedEnd = true;
    if (m.text.rfind("autoplay: progress 100%", 0) == 0) full = true;
    // Failed reports are expected without a server.
    if ((m.level == LogLevel::Error || m.level == LogLevel::Exception) && firstError.empty() &&
        m.text.find("127.0.0.1:9") == std::string::npos && m.text != "请求失败!")
      firstError = m.text;
  });
  // The error of the step being played: cleared when the sequencer moves on.
  PhaseHookId hook = engine.AddPhaseHook(Phase::EndOfFrame, [&] {
    if (auto* manager = Scene::Current().FindObjectOfType<ExperimentManager>(true)) {
      if (manager->currentStep != watchedStep) {
        watchedStep = manager->currentStep;
        firstError.clear();
      }
    }
  });
  // In place before the first scene is created, so start-up finds the packed script as its launch
  // request.
  HostBridge::SetLaunchSource(std::make_shared<DesktopLaunchSource>(
      std::vector<std::string>{"unity" + Base64Encode(AuthorLaunchJson(pack.script, ExperimentFolderName(folder)))}));
  Ref<Boot> boot(CreateFirstScene(engine.GetScene(), PlayerStartUpServices(server)));
  // Returns when autoplay quits or the limit of game time is reached; what follows reads the scene
  // as the run left it, with the engine still alive.
  engine.Run(0, maxGameSeconds);
  report.gameSeconds = engine.Time();

  // Reaching the final view is not enough: progress must have been logged as 100% too.
  report.ended = reachedEnd && full;
  report.steps = count;
  ExperimentManager* manager = Scene::Current().FindObjectOfType<ExperimentManager>(true);
  if (!report.ended) {
    const int current = manager ? manager->currentStep : -1;
    // Without a manager no step was ever entered, so there is no step to point at.
    report.pointer = manager ? StepPointer(current, count) : "/name";
    report.firstError = firstError;
    if (!manager) {
      report.waits.push_back(
          "the experiment was not built (start-up stopped): its template, bundles or script did not load");
    } else if (const lab::Json* step = StepAt(*script, current, count); step && step->is_object()) {
      SceneObject* exp = Scene::Current().Find("Exp");
      // Each key with a row in the table gets its own line, and other keys are passed over. A
      // blackBoard key in step 2 gives "/steps/2/blackBoard: ExpPlugin_BlackBoard waits for its
      // continue button ...".
      for (auto it = step->begin(); it != step->end(); ++it)
        for (const Waiter& w : Waiters()) {
          if (w.key != it.key()) continue;
          std::string line = report.pointer + "/" + check::PointerToken(it.key()) + ": " + std::string(w.plugin) +
                             " waits for " + std::string(w.waitsFor);
          if (!w.panel.empty()) {
            const bool up = exp && exp->Find(std::string(w.panel));
            line += up ? " (its panel Exp/" + std::string(w.panel) + " is up)"
                       : " (its panel Exp/" + std::string(w.panel) + " never came up)";
          }
          if (it.key() == "animation" && it->is_object() && it->contains("aniName"))
            line += " (" + (*it)["aniName"].dump() + ")";
          report.waits.push_back(line);
        }
      // Only for a step that exists in the script. If it has no "over", say, waits stays empty and
      // Summary names just the pointer.
      if (report.waits.empty())
        report.waits.push_back(report.pointer + ": no key of this step completes it; the experiment waits here");
    }
  }
  // The hook and the subscriber hold references to locals of this function, so both have to go
  // before it returns.
  engine.RemovePhaseHook(hook);
  Log::Unsubscribe(id);
  if (GameDataManager::InstanceOrNull()) server.OnApplicationQuit();
  return report;
}

}  // namespace lab
