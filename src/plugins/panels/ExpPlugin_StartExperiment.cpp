#include "plugins/panels/ExpPlugin_StartExperiment.h"

#include "engine/ExperimentDataManager.h"
#include "net/ApiRequest.h"
#include "platform/core/Log.h"
#include "platform/core/Ref.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "session/GameDataManager.h"

namespace lab {

namespace {

// Removes the page, completes the step, then starts the clock, in this
// order: the first step is launched before the clock runs. A first step
// that fails still leaves a running clock (and a record request); its
// failure goes on to whatever delivered the press.
void BeginRun(SceneObject* page, std::function<void()> myAction, bool createRecord) {
  auto startClock = [createRecord] {
    ExperimentDataManager::Instance()->timeStarts();
    if (!createRecord) return;
    ApiRequest::Instance()->createUnitySingle([](const lab::Json& reply) { StoreCreatedRecord(reply); });
  };
  DestroyImmediate(page);
  try {
    if (myAction) myAction();
  } catch (...) {
    startClock();
    throw;
  }
  startClock();
}

}  // namespace

void ExpPlugin_StartExperiment::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& /*jsonData*/,
                                     std::function<void()> myAction) {
  if (GameDataManager::Instance()->expType == "double") {
    pressed_ = true;
    BeginRun(Owner(), std::move(myAction), false);
    return;
  }
  // The first button a user can see; an inactive one only when there is none.
  Button* button = Owner()->GetComponentInChildren<Button>();
  if (!button) button = Owner()->GetComponentInChildren<Button>(true);
  if (!button) {
    Log::Error("StartExperiment: the page has no button; the run cannot be started");
    return;
  }
  Ref<ExpPlugin_StartExperiment> self(this);
  button->onClick.AddListener([self, myAction = std::move(myAction)] {
    if (auto* page = self.Get()) page->OnPress(myAction);
  });
}

void ExpPlugin_StartExperiment::OnPress(const std::function<void()>& myAction) {
  if (pressed_) return;
  pressed_ = true;
  // The listener holding myAction goes with the page: keep a copy.
  std::function<void()> done = myAction;
  BeginRun(Owner(), std::move(done), true);
}

}  // namespace lab
