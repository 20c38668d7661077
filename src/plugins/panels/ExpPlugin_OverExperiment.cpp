#include "plugins/panels/ExpPlugin_OverExperiment.h"

#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "session/GameDataManager.h"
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
  GameDataManager* session = GameDataManager::Instance();
  if (!session->ClaimEnd()) {
    // An exit or the time limit ended the run first: its report went and its
    // results screen follows; this page sends nothing more.
    Log::Info("OverExperiment: the run has ended already; no second report");
  } else if (session->expType == "double") {
    session->unityDoubleClearing(true, [self](const lab::Json&) {
      // A reply after the page is gone has no effect.
      if (auto* page = self.Get()) page->StartRoutine(page->PkGameOver(1));
    });
    StartRoutine(PkGameOver(5));
  } else {
    session->singleUnityClearing(kFinishedScore, 1, [self](const lab::Json&) {
      if (auto* page = self.Get()) page->StartRoutine(page->GameOver(1));
    });
    StartRoutine(GameOver(5));
  }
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
  GameDataManager* session = GameDataManager::Instance();
  // Opened by this page or by another end of the run: the page goes, which
  // also ends its other waiting routine. A missing template keeps the page
  // up with the run's time and score.
  if (session->OpenResultsScreen(path) || session->resultsShown) DestroyImmediate(Owner());
}

}  // namespace lab
