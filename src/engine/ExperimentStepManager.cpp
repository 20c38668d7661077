#include "engine/ExperimentStepManager.h"

#include <memory>
#include <string>

#include "engine/ExperimentManager.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"

namespace lab {

namespace {
// One running arbitrary-order stage. The value is the stage's own copy: a
// turn reads its sub-sequence from here while the script document is edited.
struct ArbitraryStage {
  lab::Json value;
  int step = -1;
  Ref<SceneObject> exp, root;
  Ref<ExperimentManager> experimentManager;
  std::function<void()> myAction;
  ClickModelsOffer offer;
  // The document's step `step` holds this very stage (not a stage nested in
  // a sub-sequence, whose index is a sub-step's).
  bool inDocument = false;
};

size_t OpenModels(const lab::Json& value) {
  const auto it = value.find("clickModelInfo");
  return it != value.end() && it->is_array() ? it->size() : 0;
}

// The stage's value in the script document, when the step index names a
// top-level step that holds it; nullptr otherwise (a nested stage).
lab::Json* DocumentValue(ArbitraryStage& stage) {
  if (!stage.inDocument) return nullptr;
  ExperimentManager* m = stage.experimentManager.Get();
  if (!m || stage.step < 0) return nullptr;
  auto steps = m->json.find("steps");
  if (steps == m->json.end() || !steps->is_array() || static_cast<size_t>(stage.step) >= steps->size()) return nullptr;
  lab::Json& element = (*steps)[static_cast<size_t>(stage.step)];
  if (!element.is_object() || !element.contains("arbitrarily") || !element["arbitrarily"].is_object()) return nullptr;
  return &element["arbitrarily"];
}

void EraseModel(lab::Json& value, size_t i) {
  for (const char* key : {"clickModelInfo", "multiple"}) {
    auto it = value.find(key);
    if (it != value.end() && it->is_array() && i < it->size()) it->erase(i);
  }
}

void CompleteUnit(ExperimentManager* m) {
  if (m) m->CompleteCurrentStep(true);
}

void PlaySubSequence(const std::shared_ptr<const lab::Json>& steps, size_t k, const Ref<SceneObject>& exp,
                     const Ref<SceneObject>& root, const Ref<ExperimentManager>& manager, size_t count,
                     std::function<void()> endOfTurn) {
  if (k >= steps->size()) {
    if (endOfTurn) endOfTurn();
    return;
  }
  ExperimentStepManager* dispatcher = ExperimentStepManager::Instance();
  if (!dispatcher) {
    Log::Error("\"arbitrarily\": no step dispatcher; the stage stops");
    return;
  }
  const bool lastOfLast = count == 1 && k + 1 == steps->size();
  auto done = std::make_shared<bool>(false);
  std::function<void()> next = [steps, k, exp, root, manager, count, endOfTurn, lastOfLast, done] {
    if (*done) return;  // a sub-step completes once
    *done = true;
    if (!lastOfLast) CompleteUnit(manager.Get());
    PlaySubSequence(steps, k + 1, exp, root, manager, count, endOfTurn);
  };
  dispatcher->analysis((*steps)[k], static_cast<int>(k), exp.Get(), root.Get(), manager.Get(), next);
}

void OfferOrFinish(const std::shared_ptr<ArbitraryStage>& stage);

void PlayTurn(const std::shared_ptr<ArbitraryStage>& stage, int clicked) {
  lab::Json& value = stage->value;
  const size_t open = OpenModels(value);
  const auto multiple = value.find("multiple");
  if (clicked < 0 || static_cast<size_t>(clicked) >= open || multiple == value.end() || !multiple->is_array() ||
      static_cast<size_t>(clicked) >= multiple->size() || !(*multiple)[static_cast<size_t>(clicked)].is_array()) {
    Log::Errorf("\"arbitrarily\": model {} has no sub-sequence in \"multiple\"; the stage stops", clicked);
    return;
  }
  const size_t i = static_cast<size_t>(clicked);
  // The turn's own copy: the document and the stage value lose element i
  // before the stage goes on.
  auto steps = std::make_shared<const lab::Json>((*multiple)[i]);
  // The click's unit, unless it is the last unit of the stage (the last
  // open model with nothing to play): the sequencer's completion counts it.
  if (!(open == 1 && steps->empty())) CompleteUnit(stage->experimentManager.Get());
  std::function<void()> endOfTurn = [stage, i] {
    ExperimentStepManager* dispatcher = ExperimentStepManager::Instance();
    const auto def = stage->value.find("default");
    if (!dispatcher || def == stage->value.end()) {
      Log::Error("\"arbitrarily\": no \"default\" step; no further model is offered");
      return;
    }
    const lab::Json defaultStep = *def;
    dispatcher->analysis(defaultStep, stage->step, stage->exp.Get(), stage->root.Get(), stage->experimentManager.Get(),
                         [] {});
    EraseModel(stage->value, i);
    if (lab::Json* doc = DocumentValue(*stage)) EraseModel(*doc, i);
    OfferOrFinish(stage);
  };
  PlaySubSequence(steps, 0, stage->exp, stage->root, stage->experimentManager, open, std::move(endOfTurn));
}

void OfferOrFinish(const std::shared_ptr<ArbitraryStage>& stage) {
  if (OpenModels(stage->value) > 0) {
    if (!stage->offer) {
      Log::Error("\"arbitrarily\": clicking models is not connected; the stage stops");
      return;
    }
    auto answered = std::make_shared<bool>(false);
    stage->offer(stage->exp.Get(), stage->root.Get(), stage->value["clickModelInfo"], [stage, answered](int index) {
      if (*answered) return;  // one click per offer
      *answered = true;
      PlayTurn(stage, index);
    });
    return;
  }
  std::function<void()> done = stage->myAction;
  const auto animation = stage->value.find("animation");
  if (animation == stage->value.end()) {
    if (done) done();
    return;
  }
  // The "animation" step key plays it and completes with `done` at its end.
  const StepLauncher* launcher = StepLaunchers::Find("animation");
  if (!launcher) {
    Log::Error("\"arbitrarily\": the final \"animation\" cannot be played (no animation launcher); the stage stops");
    return;
  }
  lab::Json ani = *animation;
  StepContext context{stage->exp.Get(), stage->root.Get(), ani, stage->step, stage->experimentManager.Get(), done};
  StepLauncher run = *launcher;
  run(context);
}

}  // namespace

void ExperimentStepManager::arbitrarilyPlugin(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, int step,
                                              ExperimentManager* experimentManager, std::function<void()> myAction,
                                              ClickModelsOffer offer) {
  if (!jsonData.is_object()) {
    Log::Error("\"arbitrarily\": the value is not an object; the stage stops");
    return;
  }
  auto stage = std::make_shared<ArbitraryStage>();
  stage->value = jsonData;
  stage->step = step;
  stage->exp = exp;
  stage->root = root;
  stage->experimentManager = experimentManager;
  stage->myAction = std::move(myAction);
  stage->offer = std::move(offer);
  for (const char* key : {"clickModelInfo", "multiple"})
    if (!stage->value.contains(key) || !stage->value[key].is_array()) {
      Log::Errorf("\"arbitrarily\": \"{}\" is missing or not an array; the stage stops", key);
      return;
    }
  stage->inDocument = true;
  const lab::Json* doc = DocumentValue(*stage);
  stage->inDocument = doc && *doc == stage->value;
  OfferOrFinish(stage);
}

void ExperimentStepManager::arbitrarilyStep(const lab::Json& jsonData, int step, SceneObject* exp, SceneObject* root,
                                            ExperimentManager* experimentManager, int count,
                                            std::function<void()> myAction) {
  if (!jsonData.is_array()) {
    Log::Error("\"arbitrarily\": a sub-sequence is not an array; the stage stops");
    return;
  }
  PlaySubSequence(std::make_shared<const lab::Json>(jsonData), step < 0 ? 0 : static_cast<size_t>(step), exp, root,
                  experimentManager, count < 0 ? 0 : static_cast<size_t>(count), std::move(myAction));
}

void ExperimentStepManager::analysis(const lab::Json& jsonData, int step, SceneObject* exp, SceneObject* root,
                                     ExperimentManager* experimentManager, std::function<void()> myAction) {
  if (!jsonData.is_object()) return;
  Ref<ExperimentStepManager> self(this);
  Ref<SceneObject> expRef(exp), rootRef(root);
  // A copy: a launcher may complete the step at once and play further steps
  // (which may edit or remove parts of the script) before this loop goes on.
  lab::Json snapshot = jsonData;
  for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
    const std::string& key = it.key();
    // The player registers a launcher for every known key (its wiring test
    // checks that), so a key without one is not a step key.
    const StepLauncher* launcher = StepLaunchers::Find(key);
    if (!launcher) {
      unknownKeys_.Warn("Step key \"" + key + "\" is not a known key; ignored");
      continue;
    }
    StepContext context{expRef.Get(), rootRef.Get(), it.value(), step, experimentManager, myAction};
    StepLauncher run = *launcher;  // the registry may change while it runs
    run(context);
    // A launcher may have torn the experiment down (reload): stop quietly.
    if (!self) return;
  }
}

}  // namespace lab
