#pragma once
// Ray casts against the registered colliders of the current scene.
//
// A collider takes part while it is enabled and its object is active in the
// hierarchy; the object's layer must be in the mask. Hits are sorted by
// distance (ties: registration order).

#include <cstdint>
#include <vector>

#include "platform/math/MathUtil.h"
#include "platform/math/Ray.h"
#include "platform/physics/Collider.h"

namespace lab {

class Scene;

class Physics {
 public:
  // Every layer but "Ignore Raycast" (layer 2).
  static constexpr std::uint32_t kDefaultRaycastLayers = ~(1u << 2);
  static constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;

  // The nearest hit within maxDistance; false when nothing is hit.
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                      std::uint32_t layerMask = kDefaultRaycastLayers, bool hitTriggers = true);
  // Every hit within maxDistance, nearest first.
  static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                            std::uint32_t layerMask = kDefaultRaycastLayers, bool hitTriggers = true);

  // The colliders taking part right now (of every scene), for tools and tests.
  static const std::vector<Collider*>& RegisteredColliders();

 private:
  friend class Collider;
  static void Register(Collider* c);
  static void Unregister(Collider* c);
};

}  // namespace lab
