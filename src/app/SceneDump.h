#pragma once
// The scene tree as JSON: for each object its name, active flag, the text
// of its label (objects with a Text), component type names and children,
// roots in scene order.

#include "platform/core/Json.h"

namespace lab {

class Scene;
class SceneObject;

lab::Json DumpObject(const SceneObject& object);
lab::Json DumpScene(const Scene& scene);

}  // namespace lab
