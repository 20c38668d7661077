// Ray casts against colliders under rotation and scale, hit order, masks and
// the registry's view of active and enabled colliders.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Primitives.h"
#include "support/EngineFixture.h"
#include "support/ExpectVec.h"

namespace lab {
namespace {

using test::ExpectVec;

class RaycastTest : public test::EngineFixture {
 protected:
  // Makes an object with a box collider sized through the collider, leaving the object's scale at
  // its default. The scene owns the object; the pointer is for the test to change it.
  SceneObject* Box(const std::string& name, const glm::vec3& pos, const glm::vec3& size = glm::vec3(1)) {
    SceneObject* o = scene.CreateObject(name);
    o->transform.SetPosition(pos);
    o->AddComponent<BoxCollider>()->size = size;
    return o;
  }
};

enum class Shape { Box, Sphere, Capsule, MeshCube };

// One ray against one shape. For "sphere non-uniform offset" the scale {1, 2, 1} makes the radius
// 0.5 * 2 = 1; a ray 0.6 off centre meets the surface sqrt(1 - 0.36) = 0.8 before the middle, so
// the distance is 10 - 0.8 = 9.2 and the normal {0.6, 0, -0.8}.
struct ShapeCase {
  const char* name;
  Shape shape;
  glm::vec3 euler, scale;
  // The ray runs along the object's local axis `axis` (rotated into the
  // world), towards the object centre, starting 10 units away and shifted
  // sideways by `offset` (world units along the rotated local axes).
  glm::vec3 axis, offset;
  // When false, the distance and normal of the case are not looked at.
  bool hits;
  float distance;
  glm::vec3 localNormal;  // expected normal in the object's rotated frame
};

// Distances follow from the shapes' rules: boxes and meshes scale per axis;
// a sphere's radius scales by the largest axis; a capsule's height by its
// own axis and its radius by the larger of the other two.
const ShapeCase kShapeCases[] = {
    {"box plain", Shape::Box, {0, 0, 0}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, true, 9.5f, {0, 0, -1}},
    {"box rotated x", Shape::Box, {30, 45, 10}, {2, 1, 1}, {1, 0, 0}, {0, 0.4f, 0}, true, 9.0f, {-1, 0, 0}},
    {"box rotated y", Shape::Box, {30, 45, 10}, {1, 3, 1}, {0, 1, 0}, {0.3f, 0, 0.3f}, true, 8.5f, {0, -1, 0}},
    {"box scaled side hit", Shape::Box, {0, 70, 0}, {1, 2, 1}, {1, 0, 0}, {0, 0.9f, 0}, true, 9.5f, {-1, 0, 0}},
    {"box scaled side miss", Shape::Box, {0, 70, 0}, {1, 2, 1}, {1, 0, 0}, {0, 1.1f, 0}, false, 0, {}},
    {"box mirrored", Shape::Box, {0, 20, 0}, {-2, 1, 1}, {-1, 0, 0}, {0, 0, 0}, true, 9.0f, {1, 0, 0}},
    {"mesh rotated x", Shape::MeshCube, {30, 45, 10}, {2, 1, 1}, {1, 0, 0}, {0, 0.4f, 0}, true, 9.0f, {-1, 0, 0}},
    {"mesh scaled miss", Shape::MeshCube, {0, 70, 0}, {1, 2, 1}, {1, 0, 0}, {0, 1.1f, 0}, false, 0, {}},
    {"mesh mirrored", Shape::MeshCube, {0, 20, 0}, {-2, 1, 1}, {-1, 0, 0}, {0, 0, 0}, true, 9.0f, {1, 0, 0}},
    {"sphere plain", Shape::Sphere, {0, 0, 0}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, true, 9.5f, {0, 0, -1}},
    {"sphere non-uniform", Shape::Sphere, {10, 20, 30}, {1, 2, 1}, {1, 0, 0}, {0, 0, 0}, true, 9.0f, {-1, 0, 0}},
    {"sphere non-uniform offset",
     Shape::Sphere,
     {10, 20, 30},
     {1, 2, 1},
     {0, 0, 1},
     {0.6f, 0, 0},
     true,
     9.2f,
     {0.6f, 0, -0.8f}},
    {"sphere non-uniform miss", Shape::Sphere, {10, 20, 30}, {1, 2, 1}, {0, 0, 1}, {0, 1.01f, 0}, false, 0, {}},
    {"capsule cap", Shape::Capsule, {20, 0, 40}, {1, 3, 2}, {0, 1, 0}, {0, 0, 0}, true, 7.0f, {0, -1, 0}},
    {"capsule side", Shape::Capsule, {20, 0, 40}, {1, 3, 2}, {1, 0, 0}, {0, 1.5f, 0}, true, 9.0f, {-1, 0, 0}},
    {"capsule cap edge", Shape::Capsule, {20, 0, 40}, {1, 3, 2}, {1, 0, 0}, {0, 2.6f, 0}, true, 9.2f, {-0.8f, 0.6f, 0}},
    {"capsule beyond cap", Shape::Capsule, {20, 0, 40}, {1, 3, 2}, {1, 0, 0}, {0, 3.05f, 0}, false, 0, {}},
    {"capsule short is a sphere",
     Shape::Capsule,
     {0, 0, 0},
     {3, 0.2f, 1},
     {0, 1, 0},
     {0, 0, 0},
     true,
     8.5f,
     {0, -1, 0}},
};

// WithParamInterface adds the parameter without bringing in a second ::testing::Test base, which
// TestWithParam would do beside the fixture.
class ShapeRaycast : public RaycastTest, public ::testing::WithParamInterface<ShapeCase> {};

// The capsule cases imply a radius of 0.5 and a height of 2 before scaling. Scale {1, 3, 2} gives
// height 6 and radius 1, so the tip is 3 from the centre (distance 7) and the cap centres are 2
// from it. At offset 2.6 the ray passes 0.6 above a cap centre and hits at 10 - 0.8 = 9.2. In the
// short capsule, radius 1.5 exceeds half the height of 0.4, leaving a sphere: 10 - 1.5 = 8.5.
TEST_P(ShapeRaycast, HitsAtTheExactSurface) {
  const ShapeCase& c = GetParam();
  SceneObject* o = scene.CreateObject(c.name);
  // Away from the origin, so a mistake in the translation shows as well.
  const glm::vec3 pos(3, -2, 7);
  o->transform.SetPosition(pos);
  o->transform.SetEulerAngles(c.euler);
  o->transform.SetLocalScale(c.scale);
  switch (c.shape) {
    case Shape::Box:
      o->AddComponent<BoxCollider>();
      break;
    case Shape::Sphere:
      o->AddComponent<SphereCollider>();
      break;
    case Shape::Capsule:
      o->AddComponent<CapsuleCollider>();
      break;
    case Shape::MeshCube:
      o->AddComponent<MeshCollider>()->sharedMesh = PrimitiveMesh(PrimitiveType::Cube);
      break;
  }
  glm::quat r = QuatFromEuler(c.euler);
  // Offset and axis are rotated but not scaled, which keeps the expected distances in world units.
  // "box rotated x" has half width 1 along the ray, so starting 10 away it hits at 9.
  Ray ray(pos + r * c.offset - r * c.axis * 10.0f, r * c.axis);
  RaycastHit hit;
  bool found = Physics::Raycast(ray, hit);
  ASSERT_EQ(found, c.hits) << hit.distance;
  // Cases that miss end here. Their normal is zero, and normalizing it below would give NaN.
  if (!found) return;
  EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
  ExpectVec(hit.point, ray.GetPoint(c.distance), 1e-3f);
  ExpectVec(hit.normal, r * glm::normalize(c.localNormal), 1e-3f);
  EXPECT_EQ(hit.object.Get(), o);
  EXPECT_EQ(hit.collider->Owner(), o);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeRaycast, ::testing::ValuesIn(kShapeCases), [](const auto& info) {
  // Parameterized test names may hold only letters, digits and underscores and must be unique, so
  // "sphere non-uniform miss" becomes "sphere_non_uniform_miss". A new case name with other
  // punctuation needs a replacement here too.
  std::string n = info.param.name;
  for (char& ch : n)
    if (ch == ' ' || ch == '-') ch = '_';
  return n;
});

TEST_F(RaycastTest, ParentScaleAppliesAfterTheChildRotation) {
  SceneObject* parent = scene.CreateObject("parent");
  // The child is turned by 90 degrees about Y, and the parent then stretches the result along
  // world Z. The half depth is 1.5, so the first ray hits at 10 - 1.5 = 8.5, while world X stays 1
  // wide and gives 9.5. Scaling before the rotation would swap the two distances.
  parent->transform.SetLocalScale({1, 1, 3});
  SceneObject* child = parent->CreateChild("child");
  child->transform.SetLocalEulerAngles({0, 90, 0});
  child->AddComponent<BoxCollider>();
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, -10}, {0, 0, 1}), hit));
  EXPECT_NEAR(hit.distance, 8.5f, 1e-4f);  // the box is 3 deep along world Z
  ASSERT_TRUE(Physics::Raycast(Ray({-10, 0, 0}, {1, 0, 0}), hit));
  EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
  ExpectVec(hit.normal, {-1, 0, 0});
}

