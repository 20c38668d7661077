#include "app/SceneDump.h"

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab {

nlohmann::ordered_json DumpObject(const SceneObject& object) {
  nlohmann::ordered_json components = nlohmann::ordered_json::array();
  for (const auto& c : object.Components())
    if (c->IsAlive()) components.push_back(std::string(c->TypeName()));
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (size_t i = 0; i < object.ChildCount(); ++i) {
    const SceneObject* child = object.Child(i);
    if (child->IsAlive()) children.push_back(DumpObject(*child));
  }
  return {{"name", object.Name()}, {"active", object.ActiveSelf()}, {"components", components}, {"children", children}};
}

nlohmann::ordered_json DumpScene(const Scene& scene) {
  nlohmann::ordered_json roots = nlohmann::ordered_json::array();
  for (size_t i = 0; i < scene.RootCount(); ++i) {
    const SceneObject* root = scene.Root(i);
    if (root && root->IsAlive()) roots.push_back(DumpObject(*root));
  }
  return {{"roots", roots}};
}

}  // namespace lab
