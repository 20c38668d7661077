#pragma once
// Frame routines and tasks as C++20 coroutines.
//
// Routine: a coroutine started on a component (Component::StartRoutine) and
//   owned by it. It runs at once up to its first wait. It ends without being
//   resumed when its component or scene object is destroyed (or the object
//   is deactivated). `co_await OtherRoutine()` runs a child routine under the
//   same owner and continues when it finishes.
// Task<T>: a free-standing asynchronous operation. It starts at once and
//   belongs to no component; routines and other tasks may await it. An
//   operation completed from outside (a request, a file open) is a
//   TaskSource<T> whose Task is awaited the same way.
//
// Waits, all in frames of the engine's loop (see Engine.h for the order):
//   co_await NextFrame{};             the next frame's routine phase
//   co_await WaitSeconds{s};          game time (scaled)
//   co_await WaitRealSeconds{s};      real time (unscaled)
//   co_await WaitUntil{predicate};    checked once per frame
//   co_await WaitEndOfFrame{};        after this frame's rendering
// A wait registered in frame f is first checked in frame f + 1, except the
// end-of-frame wait. Awaiting a task resumes in the routine phase after the
// task completed (the same frame if it completed before that phase).
//
// An exception that escapes a routine is caught at its boundary and logged
// as an error line. Awaiting a task that failed rethrows its exception in the
// awaiting coroutine; a failed task that nobody awaited or observed is logged
// once ("Unobserved task failure: ...") when its last handle is dropped.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/BlockPool.h"
#include "platform/core/Ref.h"

namespace lab {

class Scheduler;

struct NextFrame {};
struct WaitSeconds {
  double seconds;
};
struct WaitRealSeconds {
  double seconds;
};
struct WaitUntil {
  std::function<bool()> predicate;
};
// g++ 12 destroys a lambda temporary inside a co_await expression twice
// (`co_await WaitUntil{[ref] {...}}` frees `ref` twice). Build the wait as a
// named local first, or use LAB_AWAIT_UNTIL(predicate), which does that.
#define LAB_AWAIT_UNTIL(...)                     \
  do {                                           \
    ::lab::WaitUntil labWaitUntil_{__VA_ARGS__}; \
    co_await std::move(labWaitUntil_);           \
  } while (0)
struct WaitEndOfFrame {};

namespace detail {

// Everything needed to resume a suspended coroutine later, safely: the
// frame's slot in the frame table and the slot's generation at the time.
// Once the frame is destroyed its slot's generation moves on and the
// resumer reads as stale, even when a new frame took the slot.
struct Resumer {
  std::coroutine_handle<> handle;
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
};

// Every routine and task frame of a thread holds a slot of its thread's
// table while it exists (routines and tasks run on the thread of their
// engine; a routine made while one engine was current may be started on
// another's scene). A root routine's slot carries what ends it (Stop, its
// owner's death) for its child frames too. Dense and small, so that
// checking 100,000 waiting routines reads one contiguous array.
class FrameTable {
 public:
  struct Slot {
    std::uint32_t generation = 0;  // moves on when the frame goes
    std::uint32_t root = 0;        // the slot of the root routine that rules this frame
    std::uint32_t rootGeneration = 0;
    bool cancelled = false;  // of a root: stopped
    bool hasOwner = false;
    std::weak_ptr<LifeToken> owner;
  };
  FrameTable() = default;
  FrameTable(const FrameTable&) = delete;
  FrameTable& operator=(const FrameTable&) = delete;
  ~FrameTable();

  static FrameTable& OfThisThread();
  // Null once the thread's table is gone (frames freed at thread exit).
  static FrameTable* OfThisThreadIfAlive();

  std::uint32_t Acquire(std::uint32_t& generation);
  void Release(std::uint32_t slot);
  // The child frame ends with the parent's root routine.
  void Adopt(std::uint32_t child, std::uint32_t parent);
  Slot& operator[](std::uint32_t slot) { return slots_[slot]; }
  const Slot& operator[](std::uint32_t slot) const { return slots_[slot]; }
  bool Exists(const Resumer& r) const { return r.slot < slots_.size() && slots_[r.slot].generation == r.generation; }
  static bool RootResumable(const Slot& root) { return !root.cancelled && (!root.hasOwner || !root.owner.expired()); }
  // True while the frame exists and its root routine was neither stopped
  // nor lost its owner.
  bool Resumable(const Resumer& r) const {
    if (!Exists(r)) return false;
    const Slot& f = slots_[r.slot];
    const Slot& root = slots_[f.root];
    return root.generation == f.rootGeneration && RootResumable(root);
  }