TEST_F(RaycastTest, NearestFirstWhateverTheRegistrationOrder) {
  // Created out of order on purpose of the check: the results must be sorted by distance. The
  // front faces lie at 2.5, 5.5 and 8.5, and "aside" is 5 units off the ray.
  Box("far", {0, 0, 9});
  Box("near", {0, 0, 3});
  Box("middle", {0, 0, 6});
  Box("aside", {5, 0, 6});
  Ray ray({0, 0, 0}, {0, 0, 1});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_EQ(hit.object->Name(), "near");
  auto all = Physics::RaycastAll(ray);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].object->Name(), "near");
  EXPECT_EQ(all[1].object->Name(), "middle");
  EXPECT_EQ(all[2].object->Name(), "far");
  EXPECT_EQ(Physics::RaycastAll(ray, 6.0f).size(), 2u);  // middle's face at 5.5 is within reach
  // The nearest face is at 2.5, just beyond this limit.
  EXPECT_FALSE(Physics::Raycast(ray, hit, 2.4f));
}

TEST_F(RaycastTest, LayerMasks) {
  SceneObject* ignored = Box("ignored", {0, 0, 3});
  ignored->SetLayer(LayerMask::NameToLayer("Ignore Raycast"));
  SceneObject* water = Box("water", {0, 0, 6});
  water->SetLayer(LayerMask::NameToLayer("Water"));
  Box("default", {0, 0, 9});
  Ray ray({0, 0, 0}, {0, 0, 1});
  RaycastHit hit;
  // Without a mask the cast uses the default layers, which leave out "Ignore Raycast" though that
  // box is nearest. kAllLayers brings it back.
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_EQ(hit.object->Name(), "water");
  ASSERT_TRUE(Physics::Raycast(ray, hit, kInfinity, Physics::kAllLayers));
  EXPECT_EQ(hit.object->Name(), "ignored");
  // A mask of several layers accepts an object on any of them; neither nearer box is on these two.
  // The "Hint" mask below matches no box, so nothing is hit.
  ASSERT_TRUE(Physics::Raycast(ray, hit, kInfinity, LayerMask::GetMask("Default", "UI")));
  EXPECT_EQ(hit.object->Name(), "default");
  EXPECT_FALSE(Physics::Raycast(ray, hit, kInfinity, LayerMask::GetMask("Hint")));
}

