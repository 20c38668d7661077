#include "actions/ComponentUtils.h"

#include "actions/AudioUtils.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab {

bool ComponentUtils::IsRemovableKind(std::string_view typeName) {
  // The transform is the object's place in the scene (and its layout in a
  // user interface): without it the object breaks. Every other kind may go.
  return typeName != "Transform" && typeName != "RectTransform";
}

void ComponentUtils::HideComponents(SceneObject*, SceneObject* root, const lab::Json& list) {
  if (!list.is_array()) {
    Log::Errorf("hideComponents: expected an array, got {}", list.dump());
    return;
  }
  for (const lab::Json& entry : list) {
    const std::string path = ScriptValue::MemberText(entry, "model");
    const std::string kind = ScriptValue::MemberText(entry, "component");
    SceneObject* model = root && !path.empty() ? root->Find(path) : nullptr;
    if (!model) continue;  // a path that matches nothing is skipped
    if (!IsRemovableKind(kind)) {
      Log::Errorf("hideComponents: \"{}\" on {} is not a kind of component that may be removed", kind, path);
      continue;
    }
    for (const auto& c : model->Components()) {
      if (c->IsAlive() && c->TypeName() == kind) {
        DestroyImmediate(c.get());
        // One entry removes one component, so two BoxColliders on a model need two entries.
        // Leaving here also avoids iterating on over a list the removal may have changed.
        break;
      }
    }
  }
}

}  // namespace lab