 private:
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

std::string DescribeException(std::exception_ptr e);

struct PromiseBase;

struct FrameWaitAwaiter {
  PromiseBase* promise;
  int kind;  // 0 next frame, 1 game seconds, 2 real seconds, 3 predicate, 4 end of frame
  double seconds = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};
// The most common wait, on its own: the awaiter sits in the frame while it
// waits, and a frame of a routine that waits a frame at a time stays small.
struct NextFrameAwaiter {
  PromiseBase* promise;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};

// A task's result, shared by the task's frame, its Task handles and its
// awaiters. Awaiting the task, OnComplete and IsFaulted observe it. Whether
// a failure went unobserved is only known when the last of them lets go (a
// task may fail before its caller even holds it, and be awaited later), so
// the failure is logged then, once.
struct TaskStateBase {
  bool done = false;
  std::exception_ptr error;
  bool observed = false;
  std::vector<std::function<void()>> continuations;
  TaskStateBase() = default;
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;
  ~TaskStateBase();  // logs a failure nobody observed
  void Finish();     // runs the continuations
};

template <typename T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};
template <>
struct TaskState<void> : TaskStateBase {};

template <typename T>
struct TaskAwaiter;

struct PromiseBase {
  Scheduler* scheduler;
  std::uint32_t slot = 0;  // in the thread's frame table
  std::uint32_t generation = 0;

  PromiseBase();
  ~PromiseBase();
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;
  Resumer MakeResumer(std::coroutine_handle<> h) const { return Resumer{h, slot, generation}; }

  // Frames started one after another sit side by side: a frame that
  // resumes thousands of them reads them in order.
  static void* operator new(std::size_t size) { return BlockPool::Allocate(size); }
  static void operator delete(void* frame, std::size_t size) noexcept { BlockPool::Free(frame, size); }

  NextFrameAwaiter await_transform(NextFrame) { return {this}; }
  FrameWaitAwaiter await_transform(WaitSeconds w) { return {this, 1, w.seconds}; }
  FrameWaitAwaiter await_transform(WaitRealSeconds w) { return {this, 2, w.seconds}; }
  // The predicate waits in the scheduler until the awaiter registers it
  // (nothing runs in between), so that frames carry no room for one.
  FrameWaitAwaiter await_transform(WaitUntil&& w);
  FrameWaitAwaiter await_transform(WaitEndOfFrame) { return {this, 4}; }
};

}  // namespace detail

template <typename T>
class Task;
class Routine;

namespace detail {

template <typename T>
struct TaskAwaiter {
  PromiseBase* promise;
  std::shared_ptr<TaskState<T>> state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> h);
  T await_resume() {
    state->observed = true;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
  }
};

}  // namespace detail

// ---------------------------------------------------------------------------
// Routine

class Routine {
 public:
  struct promise_type : detail::PromiseBase {
    detail::Resumer parent;  // the awaiting routine, if any
    std::exception_ptr error;
    std::uint64_t rootId = 0;  // set when it is a root owned by the scheduler

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    using detail::PromiseBase::await_transform;
    template <typename T>
    detail::TaskAwaiter<T> await_transform(const Task<T>& task);
    struct ChildAwaiter;
    ChildAwaiter await_transform(Routine&& child);
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Destroy(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }

 private:
  friend class Scheduler;
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  void Destroy() {
    if (handle_) {
      handle_.destroy();
      handle_ = {};
    }
  }
  std::coroutine_handle<promise_type> handle_;
};

struct Routine::promise_type::ChildAwaiter {
  promise_type* parent;
  Routine child;
  bool await_ready() const noexcept { return !child.handle_ || child.handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h);
  void await_resume();
};
inline Routine::promise_type::ChildAwaiter Routine::promise_type::await_transform(Routine&& child) {
  return ChildAwaiter{this, std::move(child)};
}

// ---------------------------------------------------------------------------
// Scheduler: owns root routines and suspended tasks, resumes due waits.

using RoutineId = std::uint64_t;

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  static Scheduler* Current();
  void MakeCurrent();

  // Runs the routine at once up to its first wait; the owner's death ends it.
  RoutineId Start(Routine routine, std::weak_ptr<LifeToken> owner, bool hasOwner);
  void Stop(RoutineId id);
  bool IsRunning(RoutineId id) const;
  size_t RootCount() const { return rootIndex_.size(); }

