/*
 * Walks the live scene tree depth first and builds nested JSON from it, reading the objects
 * without changing them.
 */
#include "app/SceneDump.h"

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Text.h"

namespace lab {

// Recurses once per level of children. A child that is no longer alive is skipped with everything
// below it, while an inactive one is kept and marked by its flag.
lab::Json DumpObject(const SceneObject& object) {
  lab::Json components = lab::Json::array();
  for (const auto& c : object.Components())
    if (c->IsAlive()) components.push_back(std::string(c->TypeName()));
  lab::Json children = lab::Json::array();
  for (size_t i = 0; i < object.ChildCount(); ++i) {
    const SceneObject* child = object.Child(i);
    if (child->IsAlive()) children.push_back(DumpObject(*child));
  }
  lab::Json node = {{"name", object.Name()}, {"active", object.ActiveSelf()}};
  // What a label shows, so that a dump tells what was on the screen.
  if (const Text* label = object.GetComponent<Text>()) node["text"] = label->text();
  node["components"] = components;
  node["children"] = children;
  return node;
}

lab::Json DumpScene(const Scene& scene) {
  lab::Json roots = lab::Json::array();
  for (size_t i = 0; i < scene.RootCount(); ++i) {
    const SceneObject* root = scene.Root(i);
    // A root slot can be null, so it is tested before IsAlive.
    if (root && root->IsAlive()) roots.push_back(DumpObject(*root));
  }
  return {{"roots", roots}};
}

}  // namespace lab
