/*
 * Supplies what the interaction plugins build their steps from: marker boxes made from script
 * entries, pointer reading, overlap tests on screen, outlines and tips. CreateMarkerBox turns an
 * entry into a box under the given root, and callers keep such boxes in ObjectInfo lists until
 * DestroyBoxes. For a drop, world bounds become corners, corners become a screen rectangle, and
 * the largest intersection decides; the index from BestOverlap fits HighlightOnly, where -1 clears
 * the outlines. Outlines depend on ExperimentDataManager's tipShow, which is read again on each
 * call.
 */
#include "plugins/interaction/MarkerBoxes.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "actions/UiUtils.h"
#include "bundles/LoadABManager.h"
#include "engine/ExperimentDataManager.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Renderer.h"
#include "session/JsonValue.h"

namespace lab {

// The names must match exactly; an entry with any other text, or with no \"modelType\", has no
// shape and CreateMarkerBox makes no box for it.
std::optional<PrimitiveType> MarkerShape(const lab::Json& info) {
  if (!info.is_object() || !info.contains("modelType")) return std::nullopt;
  const std::string type = JsonText(info["modelType"]);
  if (type == "Cube") return PrimitiveType::Cube;
  if (type == "Sphere") return PrimitiveType::Sphere;
  if (type == "Capsule") return PrimitiveType::Capsule;
  return std::nullopt;
}

std::shared_ptr<Material> LoadMarkerMaterial() {
  std::shared_ptr<Material> m;
  m = FindMaterial(Resources::Source(), kTransparentMaterial);
  // The flag is static, so a missing material is logged once per run although the lookup is tried
  // again on each call.
  static bool logged = false;
  if (!m && !logged) {
    logged = true;
    Log::Errorf("Marker boxes: the built-in material {} is not available; the boxes keep the default material",
                kTransparentMaterial);
  }
  return m;
}

// Returns null without a log line when the shape is unknown or root is null, so callers that need
// the box have to report that themselves; only an unreadable transform is logged here, with what
// naming the entry.
SceneObject* CreateMarkerBox(SceneObject* root, const lab::Json& info, const std::string& name, int layer,
                             const std::shared_ptr<Material>& material, MarkerCollider collider,
                             const std::string& what) {
  const std::optional<PrimitiveType> shape = MarkerShape(info);
  if (!shape || !root) return nullptr;
  // The box is made in the root's own scene; the current scene is used only when the root belongs
  // to none.
  Scene& scene = root->GetScene() ? *root->GetScene() : Scene::Current();
  SceneObject* box = CreatePrimitive(*shape, scene);
  box->SetName(name);
  box->SetTag(kMarkerTag);
  box->SetLayer(layer);
  if (material)
    if (auto* r = box->GetComponent<Renderer>()) r->SetSharedMaterial(material);
  box->SetParent(root, false);
  try {
    UiUtils::setTransform(box, JsonAt(info, "transform"));
  } catch (const std::exception& e) {
    Log::Errorf("{}: \"transform\" cannot be read ({}); no box made", what, e.what());
    // The box already hangs under root at this point, so it is destroyed again; otherwise a box at
    // the wrong place would stay behind and could be hit by the pointer's ray.
    scene.DestroyImmediate(box);
    return nullptr;
  }
  // Only a BoxCollider is taken off; a collider of another type stays on the box.
  if (collider == MarkerCollider::RemoveBox)
    if (auto* c = box->GetComponent<BoxCollider>()) scene.DestroyImmediate(c);
  return box;
}

void SetMarkerLayerVisible(Camera* camera, bool visible) {
  if (!camera) return;
  const int layer = LayerMask::NameToLayer(kMarkerLayerName);
  if (layer < 0) {
    Log::Errorf("Marker boxes: the layer \"{}\" is not in the layer table; the camera's culling mask is unchanged",
                kMarkerLayerName);
    return;
  }
  // Only this layer's bit changes. With a bit of 0x100, hiding turns a mask of 0x101 into 0x001,
  // and showing turns it back into 0x101; repeating either call changes nothing more.
  const std::uint32_t bit = LayerMask::Bit(layer);
  camera->cullingMask = visible ? (camera->cullingMask | bit) : (camera->cullingMask & ~bit);
}

// Null when there is no current scene, no such object or no Camera on it; the wire plugins' ticks
// then return before they handle input.
Camera* FindMainCamera() {
  Scene* scene = Scene::CurrentOrNull();
  if (!scene) return nullptr;
  SceneObject* o = scene->Find("MainCamera");
  return o ? o->GetComponent<Camera>() : nullptr;
}

// True when the left mouse button went down or when any finger landed in this frame, so a second
// finger counts as a press too.
bool PointerPressed() {
  if (Input::GetMouseButtonDown(0)) return true;
  for (int i = 0; i < Input::touchCount(); ++i)
    if (Input::GetTouch(i).phase == TouchPhase::Began) return true;
  return false;
}

bool PointerReleased() {
  if (Input::GetMouseButtonUp(0)) return true;
  for (int i = 0; i < Input::touchCount(); ++i) {
    const TouchPhase p = Input::GetTouch(i).phase;
    // A canceled touch counts as a release; otherwise a drag would stay open when the system takes
    // the touch away.
    if (p == TouchPhase::Ended || p == TouchPhase::Canceled) return true;
  }
  return false;
}

glm::vec2 PointerPosition() {
  // The mouse while its button works, though fingers may rest on the screen.
  const bool mouse = Input::GetMouseButton(0) || Input::GetMouseButtonDown(0) || Input::GetMouseButtonUp(0);
  // The first touch is used only while the mouse button is idle. The test above includes the
  // button-up frame, in which the button is no longer held, so a mouse release is still read at
  // the mouse's own place.
  return Input::touchCount() > 0 && !mouse ? Input::GetTouch(0).position : Input::mousePosition();
}

// The ray is cast without a layer filter, so a collider in front of a marker box can be the one
// reported; callers compare the hit with their own boxes.
bool RaycastPointer(const Camera& camera, RaycastHit& hit) {
  const glm::vec2 p = PointerPosition();
  return Physics::Raycast(camera.ScreenPointToRay({p.x, p.y, 0.0f}), hit);
}

// Straight-line distance, not depth along the view axis: a camera at the origin and a point at (0,
// 3, 4) give 5.
float GetDepth(const Camera& camera, const glm::vec3& originalPosition) {
  return glm::distance(camera.GetTransform().Position(), originalPosition);
}

glm::vec3 PointerWorldPoint(const Camera& camera, const glm::vec2& screen, float depth) {
  return camera.ScreenToWorldPoint({screen.x, screen.y, depth});
}

// Extents are half sizes. In the index, bit 0 picks the side in x, bit 1 in y and bit 2 in z, so
// corner 5 is +x, -y, +z.
std::array<glm::vec3, 8> GetCorners(const Bounds& b) {
  const glm::vec3 c = b.center, e = b.extents;
  return {glm::vec3{c.x - e.x, c.y - e.y, c.z - e.z}, glm::vec3{c.x + e.x, c.y - e.y, c.z - e.z},
          glm::vec3{c.x - e.x, c.y + e.y, c.z - e.z}, glm::vec3{c.x + e.x, c.y + e.y, c.z - e.z},
          glm::vec3{c.x - e.x, c.y - e.y, c.z + e.z}, glm::vec3{c.x + e.x, c.y - e.y, c.z + e.z},
          glm::vec3{c.x - e.x, c.y + e.y, c.z + e.z}, glm::vec3{c.x + e.x, c.y + e.y, c.z + e.z}};
}

Rect GetRectFromPoints(const std::array<glm::vec3, 8>& points, const Camera& camera) {
  constexpr float kMax = std::numeric_limits<float>::max();
  // The limits start inverted so that the first corner replaces all four of them.
  float minX = kMax, minY = kMax, maxX = -kMax, maxY = -kMax;
  bool anyInFront = false;
  for (const glm::vec3& p : points) {
    const glm::vec3 s = camera.WorldToScreenPoint(p);
    anyInFront = anyInFront || s.z > 0.0f;
    minX = std::min(minX, s.x);
    minY = std::min(minY, s.y);
    maxX = std::max(maxX, s.x);
    maxY = std::max(maxY, s.y);
  }
  // Wholly behind the camera: the projection mirrors it onto the screen.
  if (!anyInFront) return {};
  return {minX, minY, maxX - minX, maxY - minY};
}

// For {0, 0, 10, 10} and {6, 4, 10, 10} the edges are left 6, right 10, bottom 4 and top 10, which
// gives {6, 4, 4, 6}. The comparison is strict, so rectangles that merely touch, or one without
// area, give an empty result.
Rect GetIntersection(const Rect& r1, const Rect& r2) {
  const float left = std::max(r1.x, r2.x);
  const float right = std::min(r1.x + r1.width, r2.x + r2.width);
  const float bottom = std::max(r1.y, r2.y);
  const float top = std::min(r1.y + r1.height, r2.y + r2.height);
  if (left < right && bottom < top) return {left, bottom, right - left, top - bottom};
  return {};
}

// Compares screen rectangles around the world bounds, not the shapes themselves: boxes at
// different depths overlap when they line up for the camera. A missing object or renderer counts
// as no overlap.
float GetOverlapAreaOnScreen(const SceneObject* a, const SceneObject* b, const Camera& camera) {
  if (!a || !b) return 0;
  const Renderer* ra = a->GetComponent<Renderer>();
  const Renderer* rb = b->GetComponent<Renderer>();
  if (!ra || !rb) return 0;
  const Rect r1 = GetRectFromPoints(GetCorners(ra->WorldBounds()), camera);
  const Rect r2 = GetRectFromPoints(GetCorners(rb->WorldBounds()), camera);
  const Rect i = GetIntersection(r1, r2);
  return i.width > 0 && i.height > 0 ? i.width * i.height : 0;
}

int BestOverlap(const SceneObject* trigger, const std::vector<ObjectInfo>& targets, const Camera& camera) {
  // As GetOverlapAreaOnScreen for each target, with the trigger's
  // rectangle projected once.
  const Renderer* rt = trigger ? trigger->GetComponent<Renderer>() : nullptr;
  if (!rt) return -1;
  const Rect r1 = GetRectFromPoints(GetCorners(rt->WorldBounds()), camera);
  float best = 0;
  // Stays -1 unless some target has an area above zero. The strict comparison below keeps the
  // earlier target on a tie: areas 0, 24, 24 choose index 1.
  int chosen = -1;
  for (size_t i = 0; i < targets.size(); ++i) {
    const SceneObject* target = targets[i].Obj();
    const Renderer* rb = target ? target->GetComponent<Renderer>() : nullptr;
    // Targets without a box or renderer are skipped but keep their place, so the result is an
    // index into the whole list.
    if (!rb) continue;
    const Rect in = GetIntersection(r1, GetRectFromPoints(GetCorners(rb->WorldBounds()), camera));
    const float area = in.width > 0 && in.height > 0 ? in.width * in.height : 0;
    if (area > best) {
      best = area;
      chosen = static_cast<int>(i);
    }
  }
  return chosen;
}

bool HasOutline(const SceneObject* object) { return object && object->GetComponent<Outline>(); }

// Can be called every frame: an outline already there is left as it is. While tips are off, a
// request to switch it on removes it instead.
void HighlightModel(bool on, SceneObject* object) {
  if (!object) return;
  Outline* outline = object->GetComponent<Outline>();
  const bool tipShow = ExperimentDataManager::Instance()->tipShow;
  if (on && tipShow) {
    if (outline) return;
    outline = object->AddComponent<Outline>();
    outline->outlineMode = OutlineMode::OutlineAll;
    outline->outlineColor = Color{0.0f, 1.0f, 0.012712f, 1.0f};
    outline->outlineWidth = 1.0f;
    return;
  }
  if (outline) DestroyImmediate(outline);
}

void HighlightOnly(const std::vector<ObjectInfo>& targets, int chosen) {
  for (size_t i = 0; i < targets.size(); ++i) HighlightModel(static_cast<int>(i) == chosen, targets[i].Obj());
}

// Without the template the returned overlay is empty; ShowTip and Destroy accept that, so a step
// can run without tips. The instance is a child of exp and starts with its three tips hidden.
TipOverlay TipOverlay::Create(SceneObject* exp) {
  TipOverlay tip;
  std::shared_ptr<const SceneObject> original;
  original = LoadABManager::Instance()->loadAB<SceneObject>("exp_plugins/ui/tip/tip", "Tip", false);
  if (!original || !exp) {
    Log::Error("Tip overlay: template Tip (exp_plugins/ui/tip/tip) is not available; no tips are shown");
    return tip;
  }
  Scene& scene = exp->GetScene() ? *exp->GetScene() : Scene::Current();
  SceneObject* o = scene.Instantiate(*original, exp, false);
  tip.tipObject = o;
  tip.positionTip = o->Find("position");
  tip.targetTip = o->Find("target");
  tip.clickTip = o->Find("click");
  for (const char* child : {"position", "target", "click"})
    if (!o->Find(child)) Log::Errorf("Tip overlay: the template has no child \"{}\"", child);
  ShowTip(tip.positionTip, false);
  ShowTip(tip.targetTip, false);
  ShowTip(tip.clickTip, false);
  return tip;
}

void TipOverlay::Destroy() {
  if (SceneObject* o = tipObject.Get()) DestroyImmediate(o);
  // Resetting the reference makes a second Destroy do nothing.
  tipObject.Reset();
}

void ShowTip(const Ref<SceneObject>& tip, bool shown) {
  if (SceneObject* o = tip.Get()) o->SetActive(shown);
}

// Acts from the third miss on. errShow remembers that the outline was requested, so it is added
// once and not on every tick; turning tips off clears both, and turning them on again brings the
// outline back.
void ClickMisses::Tick(const std::vector<ObjectInfo>& clickModel) {
  if (errCount < 3 || clickModel.empty()) return;
  SceneObject* first = clickModel.front().Obj();
  if (!ExperimentDataManager::Instance()->tipShow) {
    HighlightModel(false, first);
    errShow = false;
  } else if (!errShow) {
    HighlightModel(true, first);
    errShow = true;
  }
}

// Ends the click through the reference, so a second call for the same click counts nothing. A
// click that began over a control is ended without being counted.
void ClickMisses::OnMiss(bool& isClicking, bool isClickingUi) {
  if (!isClicking) return;
  if (!isClickingUi) ++errCount;
  isClicking = false;
}

// Entries whose box is already gone are skipped, and the list is emptied so that no stale entry is
// left to test or destroy again.
void DestroyBoxes(std::vector<ObjectInfo>& boxes) {
  for (ObjectInfo& b : boxes)
    if (SceneObject* o = b.Obj()) DestroyImmediate(o);
  boxes.clear();
}

}  // namespace lab
