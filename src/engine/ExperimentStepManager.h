#pragma once
// The dispatcher: hands the keys of one step object, in document order, to
// the launchers of the registry. It catches nothing: a launcher that throws
// abandons the remaining keys and the failure goes back to whatever
// triggered the step.

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Log.h"
#include "platform/core/Singleton.h"

namespace lab {

class SceneObject;
class ExperimentManager;

class ExperimentStepManager : public SingleInstance<ExperimentStepManager> {
  LAB_COMPONENT(ExperimentStepManager)
 public:
  void analysis(const lab::Json& jsonData, int step, SceneObject* exp, SceneObject* root,
                ExperimentManager* experimentManager, std::function<void()> myAction);

 private:
  // Keys outside the table are ignored; an author hears of each once a run.
  WarningOnce unknownKeys_;
};

}  // namespace lab
