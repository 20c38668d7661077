#pragma once
// A plane as n·p + distance = 0 with a unit normal n. The signed distance of
// a point is positive on the side the normal points to (frustum planes point
// inwards, so "inside" is positive).

#include <glm/vec3.hpp>

#include "platform/math/Ray.h"

namespace lab {

struct Plane {
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  float distance = 0.0f;

  Plane() = default;
  // A normal that is not unit length is normalised (and distance scaled with it).
  Plane(const glm::vec3& n, float d);
  Plane(const glm::vec3& n, const glm::vec3& pointOnPlane);
  // Through three points; the normal follows the clockwise order seen from
  // its front (the left-handed convention of our meshes).
  Plane(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

  float GetDistanceToPoint(const glm::vec3& p) const { return glm::dot(normal, p) + distance; }
  bool GetSide(const glm::vec3& p) const { return GetDistanceToPoint(p) > 0.0f; }
  glm::vec3 ClosestPointOnPlane(const glm::vec3& p) const { return p - normal * GetDistanceToPoint(p); }
  Plane Flipped() const { return {-normal, -distance}; }
  // Moves the plane along its normal by `offset` (positive: towards the front).
  Plane Translated(float offset) const { return {normal, distance - offset}; }

  // Intersects the ray with the plane. True when the ray meets it at a
  // distance >= 0; `enter` is that distance. A parallel ray gives false and 0.
  // A plane behind the origin gives false with a negative `enter`.
  bool Raycast(const Ray& ray, float& enter) const;
};

}  // namespace lab
