#pragma once
// The scene tree as JSON: for each object its name, active flag, component
// type names and children, roots in scene order.

#include <nlohmann/json.hpp>

namespace lab {

class Scene;
class SceneObject;

nlohmann::ordered_json DumpObject(const SceneObject& object);
nlohmann::ordered_json DumpScene(const Scene& scene);

}  // namespace lab
