// The screen-space overlap of marker boxes: rectangles of the projected box
// corners, strict intersection, the largest area wins, ties go to the
// earliest target, and a box wholly behind the camera covers nothing.

#include <gtest/gtest.h>

#include <vector>

#include "InteractionFixture.h"
#include "platform/scene3d/Primitives.h"
#include "plugins/interaction/MarkerBoxes.h"

namespace lab {
namespace {

using test::InteractionFixture;

class Overlap : public InteractionFixture {
 protected:
  Overlap() {
    // 100 pixels per world unit on the 1920 x 1080 screen.
    camera->orthographic = true;
    camera->orthographicSize = 5.4f;
  }
  SceneObject* Box(glm::vec3 at, glm::vec3 size = glm::vec3(1)) {
    SceneObject* b = CreatePrimitive(PrimitiveType::Cube, scene);
    b->transform.SetPosition(at);
    b->transform.SetLocalScale(size);
    return b;
  }
  std::vector<ObjectInfo> Targets(std::vector<glm::vec3> at) {
    std::vector<ObjectInfo> out;
    for (const glm::vec3& p : at) out.push_back(ObjectInfo{Ref<SceneObject>(Box(p)), lab::Json(), 0});
    return out;
  }
};

TEST(OverlapRects, IntersectionIsStrict) {
  struct Case {
    Rect a, b, expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 10, 10}, {10, 0, 10, 10}, {}},          // touching along an edge
      {{0, 0, 10, 10}, {0, 10, 10, 10}, {}},          // touching along the top
      {{0, 0, 10, 10}, {10, 10, 5, 5}, {}},           // touching at a corner
      {{0, 0, 10, 10}, {4, 2, 10, 3}, {4, 2, 6, 3}},  // partly
      {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}},   // inside
      {{0, 0, 10, 10}, {20, 20, 1, 1}, {}},           // apart
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetIntersection(c.a, c.b), c.expected);
    EXPECT_EQ(GetIntersection(c.b, c.a), c.expected);
  }
}

TEST_F(Overlap, CornersComeInTheDocumentedOrder) {
  const auto corners = GetCorners(Bounds({1, 2, 3}, {2, 4, 6}));
  EXPECT_EQ(corners[0], glm::vec3(0, 0, 0));
  EXPECT_EQ(corners[1], glm::vec3(2, 0, 0));
  EXPECT_EQ(corners[2], glm::vec3(0, 4, 0));
  EXPECT_EQ(corners[4], glm::vec3(0, 0, 6));
  EXPECT_EQ(corners[7], glm::vec3(2, 4, 6));
}

TEST_F(Overlap, AreaIsInSquarePixels) {
  SceneObject* trigger = Box({0, 0, 5});
  EXPECT_NEAR(GetOverlapAreaOnScreen(trigger, Box({0.5f, 0.5f, 5}), *camera), 50.0f * 50.0f, 1.0f);
  EXPECT_EQ(GetOverlapAreaOnScreen(trigger, Box({1, 0, 5}), *camera), 0.0f) << "edge to edge";
  SceneObject* bare = scene.CreateObject("no renderer");
  EXPECT_EQ(GetOverlapAreaOnScreen(trigger, bare, *camera), 0.0f);
  EXPECT_EQ(GetOverlapAreaOnScreen(bare, trigger, *camera), 0.0f);
}

TEST_F(Overlap, LargestOverlapWinsAndTiesGoToTheEarliest) {
  SceneObject* trigger = Box({0, 0, 5});
  struct Case {
    std::vector<glm::vec3> targets;
    int chosen;
  };
  const std::vector<Case> cases = {
      {{{0.88f, 0, 5}, {-0.92f, 0, 5}}, 0},  // 1200 and 800 square pixels: the first
      {{{-0.92f, 0, 5}, {0.88f, 0, 5}}, 1},  // the larger one, wherever it stands
      {{{0.9f, 0, 5}, {-0.9f, 0, 5}}, 0},    // equal: the earlier
      {{{1, 0, 5}, {0, 1, 5}}, -1},          // edges only: none
      {{}, -1},
  };
  for (const Case& c : cases) {
    std::vector<ObjectInfo> targets = Targets(c.targets);
    EXPECT_EQ(BestOverlap(trigger, targets, *camera), c.chosen);
    DestroyBoxes(targets);
  }
}

TEST_F(Overlap, ABoxBehindTheCameraOverlapsNothing) {
  camera->orthographic = false;
  SceneObject* target = Box({0, 0, 5});
  // Projected as they are, the corners behind the camera land mirrored
  // around the screen's centre, right over the target.
  SceneObject* behind = Box({0, 0, -5});
  EXPECT_EQ(GetOverlapAreaOnScreen(behind, target, *camera), 0.0f);
  EXPECT_EQ(GetOverlapAreaOnScreen(target, behind, *camera), 0.0f);
  EXPECT_EQ(GetRectFromPoints(GetCorners(Bounds({0, 0, -5}, glm::vec3(1))), *camera), Rect());
  // One in front of the camera still overlaps.
  EXPECT_GT(GetOverlapAreaOnScreen(Box({0.2f, 0, 5}), target, *camera), 0.0f);
}

TEST_F(Overlap, DragDepthIsTheDistanceToThePressPosition) {
  camera->orthographic = false;
  camera->GetTransform().SetPosition({1, 2, 3});
  EXPECT_FLOAT_EQ(GetDepth(*camera, {1, 2, 8}), 5.0f);
  EXPECT_FLOAT_EQ(GetDepth(*camera, {4, 6, 3}), 5.0f);
  // The pointer's world point lies at that viewing depth in front of the camera.
  const glm::vec3 p = PointerWorldPoint(*camera, {960, 540}, 5.0f);
  EXPECT_NEAR(p.x, 1, 1e-4);
  EXPECT_NEAR(p.y, 2, 1e-4);
  EXPECT_NEAR(p.z, 8, 1e-4);
}

}  // namespace
}  // namespace lab
