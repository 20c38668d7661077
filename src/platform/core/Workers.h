#pragma once
// A small pool of worker threads for blocking work (file opening, decoding)
// that must not hold up the frame. Jobs never touch the scene; they hand
// their results to the main thread through the engine's main-thread queue.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lab {

class WorkerPool {
 public:
  explicit WorkerPool(int threads = 2);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Finishes the running jobs, drops the queued ones, joins.
  ~WorkerPool();

  void Submit(std::function<void()> job);

 private:
  void Loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lab
