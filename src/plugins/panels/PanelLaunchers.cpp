/*
 * Connects step keys to the code that carries them out. The board launchers instantiate a
 * template, add the plugin and call its Init, while the action launchers pass the step's value to
 * the AnimationUtils or AudioUtils instance. The step's myAction goes to the boards and to
 * "animation"; the other launchers leave it unused.
 */
#include "plugins/panels/PanelLaunchers.h"

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "plugins/panels/BoardContent.h"
#include "plugins/panels/CardLaunchers.h"
#include "plugins/panels/ExpPlugin_BlackBoard.h"
#include "plugins/panels/ExpPlugin_BlackBoardHold.h"
#include "plugins/panels/ExpPlugin_YellowBoard.h"

namespace lab {

namespace {

// Plugin can be any component whose Init takes these four arguments. Init runs after AddComponent,
// so the plugin already has its owner and can search the template's children.
template <typename Plugin>
void LaunchBoard(StepContext& c, const char* abPath, const char* name) {
  SceneObject* board = InstantiatePluginTemplate(c, abPath, name);
  board->AddComponent<Plugin>()->Init(c.exp, c.root, c.value, c.myAction);
}

// Looked up at each launch, not at registration, so registering does not need a loaded experiment.
// On null the caller skips the action, and for "animation" that means myAction is not passed on
// and the step is not completed from here.
AnimationUtils* Animations(const char* key) {
  AnimationUtils* a = AnimationUtils::Instance();
  if (!a) Log::Errorf("\"{}\": the experiment root has no AnimationUtils", key);
  return a;
}

AudioUtils* Audios(const char* key) {
  AudioUtils* a = AudioUtils::Instance();
  if (!a) Log::Errorf("\"{}\": \"Audios\" has no AudioUtils", key);
  return a;
}

}  // namespace

void RegisterBoardLaunchers() {
  StepLaunchers::Register("blackBoard", [](StepContext& c) {
    CloseOpenRecord(c.exp);
    LaunchBoard<ExpPlugin_BlackBoard>(c, "exp_plugins/ui/blackboard/blackboard", "BlackBoard");
  });
  StepLaunchers::Register("blackBoardHold", [](StepContext& c) {
    // A value without "contentType" is a request to remove the board. The instance is found by its
    // "(Clone)" name; with none on screen nothing happens.
    if (!c.value.is_object() || !c.value.contains("contentType")) {
      if (SceneObject* hold = FindExpChild(c.exp, "BlackBoardHold(Clone)")) DestroyImmediate(hold);
      return;
    }
    LaunchBoard<ExpPlugin_BlackBoardHold>(c, "exp_plugins/ui/blackboardhold/blackboardhold", "BlackBoardHold");
  });
  StepLaunchers::Register("closeBlackBoardHold", [](StepContext& c) {
    if (SceneObject* hold = FindExpChild(c.exp, "BlackBoardHold(Clone)")) DestroyImmediate(hold);
  });
  StepLaunchers::Register("yellowBoard", [](StepContext& c) {
    CloseOpenRecord(c.exp);
    LaunchBoard<ExpPlugin_YellowBoard>(c, "exp_plugins/ui/yellowboard/yellowboard", "YellowBoard");
  });
}

void RegisterActionLaunchers() {
  StepLaunchers::Register("animation", [](StepContext& c) {
    // myAction is handed over, not called here, so the launcher returns while the step is still
    // open.
    if (AnimationUtils* a = Animations("animation")) a->PlayAnimation(c.value, c.myAction);
  });
  StepLaunchers::Register("playAnimations", [](StepContext& c) {
    if (AnimationUtils* a = Animations("playAnimations")) a->PlayAnimations(c.value);
  });
  StepLaunchers::Register("closeAnimation", [](StepContext& c) {
    if (AnimationUtils* a = Animations("closeAnimation")) a->CloseAnimation(c.value);
  });
  StepLaunchers::Register("audio", [](StepContext& c) {
    if (AudioUtils* a = Audios("audio")) a->PlayAudio(c.value);
  });
  StepLaunchers::Register("closeAudios", [](StepContext& c) {
    if (AudioUtils* a = Audios("closeAudios")) a->CloseAudios(c.value);
  });
}

}  // namespace lab
