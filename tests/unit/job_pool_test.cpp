// The pool of threads that -j places its groups of lines on.
#include "core/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mklinks {
namespace {

TEST(JobPool, EveryTaskRunsOnceOnANumberedThread) {
  for (std::size_t threads : {1u, 2u, 8u, 40u}) {
    JobPool pool(threads);
    // The tasks write from several threads at once, so each slot is atomic. A task that is run
    // twice leaves 2 in its slot, one that is skipped leaves 0.
    std::vector<std::atomic<int>> runs(500);
    std::vector<std::atomic<std::size_t>> threadOf(500);
    pool.Run(runs.size(), [&](std::size_t task, std::size_t thread) {
      ++runs[task];
      threadOf[task] = thread;
    });
    for (std::size_t task = 0; task < runs.size(); ++task) {
      EXPECT_EQ(runs[task].load(), 1) << threads << " threads, task " << task;
      // Thread numbers run from 0 to threads - 1, so a task can use its number as an index into
      // data kept per thread.
      EXPECT_LT(threadOf[task].load(), threads) << threads << " threads, task " << task;
    }
  }
}

TEST(JobPool, TasksRunSideBySide) {
  // Two tasks that each wait for the other can only end on two threads.
  JobPool pool(2);
  std::atomic<int> arrived{0};
  pool.Run(2, [&](std::size_t, std::size_t) {
    ++arrived;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  EXPECT_EQ(arrived.load(), 2);
}

TEST(JobPool, NoTaskBeginsAfterStop) {
  // One thread takes the tasks in order and one at a time, so a plain vector can record them
  // without a lock.
  JobPool pool(1);
  std::vector<int> ran;
  pool.Run(10, [&](std::size_t task, std::size_t) {
    ran.push_back(static_cast<int>(task));
    // Task 3 is recorded before it stops the pool and still runs to its end; tasks 4 to 9 are not
    // begun.
    if (task == 3) pool.Stop();
  });
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(pool.Stopping());
}

TEST(JobPool, WhatATaskThrowsIsThrownOnceAllHaveFinished) {
  JobPool pool(1);
  std::atomic<int> finished{0};
  EXPECT_THROW(pool.Run(100,
                        [&](std::size_t task, std::size_t) {
                          // The throw comes before the count, so only tasks 0 to 4 are counted,
                          // which makes 5.
                          if (task == 5) throw std::runtime_error("task 5");
                          ++finished;
                        }),
               std::runtime_error);
  // The tasks after it are not begun.
  EXPECT_EQ(finished.load(), 5);
}

}  // namespace
}  // namespace mklinks
