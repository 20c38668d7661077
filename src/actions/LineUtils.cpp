/*
 * Keeps two-point lines attached to moving objects by rewriting both points in LateUpdate. For
 * LineUtils and LineUtils2, init picks the far end, adds the renderer and sets the points once;
 * until init has run, the empty handles make LateUpdate return early. MyLine instead takes the
 * renderer already on its object and a second end set beforehand. All three leave the points as
 * they were when an end or the renderer is gone.
 */
#include "actions/LineUtils.h"

#include "actions/UiUtils.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace lab {

namespace detail {

SceneObject* LineEnd(SceneObject* model, const lab::Json& modelJson, Ref<SceneObject>& anchor) {
  if (!model) return nullptr;
  // Returning the model itself leaves `anchor` empty, and OnDestroy relies on that: it destroys
  // what the anchor handle holds, so the model must never be put there.
  if (!modelJson.is_object() || !modelJson.contains("transform")) return model;
  SceneObject* dot = model->CreateChild("LinDot");
  try {
    UiUtils::setTransform(dot, modelJson["transform"]);
  } catch (const std::exception& e) {
    Log::Errorf("LinDot on {}: \"transform\": {}; the line ends at the model", model->Path(), e.what());
    // Removes the dot at once, so a partly applied transform leaves no stray child on the model.
    DestroyImmediate(dot);
    return model;
  }
  anchor = dot;
  return dot;
}

LineRenderer* AddLine(SceneObject* on, float widthMultiplier) {
  auto* line = on->AddComponent<LineRenderer>();
  std::shared_ptr<Material> material;
  material = FindMaterial(Resources::Source(), "Materials/line");
  if (material)
    line->SetSharedMaterial(material);
  else
    Log::Error("line on " + on->Path() + ": the built-in material Materials/line is missing");
  // A missing material doesn't stop the setup; the caller still gets a configured line.
  line->generateLightingData = true;
  line->widthMultiplier = widthMultiplier;
  line->useWorldSpace = true;
  line->minPixelWidth = kLeaderMinPixels;
  // Both points must exist before LateUpdate sets indexes 0 and 1.
  line->SetPositionCount(2);
  return line;
}

}  // namespace detail

// --- LineUtils ----------------------------------------------------------------

void LineUtils::init(SceneObject* model, const lab::Json& modelJson) {
  TransformA = Owner();
  TransformB = detail::LineEnd(model, modelJson, linDotObject);
  LineRender = detail::AddLine(Owner(), kWidthMultiplier);
  LateUpdate();  // right from the first frame drawn
}

void LineUtils::LateUpdate() {
  LineRenderer* line = LineRender.Get();
  SceneObject* b = TransformB.Get();
  if (!line || !b) return;
  line->SetPosition(0, Owner()->transform.Position());
  line->SetPosition(1, b->transform.Position());
}

void LineUtils::OnDestroy() {
  // The dot is a child of the model, not of this object, so it would outlive the line if it
  // weren't destroyed here.
  if (SceneObject* dot = linDotObject.Get()) Destroy(dot);
}

// --- LineUtils2 ---------------------------------------------------------------

void LineUtils2::Awake() {
  // A camera that is already set is kept. Without one LateUpdate returns early and the points are
  // never set.
  if (!mainCamera) {
    if (Scene* scene = GetScene())
      if (SceneObject* o = scene->Find("MainCamera")) mainCamera = o->GetComponent<Camera>();
  }
}

void LineUtils2::init(SceneObject* model, const lab::Json& modelJson) {
  TransformA = Owner();
  TransformB = detail::LineEnd(model, modelJson, linDotObject);
  // The renderer sits on this child, not on the card itself, and goes with the card as part of its
  // tree.
  SceneObject* img = Owner()->CreateChild("LinImg");
  TransformC = img;
  LineRender = detail::AddLine(img, kWidthMultiplier);
  LateUpdate();
}

void LineUtils2::LateUpdate() {
  LineRenderer* line = LineRender.Get();
  SceneObject* b = TransformB.Get();
  Camera* camera = mainCamera.Get();
  if (!line || !b || !camera) return;
  // Point 0 is the model's end here, the reverse of LineUtils, where point 0 is the owner.
  line->SetPosition(0, camera->WorldToScreenPoint(b->transform.Position()));
  SceneObject* c = TransformC.Get();
  if (!c) return;
  // On a screen overlay a control's pixel position is its pivot through the
  // layout's matrix (the transform holds only the offset from its parent).
  const auto* rect = Owner()->GetComponent<RectTransform>();
  const Canvas* canvas = rect ? rect->GetCanvas() : nullptr;
  if (canvas && canvas->renderMode == RenderMode::ScreenSpaceOverlay)
    line->SetPosition(1, glm::vec3(rect->LocalToCanvas() * glm::vec4(0, 0, 0, 1)));
  else
    line->SetPosition(1, c->transform.Position());
}

void LineUtils2::OnDestroy() {
  if (SceneObject* dot = linDotObject.Get()) Destroy(dot);
}

// --- MyLine -------------------------------------------------------------------

void MyLine::OnCloned(const CloneMap& map) {
  if (SceneObject* b = TransformB.Get())
    if (SceneObject* copy = map.Map(b)) TransformB = copy;
}

void MyLine::Start() {
  TransformA = Owner();
  LineRender = GetComponent<LineRenderer>();
  if (LineRenderer* line = LineRender.Get()) {
    line->generateLightingData = true;
    line->startWidth = kWidth;
    line->endWidth = kWidth;
    // A renderer with more points keeps them, but LateUpdate moves only the first two.
    if (line->PositionCount() < 2) line->SetPositionCount(2);
  }
}

void MyLine::LateUpdate() {
  LineRenderer* line = LineRender.Get();
  SceneObject* b = TransformB.Get();
  if (!line || !b) return;
  line->SetPosition(0, Owner()->transform.Position());
  line->SetPosition(1, b->transform.Position());
}

}  // namespace lab
