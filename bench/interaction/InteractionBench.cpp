// The per-frame cost of a drag step with 50 targets: the whole frame while
// the handle follows the pointer (move, screen-space overlap with every
// target, outline of the chosen one), the overlap test alone, and the ray
// cast of a press among 100 colliders.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/ExperimentDataManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Camera.h"
#include "plugins/interaction/ExpPlugin_ClickAndDragModel.h"

namespace {

using namespace lab;

// "Exp" with an experiment root, "MainCamera" at the origin, and a drag
// step whose 50 targets stand in a 10 x 5 grid in front of the camera, plus
// 50 click boxes behind them.
struct DragScene {
  Engine engine{EngineSettings{.deterministic = true}};
  Camera* camera = nullptr;
  ExpPlugin_ClickAndDragModel* plugin = nullptr;

  DragScene() {
    Log::SetStderrEnabled(false);
    InputEvents::Reset();
    Scene& scene = engine.GetScene();
    SceneObject* exp = scene.CreateObject("Exp");
    camera = scene.CreateObject("MainCamera")->AddComponent<Camera>();
    SceneObject* root = exp->CreateChild("Root");
    root->CreateChild("model")->transform.SetLocalPosition({0, 0, 5});
    auto box = [](float x, float y, float z, float s) {
      return lab::Json{{"modelType", "Cube"}, {"transform", {{x, y, z}, {0, 0, 0}, {s, s, s}}}};
    };
    lab::Json targets = lab::Json::array(), clicks = lab::Json::array();
    for (int i = 0; i < 50; ++i) {
      targets.push_back(box(-2.25f + (i % 10) * 0.5f, -1 + (i / 10) * 0.5f, 6, 0.3f));
      clicks.push_back(box(-2.25f + (i % 10) * 0.5f, -1 + (i / 10) * 0.5f, 9, 0.3f));
    }
    lab::Json value = {
        {"click", {{"clickModelInfo", clicks}}},
        {"drag",
         {{"dragModelInfo",
           {{"modelType", "Cube"}, {"transform", box(0, -1.8f, 5, 0.3f)["transform"]}, {"moveModel", "model"}}},
          {"triggerModelInfo", box(0, -1.8f, 5, 0.2f)},
          {"targetModelInfo", targets}}}};
    plugin = root->AddComponent<ExpPlugin_ClickAndDragModel>();
    plugin->Init(exp, root, value, [] {});
    engine.Step();
  }
  ~DragScene() {
    InputEvents::Reset();
    Log::SetStderrEnabled(true);
  }
  glm::vec2 Screen(glm::vec3 world) const {
    const glm::vec3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
  }
};

void BM_DragFrameWith50Targets(benchmark::State& state) {
  DragScene s;
  InputEvents::Inject(RawInputEvent::ButtonDown(0, s.Screen({0, -1.8f, 5})));
  s.engine.Step();
  if (!s.plugin->isDragging) state.SkipWithError("the drag did not start");
  // Back and forth across the grid: the chosen target changes on the way.
  const glm::vec2 a = s.Screen({-2.5f, 0, 5}), b = s.Screen({2.5f, 0.5f, 5});
  int i = 0;
  for (auto _ : state) {
    const float t = static_cast<float>(i++ % 60) / 59.0f;
    InputEvents::Inject(RawInputEvent::PointerMove(a + (b - a) * (t < 0.5f ? 2 * t : 2 - 2 * t)));
    s.engine.Step();
  }
  benchmark::DoNotOptimize(s.plugin->ChosenTarget());
}
BENCHMARK(BM_DragFrameWith50Targets)->Unit(benchmark::kMicrosecond);

void BM_IsDroppedOnTargetWith50Targets(benchmark::State& state) {
  DragScene s;
  for (auto _ : state) benchmark::DoNotOptimize(s.plugin->IsDroppedOnTarget());
}
BENCHMARK(BM_IsDroppedOnTargetWith50Targets)->Unit(benchmark::kMicrosecond);

// The press: the pointer ray against the drag box, 50 targets' trigger-less
// boxes and 50 click boxes.
void BM_PressRaycastAmong100Boxes(benchmark::State& state) {
  DragScene s;
  InputEvents::Inject(RawInputEvent::PointerMove(s.Screen({0, -1.8f, 5})));
  s.engine.Step();
  for (auto _ : state) benchmark::DoNotOptimize(s.plugin->CheckIfClickModel());
}
BENCHMARK(BM_PressRaycastAmong100Boxes)->Unit(benchmark::kMicrosecond);

// An idle frame of the same step (no input): what the plugin costs while
// the student looks.
void BM_IdleFrameWith50Targets(benchmark::State& state) {
  DragScene s;
  for (auto _ : state) s.engine.Step();
}
BENCHMARK(BM_IdleFrameWith50Targets)->Unit(benchmark::kMicrosecond);

}  // namespace
