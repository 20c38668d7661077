/*
 * Generates the meshes of the basic shapes in code and creates scene objects that use them. Each
 * maker feeds corners and triangles to a Builder, which settles the winding and hands over a
 * finished Mesh. PrimitiveMesh builds the whole set once and keeps it, and CreatePrimitive
 * attaches the shared mesh, the default material and a matching collider to a new object.
 */
#include "platform/scene3d/Primitives.h"

#include <glm/geometric.hpp>

#include <array>
#include <cmath>

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/math/MathUtil.h"
#include "platform/physics/Collider.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Renderer.h"

namespace lab {

namespace {

constexpr int kLongitudes = 24;
// Must stay even: the hemispheres are split at kLatitudes / 2, which has to fall exactly on the
// equator.
constexpr int kLatitudes = 16;

// Collects one mesh. v, n and uv grow together in Add, so one index addresses all three. Tri reads
// positions, so its corners must be added before it is called.
struct Builder {
  std::vector<glm::vec3> v, n;
  std::vector<glm::vec2> uv;
  std::vector<std::uint32_t> t;

  std::uint32_t Add(const glm::vec3& p, const glm::vec3& normal, const glm::vec2& texcoord) {
    v.push_back(p);
    n.push_back(normal);
    uv.push_back(texcoord);
    return static_cast<std::uint32_t>(v.size() - 1);
  }
  // Adds the triangle wound so that its front faces along `outward`;
  // degenerate triangles (at poles) are left out.
  void Tri(std::uint32_t a, std::uint32_t b, std::uint32_t c, const glm::vec3& outward) {
    glm::vec3 face = glm::cross(v[b] - v[a], v[c] - v[a]);
    // The squared cross product is four times the squared area. It vanishes where corners
    // coincide, and such a triangle has no usable facing.
    if (glm::dot(face, face) < 1e-14f) return;
    // Swapping two corners reverses the winding, so callers may list corners in either order as
    // long as `outward` is right.
    if (glm::dot(face, outward) < 0) std::swap(b, c);
    t.insert(t.end(), {a, b, c});
  }
  std::shared_ptr<Mesh> Finish(const char* name) {
    auto mesh = std::make_shared<Mesh>(name);
    // The arrays are moved out, so a builder makes one mesh and is then spent.
    mesh->SetVertices(std::move(v));
    mesh->SetNormals(std::move(n));
    mesh->SetUvs(std::move(uv));
    mesh->SetTriangles(std::move(t));
    mesh->RecalculateBounds();
    return mesh;
  }
};

std::shared_ptr<Mesh> MakeCube() {
  Builder b;
  const std::array<glm::vec3, 6> normals = {glm::vec3(0, 0, -1), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0),
                                            glm::vec3(-1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, -1, 0)};
  // Each face gets four vertices of its own, since a shared corner could hold just one normal: 24
  // vertices and 12 triangles in all.
  for (const glm::vec3& nrm : normals) {
    // The general formula gives zero for the top and bottom, whose x and z are 0, so those faces
    // use X instead.
    glm::vec3 u = std::fabs(nrm.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(nrm.z, 0, -nrm.x);  // perpendicular to nrm
    glm::vec3 w = glm::cross(u, nrm);
    glm::vec3 c = nrm * 0.5f;
    // For the top face u is (1, 0, 0) and w is (0, 0, 1), which puts this corner at (-0.5, 0.5,
    // -0.5) and the opposite one, i2, at (0.5, 0.5, 0.5).
    std::uint32_t i0 = b.Add(c + (-u - w) * 0.5f, nrm, {0, 0});
    std::uint32_t i1 = b.Add(c + (-u + w) * 0.5f, nrm, {0, 1});
    std::uint32_t i2 = b.Add(c + (u + w) * 0.5f, nrm, {1, 1});
    std::uint32_t i3 = b.Add(c + (u - w) * 0.5f, nrm, {1, 0});
    b.Tri(i0, i1, i2, nrm);
    b.Tri(i0, i2, i3, nrm);
  }
  return b.Finish("Cube");
}

// A sphere-swept segment along Y: radius r, straight part from -half to
// +half (0 for a sphere). The rows of the hemispheres are split at the
// equator so the straight part gets its own ring pair.
std::shared_ptr<Mesh> MakeRoundedShape(const char* name, float r, float half) {
  Builder b;
  // Index of each ring's first vertex, from top to bottom.
  std::vector<std::uint32_t> rows;
  auto addRow = [&](float y, float ringRadius, float centreY, float v) {
    std::uint32_t first = static_cast<std::uint32_t>(b.v.size());
    // The loop includes kLongitudes, so a ring has 25 vertices. The last repeats the first
    // position with u = 1; without it the final strip would run its texture backwards to u = 0.
    for (int j = 0; j <= kLongitudes; ++j) {
      float phi = static_cast<float>(j) / kLongitudes * 2.0f * kPi;
      glm::vec3 p(std::cos(phi) * ringRadius, y, std::sin(phi) * ringRadius);
      // The normal is measured from the centre of the ring's own hemisphere, which makes it
      // horizontal along a capsule's straight wall.
      b.Add(p, Ray::SafeNormalize(p - glm::vec3(0, centreY, 0)), {static_cast<float>(j) / kLongitudes, v});
    }
    rows.push_back(first);
  };
  // Full height, used to run v from 0 at the bottom to 1 at the top. A capsule with r and half of
  // 0.5 is 2 high, and its upper equator at y = 0.5 gets v = 1.5 / 2 = 0.75.
  float total = 2 * (half + r);
  for (int i = 0; i <= kLatitudes / 2; ++i) {  // top hemisphere, pole to equator
    float theta = static_cast<float>(i) / kLatitudes * kPi;
    float y = half + std::cos(theta) * r;
    addRow(y, std::sin(theta) * r, half, (y + half + r) / total);
  }
  // The equator is added a second time, lowered by 2 * half. For a sphere both equator rings
  // coincide, and Tri drops the empty strip between them.
  for (int i = kLatitudes / 2; i <= kLatitudes; ++i) {  // bottom hemisphere, equator to pole
    float theta = static_cast<float>(i) / kLatitudes * kPi;
    float y = -half + std::cos(theta) * r;
    addRow(y, std::sin(theta) * r, -half, (y + half + r) / total);
  }
  for (size_t row = 0; row + 1 < rows.size(); ++row) {
    for (std::uint32_t j = 0; j < kLongitudes; ++j) {
      std::uint32_t a = rows[row] + j, c = rows[row + 1] + j;
      glm::vec3 mid = (b.v[a] + b.v[a + 1] + b.v[c] + b.v[c + 1]) * 0.25f;
      // Direction from the nearest point of the axis segment to the middle of the cell. On a
      // capsule a cell at y = 0.8 is measured from y = 0.5, one on the wall from its own height.
      glm::vec3 outward = mid - glm::vec3(0, std::clamp(mid.y, -half, half), 0);
      b.Tri(a, c, a + 1, outward);
      b.Tri(a + 1, c, c + 1, outward);
    }
  }
  return b.Finish(name);
}

std::shared_ptr<Mesh> MakeCylinder() {
  Builder b;
  const float r = 0.5f, half = 1.0f;
  for (int j = 0; j < kLongitudes; ++j) {
    float p0 = static_cast<float>(j) / kLongitudes * 2 * kPi, p1 = static_cast<float>(j + 1) / kLongitudes * 2 * kPi;
    // Neighbouring wall quads have separate vertices but equal radial normals where they meet, so
    // the wall still shades as round.
    glm::vec3 n0(std::cos(p0), 0, std::sin(p0)), n1(std::cos(p1), 0, std::sin(p1));
    float u0 = static_cast<float>(j) / kLongitudes, u1 = static_cast<float>(j + 1) / kLongitudes;
    std::uint32_t a = b.Add(n0 * r + glm::vec3(0, -half, 0), n0, {u0, 0});
    std::uint32_t c = b.Add(n0 * r + glm::vec3(0, half, 0), n0, {u0, 1});
    std::uint32_t d = b.Add(n1 * r + glm::vec3(0, half, 0), n1, {u1, 1});
    std::uint32_t e = b.Add(n1 * r + glm::vec3(0, -half, 0), n1, {u1, 0});
    // Points through the middle of the quad; Tri uses just its direction, so it need not be a unit
    // vector.
    glm::vec3 out = n0 + n1;
    b.Tri(a, c, d, out);
    b.Tri(a, d, e, out);
  }
  // The caps add their own rings because their normals run along Y while the wall's are
  // horizontal.
  for (float side : {1.0f, -1.0f}) {
    glm::vec3 nrm(0, side, 0);
    std::uint32_t centre = b.Add(glm::vec3(0, side * half, 0), nrm, {0.5f, 0.5f});
    std::uint32_t first = static_cast<std::uint32_t>(b.v.size());
    for (int j = 0; j < kLongitudes; ++j) {
      float phi = static_cast<float>(j) / kLongitudes * 2 * kPi;
      b.Add(glm::vec3(std::cos(phi) * r, side * half, std::sin(phi) * r), nrm,
            {0.5f + std::cos(phi) * 0.5f, 0.5f + std::sin(phi) * 0.5f});
    }
    // The modulo joins the last ring vertex, first + 23, back to first. Passing nrm lets the same
    // loop wind both caps outwards.
    for (std::uint32_t j = 0; j < kLongitudes; ++j) b.Tri(centre, first + j, first + (j + 1) % kLongitudes, nrm);
  }
  return b.Finish("Cylinder");
}

std::shared_ptr<Mesh> MakePlane() {
  Builder b;
  constexpr int kCells = 10;
  // 11 by 11 vertices for 10 by 10 cells of one unit, centred so that x and z run from -5 to 5.
  for (int z = 0; z <= kCells; ++z)
    for (int x = 0; x <= kCells; ++x)
      b.Add(glm::vec3(x - kCells * 0.5f, 0, z - kCells * 0.5f), glm::vec3(0, 1, 0),
            {static_cast<float>(x) / kCells, static_cast<float>(z) / kCells});
  for (std::uint32_t z = 0; z < kCells; ++z) {
    for (std::uint32_t x = 0; x < kCells; ++x) {
      // A row holds 11 vertices, so c lies one row further in z than a. Cell x = 2, z = 1 has a =
      // 13 and c = 24, and its corners are 13, 14, 24 and 25.
      std::uint32_t a = z * (kCells + 1) + x, c = a + kCells + 1;
      b.Tri(a, c, a + 1, glm::vec3(0, 1, 0));
      b.Tri(a + 1, c, c + 1, glm::vec3(0, 1, 0));
    }
  }
  return b.Finish("Plane");
}

std::shared_ptr<Mesh> MakeQuad() {
  Builder b;
  // Faces -Z, so a camera looking along +Z sees its front; there is no back side.
  glm::vec3 nrm(0, 0, -1);
  std::uint32_t a = b.Add({-0.5f, -0.5f, 0}, nrm, {0, 0});
  std::uint32_t c = b.Add({-0.5f, 0.5f, 0}, nrm, {0, 1});
  std::uint32_t d = b.Add({0.5f, 0.5f, 0}, nrm, {1, 1});
  std::uint32_t e = b.Add({0.5f, -0.5f, 0}, nrm, {1, 0});
  b.Tri(a, c, d, nrm);
  b.Tri(a, d, e, nrm);
  return b.Finish("Quad");
}

const char* PrimitiveName(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Sphere:
      return "Sphere";
    case PrimitiveType::Capsule:
      return "Capsule";
    case PrimitiveType::Cylinder:
      return "Cylinder";
    case PrimitiveType::Cube:
      return "Cube";
    case PrimitiveType::Plane:
      return "Plane";
    case PrimitiveType::Quad:
      return "Quad";
  }
  return "Primitive";
}

}  // namespace

