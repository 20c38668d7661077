#include "platform/core/Routine.h"

#include <algorithm>

#include "platform/core/Log.h"

namespace lab {

namespace {
thread_local Scheduler* gCurrentScheduler = nullptr;
// Absorbs rounding in summed frame times: a wait until 1.0 is over at 0.99999995.
constexpr double kTimeEpsilon = 1e-7;
}  // namespace

namespace detail {

std::string DescribeException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

PromiseBase::PromiseBase() : scheduler(Scheduler::Current()) {
  if (!scheduler) throw std::logic_error("routines and tasks need a running engine (no scheduler on this thread)");
  slot = FrameTable::OfThisThread().Acquire(generation);
}

PromiseBase::~PromiseBase() {
  if (FrameTable* table = FrameTable::OfThisThreadIfAlive()) table->Release(slot);
}

FrameWaitAwaiter PromiseBase::await_transform(WaitUntil&& w) {
  scheduler->StashPredicate(std::move(w.predicate));
  w.predicate = nullptr;
  return {this, 3, 0};
}

void NextFrameAwaiter::await_suspend(std::coroutine_handle<> h) {
  promise->scheduler->AddWait(0, 0, nullptr, promise->MakeResumer(h));
}

void FrameWaitAwaiter::await_suspend(std::coroutine_handle<> h) {
  std::function<bool()> predicate;
  if (kind == 3) predicate = promise->scheduler->TakeStashedPredicate();
  promise->scheduler->AddWait(kind, seconds, std::move(predicate), promise->MakeResumer(h));
}

namespace {
// Trivially destructible, so it can still be read while the thread ends.
thread_local bool gFrameTableGone = false;
}  // namespace

FrameTable::~FrameTable() { gFrameTableGone = true; }

FrameTable& FrameTable::OfThisThread() {
  thread_local FrameTable table;
  return table;
}

FrameTable* FrameTable::OfThisThreadIfAlive() { return gFrameTableGone ? nullptr : &OfThisThread(); }

std::uint32_t FrameTable::Acquire(std::uint32_t& generation) {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& f = slots_[slot];
  f.root = slot;
  f.rootGeneration = f.generation;
  f.cancelled = false;
  f.hasOwner = false;
  generation = f.generation;
  return slot;
}

void FrameTable::Release(std::uint32_t slot) {
  Slot& f = slots_[slot];
  ++f.generation;
  f.owner.reset();
  free_.push_back(slot);
}

void FrameTable::Adopt(std::uint32_t child, std::uint32_t parent) {
  const Slot& p = slots_[parent];
  Slot& c = slots_[child];
  c.root = p.root;
  c.rootGeneration = p.rootGeneration;
}

// The last chance to report an error that nobody picked up; without it the failure would vanish
// with the state.
TaskStateBase::~TaskStateBase() {
  if (error && !observed) Log::Error("Unobserved task failure: " + DescribeException(error));
}

void TaskStateBase::Finish() {
  done = true;
  // The list is moved out before the calls, so a continuation that touches it cannot disturb the
  // loop, and `done` is already true when they run.
  auto pending = std::move(continuations);
  continuations.clear();
  for (auto& c : pending) c();
}

}  // namespace detail

// --- Routine promise -------------------------------------------------------

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  promise_type& p = h.promise();
  if (p.rootId != 0) {
    p.scheduler->MarkRootFinished(p.rootId);
    return std::noop_coroutine();
  }
  if (p.parent.handle && p.scheduler->Resumable(p.parent)) return p.parent.handle;
  return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
  if (rootId != 0) {
    Log::Error("Routine failed: " + detail::DescribeException(std::current_exception()));
  } else {
    error = std::current_exception();  // rethrown in the parent
  }
}

std::coroutine_handle<> Routine::promise_type::ChildAwaiter::await_suspend(std::coroutine_handle<promise_type> h) {
  promise_type& c = child.handle_.promise();
  detail::FrameTable::OfThisThread().Adopt(c.slot, parent->slot);
  c.parent = parent->MakeResumer(h);
  return child.handle_;  // run the child at once, like a root
}

