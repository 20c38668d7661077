/*
 * Places cameras in space and lists the enabled ones. World points go through ViewMatrix and
 * ProjectionMatrix to viewport coordinates, then through PixelRect to pixels, and the Screen and
 * Viewport methods undo those steps in reverse. In both directions z carries the distance along
 * the viewing direction, not the normalised depth, and that is what makes the round trip possible.
 * OnEnable and OnDisable keep a registry shared by all scenes, which AllCameras filters by scene
 * and sorts, while Main searches the current scene instead.
 */
#include "platform/scene3d/Camera.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/math/MathUtil.h"
#include "platform/core/IndexedList.h"
#include "platform/scene3d/Screen.h"

namespace lab {

namespace {
// A function-local static is built on first use, so cameras created during static initialisation
// find a ready list. The pointers in it do not own the cameras.
std::vector<Camera*>& Registry() {
  static std::vector<Camera*> cameras;
  return cameras;
}
}  // namespace

// registryIndex_ is left out on purpose: the copy starts at -1 and enters the registry through its
// own OnEnable. The render texture is shared with the original, not duplicated.
Camera::Camera(const Camera& other)
    : Component(other),
      fieldOfView(other.fieldOfView),
      nearClipPlane(other.nearClipPlane),
      farClipPlane(other.farClipPlane),
      orthographic(other.orthographic),
      orthographicSize(other.orthographicSize),
      clearFlags(other.clearFlags),
      backgroundColor(other.backgroundColor),
      cullingMask(other.cullingMask),
      depth(other.depth),
      targetTexture(other.targetTexture),
      rect(other.rect) {}

Camera::~Camera() {
  // An index of 0 or more means the camera is still listed; leaving it there would keep a dangling
  // pointer in the registry.
  if (registryIndex_ >= 0) OnDisable();
}

void Camera::OnEnable() { AddIndexed(Registry(), this, &Camera::registryIndex_); }

void Camera::OnDisable() { RemoveIndexed(Registry(), this, &Camera::registryIndex_); }

void Camera::SetLayerVisible(std::string_view layerName, bool visible) {
  // An unknown name becomes layer -1 and then bit 0, so both branches below leave the mask as it
  // was. Hiding "Water" (layer 4, bit 0x10) turns 0xFFFFFFFF into 0xFFFFFFEF.
  std::uint32_t bit = LayerMask::Bit(LayerMask::NameToLayer(layerName));
  cullingMask = visible ? (cullingMask | bit) : (cullingMask & ~bit);
}

int Camera::TargetWidth() const { return targetTexture ? targetTexture->Width() : Screen::Width(); }
int Camera::TargetHeight() const { return targetTexture ? targetTexture->Height() : Screen::Height(); }

Rect Camera::PixelRect() const {
  // The viewport rectangle is clipped to the target, as the backends do.
  float x0 = std::clamp(rect.XMin(), 0.0f, 1.0f), y0 = std::clamp(rect.YMin(), 0.0f, 1.0f);
  float x1 = std::clamp(rect.XMax(), 0.0f, 1.0f), y1 = std::clamp(rect.YMax(), 0.0f, 1.0f);
  float w = static_cast<float>(TargetWidth()), h = static_cast<float>(TargetHeight());
  // Clamping the edges rather than the size cuts off what hangs over: a rect from x 0.5 to 1.5 on
  // an 800 pixel wide target gives pixels 400 to 800.
  return Rect::MinMax(x0 * w, y0 * h, x1 * w, y1 * h);
}

// At least 1 even for an empty viewport, so the result can be used as a divisor or an image size.
int Camera::PixelWidth() const { return std::max(1, static_cast<int>(std::lround(PixelRect().width))); }
int Camera::PixelHeight() const { return std::max(1, static_cast<int>(std::lround(PixelRect().height))); }

float Camera::Aspect() const {
  Rect r = PixelRect();
  // An empty viewport reports a square aspect, which keeps a zero or a division by zero out of the
  // projection.
  return r.width > 0 && r.height > 0 ? r.width / r.height : 1.0f;
}

// Inverse of the camera's position and rotation: the world is first moved by -position, then
// turned by the conjugate, which inverts a unit quaternion.
glm::mat4 Camera::ViewMatrix() const {
  const Transform& t = GetTransform();
  // Scale of the camera object does not distort the view.
  return glm::mat4_cast(glm::conjugate(t.Rotation())) * glm::translate(glm::mat4(1.0f), -t.Position());
}

glm::mat4 Camera::ProjectionMatrix() const {
  float aspect = Aspect();
  // Both projections divide by f - n, so a far plane at or before the near plane is pushed just
  // beyond it: near 0.3 and far 0.1 give f = 0.301.
  float n = nearClipPlane, f = farClipPlane > nearClipPlane ? farClipPlane : nearClipPlane + 1e-3f;
  if (orthographic) {
    // Size 5 with aspect 2 shows x from -10 to 10 and y from -5 to 5.
    float h = orthographicSize;
    return glm::orthoLH_NO(-h * aspect, h * aspect, -h, h, n, f);
  }
  // Keeps the tangent of the half angle positive and finite. ViewportToWorldPoint applies the same
  // limits; the two must stay equal or the conversions stop being inverses.
  float fov = std::clamp(fieldOfView, 1e-3f, 179.0f);
  return glm::perspectiveLH_NO(fov * kDeg2Rad, aspect, n, f);
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
  glm::vec4 cam = ViewMatrix() * glm::vec4(world, 1.0f);
  glm::vec4 clip = ProjectionMatrix() * cam;
  float w = clip.w;
  // A point in the camera's plane projects to "infinity"; keep it finite.
  if (std::fabs(w) < 1e-20f) w = w < 0 ? -1e-20f : 1e-20f;
  // Maps -1..1 to 0..1, so the view's centre lands on 0.5. In perspective a point behind the
  // camera has negative w and comes out mirrored in x and y; callers tell it by its negative z.
  return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, cam.z};
}

