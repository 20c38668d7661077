// The log console's cost: a frame with 10,000 kept errors when nothing
// changed, and frames that take in new errors, with the panel slid out and
// shown (the viewer's text rebuilt and laid out again: the newest lines
// that fill its view).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DrawList.h"
#include "views/LogManager.h"

namespace lab {
namespace {

struct Console {
  Engine engine{EngineSettings{.deterministic = true}};
  SceneObject* console = nullptr;

  // shown: the panel slid in (the viewer lays its text out), rebuilt on
  // every change.
  explicit Console(bool shown = false) {
    Log::SetStderrEnabled(false);
    Screen::SetSize(1920, 1080);
    console = CreateLogConsole(engine.GetScene());
    for (int i = 0; i < 10000; ++i) Log::Error("电路连接失败：找不到导线端点 #" + std::to_string(i));
    engine.Step();
    if (shown) {
      console->Find("panel/game")->GetComponent<LogViewer>()->minRebuildSeconds = 0;
      console->Find("corner/LogButton")->GetComponent<Button>()->Press();
    }
    engine.Step();
    engine.Step();
    benchmark::DoNotOptimize(CollectDrawLists(engine.GetScene()));
  }
  ~Console() { engine.GetScene().DestroyImmediate(console); }
};

// The whole engine frame: the manager's intake, the viewer's check, the
// layout pass's dirty check; arg 1: shown, with the draw list collected as
// the renderer would.
void BM_ConsoleIdleFrame(benchmark::State& state) {
  const bool shown = state.range(0) != 0;
  Console c(shown);
  for (auto _ : state) {
    c.engine.Step();
    if (shown) benchmark::DoNotOptimize(CollectDrawLists(c.engine.GetScene()));
  }
  state.counters["kept"] = LogManager::Instance->GetLogCount();
}
BENCHMARK(BM_ConsoleIdleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Only the console's own per-frame work when nothing changed.
void BM_ConsoleIdleTick(benchmark::State& state) {
  Console c;
  LogManager* m = LogManager::Instance.Get();
  LogViewer* v = c.console->Find("panel/game")->GetComponent<LogViewer>();
  for (auto _ : state) {
    m->Update();
    v->LateUpdate();
  }
}
BENCHMARK(BM_ConsoleIdleTick)->Unit(benchmark::kMicrosecond);

// 1,000 errors logged, then the frame that takes them in (10,000 kept: as
// many old ones drop out); arg 1: the panel is shown, its text rebuilt and
// laid out for drawing.
void BM_ConsoleTakeIn1000(benchmark::State& state) {
  Console c(state.range(0) != 0);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1000; ++i) Log::Error("传感器读数超出范围 " + std::to_string(++n));
    state.ResumeTiming();
    c.engine.Step();
    benchmark::DoNotOptimize(CollectDrawLists(c.engine.GetScene()));
  }
}
BENCHMARK(BM_ConsoleTakeIn1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One new error with 10,000 kept, and the draw list that lays the viewer's
// text out again for the renderer (the costly part of a change); arg 0:
// slid out, 1: shown.
void BM_ConsoleOneErrorDrawn(benchmark::State& state) {
  Console c(state.range(0) != 0);
  int n = 0;
  for (auto _ : state) {
    Log::Error("导线断开 " + std::to_string(++n));
    c.engine.Step();
    benchmark::DoNotOptimize(CollectDrawLists(c.engine.GetScene()));
  }
}
BENCHMARK(BM_ConsoleOneErrorDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lab