// An error in the child surfaces here, at the parent's await, where the parent can catch it.
void Routine::promise_type::ChildAwaiter::await_resume() {
  if (child.handle_ && child.handle_.promise().error) std::rethrow_exception(child.handle_.promise().error);
}

// --- Scheduler -------------------------------------------------------------

Scheduler::Scheduler() {
  if (!gCurrentScheduler) gCurrentScheduler = this;
}

Scheduler::~Scheduler() {
  shuttingDown_ = true;
  // Roots first: their frames may hold tasks.
  std::vector<Root> roots = std::move(roots_);
  roots_.clear();
  rootIndex_.clear();
  roots.clear();
  auto frames = taskFrames_;
  for (const detail::Resumer& frame : frames) {
    // One frame's destruction may have ended another.
    if (frames_.Exists(frame)) frame.handle.destroy();
  }
  taskFrames_.clear();
  if (gCurrentScheduler == this) gCurrentScheduler = nullptr;
}

Scheduler* Scheduler::Current() { return gCurrentScheduler; }
void Scheduler::MakeCurrent() { gCurrentScheduler = this; }

void Scheduler::SetClock(std::uint64_t frame, double gameTime, double realTime) {
  // What waits for the next frame so far is due in this one.
  if (frame != frame_) nextFrameDue_ = nextFrame_.size();
  frame_ = frame;
  gameTime_ = gameTime;
  realTime_ = realTime;
}

RoutineId Scheduler::Start(Routine routine, std::weak_ptr<LifeToken> owner, bool hasOwner) {
  if (!routine.Valid() || routine.Done()) return 0;
  // Unique on the thread, not just in this scheduler: a routine made while
  // another engine was current reports its end to that one's scheduler.
  thread_local RoutineId nextId = 1;
  RoutineId id = nextId++;
  auto& promise = routine.handle_.promise();
  promise.rootId = id;
  detail::FrameTable::Slot& f = frames_[promise.slot];
  f.hasOwner = hasOwner;
  f.owner = std::move(owner);
  detail::Resumer r = promise.MakeResumer(routine.handle_);
  rootIndex_[id] = roots_.size();
  roots_.push_back(Root{id, std::move(routine), promise.slot});
  Resume(r);
  return id;
}

// The pointer holds only until roots_ grows or is compacted, so don't keep it across a resume.
Scheduler::Root* Scheduler::FindRoot(RoutineId id) {
  auto it = rootIndex_.find(id);
  return it == rootIndex_.end() ? nullptr : &roots_[it->second];
}

void Scheduler::Stop(RoutineId id) {
  if (Root* root = FindRoot(id)) {
    if (!frames_[root->slot].cancelled) {
      frames_[root->slot].cancelled = true;
      pendingDead_.push_back(id);
    }
    collectPending_ = true;
  }
  if (running_ == 0) Collect();
}

bool Scheduler::IsRunning(RoutineId id) const {
  auto it = rootIndex_.find(id);
  if (it == rootIndex_.end()) return false;
  const Root& root = roots_[it->second];
  return !root.finished && RootResumable(frames_[root.slot]);
}

void Scheduler::MarkRootFinished(RoutineId id) {
  if (Root* root = FindRoot(id)) {
    if (!root->finished) pendingDead_.push_back(id);
    root->finished = true;
  }
  collectPending_ = true;
}

void Scheduler::AddWait(int kind, double seconds, std::function<bool()> predicate, detail::Resumer r) {
  std::uint64_t seq = nextSeq_++;
  if (kind == 1 || kind == 2) {
    auto& heap = kind == 1 ? gameTimed_ : realTimed_;
    double until = (kind == 1 ? gameTime_ : realTime_) + seconds;
    heap.push_back(TimedWait{until, seq, frame_, std::move(r)});
    std::push_heap(heap.begin(), heap.end(), TimedLater{});
    return;
  }
  if (kind == 3) {
    predicateWaits_.push_back(PredicateWait{seq, frame_, std::move(predicate), r});
  } else if (kind == 4) {
    endOfFrame_.push_back(FrameWait{seq, r});
  } else {
    nextFrame_.push_back(FrameWait{seq, r});
  }
}

