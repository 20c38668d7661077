#pragma once
// What the interaction plugins share: the invisible marker boxes that are
// picked and overlap-tested instead of the experiment's own models, the
// pointer (mouse or first touch), the ray cast through it, the fixed drag
// depth, the screen-space overlap of two boxes, the outline highlight, the
// tip overlay and the missed-click counter.

#include <glm/glm.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/ObjectInfo.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/math/Bounds.h"
#include "platform/math/Rect.h"
#include "platform/physics/Collider.h"
#include "platform/scene3d/Primitives.h"

namespace lab {

class Camera;
class Material;
class SceneObject;

// Every marker box: tag, layer and built-in material.
inline constexpr const char* kMarkerTag = "ExpTrigger";
inline constexpr int kMarkerLayer = 3;
inline constexpr const char* kMarkerLayerName = "ClickDragBox";
inline constexpr const char* kTransparentMaterial = "Materials/transparent";

// "Cube", "Sphere" or "Capsule"; nullopt for anything else (no box).
std::optional<PrimitiveType> MarkerShape(const lab::Json& info);

// The built-in transparent material; nullptr (logged once) when missing.
std::shared_ptr<Material> LoadMarkerMaterial();

enum class MarkerCollider { Keep, RemoveBox };

// A fresh primitive of the entry's "modelType" named `name`, tag
// "ExpTrigger", layer `layer`, `material`, under `root` with its local
// placement from the entry's "transform". nullptr when the shape is unknown
// or the entry cannot be placed (logged with `what`, the box is not left).
SceneObject* CreateMarkerBox(SceneObject* root, const lab::Json& info, const std::string& name, int layer,
                             const std::shared_ptr<Material>& material, MarkerCollider collider,
                             const std::string& what);

// Switches the bit of the layer "ClickDragBox" in the camera's culling
// mask. A layer table without that name leaves the mask as it is (error).
void SetMarkerLayerVisible(Camera* camera, bool visible);

// The camera of the scene object "MainCamera"; nullptr when there is none.
Camera* FindMainCamera();

// --- the pointer ---------------------------------------------------------
// A press or release of the primary mouse button or of a touch this frame.
bool PointerPressed();
bool PointerReleased();
// The mouse's position while its primary button is down or changes, else
// the first touch's while there is one, else the mouse's.
glm::vec2 PointerPosition();
// The camera ray through the pointer, unlimited, default ray-cast layers.
bool RaycastPointer(const Camera& camera, RaycastHit& hit);

// The fixed drag depth: the straight-line distance from the camera to the
// dragged box's position at the press.
float GetDepth(const Camera& camera, const glm::vec3& originalPosition);
// The point on the camera ray through `screen` at viewing depth `depth`.
glm::vec3 PointerWorldPoint(const Camera& camera, const glm::vec2& screen, float depth);

// --- screen-space overlap ------------------------------------------------
// The 8 corners of the box in the documented order (x fastest, then y, z).
std::array<glm::vec3, 8> GetCorners(const Bounds& bounds);
// The screen rectangle around the projected points. Points behind the
// camera are projected like the others, but when every point is behind it
// the rectangle is empty (nothing behind the camera covers the screen).
Rect GetRectFromPoints(const std::array<glm::vec3, 8>& points, const Camera& camera);
// The common part of two rectangles, strictly: edges that only touch give
// (0, 0, 0, 0).
Rect GetIntersection(const Rect& r1, const Rect& r2);
// The area in square pixels where the screen rectangles of the two
// objects' renderers overlap; 0 when either has no renderer.
float GetOverlapAreaOnScreen(const SceneObject* a, const SceneObject* b, const Camera& camera);
// Among `targets` in order, the one whose overlap with `trigger` is
// largest (strictly greater than every earlier one, so ties go to the
// earliest); -1 when none overlaps at all.
int BestOverlap(const SceneObject* trigger, const std::vector<ObjectInfo>& targets, const Camera& camera);

// --- highlight -----------------------------------------------------------
// Outline on (only while the tips switch is on; kept when already there)
// or off: mode outline-all, colour (0, 1, 0.012712, 1), width 1.
void HighlightModel(bool on, SceneObject* object);
bool HasOutline(const SceneObject* object);
// Outlines target `chosen` (-1: none) and no other. Each box is switched
// once to its final state, so the chosen one keeps its outline from frame
// to frame instead of losing and regaining it.
void HighlightOnly(const std::vector<ObjectInfo>& targets, int chosen);

// --- tip overlay ---------------------------------------------------------
// The "Tip" template from "exp_plugins/ui/tip/tip" under "Exp" with its
// children "position", "click" and "target", all hidden. Empty handles
// (logged) when the template is not available.
struct TipOverlay {
  Ref<SceneObject> tipObject, positionTip, clickTip, targetTip;
  static TipOverlay Create(SceneObject* exp);
  void Destroy();
};
void ShowTip(const Ref<SceneObject>& tip, bool shown);

// --- missed clicks -------------------------------------------------------
// Counts releases that hit no collider after a press not over UI; from 3
// misses on, the first click box is outlined while the tips switch is on.
struct ClickMisses {
  int errCount = 0;
  bool errShow = false;
  // The per-frame highlight of the first click box.
  void Tick(const std::vector<ObjectInfo>& clickModel);
  // A release that hit nothing: counts when the press was a click not over UI.
  void OnMiss(bool& isClicking, bool isClickingUi);
};

// Destroys at once every box of the list that still exists and empties it.
void DestroyBoxes(std::vector<ObjectInfo>& boxes);

}  // namespace lab
