// Tubes (meshes built along a path) and thin lines through the real
// renderer, checked by the pixels they cover.

#include <glm/glm.hpp>

#include <memory>

#include "RenderTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Renderer.h"

namespace lab::test {
namespace {

class TubeLineRender : public RenderTest {
 protected:
  // Rows (top-left origin) at column x where the pixel is not black.
  int LitRows(const FrameImage& frame, int x) {
    int n = 0;
    for (int y = 0; y < kHeight; ++y) n += !Near(PixelAt(frame, x, y), {0, 0, 0}, 10);
    return n;
  }
};

TEST_F(TubeLineRender, ATubeAlongABentPathIsDrawnWithItsMaterialAndClosedEnds) {
  AddCamera("MainCamera", Color::Black());
  SceneObject* o = engine->GetScene().CreateObject("tube");
  auto mesh = std::make_shared<Mesh>("tube");
  // Left to right at y = -1, then up at x = 1.5; radius 0.25, viewed from z = -5.
  BuildTubeMesh(*mesh, {{-2, -1, 0}, {1.5f, -1, 0}, {1.5f, 1.5f, 0}}, 0.25f, 12, false, true);
  o->AddComponent<MeshFilter>(mesh);
  o->AddComponent<MeshRenderer>()->SetSharedMaterial(UnlitMaterial(Color{0.85f, 0.2f, 0.15f, 1}));
  FrameImage frame = Frame();
  Save(frame, "tube");
  const Color32 tube{217, 51, 38};
  auto project = [&](glm::vec3 p) {
    const glm::vec3 s = Camera::Main()->WorldToScreenPoint(p);
    return glm::ivec2(static_cast<int>(s.x), kHeight - 1 - static_cast<int>(s.y));
  };
  // On both legs of the path and at its ends (the caps), the tube's colour;
  // beside the path, nothing.
  for (glm::vec3 p :
       {glm::vec3(-1, -1, 0), glm::vec3(0.5f, -1, 0), glm::vec3(1.5f, 0.5f, 0), glm::vec3(-1.95f, -1, 0)}) {
    const glm::ivec2 s = project(p);
    EXPECT_TRUE(PixelNear(frame, s.x, s.y, tube, 6)) << p.x << ", " << p.y;
  }
  for (glm::vec3 p : {glm::vec3(0, 0.5f, 0), glm::vec3(-2.4f, -1, 0), glm::vec3(1.5f, -1.5f, 0)}) {
    const glm::ivec2 s = project(p);
    EXPECT_TRUE(PixelNear(frame, s.x, s.y, {0, 0, 0}, 6)) << p.x << ", " << p.y;
  }
  EXPECT_GT(renderer->Stats().triangles, 0u);
}

TEST_F(TubeLineRender, LinesFarThinnerThanAPixelStayVisibleAtTheirMinimumWidth) {
  AddCamera("MainCamera", Color::Black());
  SceneObject* o = engine->GetScene().CreateObject("line");
  auto* line = o->AddComponent<LineRenderer>();
  line->SetPositions({{-2, 0, 0}, {2, 0, 0}});
  line->startWidth = line->endWidth = 0.0005f;  // about a twentieth of a pixel here
  line->SetSharedMaterial(UnlitMaterial(Color::White(), "Sprites/Default"));
  line->minPixelWidth = 3;
  FrameImage frame = Frame();
  EXPECT_GE(LitRows(frame, kWidth / 2), 2);
  EXPECT_LE(LitRows(frame, kWidth / 2), 5);
  // Without a minimum such a line breaks up into nothing.
  line->minPixelWidth = 0;
  frame = Frame();
  EXPECT_LE(LitRows(frame, kWidth / 2), 1);
  // A line wider than the minimum keeps its own width (0.2 is about 10 pixels here).
  line->startWidth = line->endWidth = 0.2f;
  line->minPixelWidth = 3;
  frame = Frame();
  EXPECT_GE(LitRows(frame, kWidth / 2), 8);
}

}  // namespace
}  // namespace lab::test