  // Clock readings the waits compare against; the engine sets them each frame.
  void SetClock(std::uint64_t frame, double gameTime, double realTime);

  // The routine phase: ready continuations, then due waits, then anything
  // they made ready, until nothing is left for this frame.
  void RunDue();
  void RunEndOfFrame();
  // Destroys cancelled and finished roots; never while a coroutine runs.
  // It visits only the roots stopped or finished since the last call, so
  // stopping N routines costs in proportion to N, not to all routines.
  void Collect();

  // Internal, used by awaiters, promises and task states.
  void AddWait(int kind, double seconds, std::function<bool()> predicate, detail::Resumer r);
  void StashPredicate(std::function<bool()> predicate) { stashedPredicate_ = std::move(predicate); }
  std::function<bool()> TakeStashedPredicate() { return std::exchange(stashedPredicate_, nullptr); }
  bool Resumable(const detail::Resumer& r) const { return frames_.Resumable(r); }
  void PostReady(detail::Resumer r);
  void RegisterTaskFrame(const detail::Resumer& frame);
  void UnregisterTaskFrame(std::coroutine_handle<> h);
  void MarkRootFinished(RoutineId id);
  // Expires with the scheduler, so late completions can tell it is gone.
  std::weak_ptr<int> Alive() const { return alive_; }

 private:
  // Waits for the next frame (and for the end of this one), in
  // registration order: those of earlier frames are a prefix, so the list
  // is run where it stands. Small on purpose: a frame that resumes 100,000
  // routines reads and writes one entry each.
  struct FrameWait {
    std::uint64_t seq;
    detail::Resumer resumer;
  };
  // Waits on a predicate, checked every frame, in registration order.
  struct PredicateWait {
    std::uint64_t seq;
    std::uint64_t frame;
    std::function<bool()> predicate;
    detail::Resumer resumer;
  };
  // Waits on a clock, kept in a min-heap on their due time so a frame only
  // touches the waits that are due. `seq` restores registration order
  // among everything due in the same frame.
  struct TimedWait {
    double until;
    std::uint64_t seq;
    std::uint64_t frame;
    detail::Resumer resumer;
  };
  struct TimedLater {
    bool operator()(const TimedWait& a, const TimedWait& b) const {
      return a.until != b.until ? a.until > b.until : a.seq > b.seq;
    }
  };
  struct Due {
    std::uint64_t seq;
    detail::Resumer resumer;
  };
  static bool RootResumable(const detail::FrameTable::Slot& root) { return detail::FrameTable::RootResumable(root); }
  struct Root {
    RoutineId id;
    Routine routine;
    std::uint32_t slot;  // of its frame
    bool finished = false;
    bool collected = false;  // an empty slot, left for the next compaction
  };
  void Resume(const detail::Resumer& r);
  Root* FindRoot(RoutineId id);
  void TakeDueTimed(std::vector<TimedWait>& heap, double now, std::vector<Due>& out);
  void DropStaleTimed(std::vector<TimedWait>& heap);

  detail::FrameTable& frames_ = detail::FrameTable::OfThisThread();
  std::vector<Root> roots_;
  std::unordered_map<RoutineId, size_t> rootIndex_;  // id -> position in roots_
  std::vector<RoutineId> pendingDead_;               // stopped or finished, not yet collected
  size_t collectedSlots_ = 0;
  size_t staleTimed_ = 0;  // roots destroyed since the timed heaps were last swept
  std::vector<FrameWait> nextFrame_, runningNextFrame_;
  size_t nextFrameDue_ = 0;  // how many of nextFrame_ were registered before this frame
  std::vector<PredicateWait> predicateWaits_;
  std::vector<TimedWait> gameTimed_;
  std::vector<TimedWait> realTimed_;
  std::vector<FrameWait> endOfFrame_;
  std::function<bool()> stashedPredicate_;
  std::vector<detail::Resumer> ready_;
  std::vector<Due> duePredicate_, dueTimed_, dueMerged_;
  std::vector<TimedWait> heldTimed_;
  std::vector<detail::Resumer> taskFrames_;  // suspended task frames, destroyed at shutdown
  std::uint64_t nextSeq_ = 0;
  std::uint64_t frame_ = 0;
  double gameTime_ = 0;
  double realTime_ = 0;
  int running_ = 0;
  bool inBatch_ = false;
  bool collectPending_ = false;
  bool shuttingDown_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// ---------------------------------------------------------------------------
// Task

namespace detail {

template <typename T>
struct TaskPromiseBase : PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() {
    state->error = std::current_exception();
    state->Finish();
  }
  using PromiseBase::await_transform;
  template <typename U>
  TaskAwaiter<U> await_transform(const Task<U>& task);
  Routine::promise_type::ChildAwaiter await_transform(Routine&&) = delete;  // routines need an owner
};

}  // namespace detail

