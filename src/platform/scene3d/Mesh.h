#pragma once
// Mesh data (platform/math/Mesh.h) and the component that puts a mesh on a
// scene object.

#include <memory>

#include "platform/core/Component.h"
#include "platform/math/Mesh.h"

namespace lab {

class MeshFilter : public Component {
  LAB_COMPONENT(MeshFilter)
 public:
  MeshFilter() = default;
  explicit MeshFilter(std::shared_ptr<Mesh> mesh) : sharedMesh(std::move(mesh)) {}
  // A clone shares the mesh but not this filter's own copy.
  MeshFilter(const MeshFilter& other) : Component(other), sharedMesh(other.sharedMesh) {}

  // Shared with every other user of the mesh (clones of this object too).
  std::shared_ptr<Mesh> sharedMesh;

  // This filter's own copy, made on first use (the usual engine rule: edits
  // through it do not reach other users of the shared mesh).
  const std::shared_ptr<Mesh>& MutableMesh();

 private:
  Mesh* ownCopy_ = nullptr;  // identity of the copy MutableMesh made; not owning
};

}  // namespace lab
