#pragma once
// The engine: one scene, the routine scheduler, the clock and the frame loop.
//
// THE FRAME ORDER (a contract; docs/ARCHITECTURE.md repeats it):
//   1. Input       clock advanced; input backends fill the input state;
//                  user-interface events are delivered
//   2. Start       Start() of components that have not started yet
//   3. Update      Update() of every started, enabled, active component
//   4. Routines    work posted from other threads; routines and tasks whose
//                  waits are over (and what they make ready)
//   5. Animation   clip players sample their clips
//   6. LateUpdate  LateUpdate() of every started, enabled, active component
//   7. Layout      the user-interface layout pass
//   8. Render      cameras draw; screenshots are taken
//   9. EndOfFrame  routines waiting for the end of the frame
//  10. Destroy     objects and components destroyed with Destroy() go
// Between phases the memory of objects destroyed at once is freed.
// Platform modules attach their work to a phase with AddPhaseHook.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/Workers.h"

namespace lab {

enum class Phase { Input, Start, Update, Routines, Animation, LateUpdate, Layout, Render, EndOfFrame, Destroy };
constexpr int kPhaseCount = 10;

// Work posted from any thread, run on the main thread in the routine phase.
// Tracked work is background work whose result is still to come: in the
// deterministic mode the routine phase waits for it, so a run gives the same
// frames every time however fast the worker threads are.
class MainThreadQueue {
 public:
  void Post(std::function<void()> work);
  void BeginTracked();
  // Posts the result of tracked work and marks it done.
  void PostTracked(std::function<void()> work);
  // Runs what is posted; first waits (up to timeoutSeconds) for tracked work.
  // Returns how many posted items ran.
  size_t Drain(bool waitForTracked = false, double timeoutSeconds = 120.0);
  // Runs exactly the first `count` posted items, waiting (up to
  // timeoutSeconds) until that many have been posted; later ones wait for
  // a later frame. A replay's frames run what the recorded frames ran.
  size_t DrainExactly(size_t count, double timeoutSeconds = 30.0);
  int TrackedCount();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::function<void()>> work_;
  int tracked_ = 0;
};

struct EngineSettings {
  // Each frame advances exactly 1 / targetFrameRate and never sleeps.
  bool deterministic = false;
  int targetFrameRate = 30;
};

using PhaseHookId = std::uint64_t;

class Engine {
 public:
  explicit Engine(EngineSettings settings = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  static Engine& Current();
  static Engine* CurrentOrNull();

  Scene& GetScene() { return scene_; }
  Scheduler& GetScheduler() { return scheduler_; }
  // Shared so that a worker thread may outlive the engine safely.
  std::shared_ptr<MainThreadQueue> MainQueue() const { return mainQueue_; }
  void PostToMainThread(std::function<void()> work) { mainQueue_->Post(std::move(work)); }
  // Runs blocking work on a worker thread; the task completes on the main
  // thread with its result (or its exception).
  template <typename T>
  Task<T> RunInBackground(std::function<T()> work);

  // Hooks of one phase run in ascending order, then in the order added.
  PhaseHookId AddPhaseHook(Phase phase, std::function<void()> hook, int order = 0);
  void RemovePhaseHook(PhaseHookId id);

  // One whole frame.
  void Step();
  // Steps until Quit() or the limits (0: none) are reached. Paces frames to
  // the target rate unless deterministic.
  void Run(std::uint64_t maxFrames = 0, double maxGameSeconds = 0);
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

  // --- clock ---
  double Time() const { return time_; }
  double DeltaTime() const { return deltaTime_; }
  double UnscaledDeltaTime() const { return unscaledDelta_; }
  double RealTimeSinceStartup() const { return realTime_; }
  std::uint64_t FrameCount() const { return frameCount_; }
  double TimeScale() const { return timeScale_; }
  void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
  int TargetFrameRate() const { return settings_.targetFrameRate; }
  void SetTargetFrameRate(int fps) { settings_.targetFrameRate = fps; }
  int VSyncCount() const { return vSyncCount_; }
  void SetVSyncCount(int count) { vSyncCount_ = count; }
  bool Deterministic() const { return settings_.deterministic; }
  // Deterministic mode: frame n (0 is the first) advances by deltas[n]
  // unscaled seconds instead of the fixed step, as long as there are
  // entries (a recorded run's time steps, replayed).
  void SetFrameDeltas(std::vector<double> deltas) { frameDeltas_ = std::move(deltas); }
  // Frame n (0 is the first) runs exactly counts[n] items of work posted to
  // the main thread (a recorded run's, replayed): background results land
  // on the frames they landed on in the recording.
  void SetPostedCounts(std::vector<size_t> counts) { postedCounts_ = std::move(counts); }
  // Told, each frame, how many posted items ran (for a recording).
  void SetPostedRecorder(std::function<void(size_t count)> recorder) { postedRecorder_ = std::move(recorder); }

 private:
  struct HookEntry {
    PhaseHookId id;
    int order;
    std::function<void()> hook;
  };
  void RunPhase(Phase phase);
  void AdvanceClock();

  EngineSettings settings_;
  Scheduler scheduler_;  // before the scene: the scene's hooks may stop routines
  Scene scene_;
  std::shared_ptr<MainThreadQueue> mainQueue_ = std::make_shared<MainThreadQueue>();
  std::vector<HookEntry> hooks_[kPhaseCount];
  PhaseHookId nextHookId_ = 1;
  bool quitRequested_ = false;
  double time_ = 0;
  double deltaTime_ = 0;
  double unscaledDelta_ = 0;
  double realTime_ = 0;
  double timeScale_ = 1.0;
  int vSyncCount_ = 1;
  std::uint64_t frameCount_ = 0;
  std::vector<double> frameDeltas_;
  std::vector<size_t> postedCounts_;
  std::function<void(size_t)> postedRecorder_;
  double scaledTicks_ = 0;  // deterministic mode: game time in frames, free of drift
  std::unique_ptr<WorkerPool> workers_;
  std::chrono::steady_clock::time_point startTime_;
  std::chrono::steady_clock::time_point lastFrame_;
  Engine* previous_ = nullptr;
};

template <typename T>
Task<T> Engine::RunInBackground(std::function<T()> work) {
  if (!workers_) workers_ = std::make_unique<WorkerPool>(2);
  TaskSource<T> source;
  Task<T> task = source.GetTask();
  auto queue = mainQueue_;
  queue->BeginTracked();
  workers_->Submit([queue, source, work = std::move(work)]() mutable {
    std::function<void()> complete;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        complete = [source]() mutable { source.SetResult(); };
      } else {
        auto value = std::make_shared<T>(work());
        complete = [source, value]() mutable { source.SetResult(std::move(*value)); };
      }
    } catch (...) {
      auto error = std::current_exception();
      complete = [source, error]() mutable { source.SetException(error); };
    }
    queue->PostTracked(std::move(complete));
  });
  return task;
}

}  // namespace lab
