// The cost of the frame loop itself: ticking components and resuming routines.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/core/Engine.h"

namespace lab {
namespace {

class EmptyTick : public Component {
  LAB_COMPONENT(EmptyTick)
 public:
  void Update() override { benchmark::DoNotOptimize(this); }
};

void BM_FrameWith10kTickingObjects(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  for (int i = 0; i < 10000; ++i) engine.GetScene().CreateObject("o")->AddComponent<EmptyTick>();
  engine.Step();
  for (auto _ : state) engine.Step();
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FrameWith10kTickingObjects)->Unit(benchmark::kMicrosecond);

Routine EveryFrame() {
  for (;;) co_await NextFrame{};
}

void BM_FrameResuming10kRoutines(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  auto* host = engine.GetScene().CreateObject("host")->AddComponent<EmptyTick>();
  for (int i = 0; i < 10000; ++i) host->StartRoutine(EveryFrame());
  engine.Step();
  for (auto _ : state) engine.Step();
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FrameResuming10kRoutines)->Unit(benchmark::kMicrosecond);

Routine OneFrame() { co_await NextFrame{}; }

// The same at 1,000, 10,000 and 100,000 objects (and routines): a frame
// should cost in proportion to them.
void BM_FrameWithTickingObjects(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  for (int64_t i = 0; i < state.range(0); ++i) engine.GetScene().CreateObject("o")->AddComponent<EmptyTick>();
  engine.Step();
  for (auto _ : state) engine.Step();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithTickingObjects)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FrameResumingRoutines(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  auto* host = engine.GetScene().CreateObject("host")->AddComponent<EmptyTick>();
  for (int64_t i = 0; i < state.range(0); ++i) host->StartRoutine(EveryFrame());
  engine.Step();
  for (auto _ : state) engine.Step();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameResumingRoutines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The reference: a plain loop of virtual calls over as many heap objects.
struct Ticker {
  virtual ~Ticker() = default;
  virtual void Tick() { benchmark::DoNotOptimize(this); }
};
void BM_PlainLoopOfVirtualCalls(benchmark::State& state) {
  std::vector<std::unique_ptr<Ticker>> objects;
  for (int64_t i = 0; i < state.range(0); ++i) objects.push_back(std::make_unique<Ticker>());
  for (auto _ : state)
    for (auto& o : objects) o->Tick();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainLoopOfVirtualCalls)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Starting many short routines on one component, as a busy plugin would.
void BM_Start10kRoutinesOnOneComponent(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  auto* host = engine.GetScene().CreateObject("host")->AddComponent<EmptyTick>();
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) host->StartRoutine(OneFrame());
    engine.Step();
    engine.Step();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Start10kRoutinesOnOneComponent)->Unit(benchmark::kMillisecond);

Routine LongWait() {
  for (;;) co_await WaitSeconds{1000.0};
}

// Many routines waiting on seconds that are not due: a frame should cost
// in proportion to the routines that are due, not to those that wait.
void BM_FrameWithSecondsWaits(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  auto* host = engine.GetScene().CreateObject("host")->AddComponent<EmptyTick>();
  for (int64_t i = 0; i < state.range(0); ++i) host->StartRoutine(LongWait());
  engine.Step();
  for (auto _ : state) engine.Step();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithSecondsWaits)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Destroying an object whose component runs N routines (they end with it).
void BM_DestroyObjectRunningRoutines(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  for (auto _ : state) {
    state.PauseTiming();
    SceneObject* object = engine.GetScene().CreateObject("host");
    auto* host = object->AddComponent<EmptyTick>();
    for (int64_t i = 0; i < state.range(0); ++i) host->StartRoutine(LongWait());
    state.ResumeTiming();
    engine.GetScene().DestroyImmediate(object);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DestroyObjectRunningRoutines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lab
