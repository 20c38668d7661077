#pragma once
// What the wire plugins share: the pointer (mouse or first touch), the ray
// cast through it, terminal boxes, the outline highlight, the tip overlay
// and the wire's line.

#include <glm/glm.hpp>

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace lab {

class Camera;
class LineRenderer;
class Material;

namespace wire {

// The pointer's screen position: the first touch, else the mouse.
glm::vec2 PointerPosition();
// A press / release of the primary button or of a touch this frame.
bool PressedThisFrame();
bool ReleasedThisFrame();
// The first object under the pointer (unlimited ray, default layers), or
// nullptr when the ray hits nothing.
SceneObject* PointerHit(const Camera& camera);

// A marker box of the entry's "modelType" ("Cube", "Sphere", "Capsule")
// under the experiment root, placed by its "transform": tag "ExpTrigger",
// the layer, the material, collider kept. nullptr (logged when `what` is
// not empty) for an unknown shape or a malformed "transform".
SceneObject* MakeBox(SceneObject* root, const lab::Json& entry, const std::string& name, int layer,
                     const std::shared_ptr<Material>& material, const std::string& what);

// The outline of the plugins: outline-all, green, width 1; on only while
// tips are shown.
void HighlightModel(bool on, SceneObject* object);
bool HasOutline(const SceneObject* object);

// A wire 0.002 wide is far below a pixel at a usual viewing distance: it is
// drawn at least this wide, so the user sees what they pull.
constexpr float kWireMinPixels = 3.0f;
// The wire on a terminal box: "Materials/RedMaterial", widths 0.002, two points.
LineRenderer* CreateLine(SceneObject* box, const std::shared_ptr<Material>& material);

// A built-in material by path; logged and nullptr when missing.
std::shared_ptr<Material> BuiltinMaterial(const std::string& path);
// The tip overlay "Tip" under "Exp" (local placement kept); nullptr, logged, when the template is missing.
SceneObject* InstantiateTip(SceneObject* exp);
// Moves a control of a screen overlay so that its pivot sits on the screen point.
void MoveToScreenPoint(SceneObject* control, glm::vec2 screen);
// Sets "anchoredPosition3D", "localEulerAngles" and "localScale" of a
// control from a three-array "transform".
void ApplyTipTransform(SceneObject* control, const lab::Json& transform);

}  // namespace wire
}  // namespace lab