TEST_F(RaycastTest, SkipsInactiveDisabledDestroyedAndTriggersOnRequest) {
  SceneObject* first = Box("first", {0, 0, 3});
  SceneObject* second = Box("second", {0, 0, 6});
  SceneObject* third = Box("third", {0, 0, 9});
  Ray ray({0, 0, 0}, {0, 0, 1});
  RaycastHit hit;
  // Casts anew on each call, so every change below is seen at once. It also writes the shared hit,
  // which the direct cast further down overwrites.
  auto nearest = [&] { return Physics::Raycast(ray, hit) ? hit.object->Name() : std::string("none"); };

  first->SetActive(false);
  EXPECT_EQ(nearest(), "second");
  second->GetComponent<BoxCollider>()->SetEnabled(false);
  EXPECT_EQ(nearest(), "third");
  // The collider is made a trigger while disabled and then enabled again. A default cast does hit
  // triggers; the final false argument below leaves them out, and the ray goes on to "third".
  second->GetComponent<BoxCollider>()->isTrigger = true;
  second->GetComponent<BoxCollider>()->SetEnabled(true);
  EXPECT_EQ(nearest(), "second");
  EXPECT_TRUE(Physics::Raycast(ray, hit, kInfinity, Physics::kDefaultRaycastLayers, false));
  EXPECT_EQ(hit.object->Name(), "third");
  first->SetActive(true);
  EXPECT_EQ(nearest(), "first");
  scene.DestroyImmediate(first);
  EXPECT_EQ(nearest(), "second");
  // Removes only the collider. The object itself lives on but can no longer be hit.
  scene.DestroyImmediate(second->GetComponent<BoxCollider>());
  EXPECT_EQ(nearest(), "third");
  scene.Destroy(third);  // deferred: still there until the frame's end
  EXPECT_EQ(nearest(), "third");
  engine.Step();
  EXPECT_EQ(nearest(), "none");
}

