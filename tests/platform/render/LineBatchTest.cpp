// Lines drawn from one shared buffer keep their draw order: sorting order,
// then distance, whatever material each has.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "platform/scene3d/LineRenderer.h"

namespace lab::test {
namespace {

// Checks which of three overlapping lines is on top at the centre of the picture. Each case
// creates its lines in table order through AddLine, renders one frame and compares the centre
// pixel with the expected colour. Every line crosses x = 0 at y = 0, so the one drawn last covers
// the others there. The cases share one scene, so each removes its lines before the next begins.
class LineBatchTest : public RenderTest {
 protected:
  LineRenderer* AddLine(const std::shared_ptr<Material>& material, int sortingOrder, float z) {
    auto* line = engine->GetScene().CreateObject("line")->AddComponent<LineRenderer>();
    line->SetSharedMaterial(material);
    line->sortingOrder = sortingOrder;
    line->startWidth = line->endWidth = 1.0f;
    line->SetPositions({{-2, 0, z}, {2, 0, z}});
    return line;
  }
};

TEST_F(LineBatchTest, TheLastLineInDrawOrderIsOnTopWhateverItsMaterial) {
  AddCamera();
  const Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
  auto redMaterial = UnlitMaterial(red);
  auto greenMaterial = UnlitMaterial(green);
  struct Case {
    const char* what;
    // material (0 red, 1 green), sorting order, z of each of three lines
    int material[3];
    int order[3];
    float z[3];
    Color top;
  };
  // In the last case the sorting orders tie and distance decides: from the camera at z = -5 the
  // lines are 6, 5.5 and 7 away, so the green one is drawn last.
  const Case cases[] = {
      {"sorting order: red, green, red", {0, 1, 0}, {0, 1, 2}, {0, 0, 0}, red},
      {"sorting order: green, red, green", {1, 0, 1}, {0, 1, 2}, {0, 0, 0}, green},
      {"registered last, drawn first", {0, 0, 1}, {2, 1, 0}, {0, 0, 0}, red},
      {"same order: the nearest is drawn last", {0, 1, 0}, {0, 0, 0}, {1, 0.5f, 2}, green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SceneObject*> made;
    for (int i = 0; i < 3; ++i)
      made.push_back(AddLine(c.material[i] ? greenMaterial : redMaterial, c.order[i], c.z[i])->Owner());
    FrameImage image = Frame();
    Color32 expected{static_cast<std::uint8_t>(c.top.r * 255), static_cast<std::uint8_t>(c.top.g * 255), 0, 255};
    EXPECT_TRUE(PixelNear(image, kWidth / 2, kHeight / 2, expected, 8));
    for (SceneObject* o : made) engine->GetScene().DestroyImmediate(o);
  }
}

// A still scene draws its lines from the buffer kept since the last change;
// a change of order, of points or of the set of lines shows in the very
// next frame.
TEST_F(LineBatchTest, TheKeptLineBufferFollowsEveryChange) {
  AddCamera();
  const Color32 red{255, 0, 0}, green{0, 255, 0}, clear{51, 102, 153};
  LineRenderer* across = AddLine(UnlitMaterial(Color{1, 0, 0, 1}), 0, 0);
  LineRenderer* upright = AddLine(UnlitMaterial(Color{0, 1, 0, 1}), 1, 0);
  upright->SetPositions({{0, -2, 0}, {0, 2, 0}});
  const int cx = kWidth / 2, cy = kHeight / 2, left = kWidth / 2 - 60;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame == 0 ? "first frame" : "unchanged frame");
    FrameImage image = Frame();
    EXPECT_TRUE(PixelNear(image, cx, cy, green, 8));
    EXPECT_TRUE(PixelNear(image, left, cy, red, 8));
  }
  across->sortingOrder = 2;  // the same ribbons in a new order
  EXPECT_TRUE(PixelNear(Frame(), cx, cy, red, 8));
  across->SetPositions({{-2, 1.5f, 0}, {2, 1.5f, 0}});
  FrameImage moved = Frame();
  EXPECT_TRUE(PixelNear(moved, cx, cy, green, 8));
  EXPECT_TRUE(PixelNear(moved, left, cy, clear, 8));
  engine->GetScene().DestroyImmediate(upright->Owner());
  EXPECT_TRUE(PixelNear(Frame(), cx, cy, clear, 8));
}

}  // namespace
}  // namespace lab::test
