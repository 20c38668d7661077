#pragma once
// Small numeric helpers shared by the geometry modules.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <limits>

namespace lab {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Equal within a relative tolerance (and a small absolute one near zero).
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::fmax(1e-6f * std::fmax(std::fabs(a), std::fabs(b)), 1e-6f);
}
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }

// Point and direction transforms by a full 4x4 matrix.
inline glm::vec3 TransformPoint(const glm::mat4& m, const glm::vec3& p) {
  glm::vec4 r = m * glm::vec4(p, 1.0f);
  return glm::vec3(r) / (r.w != 0.0f ? r.w : 1.0f);
}
inline glm::vec3 TransformVector(const glm::mat4& m, const glm::vec3& v) { return glm::vec3(m * glm::vec4(v, 0.0f)); }

inline glm::vec2 XY(const glm::vec3& v) { return {v.x, v.y}; }

}  // namespace lab
