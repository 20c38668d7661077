#pragma once
// The standard primitive shapes at unit sizes, each with a mesh, a mesh
// renderer with the default material and the matching collider:
//   Cube      1 x 1 x 1                          BoxCollider
//   Sphere    diameter 1                         SphereCollider (radius 0.5)
//   Capsule   height 2, radius 0.5, along Y      CapsuleCollider
//   Cylinder  height 2, diameter 1, along Y      MeshCollider of its mesh
//   Plane     10 x 10 in XZ, facing +Y           MeshCollider
//   Quad      1 x 1 in XY, facing -Z (a camera looking along +Z sees it)  MeshCollider

#include <memory>

#include "platform/math/Mesh.h"

namespace lab {

class Scene;
class SceneObject;

enum class PrimitiveType { Sphere, Capsule, Cylinder, Cube, Plane, Quad };

// A new root object named "Cube", "Sphere", ... in the scene.
SceneObject* CreatePrimitive(PrimitiveType type, Scene& scene);
// The shared mesh of a primitive (one per type for the process).
const std::shared_ptr<Mesh>& PrimitiveMesh(PrimitiveType type);

}  // namespace lab
