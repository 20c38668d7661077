/*
 * Rectangle clipping, and the mapping between world space and screen pixels through a camera's
 * matrices and viewport. The two camera methods undo each other's viewport scaling, so they must
 * change together.
 */
#include "platform/ui/UiTypes.h"

#include <algorithm>

#include "platform/scene3d/Camera.h"

namespace lab {

UiRect UiRect::Intersect(const UiRect& o) const {
  glm::vec2 lo = glm::max(Min(), o.Min());
  glm::vec2 hi = glm::min(Max(), o.Max());
  // Disjoint inputs would give a negative size: spans 0 to 10 and 20 to 30 yield lo 20, hi 10,
  // returned as an empty rect at 20.
  if (hi.x < lo.x || hi.y < lo.y) return {lo.x, lo.y, 0, 0};
  return FromMinMax(lo, hi);
}

std::optional<glm::vec3> UiCameraView::WorldToScreenPoint(const glm::vec3& world) const {
  glm::vec4 viewPos = view * glm::vec4(world, 1.0f);
  glm::vec4 clip = projection * viewPos;
  // Points at or behind the camera have no usable projection, and this also avoids dividing by
  // zero.
  if (clip.w <= 1e-6f) return std::nullopt;
  glm::vec3 ndc = glm::vec3(clip) / clip.w;
  // The view space looks along +Z (left-handed) or -Z; the distance is the
  // clip w either way for a perspective projection.
  return glm::vec3(viewportOrigin.x + (ndc.x * 0.5f + 0.5f) * screenSize.x,
                   viewportOrigin.y + (ndc.y * 0.5f + 0.5f) * screenSize.y, clip.w);
}

void UiCameraView::ScreenPointToRay(glm::vec2 screen, glm::vec3& origin, glm::vec3& direction) const {
  glm::mat4 inv = glm::inverse(projection * view);
  // With origin 0 and width 800, pixel 600 becomes 0.5.
  glm::vec2 ndc = (screen - viewportOrigin) / screenSize * 2.0f - 1.0f;
  glm::vec4 nearP = inv * glm::vec4(ndc, -1.0f, 1.0f);
  glm::vec4 farP = inv * glm::vec4(ndc, 1.0f, 1.0f);
  origin = glm::vec3(nearP) / nearP.w;
  glm::vec3 far3 = glm::vec3(farP) / farP.w;
  direction = glm::normalize(far3 - origin);
}

UiCameraView UiCameraView::FromCamera(const Camera& camera) {
  UiCameraView v;
  v.view = camera.ViewMatrix();
  v.projection = camera.ProjectionMatrix();
  Rect r = camera.PixelRect();
  v.screenSize = {r.width, r.height};
  v.viewportOrigin = {r.x, r.y};
  return v;
}

}  // namespace lab
