// Keyboard focus on a canvas of 50 or 2,000 buttons (1 or 40 panels of 50
// in a grid): one Tab (the focus order: a raycast per button, each over the
// whole canvas, so the cost grows with the square), and a whole engine frame
// with and without a focus shown (the focus ring follows its control and
// the control is checked to be in reach every frame).

#include <benchmark/benchmark.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"

namespace lab {
namespace {

struct Grid {
  Engine engine{EngineSettings{.deterministic = true}};
  EventSystem* es = nullptr;

  explicit Grid(int panels) {
    Log::SetStderrEnabled(false);
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    Scene& scene = engine.GetScene();
    es = scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    SceneObject* root = scene.CreateObject("Canvas");
    root->AddComponent<Canvas>();
    root->AddComponent<CanvasScaler>();
    for (int p = 0; p < panels; ++p) {
      SceneObject* panel = root->CreateChild("panel");
      auto* rt = panel->AddComponent<RectTransform>();
      rt->SetAnchorMin({0, 0});
      rt->SetAnchorMax({0, 0});
      rt->SetPivot({0, 0});
      rt->SetAnchoredPosition({static_cast<float>((p % 10) * 192), static_cast<float>((p / 10) * 270)});
      rt->SetSizeDelta({180, 260});
      for (int i = 0; i < 50; ++i) {
        SceneObject* item = panel->CreateChild("item");
        auto* irt = item->AddComponent<RectTransform>();
        irt->SetAnchorMin({0, 0});
        irt->SetAnchorMax({0, 0});
        irt->SetPivot({0, 0});
        irt->SetAnchoredPosition({static_cast<float>((i % 5) * 36), static_cast<float>((i / 5) * 26)});
        irt->SetSizeDelta({34, 24});
        item->AddComponent<Image>();
        item->AddComponent<Button>();
      }
    }
    engine.Step();
  }
  ~Grid() { InputEvents::Reset(); }
};

void BM_Tab(benchmark::State& state) {
  Grid g(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto order = g.es->FocusOrder();
    benchmark::DoNotOptimize(order.data());
  }
  state.counters["reachable"] = static_cast<double>(g.es->FocusOrder().size());
}
BENCHMARK(BM_Tab)->ArgName("panels")->Arg(1)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_FrameWithFocus(benchmark::State& state) {
  Grid g(40);
  if (state.range(0)) {
    g.es->SetKeyboardFocus(g.es->FocusOrder().front());
    g.engine.Step();
  }
  for (auto _ : state) g.engine.Step();
}
BENCHMARK(BM_FrameWithFocus)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lab
