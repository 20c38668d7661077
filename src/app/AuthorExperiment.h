#pragma once
// An author's experiment played from its source folder (labplayer
// --experiment DIR): the folder is checked, packed with the player's own
// plugin bundles into a content folder the player's bundle update reads,
// and, with --watch, checked and packed again on every change, followed by
// the player's reload; a change the checker rejects puts its findings on
// screen instead (docs/authoring.md).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check/Checker.h"
#include "platform/core/Engine.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

struct AuthorPack {
  bool ok = false;
  check::Findings findings;         // the checker's, errors and warnings
  std::vector<std::string> errors;  // the packer's (a file it cannot read or write)
  std::filesystem::path script;     // <out>/scripts/<name>.json
};

// Checks `folder` and, when the checker finds no error, packs it into
// `out` (as the content server's folder: <out>/win/<abPath>/<ab>.ab,
// <out>/scripts/<name>.json) beside copies of the plugin bundles of
// `pluginContent` (a packed content folder with win/exp_plugins).
// `sources`: content roots whose experiments/<folder name>/ add files
// (generated assets), as abpack's --source.
AuthorPack PackAuthorExperiment(const std::filesystem::path& folder, const std::filesystem::path& out,
                                const std::filesystem::path& pluginContent,
                                const std::vector<std::filesystem::path>& sources = {});

// The packed content the player plays by default: the one installed beside
// the program (<prefix>/share/labplayer/content), else `buildContent`.
std::filesystem::path DefaultPlayerContent(const std::filesystem::path& buildContent);

// The launch JSON of a development run of `script`: user 1, no token.
std::string AuthorLaunchJson(const std::filesystem::path& script, const std::string& markname);

// Watches an experiment's source folder while the player runs. Polls the
// folder's files (names, sizes, modification times) every 0.2 s of real
// time; a change that has been still for one poll is checked and packed,
// and the player reloads ("Boot.reload"). A change with checker errors
// is not packed: its findings are logged and shown in a panel over the
// experiment ("LabcheckFindings"), until a good change replaces it.
class ExperimentWatch {
 public:
  ExperimentWatch(Engine& engine, std::filesystem::path folder, std::filesystem::path out,
                  std::filesystem::path pluginContent);
  ~ExperimentWatch();
  ExperimentWatch(const ExperimentWatch&) = delete;
  ExperimentWatch& operator=(const ExperimentWatch&) = delete;

  // Puts the checker's errors (and the packer's) in the panel over the
  // experiment, in place of an earlier one.
  void ShowFindings(const check::Findings& findings, const std::vector<std::string>& errors);

  // The folder's state now: one line per file.
  static std::string Signature(const std::filesystem::path& folder);

 private:
  void Poll();
  void Apply();
  void HideFindings();

  Engine& engine_;
  std::filesystem::path folder_, out_, pluginContent_;
  PhaseHookId hook_ = 0;
  std::chrono::steady_clock::time_point nextPoll_;
  std::string applied_, seen_;  // the signature packed (or rejected) last, and the one of the last poll
  Ref<SceneObject> panel_;
};

// Window and headless runs with a watch: SIGTERM and SIGINT end the run
// as its frame limit would (the scene dump and the preferences are written);
// SIGUSR1 writes the scene dump at once (`dump`, called on the main
// thread). Headless frames are paced to real time (30 a second), so that
// the watch does not spin.
class WatchSignals {
 public:
  WatchSignals(Engine& engine, bool paceHeadless, std::function<void()> dump);
  ~WatchSignals();
  WatchSignals(const WatchSignals&) = delete;
  WatchSignals& operator=(const WatchSignals&) = delete;

 private:
  Engine& engine_;
  PhaseHookId hook_ = 0;
  std::function<void()> dump_;
  std::chrono::steady_clock::time_point frameStart_;
};

}  // namespace lab
