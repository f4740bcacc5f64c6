#include "core/job_pool.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mklinks {

void JobPool::Run(std::size_t count, const RunTask& run) {
  std::atomic<std::size_t> next{0};
  std::mutex failedLock;
  std::exception_ptr failed;
  auto work = [&](std::size_t thread) {
    while (!Stopping()) {
      const std::size_t task = next.fetch_add(1, std::memory_order_relaxed);
      if (task >= count) return;
      try {
        run(task, thread);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failedLock);
        if (!failed) failed = std::current_exception();
        Stop();
      }
    }
  };
  std::vector<std::thread> started;
  started.reserve(threads_);
  for (std::size_t thread = 0; thread < threads_; ++thread) {
    try {
      started.emplace_back(work, thread);
    } catch (const std::system_error&) {
      // No more threads to be had: those started take every task.
      break;
    }
  }
  if (started.empty()) work(0);
  for (std::thread& thread : started) thread.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace mklinks
