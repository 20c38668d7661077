/*
 * Moves the vertices of a rest mesh by weighted morph offsets and then by blended joint matrices,
 * on the CPU. Start keeps the filter's mesh as the rest mesh, and LateUpdate always deforms from
 * that, so errors do not pile up from frame to frame. ResolveJoints looks the joints up by path on
 * first need, and the matrices built from them are compared with the last ones to skip frames
 * where nothing moved.
 */
#include "platform/scene3d/SkinnedMesh.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Mesh.h"

namespace lab {

// Members left out here keep their header defaults, so deformed_ is null and the clone builds its
// own mesh instead of writing into the original's.
SkinnedMesh::SkinnedMesh(const SkinnedMesh& other)
    : Component(other),
      rootLevels(other.rootLevels),
      jointPaths(other.jointPaths),
      bindposes(other.bindposes),
      weights(other.weights),
      rest_(other.rest_) {}

void SkinnedMesh::Start() {
  // A clone of a started object shares its rest mesh (its filter holds the
  // original's deformed copy).
  if (rest_) return;
  auto* filter = GetComponent<MeshFilter>();
  // Without a mesh rest_ stays null, and LateUpdate then does nothing.
  if (!filter || !filter->sharedMesh) return;
  rest_ = filter->sharedMesh;
}

bool SkinnedMesh::ResolveJoints() {
  if (resolved_) {
    for (const auto& j : joints_)
      if (!j.Get()) return false;
    // After a failed search joints_ is empty, so this is true as well and the caller's pose comes
    // out empty.
    return true;
  }
  resolved_ = true;
  SceneObject* root = Owner();
  for (int i = 0; i < rootLevels && root; ++i) root = root->Parent();
  if (!root || jointPaths.size() != bindposes.size()) {
    Log::Warningf("SkinnedMesh on {}: no model root {} levels up, or {} joints for {} bind poses; not skinned",
                  Owner()->Name(), rootLevels, jointPaths.size(), bindposes.size());
    joints_.clear();
    return false;
  }
  joints_.clear();
  for (const std::string& path : jointPaths) {
    SceneObject* joint = root->Find(path);
    if (!joint) {
      Log::Warningf("SkinnedMesh on {}: no joint \"{}\"; not skinned", Owner()->Name(), path);
      joints_.clear();
      return false;
    }
    joints_.emplace_back(joint);
  }
  return true;
}

void SkinnedMesh::LateUpdate() {
  auto* filter = GetComponent<MeshFilter>();
  if (!rest_ || !filter) return;
  const auto& deformation = rest_->Deformation();
  if (!deformation) return;
  const std::size_t n = rest_->VertexCount();
  // Both arrays must hold influences entries per vertex: 3 vertices with 4 influences need 12, or
  // the indexing below would overrun.
  const bool skinned = deformation->influences > 0 && !jointPaths.empty() &&
                       deformation->joints.size() == n * deformation->influences &&
                       deformation->weights.size() == n * deformation->influences;
  std::vector<glm::mat4> pose;
  if (skinned && ResolveJoints()) {
    // Joint matrices in the mesh object's space: the vertices stay in it.
    const glm::mat4 toLocal = GetTransform().WorldToLocal();
    pose.reserve(joints_.size());
    for (std::size_t j = 0; j < joints_.size(); ++j)
      pose.push_back(toLocal * joints_[j].Get()->transform.LocalToWorld() * bindposes[j]);
  }
  // The filter check matters: if another mesh was put there, the deformed one is rebuilt and put
  // back.
  if (deformed_ && filter->sharedMesh == deformed_ && pose == lastPose_ && weights == lastWeights_) return;
  if (pose.empty() && deformation->morphTargets.empty()) return;
  lastPose_ = pose;
  lastWeights_ = weights;
  if (!deformed_) {
    deformed_ = std::make_shared<Mesh>(*rest_);
    deformed_->name = rest_->name;
  }
  std::vector<glm::vec3> positions = rest_->Vertices();
  std::vector<glm::vec3> normals = rest_->Normals();
  const bool hasNormals = normals.size() == n;
  // Targets without a weight, and weights without a target, are ignored. An offset of 2 at weight
  // 0.5 moves the vertex by 1.
  for (std::size_t t = 0; t < deformation->morphTargets.size() && t < weights.size(); ++t) {
    const float w = weights[t];
    if (w == 0.0f) continue;
    const auto& target = deformation->morphTargets[t];
    if (target.positions.size() == n)
      for (std::size_t v = 0; v < n; ++v) positions[v] += w * target.positions[v];
    if (hasNormals && target.normals.size() == n)
      for (std::size_t v = 0; v < n; ++v) normals[v] += w * target.normals[v];
  }
  if (!pose.empty()) {
    const int k = deformation->influences;
    for (std::size_t v = 0; v < n; ++v) {
      glm::mat4 m(0.0f);
      float total = 0;
      for (int i = 0; i < k; ++i) {
        const float w = deformation->weights[v * k + i];
        const std::size_t j = deformation->joints[v * k + i];
        if (w == 0.0f || j >= pose.size()) continue;
        m += w * pose[j];
        total += w;
      }
      if (total <= 1e-6f) continue;  // no influence: the vertex stays
      // Skipped influences leave the sum short: with 0.5 and 0.3 left, dividing by 0.8 restores a
      // full blend.
      m /= total;
      positions[v] = glm::vec3(m * glm::vec4(positions[v], 1.0f));
      if (hasNormals) {
        glm::vec3 nv = glm::mat3(m) * normals[v];
        const float len = glm::length(nv);
        normals[v] = len > 1e-12f ? nv / len : normals[v];
      }
    }
  } else if (hasNormals) {
    // Morph offsets change the normals' length, and no skinning step follows here to normalise
    // them.
    for (auto& nv : normals) {
      const float len = glm::length(nv);
      if (len > 1e-12f) nv /= len;
    }
  }
  deformed_->SetVertices(std::move(positions));
  if (hasNormals) deformed_->SetNormals(std::move(normals));
  deformed_->RecalculateBounds();
  filter->sharedMesh = deformed_;
  ++deformations_;
}

}  // namespace lab
