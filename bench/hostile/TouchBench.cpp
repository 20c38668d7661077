// Input timelines with many touches through the event system: N fingers go
// down over 50 frames and stay down, so each frame holds up to N touches,
// each raycast against a canvas of controls and tracked as a pointer. The
// time per run is linear in the touches per frame.

#include <benchmark/benchmark.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/input/InputTimeline.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace {

lab::InputTimeline Touches(int count) {
  lab::InputTimeline timeline;
  for (int i = 0; i < count; ++i) {
    lab::InputTimeline::Entry entry;
    entry.frame = static_cast<long>(i) * 50 / count;
    lab::RawInputEvent down;
    down.type = lab::RawEventType::FingerDown;
    down.fingerId = i;
    down.position = {static_cast<float>(10 + i % 1000), static_cast<float>(10 + i % 700)};
    down.hasPosition = true;
    entry.events.push_back({0, down});
    timeline.Add(std::move(entry));
  }
  return timeline;
}

void BM_TouchTimeline(benchmark::State& state) {
  lab::Log::SetStderrEnabled(false);
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    lab::Screen::SetSize(1280, 720);
    lab::Engine engine({.deterministic = true});
    lab::InputEvents::Reset();
    lab::Scene& scene = engine.GetScene();
    scene.CreateObject("EventSystem")->AddComponent<lab::EventSystem>();
    lab::SceneObject* canvas = scene.CreateObject("Canvas");
    canvas->AddComponent<lab::RectTransform>()->StretchToParent();
    canvas->AddComponent<lab::Canvas>();
    for (int b = 0; b < 8; ++b) {
      lab::SceneObject* o = canvas->CreateChild("button");
      auto* rt = o->AddComponent<lab::RectTransform>();
      rt->SetSizeDelta({200, 80});
      rt->SetAnchoredPosition({-500.0f + 140.0f * b, 0});
      o->AddComponent<lab::Image>();
      o->AddComponent<lab::Button>();
    }
    lab::InputEvents::PlayTimeline(Touches(count));
    state.ResumeTiming();
    for (int f = 0; f < 55; ++f) engine.Step();
    state.PauseTiming();
    lab::InputEvents::Reset();
    state.ResumeTiming();
  }
  state.counters["touch_events"] = count;
}
BENCHMARK(BM_TouchTimeline)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
