// Tasks run side by side on a number of threads of their own: each task
// whole on one thread, each thread taking the next task not yet begun.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace mklinks {

class JobPool {
 public:
  // run(task, thread) carries out one task on the thread numbered thread
  // (0 to threads - 1), so that what each thread needs of its own can be
  // looked up by that number.
  using RunTask = std::function<void(std::size_t task, std::size_t thread)>;

  explicit JobPool(std::size_t threads) : threads_(threads == 0 ? 1 : threads) {}

  std::size_t threads() const { return threads_; }

  // Runs tasks 0 to count - 1, the lower ones begun first, and returns once
  // every thread has finished. What a task throws ends the others' taking
  // of tasks, and is thrown again here once all have finished.
  void Run(std::size_t count, const RunTask& run);

  // No task is begun after this; those under way go on to their end. Any
  // thread may call it.
  void Stop() { stopping_.store(true, std::memory_order_relaxed); }
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  const std::size_t threads_;
  std::atomic<bool> stopping_{false};
};

}  // namespace mklinks
