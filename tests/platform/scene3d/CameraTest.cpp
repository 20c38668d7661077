// Cameras: projections between world and screen, rays, frustum tests, the
// main camera lookup and layers.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Engine.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Screen.h"
#include "support/EngineFixture.h"
#include "support/ExpectVec.h"

namespace lab {
namespace {

using test::ExpectVec;

// Round trips through pixel coordinates (up to 1920) need a looser tolerance than the default.
constexpr float kEps = 1e-3f;

// Tests here share one pattern: build a camera in the fixture's scene, set its public fields, then
// compare its projections with numbers worked out by hand. The screen size is global state that
// cameras without a target texture read, so it is reset before and after each test; otherwise a
// size set in one test would shift the pixel values expected in the next.
class CameraTest : public test::EngineFixture {
 protected:
  void SetUp() override { Screen::ResetToDefault(); }
  void TearDown() override { Screen::ResetToDefault(); }

  // The default name matters, because Camera::Main() finds a camera called "MainCamera" by name.
  // Pass another name when a test needs one that is not picked up that way.
  Camera* MakeCamera(const std::string& name = "MainCamera") {
    return scene.CreateObject(name)->AddComponent<Camera>();
  }
};

TEST_F(CameraTest, ScreenAxesOriginAndDepth) {
  Camera* cam = MakeCamera();
  cam->fieldOfView = 90;
  // A vertical field of view of 90 gives a half height equal to the depth. At depth 10 the view
  // reaches 10 up and 10 * 1.778 = 17.78 sideways, so those offsets land exactly on the screen
  // corners.
  const float aspect = 1920.0f / 1080.0f;
  ExpectVec(cam->WorldToScreenPoint({0, 0, 10}), {960, 540, 10}, kEps);
  ExpectVec(cam->WorldToScreenPoint({10 * aspect, 10, 10}), {1920, 1080, 10}, kEps);  // +X right, +Y up
  ExpectVec(cam->WorldToScreenPoint({-10 * aspect, -10, 10}), {0, 0, 10}, kEps);      // origin bottom left
  // Moving and turning the camera: a point straight ahead stays centred.
  cam->GetTransform().SetPosition({1, 2, 3});
  cam->GetTransform().SetEulerAngles({0, 90, 0});  // now looking along +X
  ExpectVec(cam->WorldToScreenPoint({6, 2, 3}), {960, 540, 5}, kEps);
  // The two points lie 5 ahead of and 5 behind the camera. The first z is known to be 5, so a
  // negative product means the second is negative.
  EXPECT_LT(cam->WorldToScreenPoint({6, 2, 3}).z * cam->WorldToScreenPoint({-4, 2, 3}).z, 0.0f);  // behind: z < 0
}

// One camera setup and one world point to send through it. targetHeight is read only when
// targetWidth is not 0.
struct ProjectionCase {
  const char* name;
  glm::vec3 position, euler;
  float fov;
  bool orthographic;
  int targetWidth;  // 0: the screen
  int targetHeight;
  glm::vec3 world;
};

const ProjectionCase kProjectionCases[] = {
    {"default", {0, 0, -10}, {0, 0, 0}, 60, false, 0, 0, {1, 2, 3}},
    {"turned", {3, 4, 5}, {20, 130, 15}, 45, false, 0, 0, {-2, 1, 0.5f}},
    {"wide target", {0, 1, 0}, {10, 0, 0}, 75, false, 512, 256, {0.5f, -0.2f, 4}},
    {"tall target", {0, 1, 0}, {350, 200, 0}, 30, false, 256, 512, {1, 1, -8}},
    {"orthographic", {2, 2, -5}, {30, 45, 0}, 60, true, 0, 0, {1, 0, 1}},
};

class ProjectionRoundTrip : public CameraTest, public ::testing::WithParamInterface<ProjectionCase> {};

TEST_P(ProjectionRoundTrip, WorldToScreenToWorldAndTheRayAtDepth) {
  const auto& c = GetParam();
  Camera* cam = MakeCamera();
  cam->GetTransform().SetPosition(c.position);
  cam->GetTransform().SetEulerAngles(c.euler);
  cam->fieldOfView = c.fov;
  cam->orthographic = c.orthographic;
  // Without a target texture the camera takes its size from Screen. The two target rows have
  // aspects 2 and 0.5, so mixing up width and height would show.
  if (c.targetWidth) cam->targetTexture = std::make_shared<RenderTexture>(c.targetWidth, c.targetHeight, 24, "rt");
  if (c.targetWidth) {
    // The cast keeps this from being an integer division, which would give 0 for 256 / 512.
    EXPECT_FLOAT_EQ(cam->Aspect(), static_cast<float>(c.targetWidth) / c.targetHeight);
  }

  glm::vec3 screen = cam->WorldToScreenPoint(c.world);
  ExpectVec(cam->ScreenToWorldPoint(screen), c.world, kEps);
  // z is the distance along the viewing direction.
  const Transform& t = cam->GetTransform();
  // This is not the straight-line distance: in the "default" row z is 3 - (-10) = 13, while the
  // point is about 13.19 away.
  EXPECT_NEAR(screen.z, glm::dot(c.world - t.Position(), t.Forward()), 1e-3f);
  ExpectVec(cam->ViewportToWorldPoint(cam->WorldToViewportPoint(c.world)), c.world, kEps);

  // The ray through the screen point starts on the near plane and passes
  // through the world point and through every point of that pixel at depth.
  Ray ray = cam->ScreenPointToRay(screen);
  EXPECT_NEAR(glm::dot(ray.origin - t.Position(), t.Forward()), cam->nearClipPlane, 1e-3f);
  // The dot product is a distance along the ray only while ray.direction has unit length, so this
  // check depends on that too.
  float along = glm::dot(c.world - ray.origin, ray.direction);
  ExpectVec(ray.GetPoint(along), c.world, kEps);
  for (float depth : {1.0f, 7.5f, 40.0f}) {
    // Same pixel, new depth: the resulting point must lie on the ray already built, and must
    // project back to the depth it was made from.
    glm::vec3 p = cam->ScreenToWorldPoint({screen.x, screen.y, depth});
    ExpectVec(ray.GetPoint(glm::dot(p - ray.origin, ray.direction)), p, kEps);
    EXPECT_NEAR(cam->WorldToScreenPoint(p).z, depth, 1e-3f);
  }
  // The projection matrices agree with the point conversions.
  glm::vec4 clip = cam->ViewProjectionMatrix() * glm::vec4(c.world, 1);
  // Dividing by w gives -1..1, and * 0.5 + 0.5 maps that to 0..1 before scaling to pixels. On a
  // 1920 wide screen, 0 becomes 0.5 and then 960. Y needs no flip because the screen origin is at
  // the bottom.
  EXPECT_NEAR((clip.x / clip.w * 0.5f + 0.5f) * cam->PixelWidth(), screen.x, 0.05f);
  EXPECT_NEAR((clip.y / clip.w * 0.5f + 0.5f) * cam->PixelHeight(), screen.y, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ProjectionRoundTrip, ::testing::ValuesIn(kProjectionCases), [](const auto& info) {
  std::string n = info.param.name;
  // GoogleTest accepts only letters, digits and underscores in parameter names, so "wide target"
  // becomes "wide_target". The names must also stay unique.
  for (char& ch : n)
    if (ch == ' ') ch = '_';
  return n;
});

TEST_F(CameraTest, ScreenSizeFollowsTheBackend) {
  Camera* cam = MakeCamera();
  // The camera already exists when the size changes, so it has to pick up the new size rather than
  // keep the one it was created with.
  Screen::SetSize(800, 600);
  EXPECT_EQ(cam->PixelWidth(), 800);
  EXPECT_FLOAT_EQ(cam->Aspect(), 800.0f / 600.0f);
  ExpectVec(cam->WorldToScreenPoint({0, 0, 5}), {400, 300, 5}, kEps);
  // Zero and negative sizes are raised to 1, which keeps width / height finite.
  Screen::SetSize(0, -4);
  EXPECT_EQ(Screen::Width(), 1);
  EXPECT_EQ(Screen::Height(), 1);
}

TEST_F(CameraTest, FrustumTestAtTheEdges) {
  Camera* cam = MakeCamera();
  cam->fieldOfView = 90;
  cam->nearClipPlane = 0.5f;
  cam->farClipPlane = 100;
  Screen::SetSize(1000, 1000);  // square: the side planes are at |x| = z
  // The checks below rely on the order of the planes: 0 is a side plane, 4 the near and 5 the far
  // one. The side plane is tilted 45 degrees, hence 10 / sqrt(2); the others give 10 - 0.5 and 100
  // - 10.
  FrustumPlanes planes = cam->CalculateFrustumPlanes();
  // Inside distances are positive. A unit box at depth 10 leaves the view
  // once its near corner passes |x| = 10.5, i.e. for centres beyond 11.
  EXPECT_NEAR(planes[0].GetDistanceToPoint({0, 0, 10}), 10 / std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(planes[4].GetDistanceToPoint({0, 0, 10}), 9.5f, 1e-3f);
  EXPECT_NEAR(planes[5].GetDistanceToPoint({0, 0, 10}), 90.0f, 1e-2f);
  // size is the full edge length, so a box reaches half of it from its centre. "straddles near"
  // spans z 0.3 to 0.7 around the near plane at 0.5, and "beyond far" starts at 100.1, just past
  // 100.
  struct Case {
    const char* name;
    glm::vec3 centre;
    float size;
    bool visible;
  } cases[] = {
      {"centre", {0, 0, 10}, 1, true},
      {"just inside right", {10.9f, 0, 10}, 1, true},
      {"just outside right", {11.1f, 0, 10}, 1, false},
      {"just outside top", {0, 11.1f, 10}, 1, false},
      {"just outside left", {-11.1f, 0, 10}, 1, false},
      {"behind", {0, 0, -3}, 1, false},
      {"straddles near", {0, 0, 0.5f}, 0.4f, true},
      {"between camera and near", {0, 0, 0.1f}, 0.1f, false},
      {"beyond far", {0, 0, 100.6f}, 1, false},
      {"straddles far", {0, 0, 100.4f}, 1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TestPlanesAABB(planes, Bounds(c.centre, glm::vec3(c.size))), c.visible) << c.name;
  // Shrinking every plane inwards excludes a box that only grazes an edge.
  FrustumPlanes shrunk = planes;
  // Moving a plane inwards by 0.12 lowers the distance of every point to it by as much. The
  // grazing box's best corner goes from about 0.035 to -0.085, which puts the whole box outside.
  for (auto& p : shrunk) p = p.Translated(0.12f);
  Bounds grazing({10.95f, 0, 10}, glm::vec3(1));  // its nearest corner is 0.035 inside
  EXPECT_TRUE(TestPlanesAABB(planes, grazing));
  EXPECT_FALSE(TestPlanesAABB(shrunk, grazing));
}

TEST_F(CameraTest, MainCameraByNameThenByTag) {
  EXPECT_EQ(Camera::Main(), nullptr);
  Camera* tagged = MakeCamera("Other");
  tagged->Owner()->SetTag("MainCamera");
  EXPECT_EQ(Camera::Main(), tagged);
  // Created second, yet it wins: a match by name outranks a match by tag, whatever the creation
  // order.
  Camera* named = MakeCamera("MainCamera");
  EXPECT_EQ(Camera::Main(), named);
  // An inactive object and a disabled component both take a camera out of the lookup. The search
  // then falls back to the tag, and finally to null, which callers have to expect.
  named->Owner()->SetActive(false);
  EXPECT_EQ(Camera::Main(), tagged);
  tagged->SetEnabled(false);
  EXPECT_EQ(Camera::Main(), nullptr);
}

TEST_F(CameraTest, CamerasInDrawOrder) {
  Camera* a = MakeCamera("a");
  Camera* b = MakeCamera("b");
  Camera* c = MakeCamera("c");
  a->depth = 5;
  b->depth = -1;
  c->depth = 5;
  // Lowest depth comes first. a and c tie at 5 and keep their creation order.
  auto all = Camera::AllCameras();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], b);
  EXPECT_EQ(all[1], a);
  EXPECT_EQ(all[2], c);
  // Destruction takes effect at once, so the next query no longer lists a. The pointer a and the
  // entry all[1] are dead from here on.
  scene.DestroyImmediate(a->Owner());
  EXPECT_EQ(Camera::AllCameras().size(), 2u);
}

TEST(Layers, TableMasksAndCulling) {
  struct Case {
    const char* name;
    int layer;
  } cases[] = {{"Default", 0},      {"TransparentFX", 1}, {"Ignore Raycast", 2},
               {"ClickDragBox", 3}, {"Water", 4},         {"UI", 5},
               {"Label", 6},        {"Hint", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(LayerMask::NameToLayer(c.name), c.layer);
    EXPECT_EQ(LayerMask::LayerToName(c.layer), c.name);
  }
  EXPECT_EQ(LayerMask::NameToLayer("hint"), -1);  // names are case-sensitive
  EXPECT_EQ(LayerMask::NameToLayer(""), -1);
  EXPECT_EQ(LayerMask::LayerToName(8), "");
  // 40 is beyond the 32 bits of a mask and gives an empty name, just like the unnamed layer 8.
  EXPECT_EQ(LayerMask::LayerToName(40), "");
  // Unknown names add no bit, so the result is 32 + 128 = 160.
  EXPECT_EQ(LayerMask::GetMask("UI", "Hint", "nope"), (1u << 5) | (1u << 7));

  Engine engine{{.deterministic = true}};
  Camera* cam = engine.GetScene().CreateObject("cam")->AddComponent<Camera>();
  cam->SetLayerVisible("Hint", false);
  EXPECT_FALSE(cam->IsLayerVisible(7));
  EXPECT_TRUE(cam->IsLayerVisible(3));
  cam->SetLayerVisible("ClickDragBox", false);
  cam->SetLayerVisible("ClickDragBox", true);
  cam->SetLayerVisible("Unknown", false);
  // The mask starts with every bit set. Hiding and showing layer 3 restores its bit and the
  // unknown name changes nothing, so only bit 7 is cleared.
  EXPECT_EQ(cam->cullingMask, ~(1u << 7));
}

}  // namespace
}  // namespace lab
