/*
 * Runs submitted jobs on threads that share one queue guarded by mutex_; jobs are taken in the
 * order submitted, and those still queued at destruction are dropped.
 */
#include "platform/core/Workers.h"

#include "platform/core/Log.h"

namespace lab {

// Threads may enter Loop at once, which is why threads_ is declared after the members Loop uses.
WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so a job may call Submit; an exception leaving the thread would end
    // the process.
    try {
      job();
    } catch (const std::exception& e) {
      Log::Exception(std::string("Background job failed: ") + e.what());
    } catch (...) {
      Log::Exception("Background job failed");
    }
  }
}

}  // namespace lab
