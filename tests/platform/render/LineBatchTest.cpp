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

}  // namespace
}  // namespace lab::test