glm::vec3 Camera::ViewportToScreenPoint(const glm::vec3& v) const {
  Rect r = PixelRect();
  return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

glm::vec3 Camera::ScreenToViewportPoint(const glm::vec3& s) const {
  Rect r = PixelRect();
  return {r.width != 0 ? (s.x - r.x) / r.width : 0.0f, r.height != 0 ? (s.y - r.y) / r.height : 0.0f, s.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  return ViewportToScreenPoint(WorldToViewportPoint(world));
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& v) const {
  // Undoes WorldToViewportPoint: back to -1..1, then scaled to the half extents of the view at
  // depth v.z. With a 60 degree field of view tanHalf is about 0.577, so viewport y = 1 at depth
  // 10 is about 5.77 units above the axis.
  float ndcX = v.x * 2.0f - 1.0f, ndcY = v.y * 2.0f - 1.0f;
  float aspect = Aspect();
  glm::vec3 cam;
  if (orthographic) {
    cam = {ndcX * orthographicSize * aspect, ndcY * orthographicSize, v.z};
  } else {
    float tanHalf = std::tan(std::clamp(fieldOfView, 1e-3f, 179.0f) * kDeg2Rad * 0.5f);
    cam = {ndcX * v.z * tanHalf * aspect, ndcY * v.z * tanHalf, v.z};
  }
  const Transform& t = GetTransform();
  // Object scale is left out here because ViewMatrix leaves it out too.
  return t.Position() + t.Rotation() * cam;
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
  return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Ray Camera::ViewportPointToRay(const glm::vec3& viewport) const {
  glm::vec3 onNear = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
  const Transform& t = GetTransform();
  // Orthographic rays are all parallel to the viewing direction; perspective rays fan out from the
  // camera's position through the near-plane point.
  if (orthographic) return Ray(onNear, t.Forward());
  return Ray(onNear, onNear - t.Position());
}

Ray Camera::ScreenPointToRay(const glm::vec3& screen) const {
  return ViewportPointToRay(ScreenToViewportPoint(screen));
}

FrustumPlanes Camera::CalculateFrustumPlanes() const { return lab::CalculateFrustumPlanes(ViewProjectionMatrix()); }

Camera* Camera::Main() {
  Scene* scene = Scene::CurrentOrNull();
  if (!scene) return nullptr;
  if (SceneObject* o = scene->Find("MainCamera")) {
    // An object with the right name but no usable camera does not end the search; the tagged
    // objects are tried next.
    if (auto* c = o->GetComponent<Camera>(); c && c->IsActiveAndEnabled()) return c;
  }
  for (SceneObject* o : scene->FindAllWithTag("MainCamera")) {
    if (auto* c = o->GetComponent<Camera>(); c && c->IsActiveAndEnabled()) return c;
  }
  return nullptr;
}

std::vector<Camera*> Camera::AllCameras() {
  Scene* scene = Scene::CurrentOrNull();
  std::vector<Camera*> out;
  for (Camera* c : Registry())
    if (c->GetScene() == scene) out.push_back(c);
  // Stability matters: cameras of equal depth keep their registry order. The result is a separate
  // vector, so enabling or disabling cameras while walking it does not disturb the loop.
  std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  return out;
}

FrustumPlanes CalculateFrustumPlanes(const glm::mat4& m) {
  // Gribb-Hartmann: planes from the rows of the clip matrix; for the OpenGL
  // depth range the near plane is row 3 + row 2.
  auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
  // glm indexes columns first, so a row gathers one element from each column. A point is inside
  // when -w <= x <= w, and likewise for y and z; r3 + r0 is the left half of that test and r3 - r0
  // the right.
  glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  auto plane = [](const glm::vec4& p) { return Plane(glm::vec3(p), p.w); };
  return {plane(r3 + r0), plane(r3 - r0), plane(r3 + r1), plane(r3 - r1), plane(r3 + r2), plane(r3 - r2)};
}

bool TestPlanesAABB(const FrustumPlanes& planes, const Bounds& b) {
  for (const Plane& p : planes) {
    // The box's half size measured along the plane normal. With normal (1, 0, 0) and extents (1,
    // 2, 3) it is 1: a centre at distance -0.5 still reaches inside, one at -1.5 does not.
    float reach = glm::dot(glm::abs(p.normal), b.extents);
    if (p.GetDistanceToPoint(b.center) + reach < 0.0f) return false;
  }
  return true;
}

}  // namespace lab
