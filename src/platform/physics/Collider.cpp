/*
 * Answers ray queries and world boxes for box, sphere, capsule and mesh shapes. A cast goes from
 * Raycast to RaycastCached, which refreshes the cached world box and inverse matrix if the
 * transform or shape changed, rejects on the box, and only then asks the shape's RaycastShape for
 * distance, point and normal. Boxes and meshes are tested in local space, spheres and capsules in
 * world space. Ray directions are taken as unit length, so the ray parameter is a world distance.
 */
#include "platform/physics/Collider.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/SceneObject.h"
#include "platform/physics/Physics.h"

namespace lab {

namespace {

// A transform whose linear part is (nearly) singular flattens the shape to
// nothing: it cannot be hit.
constexpr float kMinDeterminant = 1e-18f;

// worldToLocal is already the inverse, so a transpose is enough. With x scaled by 2, local (1, 1,
// 0) becomes (0.5, 1, 0) before normalising, which stays perpendicular to the stretched face.
glm::vec3 WorldNormalFromLocal(const glm::mat4& worldToLocal, const glm::vec3& localNormal) {
  // Normals transform by the inverse transpose of the linear part.
  return Ray::SafeNormalize(glm::transpose(glm::mat3(worldToLocal)) * localNormal);
}

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

// Nearest t >= 0 where the ray (unit direction) enters the sphere; the
// origin is known to be outside.
bool RaySphere(const Ray& ray, const glm::vec3& c, float r, float& t) {
  glm::vec3 oc = ray.origin - c;
  // For a unit direction t solves t*t + 2*b*t + cc = 0, so the factors 2 and 4 drop out. Origin 5
  // in front of the centre, radius 1: b = -5, cc = 24, disc = 1, t = 4.
  float b = glm::dot(oc, ray.direction);
  float cc = glm::dot(oc, oc) - r * r;
  float disc = b * b - cc;
  if (disc < 0.0f) return false;
  float tt = -b - std::sqrt(disc);
  if (tt < 0.0f) return false;
  t = tt;
  return true;
}

glm::vec3 ClosestOnSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
  glm::vec3 ab = b - a;
  float len2 = glm::dot(ab, ab);
  // A zero-length segment would divide 0 by 0; s = 0 returns a.
  float s = len2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return a + ab * s;
}

}  // namespace

// --- Collider ----------------------------------------------------------------------

Collider::Collider(const Collider& other) : Component(other), isTrigger(other.isTrigger) {}

Collider::~Collider() {
  // -1 is the default, and the copy constructor leaves it so: a collider that was never registered
  // has nothing to remove.
  if (registryIndex_ >= 0) Physics::Unregister(this);
}

void Collider::OnEnable() { Physics::Register(this); }
void Collider::OnDisable() { Physics::Unregister(this); }

bool Collider::RefreshCache() const {
  const Transform& t = GetTransform();
  ShapeKey key = CurrentShapeKey();
  // Both checks are needed: a move leaves the key alone, and a direct write to a public field
  // leaves the version alone.
  if (cacheValid_ && cachedTransformVersion_ == t.Version() && cachedShape_ == key) return invertible_;
  const glm::mat4& toWorld = t.LocalToWorld();
  cachedBounds_ = ComputeWorldBounds(toWorld);
  float det = glm::determinant(glm::mat3(toWorld));
  // NaN and infinity count as singular too. A uniform scale of 0.001 gives 1e-9 and passes; 1e-7
  // gives 1e-21 and fails.
  invertible_ = std::isfinite(det) && std::fabs(det) > kMinDeterminant;
  // The identity is a filler: RaycastCached returns before using it.
  cachedWorldToLocal_ = invertible_ ? glm::inverse(toWorld) : glm::mat4(1.0f);
  cachedTransformVersion_ = t.Version();
  cachedShape_ = key;
  cacheValid_ = true;
  return invertible_;
}

Bounds Collider::WorldBounds() const {
  if (!Owner()) return {};
  RefreshCache();
  return cachedBounds_;
}

bool Collider::RaycastCached(const Ray& ray, float maxDistance, RaycastHit& hit) const {
  if (!RefreshCache()) return false;
  float enter;
  // The shape lies within its box, so a box entered beyond maxDistance cannot hold a nearer hit.
  if (!cachedBounds_.IntersectRay(ray, enter) || enter > maxDistance) return false;
  // The shapes write to hit after their last rejection, so a miss leaves it unchanged.
  if (!RaycastShape(ray, maxDistance, cachedWorldToLocal_, hit)) return false;
  hit.collider = const_cast<Collider*>(this);
  hit.object = Owner();
  return true;
}

bool Collider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
  if (!Owner()) return false;
  return RaycastCached(ray, maxDistance, hit);
}

// --- BoxCollider -------------------------------------------------------------------

