#pragma once
// What the wire plugins add to the shared marker-box mechanics
// (MarkerBoxes.h): the wire's line on a terminal box, the red material,
// and placing the target tip over the partner terminal.

#include <glm/glm.hpp>

#include <memory>
#include <string>

#include "platform/core/Json.h"

namespace lab {

class Camera;
class LineRenderer;
class Material;
class SceneObject;

namespace wire {

// The first object under the pointer (unlimited ray, default layers), or
// nullptr when the ray hits nothing.
SceneObject* PointerHit(const Camera& camera);

// A wire 0.002 wide is far below a pixel at a usual viewing distance: it is
// drawn at least this wide, so the user sees what they pull.
constexpr float kWireMinPixels = 3.0f;
// The wire on a terminal box: the material, widths 0.002, two points.
LineRenderer* CreateLine(SceneObject* box, const std::shared_ptr<Material>& material);

// A built-in material by path; logged and nullptr when missing.
std::shared_ptr<Material> BuiltinMaterial(const std::string& path);
// Moves a control of a screen overlay so that its pivot sits on the screen point.
void MoveToScreenPoint(SceneObject* control, glm::vec2 screen);
// Sets "anchoredPosition3D", "localEulerAngles" and "localScale" of a
// control from a three-array "transform".
void ApplyTipTransform(SceneObject* control, const lab::Json& transform);

}  // namespace wire
}  // namespace lab
