#include "plugins/panels/ExpPlugin_OverExperiment.h"

#include "boot/GameDataManager.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "views/Toast.h"

namespace lab {

namespace {
// The score a completed run reports and shows.
constexpr std::int32_t kFinishedScore = 100;
}  // namespace

void ExpPlugin_OverExperiment::Init(SceneObject* expObject, SceneObject* /*root*/, const lab::Json& /*jsonData*/,
                                    std::function<void()> /*myAction*/) {
  exp = expObject;
  Ref<ExpPlugin_OverExperiment> self(this);
  if (GameDataManager::Instance()->expType == "double") {
    if (RunLinks::unityDoubleClearing)
      RunLinks::unityDoubleClearing(true, [self](const lab::Json&) {
        // A reply after the page is gone has no effect.
        if (auto* page = self.Get()) page->StartRoutine(page->PkGameOver(1));
      });
    else
      WarnNotConnected("End page: the match result report (unityDoubleClearing) is not connected yet");
    if (self) StartRoutine(PkGameOver(5));
  } else {
    if (RunLinks::singleUnityClearing)
      RunLinks::singleUnityClearing(kFinishedScore, 1, [self](const lab::Json&) {
        if (auto* page = self.Get()) page->StartRoutine(page->GameOver(1));
      });
    else
      WarnNotConnected("End page: the run report (singleUnityClearing) is not connected yet");
    if (self) StartRoutine(GameOver(5));
  }
  if (!self) return;  // a results screen opened during the report call
  ExperimentDataManager::Instance()->timeOver();
  ShowOwnResult();

  if (Button* button = Owner()->GetComponentInChildren<Button>(true))
    button->onClick.AddListener([] { Toast::Instance()->showToast("正在结算请稍后", 1.5f); });
  else
    Log::Warning("OverExperiment: the page has no button");
}

void ExpPlugin_OverExperiment::ShowOwnResult() {
  auto fill = [this](const char* path, const std::string& text) {
    SceneObject* o = Owner()->Find(path);
    if (Text* label = o ? o->GetComponent<Text>() : nullptr) label->SetText(text);
  };
  fill("bg/time", "用时：" + GameDataManager::Instance()->time);
  fill("bg/score", "得分：" + std::to_string(kFinishedScore));
}

Routine ExpPlugin_OverExperiment::GameOver(float seconds) {
  co_await WaitSeconds{seconds};
  finish();
}

Routine ExpPlugin_OverExperiment::PkGameOver(float seconds) {
  co_await WaitSeconds{seconds};
  pkFinish();
}

void ExpPlugin_OverExperiment::finish() { OpenResults("Prefabs/GameOverView"); }

void ExpPlugin_OverExperiment::pkFinish() { OpenResults("Prefabs/GamePkOverView"); }

void ExpPlugin_OverExperiment::OpenResults(const std::string& path) {
  if (resultsOpened_) return;
  resultsOpened_ = true;
  std::shared_ptr<const SceneObject> screen = RunLinks::loadView ? RunLinks::loadView(path) : nullptr;
  if (!screen) {
    WarnNotConnected("End page: the results screen (" + path +
                     ") is not connected yet; the end page stays with the run's time and score");
    return;
  }
  Scene& scene = GetScene() ? *GetScene() : Scene::Current();
  scene.Instantiate(*screen, exp.Get(), false);
  // Ends the other waiting routine with the page.
  DestroyImmediate(Owner());
}

}  // namespace lab