void Scheduler::PostReady(detail::Resumer r) { ready_.push_back(std::move(r)); }

void Scheduler::RegisterTaskFrame(const detail::Resumer& frame) { taskFrames_.push_back(frame); }

void Scheduler::UnregisterTaskFrame(std::coroutine_handle<> h) {
  if (shuttingDown_) return;
  for (size_t i = 0; i < taskFrames_.size(); ++i) {
    if (taskFrames_[i].handle == h) {
      taskFrames_[i] = std::move(taskFrames_.back());
      taskFrames_.pop_back();
      return;
    }
  }
}

void Scheduler::Resume(const detail::Resumer& r) {
  if (!Resumable(r)) return;
  ++running_;
  r.handle.resume();
  --running_;
  // Inside a batch the batch collects once at its end; collecting after each
  // resume would make a frame that ends many routines quadratic.
  if (running_ == 0 && !inBatch_ && collectPending_) Collect();
}

void Scheduler::TakeDueTimed(std::vector<TimedWait>& heap, double now, std::vector<Due>& out) {
  // Waits registered this frame are not due before the next one, even at
  // zero seconds: they are set aside and put back.
  heldTimed_.clear();
  while (!heap.empty() && now + kTimeEpsilon >= heap.front().until) {
    std::pop_heap(heap.begin(), heap.end(), TimedLater{});
    TimedWait w = std::move(heap.back());
    heap.pop_back();
    if (!Resumable(w.resumer)) continue;
    if (w.frame < frame_) {
      out.push_back(Due{w.seq, std::move(w.resumer)});
    } else {
      heldTimed_.push_back(std::move(w));
    }
  }
  for (auto& w : heldTimed_) {
    heap.push_back(std::move(w));
    std::push_heap(heap.begin(), heap.end(), TimedLater{});
  }
  heldTimed_.clear();
}

void Scheduler::DropStaleTimed(std::vector<TimedWait>& heap) {
  std::erase_if(heap, [this](const TimedWait& w) { return !Resumable(w.resumer); });
  std::make_heap(heap.begin(), heap.end(), TimedLater{});
}

void Scheduler::RunDue() {
  inBatch_ = true;
  auto bySeq = [](const Due& a, const Due& b) { return a.seq < b.seq; };
  for (;;) {
    // Next-frame waits of earlier frames: a prefix of the list. The list is
    // set aside to be run in place; what came this frame stays waiting.
    const size_t dueNext = std::min(nextFrameDue_, nextFrame_.size());
    nextFrameDue_ = 0;  // what stays waiting came in this frame
    runningNextFrame_.clear();
    if (dueNext > 0) {
      std::swap(nextFrame_, runningNextFrame_);
      nextFrame_.assign(runningNextFrame_.begin() + static_cast<std::ptrdiff_t>(dueNext), runningNextFrame_.end());
      runningNextFrame_.resize(dueNext);
    }

    duePredicate_.clear();
    size_t keep = 0;
    for (size_t i = 0; i < predicateWaits_.size(); ++i) {
      PredicateWait& w = predicateWaits_[i];
      bool drop = !Resumable(w.resumer);
      bool isDue = false;
      if (!drop && w.frame < frame_) {
        try {
          isDue = !w.predicate || w.predicate();
        } catch (...) {
          Log::Error("Routine wait condition failed: " + detail::DescribeException(std::current_exception()));
          drop = true;
        }
      }
      if (drop) continue;
      if (isDue) {
        duePredicate_.push_back(Due{w.seq, w.resumer});
      } else {
        if (keep != i) predicateWaits_[keep] = std::move(w);
        ++keep;
      }
    }
    predicateWaits_.resize(keep);

    dueTimed_.clear();
    TakeDueTimed(gameTimed_, gameTime_, dueTimed_);
    TakeDueTimed(realTimed_, realTime_, dueTimed_);
    std::sort(dueTimed_.begin(), dueTimed_.end(), bySeq);

    // Everything due resumes in the order it began to wait. Resumed
    // routines add waits to nextFrame_, predicateWaits_ and the heaps, never
    // to the lists being run, so those are run in place.
    if (duePredicate_.empty() && dueTimed_.empty()) {
      for (size_t i = 0; i < runningNextFrame_.size(); ++i) Resume(runningNextFrame_[i].resumer);
    } else {
      dueMerged_.clear();
      for (const FrameWait& w : runningNextFrame_) dueMerged_.push_back(Due{w.seq, w.resumer});
      const auto firstMerge = static_cast<std::ptrdiff_t>(dueMerged_.size());
      dueMerged_.insert(dueMerged_.end(), duePredicate_.begin(), duePredicate_.end());
      const auto secondMerge = static_cast<std::ptrdiff_t>(dueMerged_.size());
      dueMerged_.insert(dueMerged_.end(), dueTimed_.begin(), dueTimed_.end());
      std::inplace_merge(dueMerged_.begin(), dueMerged_.begin() + firstMerge, dueMerged_.begin() + secondMerge, bySeq);
      std::inplace_merge(dueMerged_.begin(), dueMerged_.begin() + secondMerge, dueMerged_.end(), bySeq);
      for (size_t i = 0; i < dueMerged_.size(); ++i) Resume(dueMerged_[i].resumer);
      dueMerged_.clear();
    }
    runningNextFrame_.clear();
    if (ready_.empty()) break;
    auto ready = std::move(ready_);
    ready_.clear();
    for (auto& r : ready) Resume(r);
    if (ready_.empty()) break;
  }
  inBatch_ = false;
  if (collectPending_) Collect();
}

