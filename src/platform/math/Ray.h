#pragma once
// A half-line: an origin and a unit direction.

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace lab {

struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit length (a zero vector stays zero)

  Ray() = default;
  // The direction is normalised here, so distances along the ray are world units.
  Ray(const glm::vec3& o, const glm::vec3& d) : origin(o), direction(SafeNormalize(d)) {}

  glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }

  static glm::vec3 SafeNormalize(const glm::vec3& v) {
    float len = glm::length(v);
    return len > 1e-20f ? v / len : glm::vec3(0.0f);
  }
};

}  // namespace lab
