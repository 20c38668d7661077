#pragma once
// Small value types of the user-interface toolkit: rectangles, the camera
// view used for world-space canvases, and the remapping of references when
// a template tree is cloned.

#include <glm/glm.hpp>

#include <array>
#include <optional>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace lab {

// An axis-aligned rectangle: x, y is the lower-left corner (y up).
struct UiRect {
  float x = 0, y = 0, width = 0, height = 0;

  glm::vec2 Min() const { return {x, y}; }
  glm::vec2 Max() const { return {x + width, y + height}; }
  glm::vec2 Size() const { return {width, height}; }
  glm::vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
  // The overlap; empty (zero size) when they do not meet.
  UiRect Intersect(const UiRect& o) const;
  static UiRect FromMinMax(glm::vec2 min, glm::vec2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }
  bool operator==(const UiRect&) const = default;
};

// The projection of a camera for world-space canvases: world to clip space
// and the pixel size of the screen it draws to. Screen points have their
// origin at the bottom left.
struct UiCameraView {
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
  glm::vec2 screenSize{1920, 1080};  // the camera's viewport in pixels
  glm::vec2 viewportOrigin{0, 0};    // its lower-left corner on the screen

  // The view of a scene camera as it is now (call again after it moved).
  static UiCameraView FromCamera(const class Camera& camera);

  // x, y in pixels, z the distance along the view direction; nullopt behind
  // the camera.
  std::optional<glm::vec3> WorldToScreenPoint(const glm::vec3& world) const;
  // A ray from the near plane through the screen point, in world space.
  void ScreenPointToRay(glm::vec2 screen, glm::vec3& origin, glm::vec3& direction) const;
};

// Repoints a reference at its copy when the target was cloned with the same
// tree; a reference to something outside the tree is kept.
template <typename T>
void RemapRef(Ref<T>& ref, const CloneMap& map) {
  if (T* target = ref.Get()) {
    if (Component* c = map.Map(static_cast<const Component*>(target))) ref = static_cast<T*>(c);
  }
}
inline void RemapRef(Ref<SceneObject>& ref, const CloneMap& map) {
  if (SceneObject* target = ref.Get()) {
    if (SceneObject* o = map.Map(target)) ref = o;
  }
}

}  // namespace lab
