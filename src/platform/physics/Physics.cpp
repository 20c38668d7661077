/*
 * Keeps one process-wide list of enabled colliders and answers ray queries by testing them in
 * turn. Both queries share one filter (scene, layer, trigger flag) and differ in what they do with
 * a hit: Raycast keeps the nearest, RaycastAll collects and sorts.
 */
#include "platform/physics/Physics.h"

#include "platform/core/IndexedList.h"

#include <algorithm>

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab {

namespace {

// Non-owning: a collider is listed from OnEnable to OnDisable (or its
// destruction) and removes itself.
std::vector<Collider*>& Registry() {
  // Built on first use, so registration does not depend on static initialisation order.
  static std::vector<Collider*> colliders;
  return colliders;
}

template <typename F>
void ForEachCandidate(const Ray& ray, float maxDistance, std::uint32_t layerMask, bool hitTriggers, F&& onHit) {
  Scene* scene = Scene::CurrentOrNull();
  if (!(maxDistance >= 0.0f)) return;  // negative or NaN: nothing
  if (ray.direction == glm::vec3(0.0f)) return;
  for (Collider* c : Registry()) {
    SceneObject* o = c->Owner();
    if (!o || o->GetScene() != scene) continue;
    // An object on layer 2 tests bit 4, which the default mask leaves clear; & 31 keeps the shift
    // within 32 bits.
    if ((layerMask & (1u << (o->Layer() & 31))) == 0) continue;
    if (c->isTrigger && !hitTriggers) continue;
    RaycastHit hit;
    if (c->Raycast(ray, maxDistance, hit)) onHit(hit);
  }
}

}  // namespace

void Physics::Register(Collider* c) { AddIndexed(Registry(), c, &Collider::registryIndex_); }

// Order-preserving removal keeps equal-distance hits in registration order.
void Physics::Unregister(Collider* c) { RemoveIndexed(Registry(), c, &Collider::registryIndex_); }

const std::vector<Collider*>& Physics::RegisteredColliders() { return Registry(); }

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, std::uint32_t layerMask, bool hitTriggers) {
  bool found = false;
  float best = maxDistance;
  ForEachCandidate(ray, maxDistance, layerMask, hitTriggers, [&](const RaycastHit& h) {
    // Strict < lets the earlier registered collider win a tie; !found admits a hit at exactly
    // maxDistance.
    if (!found || h.distance < best) {
      hit = h;
      best = h.distance;
      found = true;
    }
  });
  return found;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, std::uint32_t layerMask,
                                            bool hitTriggers) {
  std::vector<RaycastHit> hits;
  ForEachCandidate(ray, maxDistance, layerMask, hitTriggers, [&](const RaycastHit& h) { hits.push_back(h); });
  // std::sort could reorder equal distances.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

}  // namespace lab
