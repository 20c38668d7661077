/*
 * Gives the wire plugins their shared helpers: picking under the pointer, creating the line,
 * finding built-in materials and placing the tip control. The functions keep no state, and the two
 * that move a control ignore a null one.
 */
#include "plugins/interaction/WireSupport.h"

#include "plugins/interaction/MarkerBoxes.h"

#include "actions/UiUtils.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Material.h"
#include "platform/ui/RectTransform.h"

namespace lab::wire {

SceneObject* PointerHit(const Camera& camera) {
  RaycastHit hit;
  return RaycastPointer(camera, hit) ? hit.object.Get() : nullptr;
}

// Only sets the line up: both points still have to be given positions, in world space, so the line
// does not follow the box by itself. A null material leaves the renderer's own in place.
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
  m = FindMaterial(Resources::Source(), path);
  if (!m) Log::Error("the built-in material " + path + " is missing");
  return m;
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
  // Example: a parent rect with x -400 and width 800 has its reference at 0 for anchor 0.5, so
  // local x 120 stays 120; for anchor 0 the reference is -400 and the result 520.
  const glm::vec2 ref{pr.x + pr.width * anchor.x, pr.y + pr.height * anchor.y};
  rt->SetAnchoredPosition(local - ref);
}

// The entries are position, rotation and scale, in that order. They are applied one by one, so a
// failure on a later entry leaves the earlier ones set.
void ApplyTipTransform(SceneObject* control, const lab::Json& transform) {
  if (!control) return;
  auto* rt = control->GetOrAddComponent<RectTransform>();
  rt->SetAnchoredPosition3D(UiUtils::ArrayStringToVector3(transform.at(0)));
  rt->SetLocalEulerAngles(UiUtils::ArrayStringToVector3(transform.at(1)));
  rt->SetLocalScale(UiUtils::ArrayStringToVector3(transform.at(2)));
}

}  // namespace lab::wire
