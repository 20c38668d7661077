/*
 * Puts the view-camera panel on the sequencer's frame and teaches the template system to read and
 * write the two camera components. The launcher adds its plugin and initialises it in one go,
 * while the registration only has to run before templates using these types are loaded.
 */
#include "plugins/interaction/ViewUiLaunchers.h"

#include <string>

#include "engine/ExperimentManager.h"
#include "platform/content/ComponentTypes.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "plugins/interaction/ViewUi.h"
#include "plugins/interaction/ViewUiCameras.h"

namespace lab {

void InitViewUi(SceneObject* viewUi, SceneObject* exp, SceneObject* root, const lab::Json& value) {
  viewUi->AddComponent<ExpPlugin_ViewUi>()->Init(exp, root, value);
}

void RegisterViewUiLaunchers() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  ComponentTypes::Register(
      std::string(FixedHorizontalFOV::kTypeName),
      [](SceneObject& owner, TemplateProps& props) -> Component* {
        auto* c = props.Context().Claim<FixedHorizontalFOV>(owner);
        props.Read("horizontalFOV", c->horizontalFOV);
        // Only the field of view travels through a template; the writer below uses the same key,
        // and `cam` is neither read nor written here.
        return c;
      },
      [](const Component& component, lab::Json& props) {
        props["horizontalFOV"] = static_cast<const FixedHorizontalFOV&>(component).horizontalFOV;
      });
  ComponentTypes::Register(
      std::string(ToggleGroupViewRadio::kTypeName),
      [](SceneObject& owner, TemplateProps& props) -> Component* {
        return props.Context().Claim<ToggleGroupViewRadio>(owner);
      },
      [](const Component&, lab::Json&) {});
}

}  // namespace lab
