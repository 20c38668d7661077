#include "plugins/interaction/WireSupport.h"

#include "actions/UiUtils.h"
#include "boot/Boot.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/ui/RectTransform.h"

namespace lab::wire {

glm::vec2 PointerPosition() {
  if (Input::touchCount() > 0) return Input::GetTouch(0).position;
  return Input::mousePosition();
}

bool PressedThisFrame() {
  if (Input::GetMouseButtonDown(0)) return true;
  for (int i = 0; i < Input::touchCount(); ++i)
    if (Input::GetTouch(i).phase == TouchPhase::Began) return true;
  return false;
}

bool ReleasedThisFrame() {
  if (Input::GetMouseButtonUp(0)) return true;
  for (int i = 0; i < Input::touchCount(); ++i) {
    const TouchPhase p = Input::GetTouch(i).phase;
    if (p == TouchPhase::Ended || p == TouchPhase::Canceled) return true;
  }
  return false;
}

SceneObject* PointerHit(const Camera& camera) {
  const glm::vec2 p = PointerPosition();
  RaycastHit hit;
  if (!Physics::Raycast(camera.ScreenPointToRay({p.x, p.y, 0}), hit)) return nullptr;
  return hit.object.Get();
}

SceneObject* MakeBox(SceneObject* root, const lab::Json& entry, const std::string& name, int layer,
                     const std::shared_ptr<Material>& material, const std::string& what) {
  const std::string shape = entry.is_object() && entry.contains("modelType") && entry["modelType"].is_string()
                                ? entry["modelType"].get<std::string>()
                                : std::string();
  PrimitiveType type;
  if (shape == "Cube")
    type = PrimitiveType::Cube;
  else if (shape == "Sphere")
    type = PrimitiveType::Sphere;
  else if (shape == "Capsule")
    type = PrimitiveType::Capsule;
  else {
    if (!what.empty()) Log::Errorf("{}: \"modelType\" \"{}\" is not a known shape; no box", what, shape);
    return nullptr;
  }
  if (!root || !entry.contains("transform")) {
    if (!what.empty()) Log::Errorf("{}: \"transform\" is missing; no box", what);
    return nullptr;
  }
  Scene& scene = root->GetScene() ? *root->GetScene() : Scene::Current();
  SceneObject* box = CreatePrimitive(type, scene);
  box->SetName(name);
  box->SetParent(root, false);
  box->SetTag("ExpTrigger");
  box->SetLayer(layer);
  if (material)
    if (auto* r = box->GetComponent<MeshRenderer>()) r->SetSharedMaterial(material);
  try {
    UiUtils::setTransform(box, entry["transform"]);
  } catch (const std::exception& e) {
    if (!what.empty()) Log::Errorf("{}: \"transform\": {}; no box", what, e.what());
    DestroyImmediate(box);
    return nullptr;
  }
  return box;
}

bool HasOutline(const SceneObject* object) { return object && object->GetComponent<Outline>(); }

void HighlightModel(bool on, SceneObject* object) {
  if (!object) return;
  ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull();
  const bool tips = data ? data->tipShow : true;
  Outline* outline = object->GetComponent<Outline>();
  if (tips && on) {
    if (outline) return;
    outline = object->AddComponent<Outline>();
    outline->outlineMode = OutlineMode::OutlineAll;
    outline->outlineColor = Color{0.0f, 1.0f, 0.012712f, 1.0f};
    outline->outlineWidth = 1.0f;
    return;
  }
  if (outline) DestroyImmediate(outline);
}

LineRenderer* CreateLine(SceneObject* box, const std::shared_ptr<Material>& material) {
  auto* line = box->AddComponent<LineRenderer>();
  if (material) line->SetSharedMaterial(material);
  line->startWidth = 0.002f;
  line->endWidth = 0.002f;
  line->useWorldSpace = true;
  line->minPixelWidth = kWireMinPixels;
  line->SetPositionCount(2);
  return line;
}

std::shared_ptr<Material> BuiltinMaterial(const std::string& path) {
  std::shared_ptr<Material> m;
  if (BootLinks::loadBuiltinMaterial) m = BootLinks::loadBuiltinMaterial(path);
  if (!m) Log::Error("the built-in material " + path + " is missing");
  return m;
}

SceneObject* InstantiateTip(SceneObject* exp) {
  std::shared_ptr<const SceneObject> original;
  if (BootLinks::loadAB) original = BootLinks::loadAB("exp_plugins/ui/tip/tip", "Tip", false);
  if (!original || !exp) {
    Log::Error("the tip template Tip (exp_plugins/ui/tip/tip) is not available; no tips");
    return nullptr;
  }
  Scene& scene = exp->GetScene() ? *exp->GetScene() : Scene::Current();
  return scene.Instantiate(*original, exp, false);
}

void MoveToScreenPoint(SceneObject* control, glm::vec2 screen) {
  if (!control) return;
  auto* rt = control->GetComponent<RectTransform>();
  SceneObject* parent = control->Parent();
  auto* parentRect = parent ? parent->GetComponent<RectTransform>() : nullptr;
  if (!rt || !parentRect) {
    control->transform.SetPosition({screen.x, screen.y, 0});
    return;
  }
  glm::vec2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*parentRect, screen, nullptr, local)) return;
  // The anchored position is measured from the anchor reference point; with
  // the anchors together that point is the anchor in the parent's rect.
  const UiRect pr = parentRect->rect();
  const glm::vec2 anchor = rt->anchorMin();
  const glm::vec2 ref{pr.x + pr.width * anchor.x, pr.y + pr.height * anchor.y};
  rt->SetAnchoredPosition(local - ref);
}

void ApplyTipTransform(SceneObject* control, const lab::Json& transform) {
  if (!control) return;
  auto* rt = control->GetOrAddComponent<RectTransform>();
  rt->SetAnchoredPosition3D(UiUtils::ArrayStringToVector3(transform.at(0)));
  rt->SetLocalEulerAngles(UiUtils::ArrayStringToVector3(transform.at(1)));
  rt->SetLocalScale(UiUtils::ArrayStringToVector3(transform.at(2)));
}

}  // namespace lab::wire
