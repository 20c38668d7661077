#pragma once
// A tube along a polyline of local points: a ring of vertices around every
// point, quads between rings and flat caps at both ends of an open path.
// Configured in object templates (points, radius, material); builds its
// mesh when started and again on RebuildMesh. The mesh sits on the
// object's mesh filter and is drawn by its mesh renderer (both added when
// the object has none).

#include <glm/vec3.hpp>

#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/math/Mesh.h"
#include "platform/scene3d/Material.h"

namespace lab {

class MeshFilter;
class MeshRenderer;

class TubeRenderer : public Component {
  LAB_COMPONENT(TubeRenderer)
 public:
  TubeRenderer() = default;
  // A copy gets its own mesh when it wakes.
  TubeRenderer(const TubeRenderer& other);

  static constexpr int kMinSegments = 3;

  std::vector<glm::vec3> points;
  std::shared_ptr<Material> lineMaterial;
  float radius = 0.1f;
  // Vertices per ring; fewer than kMinSegments are raised to it (a ring of
  // one or two vertices has no surface).
  int segments = 8;
  bool closedLoop = false;
  bool addCaps = true;

  std::shared_ptr<Mesh> mesh;
  Ref<MeshFilter> meshFilter;
  Ref<MeshRenderer> meshRenderer;

  void Awake() override;
  void Start() override;
  // Fewer than two points: an empty mesh. Otherwise 8n + 18 vertices and
  // 16(n - 1) + 16 triangles with the defaults (caps on an open path only).
  void RebuildMesh();
};

}  // namespace lab
