// Layout and pointer routing on a canvas of 2,000 controls: 40 panels with
// a vertical layout group, each holding 49 buttons with a label.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"

namespace lab {
namespace {

struct World {
  Engine engine{EngineSettings{.deterministic = true}};
  Canvas* canvas = nullptr;
  EventSystem* es = nullptr;
  RectTransform* firstItem = nullptr;
  Text* firstLabel = nullptr;
  int controls = 0;

  explicit World(bool labels, int panels = 40) {
    Log::SetStderrEnabled(false);
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    Scene& scene = engine.GetScene();
    es = scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    SceneObject* root = scene.CreateObject("Canvas");
    canvas = root->AddComponent<Canvas>();
    root->AddComponent<CanvasScaler>();
    for (int p = 0; p < panels; ++p) {
      SceneObject* panel = root->CreateChild("panel");
      auto* rt = panel->AddComponent<RectTransform>();
      rt->SetAnchorMin({0, 0});
      rt->SetAnchorMax({0, 0});
      rt->SetPivot({0, 0});
      rt->SetAnchoredPosition({static_cast<float>((p % 10) * 192), static_cast<float>((p / 10) * 270)});
      rt->SetSizeDelta({180, 260});
      panel->AddComponent<Image>();
      auto* group = panel->AddComponent<VerticalLayoutGroup>();
      group->spacing = 1;
      ++controls;
      for (int i = 0; i < 49; ++i) {
        SceneObject* item = panel->CreateChild("item");
        auto* irt = item->AddComponent<RectTransform>();
        if (!firstItem) firstItem = irt;
        item->AddComponent<Image>();
        item->AddComponent<Button>();
        ++controls;
        if (labels && i % 7 == 0) {
          SceneObject* label = item->CreateChild("text");
          label->AddComponent<RectTransform>()->StretchToParent();
          auto* t = label->AddComponent<Text>();
          t->SetText("按钮");
          t->SetFontSize(12);
          t->raycastTarget = false;
          if (!firstLabel) firstLabel = t;
        }
      }
    }
    engine.Step();
  }
  ~World() { InputEvents::Reset(); }
};

// Something changed: the whole canvas is laid out again.
void BM_LayoutFull(benchmark::State& state) {
  World w(state.range(0) != 0);
  for (auto _ : state) {
    w.canvas->Rect().MarkDirty();
    w.canvas->ForceUpdateLayout(true);
  }
  state.counters["controls"] = w.controls;
}
BENCHMARK(BM_LayoutFull)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Nothing changed: the per-frame dirty check only.
void BM_LayoutClean(benchmark::State& state) {
  World w(true);
  for (auto _ : state) w.canvas->ForceUpdateLayout(false);
  state.counters["controls"] = w.controls;
}
BENCHMARK(BM_LayoutClean)->Unit(benchmark::kMicrosecond);

// One control moved: dirty flag, then a full pass.
void BM_LayoutOneChange(benchmark::State& state) {
  World w(true);
  float x = 0;
  for (auto _ : state) {
    w.firstItem->SetSizeDelta({x, 10});
    x = x > 100 ? 0 : x + 1;
    w.canvas->ForceUpdateLayout(false);
  }
}
BENCHMARK(BM_LayoutOneChange)->Unit(benchmark::kMicrosecond);

// The raycast of one pointer position across the canvas.
void BM_Raycast(benchmark::State& state) {
  World w(true);
  glm::vec2 p{500, 300};
  for (auto _ : state) {
    auto hit = w.es->Raycast(p);
    benchmark::DoNotOptimize(hit);
    p.x = p.x > 1800 ? 10 : p.x + 7;
  }
}
BENCHMARK(BM_Raycast)->Unit(benchmark::kMicrosecond);

// A whole frame with a moving mouse and a click every few frames: input,
// routing (hover, press, release, click), layout (clean) and the rest.
void BM_FrameWithPointer(benchmark::State& state) {
  World w(true);
  int frame = 0;
  for (auto _ : state) {
    glm::vec2 p{static_cast<float>(100 + (frame * 13) % 1700), static_cast<float>(50 + (frame * 7) % 1000)};
    InputEvents::Push(RawInputEvent::PointerMove(p));
    if (frame % 4 == 0) InputEvents::Push(RawInputEvent::ButtonDown(0));
    if (frame % 4 == 1) InputEvents::Push(RawInputEvent::ButtonUp(0));
    w.engine.Step();
    ++frame;
  }
}
BENCHMARK(BM_FrameWithPointer)->Unit(benchmark::kMicrosecond);

void BM_DrawList(benchmark::State& state) {
  World w(true);
  for (auto _ : state) {
    auto items = CollectDrawList(*w.canvas);
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_DrawList)->Unit(benchmark::kMicrosecond);

// One label's text changes each frame (2,000 controls): only what the
// change can move is laid out again.
void BM_LayoutOneLabelChange(benchmark::State& state) {
  World w(true);
  int n = 0;
  for (auto _ : state) {
    w.firstLabel->SetText(n++ % 2 ? "按钮" : "按钮按钮");
    w.canvas->ForceUpdateLayout(false);
  }
}
BENCHMARK(BM_LayoutOneLabelChange)->Unit(benchmark::kMicrosecond);

// A whole frame with nothing changing, 2,000 and 20,000 controls: the
// layout phase's check and the draw list the renderer asks for.
// The renderer keeps the list's storage from frame to frame, as here.
void BM_IdleFrame(benchmark::State& state) {
  World w(true, static_cast<int>(state.range(0)) / 50);
  std::vector<UiDrawItem> items;
  for (auto _ : state) {
    w.engine.Step();
    CollectDrawLists(w.engine.GetScene(), items);
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["controls"] = w.controls;
}
BENCHMARK(BM_IdleFrame)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The parts of the idle frame at 20,000 controls: the engine's frame
// alone (ticks, routing, the layout check) and the draw list alone.
void BM_IdleStepOnly(benchmark::State& state) {
  World w(true, 400);
  for (auto _ : state) w.engine.Step();
}
BENCHMARK(BM_IdleStepOnly)->Unit(benchmark::kMicrosecond);

void BM_IdleDrawListOnly(benchmark::State& state) {
  World w(true, 400);
  std::vector<UiDrawItem> items;
  for (auto _ : state) {
    CollectDrawLists(w.engine.GetScene(), items);
    benchmark::DoNotOptimize(items.data());
  }
}

// The reference: a plain loop over as many small records as there are
// controls, the least a frame that visits every control could cost.
void BM_IdleReferenceLoop(benchmark::State& state) {
  struct Record {
    float x, y, w, h;
    std::uint32_t flags;
  };
  std::vector<Record> records(20400);
  for (size_t i = 0; i < records.size(); ++i)
    records[i] = {static_cast<float>(i % 10), static_cast<float>(i), 10, 10, static_cast<std::uint32_t>(i & 1)};
  for (auto _ : state) {
    std::uint32_t n = 0;
    for (const Record& r : records) n += (r.flags & 1) && r.y < 1080 ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_IdleDrawListOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleReferenceLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lab
