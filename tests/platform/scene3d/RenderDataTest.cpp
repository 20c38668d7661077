// What the renderer reads: material slots, renderers and their bounds,
// primitive meshes, textures and render textures, line ribbons and tubes.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/Collider.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Texture.h"
#include "support/EngineFixture.h"
#include "support/ExpectVec.h"

namespace lab {
namespace {

using test::ExpectVec;

// Adds nothing to EngineFixture but a suite name of its own. Its tests build objects in the
// fixture's scene and read back what drawing needs: materials, bounds, meshes, pixels and ribbons.
// A theme in several of them is sharing: assets are handed out by shared pointer, and a renderer
// or mesh filter makes a private copy only when asked for something it may change.
class RenderDataTest : public test::EngineFixture {};

TEST_F(RenderDataTest, SharedAndPrivateMaterialSlots) {
  auto glass = std::make_shared<Material>("Standard", "glass");
  glass->SetMainColor(Color::Blue());
  auto metal = std::make_shared<Material>("Standard", "metal");
  auto* a = scene.CreateObject("a")->AddComponent<MeshRenderer>();
  auto* b = scene.CreateObject("b")->AddComponent<MeshRenderer>();
  a->SetSharedMaterials({glass, nullptr, metal});
  b->SetSharedMaterials({glass});

  // Asking for Materials() is what triggers the copying: each filled slot is replaced by a private
  // instance, while SharedMaterials() hands out the slots as they stand.
  const auto& mats = a->Materials();
  ASSERT_EQ(mats.size(), 3u);
  EXPECT_NE(mats[0], glass);
  EXPECT_EQ(mats[0]->name, "glass (Instance)");
  EXPECT_EQ(mats[1], nullptr);  // an empty slot stays empty
  EXPECT_EQ(mats[2]->name, "metal (Instance)");
  auto first = mats[0];
  EXPECT_EQ(a->Materials()[0], first);  // copied once
  EXPECT_EQ(a->GetMaterial(), first);
  first->SetMainColor(Color::Red());
  EXPECT_EQ(glass->MainColor(), Color::Blue());  // the asset is untouched
  // Only a asked for copies, so b still points at the original asset.
  EXPECT_EQ(b->SharedMaterial(), glass);

  // Handing the copies back keeps them private; a new shared one is not.
  a->SetSharedMaterials(a->SharedMaterials());
  EXPECT_TRUE(a->IsPrivateMaterial(0));
  // This replaces slot 0 alone, so slot 2 keeps its private copy. The GetMaterial() call below
  // then copies glass afresh for slot 0.
  a->SetSharedMaterial(glass);
  EXPECT_FALSE(a->IsPrivateMaterial(0));
  EXPECT_TRUE(a->IsPrivateMaterial(2));
  EXPECT_NE(a->GetMaterial(), glass);

  // A clone shares the slots as they are but makes its own copies.
  SceneObject* clone = scene.Instantiate(*a->Owner());
  auto* c = clone->GetComponent<MeshRenderer>();
  // The clone's slot points at the copy made for a, but the clone does not count it as its own.
  // These two checks must come before Materials(), which would replace the slot.
  EXPECT_EQ(c->SharedMaterials()[2], a->SharedMaterials()[2]);
  EXPECT_FALSE(c->IsPrivateMaterial(2));
  EXPECT_NE(c->Materials()[2], a->SharedMaterials()[2]);

  auto* empty = scene.CreateObject("empty")->AddComponent<MeshRenderer>();
  // With no slots at all the getter returns null instead of indexing an empty list.
  EXPECT_EQ(empty->GetMaterial(), nullptr);
  EXPECT_TRUE(empty->Materials().empty());
}

TEST_F(RenderDataTest, MaterialPropertiesAndCopies) {
  Material glow("Custom/Glow", "glow");
  glow.SetColor("_color", Color(1, 0, 0, 1));
  glow.SetColor("_color2", Color(0, 1, 0, 0.5f));
  glow.SetFloat("_Power", 2.5f);
  auto tex = std::make_shared<Texture2D>(2, 2);
  glow.SetMainTexture(tex);
  glow.SetTransparent(true);
  auto copy = glow.Copy();
  // Changing the copy must not reach glow, so the property values are duplicated. The texture is
  // not: both materials hold the same object.
  copy->SetColor("_color", Color::Blue());
  EXPECT_EQ(glow.GetColor("_color"), Color(1, 0, 0, 1));
  EXPECT_EQ(copy->GetColor("_color2"), Color(0, 1, 0, 0.5f));
  EXPECT_FLOAT_EQ(copy->GetFloat("_Power"), 2.5f);
  // The second argument is what comes back when the property was never set.
  EXPECT_FLOAT_EQ(copy->GetFloat("_Missing", -1.0f), -1.0f);
  EXPECT_EQ(copy->MainTexture(), tex);
  EXPECT_TRUE(copy->IsTransparent());
  // Property names are case-sensitive, so setting "_color" does not create "_Color". It does not
  // feed MainColor() either, which stays white.
  EXPECT_FALSE(glow.HasColor("_Color"));
  EXPECT_EQ(glow.MainColor(), Color::White());
}

// What a new primitive should look like: size is the full extent of its local bounds, and collider
// is the text expected from TypeName().
struct PrimitiveCase {
  PrimitiveType type;
  const char* name;
  glm::vec3 size;
  const char* collider;
};

TEST_F(RenderDataTest, PrimitivesAtUnitSizesFacingOutwards) {
  const PrimitiveCase cases[] = {
      {PrimitiveType::Cube, "Cube", {1, 1, 1}, "BoxCollider"},
      {PrimitiveType::Sphere, "Sphere", {1, 1, 1}, "SphereCollider"},
      {PrimitiveType::Capsule, "Capsule", {1, 2, 1}, "CapsuleCollider"},
      {PrimitiveType::Cylinder, "Cylinder", {1, 2, 1}, "MeshCollider"},
      {PrimitiveType::Plane, "Plane", {10, 0, 10}, "MeshCollider"},
      {PrimitiveType::Quad, "Quad", {1, 1, 0}, "MeshCollider"},
  };
  for (const auto& c : cases) {
    SceneObject* o = CreatePrimitive(c.type, scene);
    EXPECT_EQ(o->Name(), c.name);
    auto* filter = o->GetComponent<MeshFilter>();
    // A fatal check, because the next line dereferences the mesh. Failing here ends the whole
    // test, so later shapes are not tried.
    ASSERT_TRUE(filter && filter->sharedMesh) << c.name;
    const Mesh& mesh = *filter->sharedMesh;
    ExpectVec(mesh.LocalBounds().Size(), c.size, 1e-3f);
    ExpectVec(mesh.LocalBounds().center, {0, 0, 0}, 1e-3f);
    EXPECT_EQ(o->GetComponent<MeshRenderer>()->SharedMaterial(), Material::Default());
    ASSERT_NE(o->GetComponent<Collider>(), nullptr) << c.name;
    EXPECT_EQ(o->GetComponent<Collider>()->TypeName(), c.collider);
    EXPECT_EQ(mesh.Normals().size(), mesh.VertexCount());
    // Each face winds clockwise seen from outside: its normal points away
    // from the shape's axis (the centre for flat shapes: along the normal).
    const auto tris = mesh.Triangles();
    // Without this an empty mesh would skip the loop and pass unchecked.
    ASSERT_FALSE(tris.empty());
    const auto& v = mesh.Vertices();
    for (size_t i = 0; i < tris.size(); i += 3) {
      glm::vec3 a = v[tris[i]], b = v[tris[i + 1]], cc = v[tris[i + 2]];
      // In this left-handed space clockwise corners give an outward cross product. For (0,0,0),
      // (0,1,0), (1,0,0) it is (0,0,-1), towards a viewer at -Z who sees them run clockwise.
      glm::vec3 face = glm::cross(b - a, cc - a);
      glm::vec3 mid = (a + b + cc) / 3.0f;
      glm::vec3 out = mid;
      // The capsule's axis runs from y = -0.5 to 0.5, and out is measured from its nearest point.
      // A triangle at y 0.8 keeps 0.3 of height, while one on the straight side keeps none.
      if (c.type == PrimitiveType::Capsule) out.y -= std::clamp(mid.y, -0.5f, 0.5f);
      // Plane and quad pass through the origin, so their triangle centres lie in the surface and
      // the dot product would be 0. They need a fixed direction.
      if (c.type == PrimitiveType::Plane) out = {0, 1, 0};
      if (c.type == PrimitiveType::Quad) out = {0, 0, -1};
      // Cap triangles have their centre at y = 1 or -1 and keep that height as their outward
      // direction. Side triangles drop it and point straight away from the axis.
      if (c.type == PrimitiveType::Cylinder && std::fabs(std::fabs(mid.y) - 1) > 1e-4f) out.y = 0;
      // The strict comparison also rejects triangles without area, whose cross product is zero.
      ASSERT_GT(glm::dot(face, out), 0.0f) << c.name << " triangle " << i / 3;
      // The stored vertex normals agree with the winding.
      ASSERT_GT(glm::dot(mesh.Normals()[tris[i]], face), 0.0f) << c.name << " triangle " << i / 3;
    }
  }
}

TEST_F(RenderDataTest, RendererBoundsAndListsIncludingInactive) {
  SceneObject* cube = CreatePrimitive(PrimitiveType::Cube, scene);
  cube->transform.SetPosition({1, 2, 3});
  cube->transform.SetEulerAngles({0, 45, 0});
  cube->transform.SetLocalScale({2, 1, 2});
  Bounds b = cube->GetComponent<MeshRenderer>()->WorldBounds();
  ExpectVec(b.center, {1, 2, 3});
  // Scaled to 2 x 1 x 2, the cube has half sizes 1, 0.5 and 1. Turned by 45 degrees it reaches cos
  // 45 + sin 45 = sqrt(2) along X and Z, and its height stays as it was.
  ExpectVec(b.extents, {std::sqrt(2.0f), 0.5f, std::sqrt(2.0f)}, 1e-3f);

  SceneObject* child = CreatePrimitive(PrimitiveType::Sphere, scene);
  child->SetParent(cube);
  child->SetActive(false);
  auto* line = cube->CreateChild("line")->AddComponent<LineRenderer>();
  // The three are the cube itself, the inactive sphere and the line. This walk goes through the
  // hierarchy whatever is switched off, unlike the registered list below.
  EXPECT_EQ(GetAllRenderers(*cube).size(), 3u);
  // Held by reference on purpose: the counts below must see the line leave the list once it is
  // disabled, without fetching it again.
  auto& active = Renderer::Registered();
  EXPECT_EQ(std::count(active.begin(), active.end(), child->GetComponent<Renderer>()), 0);
  EXPECT_EQ(std::count(active.begin(), active.end(), line), 1);
  line->SetEnabled(false);
  EXPECT_EQ(std::count(active.begin(), active.end(), line), 0);
  EXPECT_EQ(GetAllRenderers(*cube).size(), 3u);

  auto* bare = scene.CreateObject("bare")->AddComponent<MeshRenderer>();
  bare->GetTransform().SetPosition({4, 5, 6});
  // Without a mesh the bounds shrink to a point at the object's position rather than at the world
  // origin.
  ExpectVec(bare->WorldBounds().center, {4, 5, 6});
  ExpectVec(bare->WorldBounds().Size(), {0, 0, 0});
}

TEST_F(RenderDataTest, MeshFilterCopiesOnWriteOnce) {
  auto* f = scene.CreateObject("m")->AddComponent<MeshFilter>(PrimitiveMesh(PrimitiveType::Quad));
  // The first call swaps the shared quad for a private copy, and later calls return that same
  // copy.
  auto own = f->MutableMesh();
  EXPECT_NE(own, PrimitiveMesh(PrimitiveType::Quad));
  EXPECT_EQ(f->MutableMesh(), own);
  // Emptying the copy must leave the common quad alone, since other users of PrimitiveMesh()
  // receive the same mesh.
  own->Clear();
  EXPECT_GT(PrimitiveMesh(PrimitiveType::Quad)->VertexCount(), 0u);
  auto* clone = scene.Instantiate(*f->Owner())->GetComponent<MeshFilter>();
  // A clone starts out sharing even a private mesh, and separates only when it asks for a mutable
  // one.
  EXPECT_EQ(clone->sharedMesh, own);
  EXPECT_NE(clone->MutableMesh(), own);
}

TEST_F(RenderDataTest, ImagesPixelsAndReadBack) {
  Texture2D rgb(3, 2, TextureFormat::RGB24);
  rgb.SetPixel(2, 1, Color(1, 0.5f, 0, 0.2f));
  // 0.5 * 255 = 127.5 is rounded up to 128. The alpha of 0.2 is dropped and reads back as opaque.
  EXPECT_EQ(rgb.GetPixel32(2, 1), Color32(255, 128, 0, 255));  // no alpha channel
  EXPECT_EQ(rgb.GetPixel32(9, 9), Color32(255, 128, 0, 255));  // reads clamp at the edges
  // Writes outside the image are dropped, whereas reads clamp; clamping here would have painted
  // pixel (0, 0).
  rgb.SetPixel(-1, 0, Color::White());                         // ignored
  EXPECT_EQ(rgb.Pixels().size(), 18u);

  Log::SetStderrEnabled(false);
  // The image needs 3 * 2 pixels * 3 bytes = 18, so 17 bytes are refused. Logging to stderr is
  // muted around the expected complaint and must be switched on again, as the switch is global.
  EXPECT_FALSE(rgb.SetPixelData(std::vector<std::uint8_t>(17)));
  Log::SetStderrEnabled(true);

  auto rt = std::make_shared<RenderTexture>(4, 4, 24, "RuntimeRenderTexture");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rt->MutableImage().SetPixel32(x, y, Color32(x * 10, y * 10, 0, 200));
  Texture2D frame(4, 4, TextureFormat::RGB24);
  // ReadPixels without an explicit source takes whichever target is active. Every source pixel
  // stores its own coordinates times 10, so (3, 1) reads as 30, 10.
  RenderTexture::SetActive(rt);
  frame.ReadPixels(Rect(0, 0, 4, 4), 0, 0);
  EXPECT_EQ(frame.GetPixel32(3, 1), Color32(30, 10, 0, 255));
  // A source sticking out of the target is clipped, not overrun.
  Texture2D small(2, 2, TextureFormat::RGBA32);
  // The source has only 2 x 2 pixels left from (2, 2), and the destination has room for one at (1,
  // 1). Just source pixel (2, 2) is copied, alpha included, and the rest of small stays zero.
  small.ReadPixels(*rt, Rect(2, 2, 4, 4), 1, 1);
  EXPECT_EQ(small.GetPixel32(1, 1), Color32(20, 20, 0, 200));
  EXPECT_EQ(small.GetPixel32(0, 0), Color32(0, 0, 0, 0));
  // The read source does not keep a released target alive.
  std::uint64_t before = frame.Version();
  // rt was the last owner, so the active target becomes null. The read that follows fails and must
  // leave the version as it was, because no pixels changed.
  rt.reset();
  EXPECT_EQ(RenderTexture::Active(), nullptr);
  Log::SetStderrEnabled(false);
  frame.ReadPixels(Rect(0, 0, 4, 4), 0, 0);
  Log::SetStderrEnabled(true);
  EXPECT_EQ(frame.Version(), before);
  RenderTexture tiny(0, -3);
  EXPECT_EQ(tiny.Width(), 1);
  EXPECT_EQ(tiny.Height(), 1);
}

TEST_F(RenderDataTest, LineRibbonFacesTheCamera) {
  Camera* cam = scene.CreateObject("MainCamera")->AddComponent<Camera>();
  cam->GetTransform().SetPosition({0, 0, -10});
  auto* line = scene.CreateObject("line")->AddComponent<LineRenderer>();
  // The count comes first, because SetPosition only accepts indices below it.
  line->SetPositionCount(3);
  line->SetPosition(0, {-2, 0, 0});
  line->SetPosition(1, {0, 1, 0});
  line->SetPosition(2, {2, 0, 0});
  line->startWidth = 0.2f;
  line->endWidth = 0.1f;
  line->widthMultiplier = 2.0f;
  line->startColor = Color::Red();
  line->endColor = Color::Blue();
  Log::SetStderrEnabled(false);
  line->SetPosition(3, {9, 9, 9});  // out of range: ignored
  Log::SetStderrEnabled(true);
  EXPECT_EQ(line->PositionCount(), 3);
  // Widths are scaled by the multiplier: 0.2 * 2 = 0.4 at the start and 0.1 * 2 = 0.2 at the end.
  EXPECT_FLOAT_EQ(line->WidthAt(0), 0.4f);
  EXPECT_FLOAT_EQ(line->WidthAt(1), 0.2f);
  Bounds b = line->WorldBounds();
  // The points' box grows on every axis by half the widest width, 0.4 / 2 = 0.2, which takes the
  // lowest corner from (-2, 0, 0) to (-2.2, -0.2, -0.2).
  ExpectVec(b.Min(), {-2.2f, -0.2f, -0.2f});

  Mesh ribbon;
  line->BakeMesh(*cam, ribbon);
  // Each of the 3 points yields a pair of vertices, and each of the 2 segments yields two
  // triangles. Vertices 0 and 1 are the pair at the first point, 4 and 5 the pair at the last, so
  // their distance is the width there.
  ASSERT_EQ(ribbon.VertexCount(), 6u);
  EXPECT_EQ(ribbon.TriangleCount(), 4u);
  EXPECT_NEAR(glm::length(ribbon.Vertices()[0] - ribbon.Vertices()[1]), 0.4f, 1e-4f);
  EXPECT_NEAR(glm::length(ribbon.Vertices()[4] - ribbon.Vertices()[5]), 0.2f, 1e-4f);
  for (const auto& n : ribbon.Normals()) EXPECT_LT(n.z, -0.9f);  // towards the camera at -Z
  EXPECT_EQ(Color(ribbon.Colors().front()), Color::Red());
  EXPECT_EQ(Color(ribbon.Colors().back()), Color::Blue());

  // Local-space points follow the object.
  line->useWorldSpace = false;
  line->GetTransform().SetPosition({0, 5, 0});
  // The stored points are now read as local, so the middle one moves from (0, 1, 0) to (0, 6, 0)
  // with the object.
  ExpectVec(line->WorldPositions()[1], {0, 6, 0});
}

TEST(TubeMesh, CountsCapsAndDegenerateEnds) {
  Mesh m;
  // One point makes no segment, so the mesh stays empty even with caps requested. Each build
  // replaces what m held, so the counts below do not add up across calls.
  BuildTubeMesh(m, {{0, 0, 0}}, 0.1f, 8, false, true);
  EXPECT_EQ(m.VertexCount(), 0u);
  BuildTubeMesh(m, {{0, 0, 0}, {0, 0, 1}}, 0.1f, 8, false, true);
  // Two rings of 8 form the side. Each cap has 9 vertices of its own, 8 on the rim and one in the
  // middle. That makes 16 side triangles plus 8 for each cap.
  EXPECT_EQ(m.VertexCount(), 16u + 18u);
  EXPECT_EQ(m.TriangleCount(), 32u);
  // Rings sit at the radius around their points.
  for (int j = 0; j < 8; ++j) EXPECT_NEAR(glm::length(m.Vertices()[j]), 0.1f, 1e-5f);
  BuildTubeMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0.1f, 8, true, true);
  EXPECT_EQ(m.VertexCount(), 32u);  // closed loop: no caps
  // The loop also joins the last point to the first: 4 segments of 8 quads, each two triangles.
  EXPECT_EQ(m.TriangleCount(), 4u * 16u);
  // A vertical path uses the right axis: well-formed rings.
  BuildTubeMesh(m, {{0, 0, 0}, {0, 3, 0}}, 0.2f, 6, false, false);
  for (const auto& v : m.Vertices()) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    // The path runs along Y, so the distance from the axis is taken over x and z only.
    EXPECT_NEAR(std::hypot(v.x, v.z), 0.2f, 1e-5f);
  }
  // Two equal points at the end: that ring collapses to its centre.
  BuildTubeMesh(m, {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}}, 0.1f, 8, false, false);
  // The collapsed ring still takes its 8 vertices, numbers 16 to 23, so the layout of rings in the
  // mesh stays regular.
  EXPECT_EQ(m.VertexCount(), 24u);
  for (int j = 16; j < 24; ++j) ExpectVec(m.Vertices()[j], {0, 0, 1});
}

}  // namespace
}  // namespace lab
