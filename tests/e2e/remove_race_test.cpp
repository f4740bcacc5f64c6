// An editor saves a real file at a target the way editors do (write a new
// file beside it, rename it over) while mklinks-remove removes the links
// of a run's lines one after another. Wherever the save lands, also between
// the program's look at the target and its move of the link aside, the
// saved file must be at the target when both are done, and no temporary may
// be left.
//
// MKLINKS_RACE_TRIALS sets the number of trials, for long runs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "posix_test_support.h"
#include "reliability_support.h"

namespace mklinks::test {
namespace {

constexpr std::uint64_t kDefaultTrials = 200;
constexpr int kLinesPerRun = 40;

TEST(RemoveEditorRace, AFileSavedAtATargetDuringTheRemovalsIsNeverLost) {
  const std::uint64_t trials = EnvironmentNumber("MKLINKS_RACE_TRIALS", kDefaultTrials);
  ScratchDirectory dir;
  dir.WriteFile("a", "");
  const std::string saved = dir / "config.swp";
  auto name = [](int line) { return "config" + std::to_string(line); };

  RunOptions options;
  options.workingDirectory = dir.path();
  for (int line = 0; line < kLinesPerRun; ++line) options.arguments.push_back("a," + name(line));

  // Which line's target the save lands on, and where in its removal, varies
  // from trial to trial.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> line(0, kLinesPerRun - 1);
  std::uniform_int_distribution<int> delay(0, 100000);

  std::uint64_t lost = 0;
  std::uint64_t keptAsFile = 0;    // the save was there, or was put back, when its line came
  std::uint64_t afterRemoval = 0;  // the save came once the link was gone
  std::uint64_t leftovers = 0;
  std::uint64_t failedSaves = 0;
  std::uint64_t failedRuns = 0;
  std::string firstLoss;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    for (int i = 0; i < kLinesPerRun; ++i) {
      unlink((dir / name(i)).c_str());
      ASSERT_EQ(symlink((dir / "a").c_str(), (dir / name(i)).c_str()), 0);
    }
    const std::string content = "saved in trial " + std::to_string(trial);
    dir.WriteFile("config.swp", content);
    const int at = line(random);
    const int spins = delay(random);
    const std::string target = dir / name(at);
    const std::string before = at == 0 ? std::string() : name(at - 1);

    std::atomic<bool> runOver{false};
    std::thread editor([&] {
      // From the removal of the line before on, the save can land anywhere
      // in its own line's removal.
      while (!runOver.load() && !before.empty() && dir.IsSymlink(before)) std::this_thread::yield();
      for (int spin = 0; spin < spins; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      if (rename(saved.c_str(), target.c_str()) != 0) ++failedSaves;
    });
    options.program = Program::kRemove;
    RunResult run = RunProgram(options);
    runOver = true;
    editor.join();

    failedRuns += run.status != 0;
    struct stat st;
    bool kept = lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && dir.ReadFile(name(at)) == content;
    if (!kept) {
      ++lost;
      if (firstLoss.empty())
        firstLoss = "trial " + std::to_string(trial) + ", " + target + ":\n" + Printable(run.entries);
    }
    leftovers += !TemporaryNamesIn(dir.path()).empty();
    if (run.entries.find(remove_entry::NotALink(target)) != std::string::npos) ++keptAsFile;
    if (run.entries.find(remove_entry::Removing(target) + "\n") != std::string::npos) ++afterRemoval;
  }

  std::cout << "remove race: " << trials << " trials, " << keptAsFile << " saves kept as files, " << afterRemoval
            << " saved after their link was removed, " << lost << " saved files lost, " << leftovers
            << " runs left a temporary\n";
  RecordProperty("trials", static_cast<int>(trials));
  RecordProperty("lost", static_cast<int>(lost));
  EXPECT_EQ(failedSaves, 0u);
  EXPECT_EQ(failedRuns, 0u) << "a save at a target is a kept target, not a failure";
  EXPECT_EQ(lost, 0u) << "first loss, " << firstLoss;
  EXPECT_EQ(leftovers, 0u);
}

}  // namespace
}  // namespace mklinks::test
