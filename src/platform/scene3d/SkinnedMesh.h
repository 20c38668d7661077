#pragma once
// Deforms the mesh of its object's MeshFilter each frame: morph targets
// mixed by `weights`, then skinning by the joints' current poses. Joints are
// scene objects like any other (the clip player moves them); this
// component reads their transforms after the Animation phase, in
// LateUpdate, and puts a deformed copy of the mesh in the filter. The rest
// mesh (the filter's mesh when the component starts) is kept unchanged.
//
// The mesh says what deforms it (Mesh::Deformation()): joint numbers and
// weights per vertex, morph target offsets. A mesh without them, or joints
// that cannot be found, leave the mesh as it is (said once).

#include <glm/mat4x4.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/math/Mesh.h"

namespace lab {

class SceneObject;

class SkinnedMesh : public Component {
  LAB_COMPONENT(SkinnedMesh)
 public:
  SkinnedMesh() = default;
  // A clone copies the settings and the rest mesh, not the deformed mesh
  // or the found joints (its own joints are found in its own tree).
  SkinnedMesh(const SkinnedMesh& other);

  // The joints: paths below the object `rootLevels` parents up (a model's
  // root object), one per joint number of the mesh.
  int rootLevels = 0;
  std::vector<std::string> jointPaths;
  // Per joint: the inverse of its world matrix in the bind pose.
  std::vector<glm::mat4> bindposes;
  // Morph target weights (the clip player's "weights" property).
  std::vector<float> weights;

  void Start() override;
  void LateUpdate() override;

  // The mesh before deformation (nullptr before Start).
  const std::shared_ptr<Mesh>& RestMesh() const { return rest_; }
  // How many times the mesh was deformed (tests).
  int Deformations() const { return deformations_; }

 private:
  bool ResolveJoints();
  void Deform();

  std::shared_ptr<Mesh> rest_;
  std::shared_ptr<Mesh> deformed_;
  std::vector<Ref<SceneObject>> joints_;
  bool resolved_ = false;
  std::vector<glm::mat4> lastPose_;
  std::vector<float> lastWeights_;
  int deformations_ = 0;
};

}  // namespace lab
