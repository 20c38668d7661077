// Frames per second of a representative scene at 1280 x 720 and 1920 x 1080
// on whatever GL the offscreen context gets (llvmpipe on a machine without
// a GPU; LP_NUM_THREADS=2 and taskset for "two cores"), beside an empty
// frame of the same size (clear, resolve, nothing drawn), 1,000 wires, and
// the cost of reading a 512 x 512 render texture back every frame, and a
// 1080p screenshot encoded as PNG. The CPU
// column is the process's (the rasteriser's threads included).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/render/FrameRenderer.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/ScreenCapture.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Light.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "platform/window/Window.h"
#include "support/BenchWindow.h"

namespace lab {
namespace {

// Times steady-state rendering: each benchmark makes the offscreen GL context current, builds its
// content once, then repeats the same work in the timed loop. The frame benchmarks draw from a
// render-phase hook, so one engine step runs the scene update, the draw and a wait for the GPU.
// The lab scene and its engine come from one shared fixture, the line benchmark sets up its own,
// and the read-back works on a bare render target with no engine. Quality level and screen size
// are process-wide settings, so they are set before the first frame, and a changed quality level
// is reset afterwards.
constexpr int kW = 1280, kH = 720;

Window& BenchWindow() { return bench::OffscreenWindow(kW, kH); }

// The output size of a case: its "height" argument, 720 or 1080, at 16:9.
int WidthFor(int height) { return height * 16 / 9; }

std::shared_ptr<Material> Lit(const Color& c) {
  auto m = std::make_shared<Material>("Standard", "bench");
  m->SetMainColor(c);
  return m;
}

// A lab bench: a floor, a table, two dozen instruments, a glowing hand, a
// wire, an outlined part, and an overlay with a title bar, a board and text.
void BuildScene(Scene& scene, bool withRenderTexture, int width, int height) {
  SceneObject* cam = scene.CreateObject("MainCamera");
  cam->transform.SetPosition({0, 3, -8});
  cam->transform.LookAt({0, 0.5f, 0});
  auto* camera = cam->AddComponent<Camera>();
  camera->clearFlags = CameraClearFlags::SolidColor;
  camera->backgroundColor = Color{0.1f, 0.12f, 0.15f};
  scene.CreateObject("Sun")->AddComponent<Light>()->GetTransform().SetEulerAngles({50, -30, 0});

  auto prim = [&](PrimitiveType t, glm::vec3 p, glm::vec3 s, const Color& c) {
    SceneObject* o = CreatePrimitive(t, scene);
    o->transform.SetPosition(p);
    o->transform.SetLocalScale(s);
    o->GetComponent<MeshRenderer>()->SetSharedMaterial(Lit(c));
    return o;
  };
  prim(PrimitiveType::Plane, {0, 0, 0}, {2, 1, 2}, {0.6f, 0.6f, 0.62f});
  prim(PrimitiveType::Cube, {0, 0.5f, 0}, {6, 0.1f, 3}, {0.55f, 0.4f, 0.3f});
  for (int i = 0; i < 24; ++i) {
    float x = -2.5f + (i % 8) * 0.7f, z = -1 + (i / 8) * 0.9f;
    auto type = i % 3 == 0 ? PrimitiveType::Sphere : i % 3 == 1 ? PrimitiveType::Cylinder : PrimitiveType::Capsule;
    prim(type, {x, 0.8f, z}, {0.3f, 0.25f, 0.3f}, Color::FromHSV(i / 24.0f, 0.6f, 0.9f));
  }
  SceneObject* hand = prim(PrimitiveType::Sphere, {2, 1.5f, -1}, {0.8f, 0.8f, 0.8f}, Color::White());
  auto glow = std::make_shared<Material>("Custom/Glow", "发光");
  glow->SetColor("_color", Color::FromHex("#00DCFF").value());
  glow->SetColor("_color2", Color::FromHex("#8C8C8C").value());
  hand->GetComponent<MeshRenderer>()->SetSharedMaterial(glow);
  prim(PrimitiveType::Cube, {-1, 1, -1}, {0.5f, 0.5f, 0.5f}, Color::Red())->AddComponent<Outline>();
  auto* wire = scene.CreateObject("wire")->AddComponent<LineRenderer>();
  wire->SetPositions({{-2, 1, -1}, {-1, 1.4f, -1.2f}, {0, 1.2f, -1}, {1, 1.5f, -0.8f}});
  wire->startWidth = wire->endWidth = 0.03f;
  wire->SetSharedMaterial(std::make_shared<Material>("Unlit/Color", "line"));

  if (withRenderTexture) {
    SceneObject* live = scene.CreateObject("Camera");
    live->transform.SetPosition({0, 2, -3});
    live->transform.LookAt({0, 0.8f, 0});
    auto* c = live->AddComponent<Camera>();
    c->targetTexture = std::make_shared<RenderTexture>(512, 512, 24, "RuntimeRenderTexture");
    c->clearFlags = CameraClearFlags::SolidColor;
  }

  auto* canvas = scene.CreateObject("Canvas")->AddComponent<Canvas>();
  auto control = [&](float x, float y, float w, float h) {
    SceneObject* o = canvas->Owner()->CreateChild("c");
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetAnchoredPosition({x, y});
    rt->SetSizeDelta({w, h});
    return o;
  };
  control(0, height - 80, width, 80)->AddComponent<Image>()->color = Color{0.1f, 0.3f, 0.6f, 0.9f};
  auto* title = control(20, height - 70, 600, 60)->AddComponent<Text>();
  title->SetText("<b>探究凸透镜成像的规律</b>");
  title->SetFontSize(32);
  title->color = Color::White();
  control(80, 120, 520, 360)->AddComponent<Image>()->color = Color{1, 1, 1, 0.92f};
  auto* board = control(100, 140, 480, 320)->AddComponent<Text>();
  board->SetText(
      "实验步骤：\n1. 将蜡烛、凸透镜和光屏依次放在光具座上。\n2. "
      "<color=#FF0000>调整</color>三者的中心大致在同一高度。");
  board->SetFontSize(24);
  board->color = Color::Black();
}

// An engine drawing every frame at the given output height (16:9); with
// the lab scene, or empty for the case to fill.
class RenderFixture {
 public:
  enum class Content { LabScene, LabSceneWithLiveView, Empty };
  explicit RenderFixture(Content content, int height = kH) {
    BenchWindow().MakeCurrent();
    engine = std::make_unique<Engine>(EngineSettings{.deterministic = true});
    const int width = WidthFor(height);
    Screen::SetSize(width, height);
    renderer = std::make_unique<FrameRenderer>();
    engine->AddPhaseHook(Phase::Render, [this, width, height] {
      renderer->RenderFrame(engine->GetScene(), width, height);
      glFinish();  // count the GPU's work, not only its queueing
    });
    if (content == Content::Empty) return;
    BuildScene(engine->GetScene(), content == Content::LabSceneWithLiveView, width, height);
    engine->Step();  // uploads and glyphs
  }
  ~RenderFixture() {
    engine.reset();
    renderer.reset();
  }
  std::unique_ptr<Engine> engine;
  std::unique_ptr<FrameRenderer> renderer;
};

void BM_LabSceneFrame(benchmark::State& state) {
  QualitySettings::SetQualityLevel(static_cast<int>(state.range(0)));
  RenderFixture f(state.range(1) != 0 ? RenderFixture::Content::LabSceneWithLiveView : RenderFixture::Content::LabScene,
                  static_cast<int>(state.range(2)));
  // bands 1: the multisampled scene in one piece, whatever its size.
  if (state.range(3) == 1) f.renderer->SetMultisampleBandBytes(~std::size_t{0});
  for (auto _ : state) f.engine->Step();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws"] = f.renderer->Stats().drawCalls;
  state.counters["bands"] = f.renderer->LastBandCount();
  QualitySettings::ResetToDefault();
}
BENCHMARK(BM_LabSceneFrame)
    ->ArgNames({"quality", "rt512", "height", "bands"})
    ->Args({0, 0, 720, 0})
    ->Args({1, 0, 720, 0})
    ->Args({2, 0, 720, 0})
    ->Args({2, 1, 720, 0})
    ->Args({2, 0, 1080, 0})
    ->Args({2, 0, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The reference of the frame rows: a camera clearing an empty scene with
// no user interface (clear, resolve, nothing drawn), at 720p and 1080p.
void BM_EmptyFrame(benchmark::State& state) {
  QualitySettings::SetQualityLevel(static_cast<int>(state.range(0)));
  RenderFixture f(RenderFixture::Content::Empty, static_cast<int>(state.range(1)));
  f.engine->GetScene().CreateObject("MainCamera")->AddComponent<Camera>()->clearFlags = CameraClearFlags::SolidColor;
  f.engine->Step();
  for (auto _ : state) f.engine->Step();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  QualitySettings::ResetToDefault();
}
BENCHMARK(BM_EmptyFrame)
    ->ArgNames({"quality", "height"})
    ->Args({0, 720})
    ->Args({2, 720})
    ->Args({2, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The lab scene with nothing changing, as a window shows it: drawn again
// every frame (0) or kept when nothing on screen changed (1). Quality 2.
void BM_UnchangedFrame(benchmark::State& state) {
  QualitySettings::SetQualityLevel(2);
  RenderFixture f(RenderFixture::Content::LabScene);
  f.renderer->SetReuseUnchangedFrames(state.range(0) != 0);
  f.engine->Step();
  for (auto _ : state) f.engine->Step();
  state.counters["drawn"] = static_cast<double>(f.renderer->FramesDrawn());
  QualitySettings::ResetToDefault();
}
BENCHMARK(BM_UnchangedFrame)->ArgName("reuse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 line renderers with one shared material at 720p: wires of 2
// points (as the wire plugins and leader lines make them) and curves of 24
// points (the dense case: ribbons of 46 triangles each, a pixel per
// segment), still from frame to frame, at quality 0 and 2 (the default).
// With 0 lines: the cost of the frame itself (clear, resolve, scaling).
void BM_Lines1000(benchmark::State& state) {
  QualitySettings::SetQualityLevel(static_cast<int>(state.range(2)));
  RenderFixture f(RenderFixture::Content::Empty);
  Scene& scene = f.engine->GetScene();
  SceneObject* cam = scene.CreateObject("MainCamera");
  cam->AddComponent<Camera>()->clearFlags = CameraClearFlags::SolidColor;
  cam->transform.SetPosition({0, 0, -12});
  auto material = std::make_shared<Material>("Unlit/Color", "RedMaterial");
  material->SetMainColor(Color{0.9f, 0.1f, 0.1f, 1});
  const int count = static_cast<int>(state.range(1));
  for (int i = 0; i < state.range(0); ++i) {
    auto* line = scene.CreateObject("wire")->AddComponent<LineRenderer>();
    line->SetSharedMaterial(material);
    line->startWidth = line->endWidth = 0.03f;
    std::vector<glm::vec3> points;
    float x0 = -8.0f + 16.0f * static_cast<float>(i % 40) / 40, y0 = -4.5f + 9.0f * static_cast<float>(i / 40) / 25;
    for (int k = 0; k < count; ++k) {
      float t = static_cast<float>(k) / static_cast<float>(count - 1);
      points.push_back({x0 + 0.4f * t, y0 + 0.2f * std::sin(t * 6.0f), 0.1f * t});
    }
    line->SetPositions(std::move(points));
  }
  f.engine->Step();
  for (auto _ : state) f.engine->Step();
  state.counters["draws"] = f.renderer->Stats().drawCalls;
  state.counters["triangles"] = static_cast<double>(f.renderer->Stats().triangles);
  QualitySettings::ResetToDefault();
}
BENCHMARK(BM_Lines1000)
    ->ArgNames({"lines", "points", "quality"})
    ->Args({0, 2, 2})
    ->Args({1000, 2, 2})
    ->Args({1000, 24, 2})
    ->Args({0, 2, 0})
    ->Args({1000, 2, 0})
    ->Args({1000, 24, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The read-back alone: a 512 x 512 picture from the GPU into a CPU image.
void BM_RenderTextureReadback512(benchmark::State& state) {
  BenchWindow().MakeCurrent();
  RenderTarget target;
  target.Ensure(512, 512, 0, true);
  // Kept outside the loop so that its storage can be reused from one read to the next.
  std::vector<std::uint8_t> pixels;
  float shade = 0;
  for (auto _ : state) {
    target.BindForDrawing();
    glClearColor(shade, 0.5f, 0.25f, 1);  // fresh content, so the read cannot be skipped
    glClear(GL_COLOR_BUFFER_BIT);
    // Steps up by 0.01 and returns to 0 once past 0.9, so it stays inside the 0 to 1 colour range,
    // where clamping cannot make two successive clears equal.
    shade = shade > 0.9f ? 0 : shade + 0.01f;
    target.ReadPixels(pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  // Four bytes a pixel make 1,048,576 bytes, exactly 1 MiB, for each read. The clear is inside the
  // timed loop, so the reported throughput includes it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_RenderTextureReadback512)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 1080p screenshot of the lab scene to PNG bytes (what --screenshot-at
// and the named shots write), from the captured frame.
void BM_ScreenshotPng1080(benchmark::State& state) {
  RenderFixture f(RenderFixture::Content::LabScene, 1080);
  const FrameImage frame = f.renderer->CaptureFrame();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = EncodePng(frame).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotPng1080)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lab
