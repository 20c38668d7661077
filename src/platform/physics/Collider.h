#pragma once
// Colliders: shapes that ray casts can hit. Each collider registers itself
// with the physics registry while it is enabled and its object is active,
// so a cast never walks the scene tree.
//
// Shapes under scale (the usual engine rules):
// - BoxCollider and MeshCollider follow the full local-to-world matrix, so
//   rotation, non-uniform scale and skew from parents are exact.
// - SphereCollider stays a sphere: radius x the largest absolute axis of
//   the object's world scale.
// - CapsuleCollider stays a capsule: its height scales with the world scale
//   of its axis, its radius with the larger of the other two axes; the
//   height is never less than twice the radius.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/math/Bounds.h"
#include "platform/math/Mesh.h"
#include "platform/math/Ray.h"

namespace lab {

class Collider;
class SceneObject;

struct RaycastHit {
  Ref<Collider> collider;
  Ref<SceneObject> object;  // the collider's scene object
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};
  float distance = 0.0f;
};

class Collider : public Component {
 public:
  Collider() = default;
  Collider(const Collider& other);
  ~Collider() override;

  bool isTrigger = false;

  // The world-space axis-aligned box around the shape.
  Bounds WorldBounds() const;
  // The nearest entry of the ray into the shape within maxDistance (world
  // units). A ray that starts inside a solid shape does not hit it.
  bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const;

  void OnEnable() final;
  void OnDisable() final;

 protected:
  // In the collider's own world-space terms; `toWorld` is the object's
  // local-to-world matrix.
  virtual Bounds ComputeWorldBounds(const glm::mat4& toWorld) const = 0;
  // `worldToLocal` is the inverse of the object's local-to-world matrix.
  virtual bool RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4& worldToLocal,
                            RaycastHit& hit) const = 0;
  // The shape's fields as numbers: a change of any of them refreshes the
  // cached world data (the fields are public and may change at any time).
  using ShapeKey = std::array<double, 8>;
  virtual ShapeKey CurrentShapeKey() const = 0;

 private:
  friend class Physics;
  // Brings the cached world bounds and inverse matrix up to date; false when
  // the transform is degenerate (a zero scale): then nothing is hit.
  bool RefreshCache() const;
  bool RaycastCached(const Ray& ray, float maxDistance, RaycastHit& hit) const;

  int registryIndex_ = -1;
  // Cached against the transform's version and the shape key.
  mutable bool cacheValid_ = false;
  mutable bool invertible_ = false;
  mutable unsigned cachedTransformVersion_ = 0;
  mutable ShapeKey cachedShape_{};
  mutable Bounds cachedBounds_;
  mutable glm::mat4 cachedWorldToLocal_{1.0f};
};

class BoxCollider : public Collider {
  LAB_COMPONENT(BoxCollider)
 public:
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};

 protected:
  Bounds ComputeWorldBounds(const glm::mat4& toWorld) const override;
  bool RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4& worldToLocal,
                    RaycastHit& hit) const override;
  ShapeKey CurrentShapeKey() const override;
};

class SphereCollider : public Collider {
  LAB_COMPONENT(SphereCollider)
 public:
  glm::vec3 center{0.0f};
  float radius = 0.5f;

  // The world sphere this collider stands for.
  glm::vec3 WorldCenter() const;
  float WorldRadius() const;

 protected:
  Bounds ComputeWorldBounds(const glm::mat4& toWorld) const override;
  bool RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4& worldToLocal,
                    RaycastHit& hit) const override;
  ShapeKey CurrentShapeKey() const override;
};

class CapsuleCollider : public Collider {
  LAB_COMPONENT(CapsuleCollider)
 public:
  enum class Direction { X = 0, Y = 1, Z = 2 };
  glm::vec3 center{0.0f};
  float radius = 0.5f;
  float height = 2.0f;  // end to end, caps included
  Direction direction = Direction::Y;

  // The world segment between the two cap centres, and the world radius.
  void WorldSegment(glm::vec3& a, glm::vec3& b, float& worldRadius) const;

 protected:
  Bounds ComputeWorldBounds(const glm::mat4& toWorld) const override;
  bool RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4& worldToLocal,
                    RaycastHit& hit) const override;
  ShapeKey CurrentShapeKey() const override;
};

// A triangle mesh; only front faces are hit.
class MeshCollider : public Collider {
  LAB_COMPONENT(MeshCollider)
 public:
  std::shared_ptr<Mesh> sharedMesh;

 protected:
  Bounds ComputeWorldBounds(const glm::mat4& toWorld) const override;
  bool RaycastShape(const Ray& worldRay, float maxDistance, const glm::mat4& worldToLocal,
                    RaycastHit& hit) const override;
  ShapeKey CurrentShapeKey() const override;
};

}  // namespace lab