namespace detail {

// return_value for a task with a result, return_void for one without.
template <typename T, typename Derived>
struct TaskReturn {
  template <typename U>
  void return_value(U&& v) {
    auto& state = static_cast<Derived*>(this)->state;
    state->value.emplace(std::forward<U>(v));
    state->Finish();
  }
};
template <typename Derived>
struct TaskReturn<void, Derived> {
  void return_void() { static_cast<Derived*>(this)->state->Finish(); }
};

}  // namespace detail

template <typename T = void>
class Task {
 public:
  struct promise_type : detail::TaskPromiseBase<T>, detail::TaskReturn<T, promise_type> {
    promise_type() { this->scheduler->RegisterTaskFrame(this->MakeResumer(Handle())); }
    ~promise_type() { this->scheduler->UnregisterTaskFrame(Handle()); }
    std::coroutine_handle<> Handle() { return std::coroutine_handle<promise_type>::from_promise(*this); }
    Task get_return_object() { return Task(this->state); }
  };

  Task() = default;
  bool Valid() const { return static_cast<bool>(state_); }
  bool IsDone() const { return state_ && state_->done; }
  // True for a failed task; asking counts as observing the failure.
  bool IsFaulted() const {
    if (!state_ || !state_->error) return false;
    state_->observed = true;
    return true;
  }
  // The result of a finished, successful task.
  template <typename U = T>
  const U& Result() const requires(!std::is_void_v<T>) {
    return *state_->value;
  }
  // Called once with the finished task (at once if it already finished).
  void OnComplete(std::function<void(const Task&)> callback) const;

 private:
  template <typename>
  friend class TaskSource;
  friend struct Routine::promise_type;
  template <typename>
  friend struct detail::TaskPromiseBase;
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::TaskState<T>> state_;
};

// An operation completed from outside a coroutine, on the main thread.
template <typename T = void>
class TaskSource {
 public:
  TaskSource() : state_(std::make_shared<detail::TaskState<T>>()) {}
  Task<T> GetTask() const { return Task<T>(state_); }
  bool IsDone() const { return state_->done; }
  template <typename U = T>
  void SetResult(U&& v) requires(!std::is_void_v<T>) {
    if (state_->done) return;
    state_->value.emplace(std::forward<U>(v));
    state_->Finish();
  }
  void SetResult() requires(std::is_void_v<T>) {
    if (state_->done) return;
    state_->Finish();
  }
  void SetException(std::exception_ptr e) {
    if (state_->done) return;
    state_->error = e;
    state_->Finish();
  }
  void SetError(const std::string& message) { SetException(std::make_exception_ptr(std::runtime_error(message))); }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// ---------------------------------------------------------------------------
// Template definitions

namespace detail {

template <typename T>
void TaskAwaiter<T>::await_suspend(std::coroutine_handle<> h) {
  Resumer r = promise->MakeResumer(h);
  Scheduler* s = promise->scheduler;
  std::weak_ptr<int> alive = s->Alive();
  state->observed = true;
  state->continuations.push_back([s, alive, r] {
    if (!alive.expired()) s->PostReady(r);
  });
}

template <typename T>
template <typename U>
TaskAwaiter<U> TaskPromiseBase<T>::await_transform(const Task<U>& task) {
  if (!task.state_) throw std::logic_error("awaiting an empty task");
  return TaskAwaiter<U>{this, task.state_};
}

}  // namespace detail

template <typename T>
detail::TaskAwaiter<T> Routine::promise_type::await_transform(const Task<T>& task) {
  if (!task.state_) throw std::logic_error("awaiting an empty task");
  return detail::TaskAwaiter<T>{this, task.state_};
}

template <typename T>
void Task<T>::OnComplete(std::function<void(const Task&)> callback) const {
  if (!state_) return;
  state_->observed = true;
  if (state_->done) {
    callback(*this);
    return;
  }
  // A weak reference: the state must not keep itself alive.
  std::weak_ptr<detail::TaskState<T>> weak = state_;
  state_->continuations.push_back([weak, callback = std::move(callback)] {
    if (auto s = weak.lock()) callback(Task(s));
  });
}

}  // namespace lab
