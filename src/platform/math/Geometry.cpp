/*
 * Implements the plane and the axis-aligned box, mainly their construction and their ray tests.
 * Plane constructors bring their input to a normal and a distance, which Raycast then solves
 * against. Box edits from corners go through SetMinMax, the one place here that turns corners into
 * centre and extents. Both ray tests report distances in units of the ray's direction, so they are
 * world units only while that direction has unit length.
 */
#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/math/Bounds.h"
#include "platform/math/Plane.h"

namespace lab {

// --- Plane ---------------------------------------------------------------------

Plane::Plane(const glm::vec3& n, float d) {
  // Both parts are divided by the same length, so the plane keeps its points: normal (0, 2, 0)
  // with d 4 becomes (0, 1, 0) with 2. A normal too short to divide by becomes straight up, with d
  // unscaled.
  float len = glm::length(n);
  if (len > 1e-20f) {
    normal = n / len;
    distance = d / len;
  } else {
    normal = glm::vec3(0, 1, 0);
    distance = d;
  }
}

Plane::Plane(const glm::vec3& n, const glm::vec3& pointOnPlane) {
  normal = Ray::SafeNormalize(n);
  distance = -glm::dot(normal, pointOnPlane);
}

Plane::Plane(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
  // Points on one line give a zero cross product and so a zero normal, which Raycast treats as
  // parallel.
  normal = Ray::SafeNormalize(glm::cross(b - a, c - a));
  distance = -glm::dot(normal, a);
}

bool Plane::Raycast(const Ray& ray, float& enter) const {
  float denom = glm::dot(ray.direction, normal);
  // Solves dot(normal, origin + t * direction) + distance = 0 for t. From (0, 5, 0) straight down
  // onto y = 0: num -5, denom -1, enter 5. Either side of the plane can be hit.
  float num = -glm::dot(ray.origin, normal) - distance;
  if (std::fabs(denom) < 1e-12f) {
    enter = 0.0f;
    return false;
  }
  enter = num / denom;
  return enter >= 0.0f;
}

// --- Bounds --------------------------------------------------------------------

Bounds Bounds::FromMinMax(const glm::vec3& min, const glm::vec3& max) {
  Bounds b;
  b.SetMinMax(min, max);
  return b;
}

void Bounds::SetMinMax(const glm::vec3& min, const glm::vec3& max) {
  extents = (max - min) * 0.5f;
  center = min + extents;
}

// The current box always counts, even one of zero size: growing a default box keeps the origin
// inside. Start from a first point instead when that is unwanted.
void Bounds::Encapsulate(const glm::vec3& point) { SetMinMax(glm::min(Min(), point), glm::max(Max(), point)); }

void Bounds::Encapsulate(const Bounds& other) { SetMinMax(glm::min(Min(), other.Min()), glm::max(Max(), other.Max())); }

bool Bounds::Contains(const glm::vec3& p) const {
  glm::vec3 d = glm::abs(p - center);
  return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
}

bool Bounds::Intersects(const Bounds& o) const {
  glm::vec3 d = glm::abs(o.center - center);
  glm::vec3 e = extents + o.extents;
  return d.x <= e.x && d.y <= e.y && d.z <= e.z;
}

glm::vec3 Bounds::ClosestPoint(const glm::vec3& p) const { return glm::clamp(p, Min(), Max()); }

float Bounds::SqrDistance(const glm::vec3& p) const {
  glm::vec3 d = p - ClosestPoint(p);
  return glm::dot(d, d);
}

// Keeps the range of t that lies inside all three slabs. Starting tMin at 0 rejects boxes behind
// the origin and gives 0 from inside. With extents 1 around zero, a ray from x = -3 along +x gets
// t0 2 and t1 4, so it enters at 2. On a miss, distance is left untouched.
bool Bounds::IntersectRay(const Ray& ray, float& distance) const {
  // Branch-light slab test: with IEEE infinities a zero direction component
  // gives +-inf slab ends, so parallel rays need no special case unless the
  // origin sits exactly on a face (0 * inf); that case is handled apart.
  float tMin = 0.0f;
  float tMax = std::numeric_limits<float>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    float o = ray.origin[axis] - center[axis], d = ray.direction[axis], e = extents[axis];
    if (d == 0.0f) {
      if (o < -e || o > e) return false;
      continue;
    }
    float inv = 1.0f / d;
    float t0 = (-e - o) * inv, t1 = (e - o) * inv;
    // A negative direction swaps t0 and t1, hence the min and max.
    tMin = std::max(tMin, std::min(t0, t1));
    tMax = std::min(tMax, std::max(t0, t1));
  }
  if (tMin > tMax) return false;
  distance = tMin;
  return true;
}

std::array<glm::vec3, 8> Bounds::Corners() const {
  glm::vec3 lo = Min(), hi = Max();
  return {glm::vec3(lo.x, lo.y, lo.z), glm::vec3(hi.x, lo.y, lo.z), glm::vec3(lo.x, hi.y, lo.z),
          glm::vec3(hi.x, hi.y, lo.z), glm::vec3(lo.x, lo.y, hi.z), glm::vec3(hi.x, lo.y, hi.z),
          glm::vec3(lo.x, hi.y, hi.z), glm::vec3(hi.x, hi.y, hi.z)};
}

Bounds Bounds::Transformed(const glm::mat4& m) const {
  // Centre goes through the matrix; extents through its absolute linear part
  // (exact for any affine m, skew included).
  Bounds out;
  out.center = glm::vec3(m * glm::vec4(center, 1.0f));
  for (int row = 0; row < 3; ++row) {
    // glm indexes a matrix by column first, so m[0][row] is the x column's share. A quarter turn
    // about z takes extents (1, 2, 3) to (2, 1, 3).
    out.extents[row] =
        std::fabs(m[0][row]) * extents.x + std::fabs(m[1][row]) * extents.y + std::fabs(m[2][row]) * extents.z;
  }
  return out;
}

}  // namespace lab
