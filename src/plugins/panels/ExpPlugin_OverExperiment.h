#pragma once
// The end page. It reports the finished run (score 100, finished), stops
// the clock, shows the run's time and score on its own labels ("bg/time",
// "bg/score" when the template has them) and opens the results screen one
// second after the report's reply or five seconds after it opened,
// whichever comes first, exactly once. Its button only asks the user to
// wait. When the run ended before (an exit, the time limit) it reports
// nothing and leaves the results screen to that end.

#include "platform/core/Json.h"

#include <functional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class SceneObject;

class ExpPlugin_OverExperiment : public Component {
  LAB_COMPONENT(ExpPlugin_OverExperiment)
 public:
  // Results screens go under it.
  Ref<SceneObject> exp;

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  Routine GameOver(float seconds);
  Routine PkGameOver(float seconds);
  void finish();
  void pkFinish();

 private:
  void OpenResults(const std::string& path);
  void ShowOwnResult();
};

}  // namespace lab