void Scheduler::RunEndOfFrame() {
  // Moved out first, so a routine that waits for the end of the frame again is resumed by the next
  // call, not in an endless loop here.
  auto waits = std::move(endOfFrame_);
  endOfFrame_.clear();
  inBatch_ = true;
  for (auto& w : waits) Resume(w.resumer);
  inBatch_ = false;
  if (collectPending_) Collect();
}

void Scheduler::Collect() {
  if (running_ != 0) {
    collectPending_ = true;
    return;
  }
  collectPending_ = false;
  // Only the roots stopped or finished since the last call are visited;
  // they are destroyed in the order they were started.
  std::vector<size_t> positions;
  positions.reserve(pendingDead_.size());
  for (RoutineId id : pendingDead_) {
    auto it = rootIndex_.find(id);
    if (it != rootIndex_.end()) positions.push_back(it->second);
  }
  pendingDead_.clear();
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<Root> dead;
  dead.reserve(positions.size());
  for (size_t pos : positions) {
    Root& root = roots_[pos];
    if (root.collected || !(root.finished || !RootResumable(frames_[root.slot]))) continue;
    rootIndex_.erase(root.id);
    root.collected = true;
    ++collectedSlots_;
    dead.push_back(std::move(root));
  }
  // Now and then the empty slots are squeezed out, and with them any root
  // whose owner went without stopping it.
  if (collectedSlots_ > 32 && collectedSlots_ * 2 > roots_.size()) {
    size_t keep = 0;
    for (size_t i = 0; i < roots_.size(); ++i) {
      Root& root = roots_[i];
      if (root.collected) continue;
      if (root.finished || !RootResumable(frames_[root.slot])) {
        rootIndex_.erase(root.id);
        dead.push_back(std::move(root));
        continue;
      }
      if (keep != i) {
        rootIndex_[root.id] = keep;
        roots_[keep] = std::move(root);
      }
      ++keep;
    }
    roots_.resize(keep);
    collectedSlots_ = 0;
  }
  staleTimed_ += dead.size();
  // Destroying frames may run destructors that start or stop routines.
  ++running_;
  dead.clear();
  --running_;
  // Waits of destroyed routines stay in the heaps until their time; sweep
  // them once they could be half of the heaps.
  if (staleTimed_ > 64 && staleTimed_ * 2 > gameTimed_.size() + realTimed_.size()) {
    staleTimed_ = 0;
    DropStaleTimed(gameTimed_);
    DropStaleTimed(realTimed_);
  }
  if (collectPending_) Collect();
}

}  // namespace lab
