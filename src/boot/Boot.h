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

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class Scene;
class SceneObject;
class Material;

// Where start-up meets the content layer (built-in resources, the bundle
// update, the bundle loader) and the action components. The executable
// connects these; a link left empty logs once that it is not connected and
// start-up takes the documented fallback.
struct BootLinks {
  // The development mode's checker (--check): sees the script's file and
  // text before start-up parses it, and logs what it finds.
  static inline std::function<void(const std::string& file, const std::string& text)> checkScript;
  // Told the experiment's name ("experimentName", else "name") once the
  // script has been read and has the right shape; the player's window title.
  static inline std::function<void(const std::string& experimentName)> scriptRead;
  // A built-in object template by path ("Prefabs/Loading"); nullptr if none.
  static inline std::function<std::shared_ptr<const SceneObject>(const std::string& path)> loadBuiltinTemplate;
  // A built-in text asset by name; nullopt if none.
  static inline std::function<std::optional<std::string>(const std::string& name)> loadBuiltinText;
  // A built-in material by path ("Materials/发光"); nullptr if none.
  static inline std::function<std::shared_ptr<Material>(const std::string& path)> loadBuiltinMaterial;
  // Unloads assets nothing references any more.
  static inline std::function<void()> unloadUnusedAssets;
  // The bundle update: brings the script's bundles up to date on disk and
  // then calls `done`. Without it start-up stops with an error line.
  static inline std::function<Task<void>(const lab::Json& script, std::function<void()> done)> initAB;
  // The bundle loader: opens every bundle of the script, shows progress on
  // the loading screen, then calls `done` from its per-frame tick.
  // Fallback: `done` at the next frame.
  static inline std::function<void(SceneObject* loading, const lab::Json& script, std::function<void()> done)> loadAll;
  // A plugin or experiment template from the loaded bundles.
  static inline std::function<std::shared_ptr<const SceneObject>(const std::string& abPath, const std::string& name,
                                                                 bool expAb)>
      loadAB;
  // Adds AudioUtils to "Audios" and LabelUtils to "Labels".
  static inline std::function<void(SceneObject* audios, SceneObject* labels)> addAudioAndLabels;
  // Adds AnimationUtils, ComponentUtils, CameraUtils and ModelUtils (in this
  // order) to the experiment root.
  static inline std::function<void(SceneObject* root)> addRootActions;
  // Binds the loading screen's controls ("Prefabs/Loading" instance).
  static inline std::function<void(SceneObject* loading)> attachLoading;
  // Sets the PK lobby's experiment object ("Prefabs/LoadingPK" instance).
  static inline std::function<void(SceneObject* lobby, SceneObject* root)> attachPkLobby;
  static void Clear();
};

// The first wrong type in a parsed script, as its JSON pointer and what was
// expected ("/plugInsABs/0: expected an object with \"ab\""); nothing when
// the members start-up, the bundle update and the loader read have the
// right types (absent ones are left to them).
std::optional<std::string> ScriptShapeProblem(const lab::Json& script);

class Boot : public Component {
  LAB_COMPONENT(Boot)
 public:
  std::string jsonFilePath;
  // Null until read; handed over to ExperimentDataManager (its jsonData)
  // when the experiment is built, so that one copy serves the run.
  lab::Json jsonData;
  Ref<SceneObject> loading;

  static void FullReset();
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
  // over the loading screen) with `title`, the reason in one sentence and
  // "退出"; the log has the full line already. A second call replaces the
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
// two. Returns the Boot component.
Boot* CreateFirstScene(Scene& scene);

// Registers the host's named operations that need no instance
// ("QuitApp.quit", "QuitApp.HideToBackground").
void RegisterQuitOperations();

}  // namespace lab
