#pragma once
// Removal of single components from models, as the script asks
// ({"model": path under the experiment root, "component": kind name}).
// Only kinds registered as removable are removed: renderers, colliders,
// outlines, lights, sounds and the line components by default. The
// transform, the layout and the system's own components (the sequencer, the
// action components, plugins) never are; asking for them is an error line.

#include <string>
#include <string_view>

#include "platform/core/Json.h"
#include "platform/core/Singleton.h"

namespace lab {

class ComponentUtils : public SingleInstance<ComponentUtils> {
  LAB_COMPONENT(ComponentUtils)
 public:
  ComponentUtils() = default;
  ComponentUtils(const ComponentUtils& other) : SingleInstance<ComponentUtils>(other) {}

  void HideComponents(SceneObject* exp, SceneObject* root, const lab::Json& list);

  // Any kind but the transform's may be removed.
  static bool IsRemovableKind(std::string_view typeName);
};

}  // namespace lab
