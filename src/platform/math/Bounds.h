#pragma once
// An axis-aligned box as centre and extents (half the size).

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>

#include "platform/math/Ray.h"

namespace lab {

struct Bounds {
  glm::vec3 center{0.0f};
  glm::vec3 extents{0.0f};

  Bounds() = default;
  // From centre and full size, as a box is usually written down.
  Bounds(const glm::vec3& c, const glm::vec3& size) : center(c), extents(size * 0.5f) {}
  static Bounds FromMinMax(const glm::vec3& min, const glm::vec3& max);

  glm::vec3 Size() const { return extents * 2.0f; }
  glm::vec3 Min() const { return center - extents; }
  glm::vec3 Max() const { return center + extents; }
  void SetSize(const glm::vec3& size) { extents = size * 0.5f; }
  void SetMinMax(const glm::vec3& min, const glm::vec3& max);

  // Grows the box to enclose a point / another box.
  void Encapsulate(const glm::vec3& point);
  void Encapsulate(const Bounds& other);
  // Grows every side by amount / 2 (the size by amount).
  void Expand(float amount) { extents += glm::vec3(amount * 0.5f); }

  // Closed tests: touching faces count.
  bool Contains(const glm::vec3& point) const;
  bool Intersects(const Bounds& other) const;
  glm::vec3 ClosestPoint(const glm::vec3& point) const;
  float SqrDistance(const glm::vec3& point) const;

  // Slab test. True when the ray meets the box at a distance >= 0; distance
  // is where it enters (0 when the origin is inside).
  bool IntersectRay(const Ray& ray, float& distance) const;
  bool IntersectRay(const Ray& ray) const {
    float d;
    return IntersectRay(ray, d);
  }

  // The 8 corners: x varies fastest, then y, then z (min before max).
  std::array<glm::vec3, 8> Corners() const;
  // The smallest axis-aligned box around this box transformed by m.
  Bounds Transformed(const glm::mat4& m) const;

  bool operator==(const Bounds&) const = default;
};

}  // namespace lab