// The first cast comes before the edits, so any placement or shape kept from it must be refreshed.
// The hits follow as 5 - 0.5 = 4.5, then 8 - 0.5 = 7.5, then 8 - 1.5 = 6.5 with depth 3, then 7 -
// 1.5 = 5.5 with the centre moved by -1.
TEST_F(RaycastTest, FollowsMovesAndShapeEditsAfterAFirstCast) {
  SceneObject* box = Box("box", {0, 0, 5});
  Ray ray({0, 0, 0}, {0, 0, 1});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-5f);
  box->transform.SetPosition({0, 0, 8});
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_NEAR(hit.distance, 7.5f, 1e-5f);
  box->GetComponent<BoxCollider>()->size = {1, 1, 3};
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_NEAR(hit.distance, 6.5f, 1e-5f);
  ExpectVec(box->GetComponent<BoxCollider>()->WorldBounds().Size(), {1, 1, 3});
  box->GetComponent<BoxCollider>()->center = {0, 0, -1};
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_NEAR(hit.distance, 5.5f, 1e-5f);
  box->transform.SetLocalScale({1, 0, 1});  // flattened to nothing
  // The ray runs within the flattened box's plane, and a shape with a zero scale must still count
  // as no hit.
  EXPECT_FALSE(Physics::Raycast(ray, hit));
}

TEST_F(RaycastTest, OriginInsideAShapeSeesWhatIsBehindIt) {
  // The ray starts inside this box and inside the ball. Neither may report its far side as a hit,
  // so the first result is the box at z = 10.
  Box("around", {0, 0, 0}, glm::vec3(4));
  scene.CreateObject("ball")->AddComponent<SphereCollider>()->center = {0, 0, 0};
  Box("behind", {0, 0, 10});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
  EXPECT_EQ(hit.object->Name(), "behind");
}

TEST_F(RaycastTest, HitRefsEmptyWhenTheTargetDies) {
  SceneObject* box = Box("box", {0, 0, 5});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
  scene.DestroyImmediate(box);
  // The hit doesn't keep its target alive: both references turn empty with it, so a stored hit has
  // to be tested before use.
  EXPECT_FALSE(hit.object);
  EXPECT_FALSE(hit.collider);
}

TEST_F(RaycastTest, PrimitivesCarryTheirColliders) {
  struct Case {
    PrimitiveType type;
    glm::vec3 from, dir;
    float distance;
  } cases[] = {
      {PrimitiveType::Cube, {0, 0, -10}, {0, 0, 1}, 9.5f},
      {PrimitiveType::Sphere, {0, 0, -10}, {0, 0, 1}, 9.5f},
      {PrimitiveType::Capsule, {0, 10, 0}, {0, -1, 0}, 9.0f},
      {PrimitiveType::Cylinder, {0, 10, 0}, {0, -1, 0}, 9.0f},
      {PrimitiveType::Cylinder, {-10, 0.5f, 0}, {1, 0, 0}, 9.5f},
      {PrimitiveType::Plane, {4, 10, 4}, {0, -1, 0}, 10.0f},
      {PrimitiveType::Quad, {0.4f, 0.4f, -10}, {0, 0, 1}, 10.0f},
  };
  for (const auto& c : cases) {
    // Each primitive is made, hit and destroyed in turn, so the next ray can't meet an earlier
    // one. The capsule and cylinder reach 1 above their centre, giving 10 - 1 = 9, and the
    // cylinder's side at radius 0.5 gives 9.5.
    SceneObject* o = CreatePrimitive(c.type, scene);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray(c.from, c.dir), hit)) << o->Name();
    EXPECT_NEAR(hit.distance, c.distance, 0.02f) << o->Name();  // faceted round shapes are a little inside
    EXPECT_EQ(hit.object.Get(), o);
    scene.DestroyImmediate(o);
  }
  // Plane and quad are one-sided.
  SceneObject* quad = CreatePrimitive(PrimitiveType::Quad, scene);
  RaycastHit hit;
  // The table's ray hit the quad while travelling towards +Z; this one comes from the other side
  // and must pass through.
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 10}, {0, 0, -1}), hit));
  scene.DestroyImmediate(quad);
}

}  // namespace
}  // namespace lab
