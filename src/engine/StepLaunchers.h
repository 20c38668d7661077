#pragma once
// The registry of step-key launchers. A step object's keys select plugins;
// each plugin library registers the launchers of its keys from the
// executable (an explicit Register...Launchers() call, no static
// initialisers). A known key whose plugin is not built logs one warning
// naming the key and is skipped; a key that is not a step key is ignored.

#include "platform/core/Json.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

class SceneObject;
class ExperimentManager;

// What a launcher gets: the plugin Init contract ("Exp", the experiment
// root, the key's value, the step completion) plus the step index and the
// sequencer (used by the arbitrary-order stage).
// `value` belongs to the dispatcher's copy of the step object, alive while
// the launcher runs; the script document itself is experimentManager->json
// (its "steps" element `step` for a top-level step).
struct StepContext {
  SceneObject* exp = nullptr;
  SceneObject* root = nullptr;
  lab::Json& value;
  int step = -1;
  ExperimentManager* experimentManager = nullptr;
  std::function<void()> myAction;
};

using StepLauncher = std::function<void(StepContext& context)>;

class StepLaunchers {
 public:
  // Every key the dispatcher knows, in the order of the step-key table.
  static const std::vector<std::string_view>& KnownKeys();
  // Registering a key again replaces its launcher.
  static void Register(const std::string& key, StepLauncher launcher);
  static const StepLauncher* Find(std::string_view key);
  static void Clear();
};

// Destroys the feature cards named in the array, or every card of the
// experiment data's feature table when it is empty (the step key and the
// animation action "closeFeatures").
void CloseFeatureCards(const lab::Json& names);

// The launchers that need no plugin: "closeBlackBoardHold", "closeFeatures".
void RegisterEngineLaunchers();

// For plugin launchers: loads `name` from the bundle `abPath` with the
// bundle loader, instantiates it under "Exp" keeping its local placement
// and returns the instance. Throws std::runtime_error when the template is
// missing (the step is abandoned; the sequence waits).
SceneObject* InstantiatePluginTemplate(StepContext& context, const std::string& abPath, const std::string& name);

}  // namespace lab
