/*
 * Drives the program frame by frame: Step advances the clock, then goes through the phases in a
 * fixed order, mixing scene work with the hooks added for each phase. Work from other threads
 * enters through MainThreadQueue, which is drained just before due routines run, so a result can
 * wake a routine in the same frame. In deterministic mode time moves by fixed or recorded steps,
 * and the drain waits, up to a timeout, for background results or a recorded number of items.
 * Engines can nest: each remembers the one current before it and hands back to it when destroyed.
 */
#include "platform/core/Engine.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/core/Log.h"

namespace lab {

namespace {
Engine* gCurrentEngine = nullptr;
constexpr double kMaxDelta = 1.0 / 3.0;  // a long stall counts as a third of a second
}  // namespace

void MainThreadQueue::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  }
  arrived_.notify_all();  // a replayed frame may be waiting for it
}

void MainThreadQueue::BeginTracked() {
  std::lock_guard lock(mutex_);
  ++tracked_;
}

void MainThreadQueue::PostTracked(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // The result is queued and the count lowered under one lock, so a Drain that sees tracked_
    // reach zero also finds that result in work_.
    work_.push_back(std::move(work));
    --tracked_;
  }
  arrived_.notify_all();
}

int MainThreadQueue::TrackedCount() {
  std::lock_guard lock(mutex_);
  return tracked_;
}

size_t MainThreadQueue::DrainExactly(size_t count, double timeoutSeconds) {
  std::vector<std::function<void()>> batch;
  {
    std::unique_lock lock(mutex_);
    if (work_.size() < count) {
      bool done = arrived_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [this, count] { return work_.size() >= count; });
      if (!done)
        Log::Warning("Replay: " + std::to_string(work_.size()) + " of the " + std::to_string(count) +
                     " results the recorded frame ran have come after " + std::to_string(timeoutSeconds) +
                     " s; the frame goes on");
    }
    // With a count of 5 and 7 items posted, the first 5 run and 2 stay for a later frame; if only
    // 3 came before the timeout, those 3 run.
    const size_t n = std::min(count, work_.size());
    batch.assign(std::make_move_iterator(work_.begin()), std::make_move_iterator(work_.begin() + n));
    work_.erase(work_.begin(), work_.begin() + n);
  }
  for (auto& w : batch) {
    try {
      w();
    } catch (const std::exception& e) {
      Log::Exception(std::string("Main-thread work failed: ") + e.what());
    }
  }
  return batch.size();
}

size_t MainThreadQueue::Drain(bool waitForTracked, double timeoutSeconds) {
  std::vector<std::function<void()>> batch;
  {
    std::unique_lock lock(mutex_);
    if (waitForTracked && tracked_ > 0) {
      bool done =
          arrived_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return tracked_ == 0; });
      if (!done)
        Log::Warning("Background work still running after " + std::to_string(timeoutSeconds) + " s; the frame goes on");
    }
    // Taking the list and running it after the lock is released lets an item call Post without
    // deadlocking on mutex_; what it posts waits for the next drain.
    batch.swap(work_);
  }
  for (auto& w : batch) {
    try {
      w();
    } catch (const std::exception& e) {
      Log::Exception(std::string("Main-thread work failed: ") + e.what());
    }
  }
  return batch.size();
}

Engine::Engine(EngineSettings settings) : settings_(settings), scene_(scheduler_) {
  previous_ = gCurrentEngine;
  gCurrentEngine = this;
  scheduler_.MakeCurrent();
  scene_.MakeCurrent();
  startTime_ = lastFrame_ = std::chrono::steady_clock::now();
}

Engine::~Engine() {
  // Objects go while the engine is whole: their OnDestroy may remove phase
  // hooks or stop routines.
  scene_.Clear();
  scheduler_.Collect();
  workers_.reset();  // joins; late results land in the queue and are dropped
  if (gCurrentEngine == this) gCurrentEngine = previous_;
  if (previous_) {
    previous_->scheduler_.MakeCurrent();
    previous_->scene_.MakeCurrent();
  }
}

Engine& Engine::Current() {
  if (!gCurrentEngine) throw std::logic_error("no engine running");
  return *gCurrentEngine;
}
Engine* Engine::CurrentOrNull() { return gCurrentEngine; }

PhaseHookId Engine::AddPhaseHook(Phase phase, std::function<void()> hook, int order) {
  auto& list = hooks_[static_cast<int>(phase)];
  PhaseHookId id = nextHookId_++;
  // The upper bound places a new hook behind those of equal order: adding order 0 to a list of
  // orders 0, 0, 10 inserts at index 2.
  auto pos = std::upper_bound(list.begin(), list.end(), order, [](int o, const HookEntry& e) { return o < e.order; });
  list.insert(pos, HookEntry{id, order, std::move(hook)});
  return id;
}

void Engine::RemovePhaseHook(PhaseHookId id) {
  for (auto& list : hooks_) {
    for (auto& e : list) {
      if (e.id == id) e.hook = nullptr;  // erased after the phase; removal is safe inside a hook
    }
  }
}