const std::shared_ptr<Mesh>& PrimitiveMesh(PrimitiveType type) {
  // The list is indexed by the enum's value, so its order must follow PrimitiveType and a value
  // past the last entry would read outside the array. The first call builds all six. Callers share
  // these meshes, so an edit to one shows on each object using it.
  static const std::array<std::shared_ptr<Mesh>, 6> meshes = {MakeRoundedShape("Sphere", 0.5f, 0.0f),
                                                              MakeRoundedShape("Capsule", 0.5f, 0.5f),
                                                              MakeCylinder(),
                                                              MakeCube(),
                                                              MakePlane(),
                                                              MakeQuad()};
  return meshes[static_cast<size_t>(type)];
}

SceneObject* CreatePrimitive(PrimitiveType type, Scene& scene) {
  SceneObject* o = scene.CreateObject(PrimitiveName(type));
  const auto& mesh = PrimitiveMesh(type);
  o->AddComponent<MeshFilter>(mesh);
  o->AddComponent<MeshRenderer>()->SetSharedMaterial(Material::Default());
  // Box, sphere and capsule have colliders of their own kind; the other shapes collide with the
  // very mesh that is drawn.
  switch (type) {
    case PrimitiveType::Cube:
      o->AddComponent<BoxCollider>();
      break;
    case PrimitiveType::Sphere:
      o->AddComponent<SphereCollider>();
      break;
    case PrimitiveType::Capsule:
      o->AddComponent<CapsuleCollider>();
      break;
    case PrimitiveType::Cylinder:
    case PrimitiveType::Plane:
    case PrimitiveType::Quad:
      o->AddComponent<MeshCollider>()->sharedMesh = mesh;
      break;
  }
  return o;
}

}  // namespace lab