Bounds BoxCollider::ComputeWorldBounds(const glm::mat4& toWorld) const {
  // A negative size means the same box as its absolute value. RaycastShape must treat it alike, or
  // the box test would reject real hits.
  return Bounds(center, glm::abs(size)).Transformed(toWorld);
}

Collider::ShapeKey BoxCollider::CurrentShapeKey() const {
  return {center.x, center.y, center.z, size.x, size.y, size.z, 0, 0};
}

bool BoxCollider::RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4& worldToLocal,
                               RaycastHit& hit) const {
  // In local space the box is axis-aligned; the local direction keeps the
  // world parameter (the map is affine), so t is a world distance.
  glm::vec3 o = glm::vec3(worldToLocal * glm::vec4(worldRay.origin, 1.0f));
  // w = 0 keeps the translation out. Under a uniform scale of 2 the unit direction becomes 0.5
  // long, so 4 local units take t = 8, the world distance.
  glm::vec3 d = glm::vec3(worldToLocal * glm::vec4(worldRay.direction, 0.0f));
  glm::vec3 half = glm::abs(size) * 0.5f;
  glm::vec3 lo = center - half, hi = center + half;
  float tEnter = -std::numeric_limits<float>::infinity();
  float tExit = std::numeric_limits<float>::infinity();
  int enterAxis = -1;
  float enterSign = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    // Parallel to these two faces, where dividing would give infinities or NaN: the ray misses if
    // it runs outside the slab, otherwise this axis sets no limit.
    if (std::fabs(d[axis]) < 1e-20f) {
      if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
      continue;
    }
    float t0 = (lo[axis] - o[axis]) / d[axis];
    float t1 = (hi[axis] - o[axis]) / d[axis];
    float sign = -1.0f;  // entering through the low face
    if (t0 > t1) {
      std::swap(t0, t1);
      sign = 1.0f;
    }
    // The ray is inside once it has entered every slab, so the latest entry counts. From z = -5
    // along +z at the unit box: t0 = 4.5, t1 = 5.5, normal (0, 0, -1). On a tie the lower axis
    // keeps the normal.
    if (t0 > tEnter) {
      tEnter = t0;
      enterAxis = axis;
      enterSign = sign;
    }
    tExit = std::min(tExit, t1);
    if (tEnter > tExit) return false;
  }
  // Starting inside (or on the surface going out) is no hit.
  if (enterAxis < 0 || tEnter < 0.0f || tEnter > maxDistance) return false;
  glm::vec3 n(0.0f);
  n[enterAxis] = enterSign;
  hit.distance = tEnter;
  hit.point = worldRay.GetPoint(tEnter);
  hit.normal = WorldNormalFromLocal(worldToLocal, n);
  return true;
}

// --- SphereCollider ----------------------------------------------------------------

glm::vec3 SphereCollider::WorldCenter() const { return GetTransform().TransformPoint(center); }

float SphereCollider::WorldRadius() const {
  glm::vec3 s = GetTransform().LossyScale();
  return std::fabs(radius) * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}

Bounds SphereCollider::ComputeWorldBounds(const glm::mat4&) const {
  return Bounds(WorldCenter(), glm::vec3(2.0f * WorldRadius()));
}

Collider::ShapeKey SphereCollider::CurrentShapeKey() const {
  return {center.x, center.y, center.z, radius, 0, 0, 0, 0};
}

bool SphereCollider::RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4&, RaycastHit& hit) const {
  glm::vec3 c = WorldCenter();
  float r = WorldRadius();
  if (r <= 0.0f) return false;
  glm::vec3 oc = worldRay.origin - c;
  // RaySphere relies on an outside origin; one exactly on the surface counts as inside.
  if (glm::dot(oc, oc) <= r * r) return false;  // starts inside
  float t;
  if (!RaySphere(worldRay, c, r, t) || t > maxDistance) return false;
  hit.distance = t;
  hit.point = worldRay.GetPoint(t);
  hit.normal = Ray::SafeNormalize(hit.point - c);
  return true;
}

// --- CapsuleCollider ---------------------------------------------------------------

void CapsuleCollider::WorldSegment(glm::vec3& a, glm::vec3& b, float& worldRadius) const {
  const Transform& t = GetTransform();
  const glm::mat4& m = t.LocalToWorld();
  glm::vec3 s = t.LossyScale();
  int axis = static_cast<int>(direction);
  int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
  worldRadius = std::fabs(radius) * MaxAbs(s[o1], s[o2]);
  // Radius 0.5 and height 2 at scale 1 give halfHeight 1 and halfSegment 0.5. With x scaled by 3
  // the radius is 1.5, halfHeight is raised to 1.5 and the segment shrinks to a point: a sphere.
  float halfHeight = std::max(std::fabs(height) * std::fabs(s[axis]) * 0.5f, worldRadius);
  float halfSegment = halfHeight - worldRadius;
  glm::vec3 c = glm::vec3(m * glm::vec4(center, 1.0f));
  glm::vec3 dir = Ray::SafeNormalize(glm::vec3(m[axis]));
  a = c - dir * halfSegment;
  b = c + dir * halfSegment;
}

