#include "engine/ExperimentStepManager.h"

#include <string>

#include "engine/StepLaunchers.h"
#include "platform/core/Log.h"

namespace lab {

namespace {
// One warning per key per process, not one per step.
void WarnUnbuilt(const std::string& key) {
  static WarningOnce warned;
  warned.Warn("Step key \"" + key + "\" has no plugin built; skipped");
}
}  // namespace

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
    if (!StepLaunchers::IsKnownKey(key)) {
      unknownKeys_.Warn("Step key \"" + key + "\" is not a known key; ignored");
      continue;
    }
    const StepLauncher* launcher = StepLaunchers::Find(key);
    if (!launcher) {
      WarnUnbuilt(key);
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
