// The cost of the cards' moving pictures: decoding and composing one GIF
// frame, and a frame of the player at 1280 x 720 with a card of two live
// views while a recording runs (on whatever GL the offscreen context gets:
// llvmpipe on a machine without a GPU), with the memory held after 60 s.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "actions/TranscribeUtils.h"
#include "engine/ExperimentDataManager.h"
#include "media/GifMaker.h"  // tests/media
#include "media/GifStream.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/render/FrameRenderer.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Light.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/window/Window.h"
#include "plugins/panels/CardPictures.h"
#include "support/BenchWindow.h"

namespace lab {
namespace {

constexpr int kW = 1280, kH = 720;

double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One frame: the next image decoded and composed onto the canvas.
void BM_GifDecodeFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<test::GifFrame> frames;
  for (int i = 0; i < 8; ++i) frames.push_back({{static_cast<std::uint8_t>(30 * i), 80, 200}, 10});
  const std::string bytes = test::MakeGif(frames, w, h, true);
  GifStream stream;
  stream.Open(bytes);
  for (auto _ : state) {
    if (stream.NextImage() != GifStream::Next::Image) {
      stream.Open(bytes);
      stream.NextImage();
    }
    benchmark::DoNotOptimize(stream.Canvas().data());
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_GifDecodeFrame)->Args({96, 64})->Args({480, 270})->Unit(benchmark::kMicrosecond);

Window& BenchWindow() { return bench::OffscreenWindow(kW, kH); }

// A lab table with a few instruments, a card with two live views of it and
// a 512 x 512 recording of it; each iteration is one displayed frame (1/30 s
// of game time). Argument: 1 reads the live views back as well (as every
// render-texture camera did before read-backs were asked for).
void BM_CardWithTwoLiveViewsAndARecording(benchmark::State& state) {
  BenchWindow().MakeCurrent();
  const double before = ResidentMiB();
  {
    auto engine = std::make_unique<Engine>(EngineSettings{.deterministic = true});
    Screen::SetSize(kW, kH);
    auto renderer = std::make_unique<FrameRenderer>();
    engine->AddPhaseHook(Phase::Render, [&] {
      renderer->RenderFrame(engine->GetScene(), kW, kH);
      glFinish();
    });
    Scene& scene = engine->GetScene();
    SceneObject* main = scene.CreateObject("MainCamera");
    main->transform.SetPosition({0, 3, -8});
    main->transform.LookAt({0, 0.5f, 0});
    main->AddComponent<Camera>()->clearFlags = CameraClearFlags::SolidColor;
    scene.CreateObject("Sun")->AddComponent<Light>()->GetTransform().SetEulerAngles({50, -30, 0});
    SceneObject* exp = scene.CreateObject("Exp");
    SceneObject* root = exp->CreateChild("Root");
    for (int i = 0; i < 12; ++i) {
      SceneObject* o = CreatePrimitive(i % 2 ? PrimitiveType::Sphere : PrimitiveType::Cube, scene);
      o->SetParent(root);
      o->transform.SetPosition({-2.5f + i * 0.45f, 0.8f, 0});
      o->transform.SetLocalScale({0.3f, 0.3f, 0.3f});
    }
    SceneObject* card = exp->CreateChild("Feature(Clone)");
    card->AddComponent<Canvas>();
    card->AddComponent<RectTransform>();
    card->CreateChild("imgs")->AddComponent<RectTransform>();
    const lab::Json view = {{"type", "RawImage"},
                            {"rectTransform", {{"sizeDelta", {300, 300}}}},
                            {"camera", {{"transform", {{0, 2, -3}, {20, 0, 0}, {1, 1, 1}}}}}};
    std::vector<Ref<SceneObject>> cameras;
    CardPictures::Build(*card, root, {{"imgs", {view, view}}}, cameras);
    if (state.range(0))
      for (auto& c : cameras) c->GetComponent<Camera>()->targetTexture->readBack = true;
    TranscribeUtils::Launch(
        exp, root,
        {{"name", "bench"}, {"playTime", 3600}, {"camera", {{"transform", {{0, 2, -3}, {20, 0, 0}, {1, 1, 1}}}}}});
    engine->Step();
    for (auto _ : state) engine->Step();
    state.counters["readbacks/frame"] = renderer->Stats().renderTextureReadbacks;
    state.counters["recorded frames"] =
        static_cast<double>(ExperimentDataManager::Instance()->transcribeList["bench"].size());
    state.counters["MiB held"] = ResidentMiB() - before;
    engine.reset();
    renderer.reset();
  }
}
// 1800 frames: 60 s of the run.
BENCHMARK(BM_CardWithTwoLiveViewsAndARecording)->Arg(0)->Arg(1)->Iterations(1800)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lab
