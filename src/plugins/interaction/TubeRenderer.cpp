/*
 * Owns one mesh per component: Awake attaches it to the object's filter, Start fills it. Changes
 * to the points or the other settings show only after another RebuildMesh.
 */
#include "plugins/interaction/TubeRenderer.h"

#include <algorithm>

#include "platform/core/SceneObject.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Renderer.h"

namespace lab {

// Leaves out the mesh and both handles; with a shared mesh, rebuilding one tube would reshape the
// other.
TubeRenderer::TubeRenderer(const TubeRenderer& other)
    : Component(other),
      points(other.points),
      lineMaterial(other.lineMaterial),
      radius(other.radius),
      segments(other.segments),
      closedLoop(other.closedLoop),
      addCaps(other.addCaps) {}

void TubeRenderer::Awake() {
  meshFilter = Owner()->GetOrAddComponent<MeshFilter>();
  meshRenderer = Owner()->GetOrAddComponent<MeshRenderer>();
  mesh = std::make_shared<Mesh>("Tube");
  meshFilter->sharedMesh = mesh;
  if (lineMaterial) meshRenderer->SetSharedMaterial(lineMaterial);
}

void TubeRenderer::Start() { RebuildMesh(); }

void TubeRenderer::RebuildMesh() {
  // Before Awake the filter handle is empty, so this mesh stays unattached and Awake replaces it.
  if (!mesh) {
    mesh = std::make_shared<Mesh>("Tube");
    if (MeshFilter* f = meshFilter.Get()) f->sharedMesh = mesh;
  }
  // Clears the mesh for fewer than two points.
  BuildTubeMesh(*mesh, points, radius, std::max(segments, kMinSegments), closedLoop, addCaps);
  // lineMaterial wins over the renderer's own material.
  if (MeshRenderer* r = meshRenderer.Get()) {
    if (lineMaterial)
      r->SetSharedMaterial(lineMaterial);
    else if (!r->SharedMaterial())
      r->SetSharedMaterial(Material::Default());  // drawn even when the template names none
  }
}

}  // namespace lab
