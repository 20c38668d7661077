/*
 * Keeps material slots, private copies and the process-wide list of enabled renderers. Assets stay
 * shared until MutableMesh() or Materials() is called, which swaps in a copy that later calls
 * return again. materials_ and slotPrivate_ have the same length, so a change to one needs the
 * matching change to the other.
 */
#include "platform/scene3d/Renderer.h"

#include <algorithm>

#include "platform/core/SceneObject.h"
#include "platform/core/IndexedList.h"

namespace lab {

namespace {
// Non-owning: a renderer is listed from OnEnable to OnDisable or destruction.
std::vector<Renderer*>& Registry() {
  static std::vector<Renderer*> renderers;
  return renderers;
}
}  // namespace

// --- MeshFilter ----------------------------------------------------------------------

const std::shared_ptr<Mesh>& MeshFilter::MutableMesh() {
  // ownCopy_ holds the address of the copy made here. Assigning another mesh to sharedMesh breaks
  // the match, so the next call copies again. Without a mesh the filter gets a new empty one.
  if (!sharedMesh || sharedMesh.get() != ownCopy_) {
    auto copy = sharedMesh ? std::make_shared<Mesh>(*sharedMesh) : std::make_shared<Mesh>();
    if (sharedMesh) copy->name = sharedMesh->name + " Instance";
    sharedMesh = std::move(copy);
    ownCopy_ = sharedMesh.get();
  }
  return sharedMesh;
}

// --- Renderer ------------------------------------------------------------------------

// A clone uses the same materials, but copies this renderer made are not the
// clone's own: its Materials() copies them again.
Renderer::Renderer(const Renderer& other)
    : Component(other),
      castShadows(other.castShadows),
      receiveShadows(other.receiveShadows),
      sortingOrder(other.sortingOrder),
      materials_(other.materials_),
      slotPrivate_(other.materials_.size(), false) {}

// A renderer destroyed while enabled would leave a dangling pointer in the registry, so it takes
// itself out here.
Renderer::~Renderer() {
  if (registryIndex_ >= 0) OnDisable();
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  // Flags are matched by position. If slot 0 holds private copy P, passing {P, C} keeps the flag
  // of slot 0, while {C, P} clears both and Materials() would copy P again.
  std::vector<bool> keep(materials.size(), false);
  // Handing back the array Materials() returned keeps those copies ours.
  for (size_t i = 0; i < materials.size() && i < materials_.size(); ++i)
    keep[i] = slotPrivate_[i] && materials[i] == materials_[i];
  materials_ = std::move(materials);
  slotPrivate_ = std::move(keep);
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
  if (materials_.empty()) {
    materials_.push_back(nullptr);
    slotPrivate_.push_back(false);
  }
  // Compared before the assignment below, so setting the same private copy again leaves it
  // private.
  if (materials_[0] != material) slotPrivate_[0] = false;
  materials_[0] = std::move(material);
}

const std::vector<std::shared_ptr<Material>>& Renderer::Materials() {
  for (size_t i = 0; i < materials_.size(); ++i) {
    if (!materials_[i] || slotPrivate_[i]) continue;
    auto copy = materials_[i]->Copy();
    copy->name = materials_[i]->name + " (Instance)";
    materials_[i] = std::move(copy);
    slotPrivate_[i] = true;
  }
  return materials_;
}

std::shared_ptr<Material> Renderer::GetMaterial() {
  // Slot 0 is tested first so that an empty slot causes no copying. Otherwise Materials() copies
  // the other shared slots as well, not just this one.
  if (materials_.empty() || !materials_[0]) return nullptr;
  return Materials()[0];
}

void Renderer::SetMaterial(std::shared_ptr<Material> material) {
  SetSharedMaterial(std::move(material));
  // The argument has been moved from, so the null test reads the slot, which SetSharedMaterial()
  // has made sure exists.
  slotPrivate_[0] = materials_[0] != nullptr;
}

bool Renderer::IsPrivateMaterial(size_t slot) const { return slot < slotPrivate_.size() && slotPrivate_[slot]; }

const std::vector<Renderer*>& Renderer::Registered() { return Registry(); }

void Renderer::OnEnable() { AddIndexed(Registry(), this, &Renderer::registryIndex_); }

void Renderer::OnDisable() { RemoveIndexed(Registry(), this, &Renderer::registryIndex_); }

// --- MeshRenderer --------------------------------------------------------------------

Bounds MeshRenderer::WorldBounds() const {
  const Transform& t = GetTransform();
  auto* filter = GetComponent<MeshFilter>();
  // Reads sharedMesh directly, as MutableMesh() would make a private copy just to measure it.
  if (!filter || !filter->sharedMesh) return Bounds(t.Position(), glm::vec3(0.0f));
  return filter->sharedMesh->LocalBounds().Transformed(t.LocalToWorld());
}

std::vector<Renderer*> GetAllRenderers(const SceneObject& root) { return root.GetComponentsInChildren<Renderer>(true); }

}  // namespace lab
