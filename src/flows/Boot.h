#pragma once
// Start-up: reads the launch parameters, the experiment script they point
// to, has the bundle update and the bundle loader bring the content in, and
// builds the experiment scene under "Exp" with the sequencer on the
// experiment root.
//
// States: waiting for launch parameters (the loading screen shows) -> script
// read -> bundles checked -> bundles loading -> experiment running. reload
// returns to the first state with the same Boot and session.

#include "platform/core/Json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/ExperimentManager.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class GameDataManager;
class Scene;
class SceneObject;
class SessionServer;

// What the executable hands to start-up (CreateFirstScene): the bundle
// update and loader, the session's server half, the experiment frame's
// panels, and its own observers. A unit test hands its own stand-ins.
struct StartUpServices {
  // The bundle update: brings the script's bundles up to date on disk and
  // then calls `done`.
  std::function<Task<void>(const lab::Json& script, std::function<void()> done)> updateBundles;
  // The bundle loader: opens every bundle of the script, shows progress on
  // the loading screen, then calls `done` from its per-frame tick.
  std::function<void(SceneObject* loading, const lab::Json& script, std::function<void()> done)> loadBundles;
  // The session's server half, handed to the session context; not owned.
  SessionServer* session = nullptr;
  // The title bar and the view-camera panel of each run's sequencer.
  ExperimentFrame frame;
  // Optional: the development mode's checker (--check) sees the script's
  // file and text before start-up parses it, and logs what it finds.
  std::function<void(const std::string& file, const std::string& text)> checkScript;
  // Optional: told the experiment's name ("experimentName", else "name")
  // once the script has been read and has the right shape; the player's
  // window title.
  std::function<void(const std::string& experimentName)> scriptRead;
};

// The first wrong type in a parsed script, as its JSON pointer and what was
// expected ("/plugInsABs/0: expected an object with \"ab\""); nothing when
// the members start-up, the bundle update and the loader read have the
// right types (absent ones are left to them).
std::optional<std::string> ScriptShapeProblem(const lab::Json& script);

class Boot : public Component {
  LAB_COMPONENT(Boot)
 public:
  explicit Boot(StartUpServices handed) : services(std::move(handed)) {}

  std::string jsonFilePath;
  // Null until read; handed over to ExperimentDataManager (its jsonData)
  // when the experiment is built, so that one copy serves the run.
  lab::Json jsonData;
  Ref<SceneObject> loading;

  // What the executable handed over (CreateFirstScene).
  StartUpServices services;

  void InitFrameWork();
  // Decodes the launch text; any failure logs "解析失败: " and stops.
  void DecodeLaunch(const std::string& text);
  // Starts up from a launch text (Base64, without the "unity" mark) given
  // after start-up found none (the start screen's pick): as if the host
  // had passed it.
  void Launch(const std::string& text);
  void LoadJsonFromFile(const std::string& name);
  // The script's text; nothing when it is missing (logged here, once).
  std::optional<std::string> readText(const std::string& path, const std::string& name);
  Task<void> CheckHotUpdate();
  void InitExp();
  void setStystemStyle(SceneObject* root);
  void reload();

  // What a stopped start-up offers besides "退出" (each shown only when set).
  struct StopChoices {
    std::function<void()> retry;    // "重试"
    std::function<void()> offline;  // "离线使用"
  };
  // Start-up stopped: the failure screen ("Prefabs/StartError" under "Exp",
  // over the loading screen) with `title`, the reason in one sentence,
  // "退出" and, in the corner of the console's button that it covers,
  // "日志"; the log has the full line already. A second call replaces the
  // screen. A choice pressed removes the screen before it runs.
  void ShowStopped(const std::string& title, const std::string& reason, StopChoices choices = {});
  // The failure screen while it is shown.
  SceneObject* StopScreen() const { return stopScreen_.Get(); }
  // The start-up component of the current scene (nullptr when there is none).
  static Boot* Current();

  // The experiment root once built.
  SceneObject* ExperimentRoot() const { return experimentRoot_.Get(); }
  // Start-up had something to start: a launch text, or the fixed launch
  // values of the development configurations.
  bool StartUpBegun() const { return startUpBegun_; }
  // The experiment is built and the loading screen gone. Begun but not
  // built at the end of a run: start-up stopped (or had no time to finish).
  bool ExperimentBuilt() const { return experimentBuilt_; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  // The session context, with the server half handed to it.
  GameDataManager* Session();
  void BuildExperiment();
  // The script's file as the failure screen names it.
  std::string ScriptName(const std::string& name) const;
  Ref<SceneObject> experimentRoot_;
  Ref<SceneObject> stopScreen_;
  bool startUpBegun_ = false;
  bool experimentBuilt_ = false;
};

// Ends the application on request of the host or a control.
class QuitApp : public Component {
  LAB_COMPONENT(QuitApp)
 public:
  static void quit();
  static void HideToBackground() {}
};

// Stops the platform's start-up splash screen as soon as the app runs. The
// desktop player shows none, so the task has nothing to stop there.
class NoSplashImage {
 public:
  static void Run();
  static bool HasRun();
};

// The first scene: "Exp", "MainCamera" (with a camera) and "Boot" (with
// Boot and QuitApp), created in that order so that start-up finds the first
// two; Boot gets `services` before it wakes. Returns the Boot component.
Boot* CreateFirstScene(Scene& scene, StartUpServices services);

// Registers the host's named operations that need no instance
// ("QuitApp.quit", "QuitApp.HideToBackground").
void RegisterQuitOperations();

}  // namespace lab
