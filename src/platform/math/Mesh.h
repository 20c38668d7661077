#pragma once
// Mesh data: vertex attributes, triangle lists per submesh and local bounds.
// Front faces wind clockwise seen from the front (left-handed), so a face's
// outward normal is normalize(cross(b - a, c - a)).
//
// Meshes are shared through std::shared_ptr<Mesh> (mesh filters, mesh
// colliders); Version() changes on every edit so that GPU copies and
// collider caches know when to refresh.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/Bounds.h"
#include "platform/math/Ray.h"

namespace lab {

// What deforms a mesh at run time (models' skins and morph targets); the
// skinned-mesh component applies it. Shared, never changed once set.
struct MeshDeformation {
  // `influences` joint numbers and weights per vertex.
  int influences = 0;
  std::vector<std::uint16_t> joints;
  std::vector<float> weights;
  struct MorphTarget {
    std::vector<glm::vec3> positions;  // offsets, one per vertex
    std::vector<glm::vec3> normals;    // empty or one per vertex
  };
  std::vector<MorphTarget> morphTargets;
  bool Empty() const { return influences == 0 && morphTargets.empty(); }
};

class Mesh {
 public:
  Mesh() = default;
  explicit Mesh(std::string name) : name(std::move(name)) {}

  std::string name;

  // Attribute arrays. Optional ones are empty or as long as Vertices().
  const std::vector<glm::vec3>& Vertices() const { return vertices_; }
  const std::vector<glm::vec3>& Normals() const { return normals_; }
  const std::vector<glm::vec2>& Uvs() const { return uvs_; }
  const std::vector<glm::vec4>& Colors() const { return colors_; }
  // The second texture coordinates (models whose textures use two sets).
  const std::vector<glm::vec2>& Uvs2() const { return uvs2_; }
  void SetVertices(std::vector<glm::vec3> v);
  void SetUvs2(std::vector<glm::vec2> uv);
  void SetNormals(std::vector<glm::vec3> n);
  void SetUvs(std::vector<glm::vec2> uv);
  void SetColors(std::vector<glm::vec4> c);
  size_t VertexCount() const { return vertices_.size(); }
  // nullptr for a mesh that nothing deforms.
  const std::shared_ptr<const MeshDeformation>& Deformation() const { return deformation_; }
  void SetDeformation(std::shared_ptr<const MeshDeformation> d) { deformation_ = std::move(d); }

  // Triangle lists, three indices per triangle. Indices out of range are
  // refused with an error line (the submesh keeps its old triangles).
  int SubMeshCount() const { return static_cast<int>(subMeshes_.size()); }
  void SetSubMeshCount(int count);
  bool SetTriangles(std::vector<std::uint32_t> indices, int subMesh = 0);
  const std::vector<std::uint32_t>& GetTriangles(int subMesh) const;
  // Every submesh's triangles, in submesh order.
  std::vector<std::uint32_t> Triangles() const;
  size_t TriangleCount() const;

  // Drops every attribute and triangle (the name stays).
  void Clear();
  // Smooth normals: the area-weighted face normals summed at each vertex.
  void RecalculateNormals();
  void RecalculateBounds();
  const Bounds& LocalBounds() const { return bounds_; }
  void SetLocalBounds(const Bounds& b) { bounds_ = b; }

  // The nearest front-facing triangle hit by a ray given in mesh space.
  // `distance` is in units of the ray's parameter; `normal` is the face normal.
  bool Raycast(const Ray& ray, float maxDistance, float& distance, glm::vec3& normal) const;

  std::uint64_t Version() const { return version_; }

 private:
  void Touch() { ++version_; }

  std::vector<glm::vec3> vertices_;
  std::vector<glm::vec3> normals_;
  std::vector<glm::vec2> uvs_;
  std::vector<glm::vec4> colors_;
  std::vector<glm::vec2> uvs2_;
  std::shared_ptr<const MeshDeformation> deformation_;
  std::vector<std::vector<std::uint32_t>> subMeshes_{1};
  Bounds bounds_;
  std::uint64_t version_ = 0;
};

}  // namespace lab