Bounds CapsuleCollider::ComputeWorldBounds(const glm::mat4&) const {
  glm::vec3 a, b;
  float r;
  WorldSegment(a, b, r);
  return Bounds::FromMinMax(glm::min(a, b) - glm::vec3(r), glm::max(a, b) + glm::vec3(r));
}

Collider::ShapeKey CapsuleCollider::CurrentShapeKey() const {
  return {center.x, center.y, center.z, radius, height, static_cast<double>(direction), 0, 0};
}

bool CapsuleCollider::RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4&, RaycastHit& hit) const {
  glm::vec3 a, b;
  float r;
  WorldSegment(a, b, r);
  if (r <= 0.0f) return false;
  const glm::vec3& ro = worldRay.origin;
  const glm::vec3& rd = worldRay.direction;
  glm::vec3 inside = ro - ClosestOnSegment(ro, a, b);
  if (glm::dot(inside, inside) <= r * r) return false;  // starts inside

  // The nearest of: the side (an infinite cylinder clipped to the segment)
  // and the two cap spheres.
  float best = std::numeric_limits<float>::infinity();
  glm::vec3 ba = b - a;
  float baba = glm::dot(ba, ba);
  if (baba > 0.0f) {
    glm::vec3 axis = ba / std::sqrt(baba);
    glm::vec3 oa = ro - a;
    // Components perpendicular to the axis.
    glm::vec3 dp = rd - axis * glm::dot(rd, axis);
    glm::vec3 op = oa - axis * glm::dot(oa, axis);
    float qa = glm::dot(dp, dp);
    if (qa > 1e-20f) {
      // From (-3, 0, 0) along +x at a default capsule around the origin: qa = 1, qb = -3, qc =
      // 8.75, disc = 0.25, t = 2.5.
      float qb = glm::dot(op, dp);
      float qc = glm::dot(op, op) - r * r;
      float disc = qb * qb - qa * qc;
      if (disc >= 0.0f) {
        float t = (-qb - std::sqrt(disc)) / qa;
        if (t >= 0.0f) {
          float along = glm::dot(oa + rd * t, axis);
          // Past either end of the segment the infinite cylinder is not part of the capsule.
          // Squares are compared to spare a root.
          if (along >= 0.0f && along * along <= baba) best = t;
        }
      }
    }
  }
  float t;
  // Whole spheres will do: their inner halves lie within the capsule, so they cannot be entered
  // before it. The inside test above also puts the origin outside both.
  if (RaySphere(worldRay, a, r, t)) best = std::min(best, t);
  if (RaySphere(worldRay, b, r, t)) best = std::min(best, t);
  if (!std::isfinite(best) || best > maxDistance) return false;  // infinite: nothing was hit
  hit.distance = best;
  hit.point = worldRay.GetPoint(best);
  hit.normal = Ray::SafeNormalize(hit.point - ClosestOnSegment(hit.point, a, b));
  return true;
}

// --- MeshCollider ------------------------------------------------------------------

Bounds MeshCollider::ComputeWorldBounds(const glm::mat4& toWorld) const {
  if (!sharedMesh || sharedMesh->VertexCount() == 0) return Bounds(glm::vec3(toWorld[3]), glm::vec3(0.0f));
  // From the vertices: the mesh's stored bounds may be stale.
  const auto& v = sharedMesh->Vertices();
  glm::vec3 lo = v[0], hi = v[0];
  for (const auto& p : v) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Bounds::FromMinMax(lo, hi).Transformed(toWorld);
}

Collider::ShapeKey MeshCollider::CurrentShapeKey() const {
  auto id = reinterpret_cast<std::uintptr_t>(sharedMesh.get());
  // A double holds integers exactly up to 2^53, so a 64-bit address is split into halves; the
  // version catches edits to the same mesh.
  return {static_cast<double>(id & 0xFFFFFFFFu),
          static_cast<double>(id >> 32),
          sharedMesh ? static_cast<double>(sharedMesh->Version()) : 0.0,
          0,
          0,
          0,
          0,
          0};
}

bool MeshCollider::RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4& worldToLocal,
                                RaycastHit& hit) const {
  if (!sharedMesh) return false;
  Ray local;  // direction deliberately not normalised: t stays a world distance
  local.origin = glm::vec3(worldToLocal * glm::vec4(worldRay.origin, 1.0f));
  local.direction = glm::vec3(worldToLocal * glm::vec4(worldRay.direction, 0.0f));
  float t;
  glm::vec3 n;
  if (!sharedMesh->Raycast(local, maxDistance, t, n)) return false;
  hit.distance = t;
  hit.point = worldRay.GetPoint(t);
  hit.normal = WorldNormalFromLocal(worldToLocal, n);
  return true;
}

}  // namespace lab
