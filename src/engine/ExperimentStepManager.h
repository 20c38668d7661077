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

// Offers the open models of an arbitrary-order stage ("clickModelInfo") and
// reports the array position of the one clicked. The interaction plugins
// provide it (the click-in-any-order plugin).
using ClickModelsOffer = std::function<void(SceneObject* exp, SceneObject* root, const lab::Json& clickModelInfo,
                                            std::function<void(int index)> clicked)>;

class ExperimentStepManager : public SingleInstance<ExperimentStepManager> {
  LAB_COMPONENT(ExperimentStepManager)
 public:
  void analysis(const lab::Json& jsonData, int step, SceneObject* exp, SceneObject* root,
                ExperimentManager* experimentManager, std::function<void()> myAction);

  // The arbitrary-order stage of the step key "arbitrarily": offers the
  // open models through `offer`; a click counts one progress unit, plays
  // the model's sub-sequence ("multiple"[i]), then "default", removes the
  // model and offers the rest; when none is left it plays "animation" (if
  // any) and completes the step with `myAction`. The stage works on its own
  // copy of the value and removes the finished models from the script
  // document as well (its "steps" element `step`).
  void arbitrarilyPlugin(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, int step,
                         ExperimentManager* experimentManager, std::function<void()> myAction, ClickModelsOffer offer);
  // Plays the sub-sequence `jsonData` from element `step` on, then calls
  // `myAction`. Each sub-step's completion counts one progress unit, except
  // the last sub-step of the last open model (`count` 1): the sequencer's
  // own completion of the step counts that one.
  void arbitrarilyStep(const lab::Json& jsonData, int step, SceneObject* exp, SceneObject* root,
                       ExperimentManager* experimentManager, int count, std::function<void()> myAction);
 private:
  // Keys outside the table are ignored; an author hears of each once a run.
  WarningOnce unknownKeys_;
};

}  // namespace lab
