#pragma once
// The step sequencer on the experiment root: builds the frame of the
// experiment screen (title bar, optional view-camera panel, footer), then
// plays "start", each element of "steps" and "over". The sequence advances
// only through the step completion (eventStep) or CompleteCurrentStep.

#include "platform/core/Json.h"

#include <cstdint>
#include <functional>
#include <string>

#include "engine/ExperimentDataManager.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

// Where the frame meets the panel plugins and the user interface. Empty
// links log once that they are not connected; the frame is built without
// that part.
struct ExperimentFrame {
  // Adds ExpPlugin_TopMenu to the title bar, calls its Init, and puts the
  // experiment name into the label of "bg/title".
  std::function<void(SceneObject* title, SceneObject* exp, SceneObject* root, const std::string& experimentName)>
      initTitleBar;
  // Adds ExpPlugin_ViewUi to the view-camera panel and calls its Init.
  std::function<void(SceneObject* viewUi, SceneObject* exp, SceneObject* root, const lab::Json& value)> initViewUi;
};

class ExperimentManager : public Component {
  LAB_COMPONENT(ExperimentManager)
 public:
  ExperimentManager() = default;
  // `frame`: the panels of the title bar and the view camera, from the
  // plugins above (start-up hands them over; a test may hand none).
  explicit ExperimentManager(ExperimentFrame frame) : frame(std::move(frame)) {}
  ExperimentFrame frame;
  std::function<void()> myAction;
  Ref<SceneObject> rootObject;
  // The run state's script (one parsed copy per run, however long): the
  // object of the run state's holder, kept alive by this one too.
  std::shared_ptr<lab::Json> sharedScript = ExperimentDataManager::SharedScript();
  lab::Json& json = *sharedScript;
  std::int32_t currentStep = -1;
  std::int32_t currentStep2 = -1;
  std::int32_t allCount = 0;
  bool isArbitrarily = false;

  void Init(const lab::Json& script);
  void startExperiment();
  void start();
  void eventStep();
  void CompleteCurrentStep(bool arbitrarily);
  void UpdateStep();
  void UpdateArbitrarilyStep();
  std::int32_t getArbitrarilyStepsCount() const;

 private:
  void Dispatch(lab::Json& step, int index);
  // The completed units reported as progress, within 0..allCount.
  std::int32_t ReportedIndex() const;
  std::int32_t StepsCount() const;
};

}  // namespace lab
