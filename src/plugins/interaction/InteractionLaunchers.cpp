/*
 * Ties two step keys to the plugins that play them. The "models" launcher adds a fresh plugin to
 * the experiment root and calls Init at once, while the "arbitrarily" launcher hands the step
 * dispatcher a function that does the same for each offer of entries. A missing root or dispatcher
 * throws, so the step does not start silently without its plugin.
 */
#include "plugins/interaction/InteractionLaunchers.h"

#include <stdexcept>

#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "platform/core/SceneObject.h"
#include "plugins/interaction/ExpPlugin_ClickAndDragModel.h"
#include "plugins/interaction/ExpPlugin_ClickArbitrarilyModel.h"

namespace lab {

namespace {

// A fresh click-in-any-order plugin on the experiment root for each offer.
void OfferClickModels(SceneObject* exp, SceneObject* root, const lab::Json& entries, std::function<void(int)> clicked) {
  if (!root) throw std::runtime_error("\"arbitrarily\": no experiment root");
  root->AddComponent<ExpPlugin_ClickArbitrarilyModel>()->Init(exp, root, entries, std::move(clicked));
}

}  // namespace

void RegisterInteractionLaunchers() {
  StepLaunchers::Register("models", [](StepContext& c) {
    if (!c.root) throw std::runtime_error("\"models\": no experiment root");
    c.root->AddComponent<ExpPlugin_ClickAndDragModel>()->Init(c.exp, c.root, c.value, c.myAction);
  });
  StepLaunchers::Register("arbitrarily", [](StepContext& c) {
    ExperimentStepManager* dispatcher = ExperimentStepManager::Instance();
    if (!dispatcher) throw std::runtime_error("\"arbitrarily\": no step dispatcher on the experiment root");
    // OfferClickModels goes along as a function, so the dispatcher can offer entries without
    // naming the plugin type. The root is checked in that function, when entries are offered.
    dispatcher->arbitrarilyPlugin(c.exp, c.root, c.value, c.step, c.experimentManager, c.myAction, OfferClickModels);
  });
}

}  // namespace lab
