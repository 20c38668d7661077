#pragma once
// Renderers: what the render backend draws. The base class holds what every
// renderer shares: material slots, the enabled flag (the component's),
// world bounds and a registry of the renderers taking part.
//
// Material slots. sharedMaterials are the assets as given, shared with every
// other renderer that uses them. Materials() turns each filled slot into a
// private copy owned by this renderer the first time it is asked (the copy
// is named "<name> (Instance)") and returns the same copies afterwards; an
// empty slot stays empty. Setting a slot with SetSharedMaterial(s) replaces
// it (a private copy that is replaced is no longer this renderer's).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Bounds.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Mesh.h"

namespace lab {

class SceneObject;

class Renderer : public Component {
 public:
  Renderer() = default;
  Renderer(const Renderer& other);
  ~Renderer() override;

  // --- material slots ---
  const std::vector<std::shared_ptr<Material>>& SharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  // Slot 0; nullptr when there is none.
  std::shared_ptr<Material> SharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
  // Sets slot 0 (creating it when there are no slots).
  void SetSharedMaterial(std::shared_ptr<Material> material);
  // Private copies, see above.
  const std::vector<std::shared_ptr<Material>>& Materials();
  // Slot 0's private copy; nullptr when slot 0 is empty or missing.
  std::shared_ptr<Material> GetMaterial();
  // Puts a material into slot 0 as this renderer's own (no further copy).
  void SetMaterial(std::shared_ptr<Material> material);
  // Whether slot i holds a private copy made by Materials().
  bool IsPrivateMaterial(size_t slot) const;

  // --- drawing ---
  bool castShadows = true;
  bool receiveShadows = true;
  int sortingOrder = 0;
  // The world-space box around what is drawn.
  virtual Bounds WorldBounds() const = 0;

  // The renderers whose objects are active and which are enabled, in
  // registration order (for the render backend).
  static const std::vector<Renderer*>& Registered();

  void OnEnable() final;
  void OnDisable() final;

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<bool> slotPrivate_;  // per slot: holds this renderer's own copy
  int registryIndex_ = -1;
};

class MeshRenderer : public Renderer {
  LAB_COMPONENT(MeshRenderer)
 public:
  // The mesh of the object's MeshFilter, transformed to world space; a box of
  // size 0 at the object's position without one.
  Bounds WorldBounds() const override;
};

// Every renderer on the object and its descendants, inactive ones included,
// depth-first in hierarchy order.
std::vector<Renderer*> GetAllRenderers(const SceneObject& root);

}  // namespace lab
