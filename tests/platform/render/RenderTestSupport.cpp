/*
 * Gives render tests a fresh engine and renderer for each test on top of one window shared by the
 * whole process. SetUp hooks the renderer into the engine's Render phase, so a test builds its
 * scene, and Frame then steps the engine and reads back what that step drew. The free functions
 * below work on the captured pixels or lay out UI controls.
 */
#include "RenderTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/render/ScreenCapture.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/RectTransform.h"

namespace lab::test {

Window& SharedOffscreenWindow() {
  // Never destroyed: terminating EGL unloads Mesa's driver, whose own
  // allocations then show up as leaks of an unknown module.
  static Window* window = [] {
    WindowSettings s;
    s.offscreen = true;
    s.width = RenderTest::kWidth;
    s.height = RenderTest::kHeight;
    auto w = Window::Create(s);
    if (!w) std::abort();
    return w.release();
  }();
  return *window;
}

// The shared context is made current before the renderer is created. If the renderer is not valid,
// the assertion returns before the hook is added, and the test body does not run.
void RenderTest::SetUp() {
  SharedOffscreenWindow().MakeCurrent();
  EngineSettings settings;
  settings.deterministic = true;
  engine = std::make_unique<Engine>(settings);
  Screen::SetSize(kWidth, kHeight);
  renderer = std::make_unique<FrameRenderer>();
  ASSERT_TRUE(renderer->Valid());
  // The hook captures this and looks up both members when it runs, so the engine may only be
  // stepped while the renderer exists.
  engine->AddPhaseHook(Phase::Render, [this] { renderer->RenderFrame(engine->GetScene(), kWidth, kHeight); });
}

void RenderTest::TearDown() {
  engine.reset();  // scene objects (and their render textures) first
  renderer.reset();
}

Camera* RenderTest::AddCamera(const std::string& name, const Color& clear) {
  SceneObject* o = engine->GetScene().CreateObject(name);
  o->transform.SetPosition({0, 0, -5});
  auto* cam = o->AddComponent<Camera>();
  cam->clearFlags = CameraClearFlags::SolidColor;
  cam->backgroundColor = clear;
  return cam;
}

// Each call makes a new Material, so recolouring one cube's material leaves the others unchanged.
std::shared_ptr<Material> RenderTest::UnlitMaterial(const Color& color, const std::string& shader) {
  auto m = std::make_shared<Material>(shader, "test");
  m->SetMainColor(color);
  return m;
}

SceneObject* RenderTest::AddCube(const Color& color, const glm::vec3& position, const std::string& shader) {
  SceneObject* cube = CreatePrimitive(PrimitiveType::Cube, engine->GetScene());
  cube->transform.SetPosition(position);
  cube->GetComponent<MeshRenderer>()->SetSharedMaterial(UnlitMaterial(color, shader));
  return cube;
}

FrameImage RenderTest::Frame() {
  engine->Step();
  return renderer->CaptureFrame();
}

void RenderTest::Save(const FrameImage& image, const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(LAB_BINARY_DIR) / "screenshots" / "render";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / (name + ".png"), std::ios::binary) << EncodePng(image);
}

Color32 PixelAt(const FrameImage& image, int x, int y) {
  // Four bytes per pixel, rows from the top. In a 320-wide image, (10, 2) starts at byte (2 * 320
  // + 10) * 4 = 2600. The caller must keep x and y inside the image.
  size_t i = (static_cast<size_t>(y) * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

// Compares each channel separately and ignores alpha.
bool Near(Color32 a, Color32 b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

int CountDifferent(const FrameImage& image, int x0, int y0, int x1, int y1, Color32 background, int tol) {
  int n = 0;
  // x1 and y1 are exclusive, and the rectangle is clipped to the image: x from -5 to 400 in a
  // 320-wide frame visits 0 to 319. An empty rectangle gives 0.
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
      if (!Near(PixelAt(image, x, y), background, tol)) ++n;
  return n;
}

::testing::AssertionResult PixelNear(const FrameImage& image, int x, int y, Color32 e, int tol) {
  Color32 p = PixelAt(image, x, y);
  if (Near(p, e, tol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p.r) << "," << int(p.g) << ","
                                       << int(p.b) << ", expected " << int(e.r) << "," << int(e.g) << "," << int(e.b);
}

SceneObject* PlaceControl(SceneObject* parent, const std::string& name, float x, float y, float w, float h) {
  SceneObject* o = parent->CreateChild(name);
  auto* rt = o->AddComponent<RectTransform>();
  // With both anchors on the parent's lower-left corner, the size delta is the full size. Position
  // (10, 20) and size 100 by 30 cover x 10 to 110 and y 20 to 50, measured upwards, unlike
  // PixelAt's rows.
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetAnchoredPosition({x, y});
  rt->SetSizeDelta({w, h});
  return o;
}

}  // namespace lab::test
