#pragma once
// The scene tree as JSON: for each object its name, active flag, the text
// of its label (objects with a Text), its world position, rotation (Euler
// degrees) and scale, component type names and children, roots in scene
// order. User-interface objects also carry where they are on the window
// ("screenRect": x, y, width, height in window pixels, origin at the top
// left) and whether they are seen ("onScreen"); labels whether their text
// fits ("fits"), their draw colour and font size; graphics their place in
// the draw order. docs/player.md describes every member.

#include "platform/core/Json.h"

namespace lab {

class Scene;
class SceneObject;

lab::Json DumpObject(const SceneObject& object);
lab::Json DumpScene(const Scene& scene);

}  // namespace lab
