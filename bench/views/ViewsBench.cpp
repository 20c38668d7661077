// The log console's cost: a frame with 10,000 kept errors when nothing
// changed, and a frame that takes in 1,000 new errors (the viewer's text
// rebuilt and laid out again).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/scene3d/Screen.h"
#include "views/LogManager.h"

namespace lab {
namespace {

struct Console {
  Engine engine{EngineSettings{.deterministic = true}};
  SceneObject* console = nullptr;

  Console() {
    Log::SetStderrEnabled(false);
    Screen::SetSize(1920, 1080);
    console = CreateLogConsole(engine.GetScene());
    for (int i = 0; i < 10000; ++i) Log::Error("电路连接失败：找不到导线端点 #" + std::to_string(i));
    engine.Step();
    engine.Step();
  }
  ~Console() { engine.GetScene().DestroyImmediate(console); }
};

// The whole engine frame: the manager's intake, the viewer's check, the
// layout pass's dirty check.
void BM_ConsoleIdleFrame(benchmark::State& state) {
  Console c;
  for (auto _ : state) c.engine.Step();
  state.counters["kept"] = LogManager::Instance->GetLogCount();
}
BENCHMARK(BM_ConsoleIdleFrame)->Unit(benchmark::kMicrosecond);

// Only the console's own per-frame work when nothing changed.
void BM_ConsoleIdleTick(benchmark::State& state) {
  Console c;
  LogManager* m = LogManager::Instance.Get();
  LogViewer* v = c.console->Find("game")->GetComponent<LogViewer>();
  for (auto _ : state) {
    m->Update();
    v->LateUpdate();
  }
}
BENCHMARK(BM_ConsoleIdleTick)->Unit(benchmark::kMicrosecond);

// 1,000 errors logged, then the frame that takes them in (10,000 kept: as
// many old ones drop out) and shows them.
void BM_ConsoleTakeIn1000(benchmark::State& state) {
  Console c;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1000; ++i) Log::Error("传感器读数超出范围 " + std::to_string(++n));
    state.ResumeTiming();
    c.engine.Step();
  }
}
BENCHMARK(BM_ConsoleTakeIn1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lab
