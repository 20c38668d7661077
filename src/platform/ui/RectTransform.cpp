/*
 * Stores the placement settings of a control and answers questions about its geometry. Most
 * setters only record a value and mark the control dirty, while scale, rotation and z go straight
 * to the object's Transform. Sizes, the canvas matrix and the screen corners are results of the
 * last layout pass, so a getter called right after a setter can still give the old geometry. The
 * hit tests at the end invert that same matrix to bring a screen point into the control's space.
 */
#include "platform/ui/RectTransform.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

#include "platform/core/SceneObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/Canvas.h"

namespace lab {

glm::vec3 RectTransform::anchoredPosition3D() const {
  float z = Owner() ? GetTransform().LocalPosition().z : 0.0f;
  return {anchoredPosition_.x, anchoredPosition_.y, z};
}
glm::vec3 RectTransform::localScale() const { return GetTransform().LocalScale(); }
glm::vec3 RectTransform::localEulerAngles() const { return GetTransform().LocalEulerAngles(); }

void RectTransform::SetAnchorMin(glm::vec2 v) {
  anchorMin_ = v;
  MarkDirty();
}
void RectTransform::SetAnchorMax(glm::vec2 v) {
  anchorMax_ = v;
  MarkDirty();
}
void RectTransform::SetPivot(glm::vec2 v) {
  pivot_ = v;
  MarkDirty();
}
void RectTransform::SetAnchoredPosition(glm::vec2 v) {
  anchoredPosition_ = v;
  MarkDirty();
}
void RectTransform::SetAnchoredPosition3D(glm::vec3 v) {
  anchoredPosition_ = {v.x, v.y};
  glm::vec3 p = GetTransform().LocalPosition();
  GetTransform().SetLocalPosition({p.x, p.y, v.z});
  // Layout's record of the z it wrote has to match the z just set; x and y of the transform stay
  // as they were until the layout pass.
  writtenPosition_.z = v.z;
  MarkDirty();
}
void RectTransform::SetSizeDelta(glm::vec2 v) {
  sizeDelta_ = v;
  MarkDirty();
}
void RectTransform::SetLocalScale(glm::vec3 v) {
  GetTransform().SetLocalScale(v);
  MarkDirty();
}
void RectTransform::SetLocalEulerAngles(glm::vec3 degrees) {
  GetTransform().SetLocalEulerAngles(degrees);
  MarkDirty();
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int i = static_cast<int>(axis);
  // With a parent 400 wide and anchors 0 to 1, asking for 300 gives a sizeDelta of -100; with both
  // anchors equal, sizeDelta is the size itself.
  sizeDelta_[i] = size - parentSize_[i] * (anchorMax_[i] - anchorMin_[i]);
  // Stored at once, so rect() gives the new size on this axis before the next layout pass.
  size_[i] = size;
  MarkDirty();
}

void RectTransform::StretchToParent() {
  anchorMin_ = {0, 0};
  anchorMax_ = {1, 1};
  sizeDelta_ = {0, 0};
  anchoredPosition_ = {0, 0};
  MarkDirty();
}

void RectTransform::MarkDirty() {
  dirty_ = true;
  if (SceneObject* o = Owner()) o->MarkTreeChanged();
}

// A 100 by 40 control with its pivot at (0.5, 0.5) gives x -50, y -20.
UiRect RectTransform::rect() const { return {-pivot_.x * size_.x, -pivot_.y * size_.y, size_.x, size_.y}; }

// Only shifts the rect by the local position; rotation and scale are not applied.
UiRect RectTransform::RectInParent() const {
  glm::vec3 p = GetTransform().LocalPosition();
  UiRect r = rect();
  return {p.x + r.x, p.y + r.y, r.width, r.height};
}

std::array<glm::vec2, 4> RectTransform::ScreenCorners() const { return screenCorners_; }

UiRect RectTransform::ScreenRect() const {
  glm::vec2 lo = screenCorners_[0], hi = screenCorners_[0];
  for (auto& c : screenCorners_) {
    lo = glm::min(lo, c);
    hi = glm::max(hi, c);
  }
  return UiRect::FromMinMax(lo, hi);
}

Canvas* RectTransform::GetCanvas() const {
  Canvas* found = nullptr;
  for (SceneObject* o = Owner(); o; o = o->Parent()) {
    // No early exit: the walk goes up to the top, so with nested canvases the outermost one wins.
    if (Canvas* c = o->GetComponent<Canvas>()) found = c;
  }
  return found;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, glm::vec2 screenPoint,
                                                              const UiCameraView* camera, glm::vec2& localPoint) {
  Canvas* canvas = rect.GetCanvas();
  const glm::mat4& toCanvas = rect.LocalToCanvas();
  bool world = canvas && canvas->renderMode == RenderMode::WorldSpace;
  // Here the matrix already maps to screen pixels, so its inverse is enough and `camera` is not
  // used. A control outside any canvas also takes this path.
  if (!world) {
    glm::vec4 p = glm::inverse(toCanvas) * glm::vec4(screenPoint, 0.0f, 1.0f);
    localPoint = {p.x, p.y};
    return true;
  }
  const UiCameraView* view = camera ? camera : (canvas->worldCamera ? &*canvas->worldCamera : nullptr);
  if (!view) return false;
  glm::vec3 origin, dir;
  view->ScreenPointToRay(screenPoint, origin, dir);
  // The control's plane: local z = 0, mapped to the world.
  glm::vec3 planePoint = glm::vec3(toCanvas * glm::vec4(0, 0, 0, 1));
  glm::vec3 normal = glm::normalize(glm::vec3(toCanvas * glm::vec4(0, 0, 1, 0)));
  float denom = glm::dot(normal, dir);
  // The ray runs along the plane, and dividing by denom would blow up. localPoint is left
  // untouched on each false return.
  if (std::abs(denom) < 1e-6f) return false;
  float t = glm::dot(planePoint - origin, normal) / denom;
  // The plane lies behind the ray's origin.
  if (t < 0) return false;
  glm::vec3 hit = origin + dir * t;
  glm::vec4 local = glm::inverse(toCanvas) * glm::vec4(hit, 1.0f);
  localPoint = {local.x, local.y};
  return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, glm::vec2 screenPoint,
                                                        const UiCameraView* camera) {
  glm::vec2 local;
  if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, local)) return false;
  return rect.rect().Contains(local);
}

}  // namespace lab
