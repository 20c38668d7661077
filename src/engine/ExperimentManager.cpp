#include "engine/ExperimentManager.h"

#include <algorithm>
#include <stdexcept>

#include "bundles/LoadABManager.h"
#include "engine/ExperimentDataManager.h"
#include "engine/ExperimentStepManager.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"

namespace lab {

namespace {
// A template from the bundle loader instantiated under "Exp"; nullptr
// (logged) when it is not available.
SceneObject* InstantiateUnderExp(SceneObject* exp, const std::string& abPath, const std::string& name) {
  std::shared_ptr<const SceneObject> original = LoadABManager::Instance()->loadAB<SceneObject>(abPath, name, false);
  if (!original) {
    Log::Error("Experiment frame: template " + name + " (" + abPath + ") is not available; built without it");
    return nullptr;
  }
  return Scene::Current().Instantiate(*original, exp, false);
}
}  // namespace

void ExperimentManager::Init(const lab::Json& script) {
  if (&script != &json) json = script;  // start-up passes the shared script itself
  Log::Info("开始初始化");
  startExperiment();
}

void ExperimentManager::startExperiment() {
  Ref<ExperimentManager> self(this);
  myAction = [self] {
    if (auto* m = self.Get()) m->eventStep();
  };
  rootObject = Scene::Current().Find("Exp");
  SceneObject* exp = rootObject.Get();
  SceneObject* root = Owner();
  root->AddComponent<ExperimentStepManager>();

  // Title bar with the top menu.
  if (SceneObject* title =
          InstantiateUnderExp(exp, "exp_plugins/ui/experimenttitle/experimenttitle", "ExperimentTitle")) {
    std::string name = json.contains("experimentName") ? JsonText(json["experimentName"]) : std::string();
    if (frame.initTitleBar) frame.initTitleBar(title, exp, root, name);
  }

  const lab::Json& inits = JsonAt(json, "inits");
  if (inits.contains("viewUi")) {
    if (SceneObject* viewUi = InstantiateUnderExp(exp, "exp_plugins/ui/viewui/viewui", "ViewUi")) {
      if (frame.initViewUi) frame.initViewUi(viewUi, exp, root, inits["viewUi"]);
    }
  }

  // Footer.
  std::shared_ptr<const SceneObject> footer = Resources::Load<SceneObject>("Prefabs/GameFooter");
  if (footer)
    Scene::Current().Instantiate(*footer, exp, false);
  else
    Log::Error("Experiment frame: built-in template Prefabs/GameFooter is not available; built without it");

  if (json.contains("config") && json["config"].is_object() && json["config"].contains("arbitrarily")) {
    allCount = getArbitrarilyStepsCount();
    isArbitrarily = true;
  } else {
    allCount = StepsCount();
  }

  if (GameDataManager::Instance()->expType != "double") start();
}

std::int32_t ExperimentManager::StepsCount() const {
  const lab::Json& steps = JsonAt(json, "steps");
  if (!steps.is_array()) throw std::invalid_argument("the script's \"steps\" is not an array");
  return static_cast<std::int32_t>(steps.size());
}

void ExperimentManager::Dispatch(lab::Json& step, int index) {
  auto* dispatcher = ExperimentStepManager::Instance();
  if (!dispatcher) throw std::logic_error("no step dispatcher on the experiment root");
  dispatcher->analysis(step, index, rootObject.Get(), Owner(), this, myAction);
}

void ExperimentManager::start() { Dispatch(json["start"], currentStep); }

// Both counters begin at -1, so completing "start" brings them to 0 and plays steps[0]. With three
// plain steps, the third step's completion makes currentStep 3, which equals the count: "over" is
// dispatched and 3 of 3 is reported.
void ExperimentManager::eventStep() {
  Log::Info("eventStep事件");
  ++currentStep;
  ++currentStep2;
  UpdateStep();
}

// With `arbitrarily` true one unit inside a stage is done: progress rises but the sequence stays
// on the same step. Otherwise it advances as eventStep does.
void ExperimentManager::CompleteCurrentStep(bool arbitrarily) {
  ++currentStep2;
  if (arbitrarily) {
    UpdateArbitrarilyStep();
  } else {
    ++currentStep;
    UpdateStep();
  }
}

std::int32_t ExperimentManager::ReportedIndex() const {
  // Never past the total: a completion too many (a plugin calling back
  // twice, a stage counted short) cannot show more than 100 %.
  const std::int32_t n = isArbitrarily ? currentStep2 : currentStep;
  // The upper bound is kept at 0 or more because std::clamp is undefined when it lies below the
  // lower one. The initial -1 is reported as 0.
  return std::clamp(n, 0, std::max(allCount, 0));
}

void ExperimentManager::UpdateArbitrarilyStep() {
  ExperimentDataManager::Instance()->setStepCount(allCount, std::clamp(currentStep2, 0, std::max(allCount, 0)));
  Log::Info("步骤：UpdateArbitrarilyStep==============================");
}

void ExperimentManager::UpdateStep() {
  Ref<ExperimentManager> self(this);
  const std::int32_t count = StepsCount();
  if (currentStep == count) {
    Log::Info("没有步骤了");
    // The progress of the step that ended the run goes out before the end
    // page claims the end (a match reports its 100 to the opponent); after
    // the claim nothing more is reported.
    ExperimentDataManager::Instance()->setStepCount(allCount, ReportedIndex());
    if (!self) return;
    Dispatch(json["over"], currentStep);
    return;
  }
  if (currentStep < 0 || currentStep > count) {
    // Completions after "over" (a plugin calling back twice) have no step.
    Log::Warning("Step completion past the end of the script ignored");
    return;
  }
  Dispatch(json["steps"][static_cast<size_t>(currentStep)], currentStep);
  if (!self) return;
  ExperimentDataManager::Instance()->setStepCount(allCount, ReportedIndex());
  Log::Info("步骤：UpdateStep==============================");
}

std::int32_t ExperimentManager::getArbitrarilyStepsCount() const {
  const lab::Json& steps = JsonAt(json, "steps");
  std::int32_t total = 0;
  for (const auto& step : steps) {
    if (!step.is_object() || !step.contains("arbitrarily")) {
      ++total;
      continue;
    }
    const lab::Json& value = step["arbitrarily"];
    const lab::Json& clicks = JsonAt(value, "clickModelInfo");
    const lab::Json& multiple = JsonAt(value, "multiple");
    const size_t c = clicks.size();
    if (multiple.size() < c) throw std::out_of_range("\"multiple\" is shorter than \"clickModelInfo\"");
    // One unit for each model clicked plus one for each sub-step. Two models with 3 and 1
    // sub-steps give 2 + 3 + 1 = 6: the stage reports five itself and leaves out its very last
    // sub-step, which the sequencer's own completion counts as the sixth. The skipping in
    // ExperimentStepManager.cpp must stay in line with this sum, or progress misses 100 %.
    std::int32_t units = static_cast<std::int32_t>(c);
    for (size_t j = 0; j < c; ++j) units += static_cast<std::int32_t>(multiple[j].size());
    // The sequencer's completion of the step is a unit of its own even when
    // the stage has nothing to click or play.
    total += std::max(units, 1);
  }
  return total;
}

}  // namespace lab