void Engine::AdvanceClock() {
  auto now = std::chrono::steady_clock::now();
  const bool first = frameCount_ == 0;  // the first frame starts the clock
  if (settings_.deterministic && !frameDeltas_.empty()) {
    // A recorded run's steps: summed as they came (the recording's own
    // clock summed them too), then the fixed step once they run out.
    const double step = settings_.targetFrameRate > 0 ? 1.0 / settings_.targetFrameRate : 1.0 / 30.0;
    const double recorded = frameCount_ < frameDeltas_.size() ? frameDeltas_[frameCount_] : step;
    // Frame 0 advances by zero whatever its entry says. Later entries are clamped, so a recorded
    // 0.5 s counts as a third of a second and a negative one as zero.
    unscaledDelta_ = first ? 0.0 : std::max(0.0, std::min(recorded, kMaxDelta));
    realTime_ += unscaledDelta_;
    deltaTime_ = unscaledDelta_ * timeScale_;
    time_ += deltaTime_;
  } else if (settings_.deterministic) {
    double step = settings_.targetFrameRate > 0 ? 1.0 / settings_.targetFrameRate : 1.0 / 30.0;
    unscaledDelta_ = first ? 0.0 : step;
    // Ticks are frames weighted by the time scale. At 30 frames per second and scale 0.5, 60
    // frames after the first add 30 ticks, so time_ grows by 1 s while realTime_ grows by 2 s.
    if (!first) scaledTicks_ += timeScale_;
    // Multiplying instead of summing keeps 1800 frames at exactly 60 s.
    realTime_ = static_cast<double>(frameCount_) * step;
    time_ = scaledTicks_ * step;
    deltaTime_ = unscaledDelta_ * timeScale_;
  } else {
    double dt = first ? 0.0 : std::chrono::duration<double>(now - lastFrame_).count();
    realTime_ = std::chrono::duration<double>(now - startTime_).count();
    // Only the delta is capped, not realTime_: after a 2 s stall at scale 1, real time gains 2 s
    // but game time a third of a second.
    unscaledDelta_ = std::min(dt, kMaxDelta);
    deltaTime_ = unscaledDelta_ * timeScale_;
    time_ += deltaTime_;
  }
  lastFrame_ = now;
  ++frameCount_;
  scheduler_.SetClock(frameCount_, time_, realTime_);
}

void Engine::RunPhase(Phase phase) {
  auto& list = hooks_[static_cast<int>(phase)];
  // Index loop: hooks may add hooks; those run from the next frame.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    if (!list[i].hook) continue;
    // The copy also keeps the callable alive when a hook removes itself, which empties the stored
    // function while it is still running.
    auto hook = list[i].hook;  // the list may grow meanwhile
    try {
      hook();
    } catch (const std::exception& e) {
      Log::Exception(std::string("Frame hook failed: ") + e.what());
    }
  }
  std::erase_if(list, [](const HookEntry& e) { return !e.hook; });
}

void Engine::Step() {
  // Made current again on every step, so that several engines can be stepped in turn.
  gCurrentEngine = this;
  scheduler_.MakeCurrent();
  scene_.MakeCurrent();

  AdvanceClock();
  RunPhase(Phase::Input);
  scene_.CollectGraveyard();

  scene_.RunStarts();
  RunPhase(Phase::Start);
  scene_.CollectGraveyard();

  scene_.RunUpdates();
  RunPhase(Phase::Update);
  scene_.CollectGraveyard();

  {
    const std::uint64_t index = frameCount_ - 1;  // the clock has counted this frame
    // A recorded count takes the place of waiting for tracked work: if it is 2, two items run here
    // even when more have arrived. Once the counts run out, Drain takes over and waits for tracked
    // work.
    const size_t ran = settings_.deterministic && index < postedCounts_.size()
                           ? mainQueue_->DrainExactly(postedCounts_[index])
                           : mainQueue_->Drain(settings_.deterministic);
    // Called even when nothing ran, so the nth call belongs to the nth frame.
    if (postedRecorder_) postedRecorder_(ran);
  }
  scheduler_.RunDue();
  RunPhase(Phase::Routines);
  scene_.CollectGraveyard();

  RunPhase(Phase::Animation);
  scene_.CollectGraveyard();

  scene_.RunLateUpdates();
  RunPhase(Phase::LateUpdate);
  scene_.CollectGraveyard();

  RunPhase(Phase::Layout);
  RunPhase(Phase::Render);
  scene_.CollectGraveyard();

  scheduler_.RunEndOfFrame();
  RunPhase(Phase::EndOfFrame);
  scene_.CollectGraveyard();

  scene_.FlushDestroyQueue();
  RunPhase(Phase::Destroy);
  scheduler_.Collect();
}

void Engine::Run(std::uint64_t maxFrames, double maxGameSeconds) {
  // A Quit() made before Run is forgotten; one made during a step lets that frame finish.
  quitRequested_ = false;
  std::uint64_t frames = 0;
  while (!quitRequested_) {
    auto frameStart = std::chrono::steady_clock::now();
    Step();
    ++frames;
    if (maxFrames && frames >= maxFrames) break;
    // Limits are checked after the step, so at least one frame runs. The first frame has time 0,
    // so at a fixed 30 frames per second a limit of 1 s is reached on frame 31.
    if (maxGameSeconds > 0 && time_ >= maxGameSeconds) break;
    if (!settings_.deterministic && settings_.targetFrameRate > 0) {
      auto budget = std::chrono::duration<double>(1.0 / settings_.targetFrameRate);
      auto elapsed = std::chrono::steady_clock::now() - frameStart;
      if (elapsed < budget) std::this_thread::sleep_for(budget - elapsed);
    }
  }
}

}  // namespace lab
