// An editor saves a real file at a target the way editors do (write a new
// file beside it, rename it over) while mklinks replaces the link at that
// target line after line. Wherever the save lands, also between the tool's
// check that the target is a link and its replacement, the saved file must
// be at the target when both are done, and no temporary may be left.
//
// MKLINKS_RACE_TRIALS sets the number of trials, for long runs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <optional>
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

// Lines of the log, headers removed.
std::vector<std::string> Lines(const std::string& entries) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < entries.size()) {
    std::size_t end = entries.find('\n', at);
    if (end == std::string::npos) end = entries.size();
    lines.push_back(entries.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The tree both races run in: two sources, the editor's file "config",
// and a run whose lines link the two sources there in turn, so that every
// line replaces the link.
struct RaceTree {
  RaceTree() {
    dir.WriteFile("a", "");
    dir.WriteFile("b", "");
    options.workingDirectory = dir.path();
    for (int i = 0; i < kLinesPerRun; ++i) options.arguments.push_back(i % 2 == 0 ? "a,config,true" : "b,config,true");
  }
  ScratchDirectory dir;
  const std::string target = dir / "config";
  const std::string saved = dir / "config.swp";
  RunOptions options;
  // Where in the run a save lands varies from trial to trial.
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> delay{0, 20000};
};

TEST(Race, AFileSavedAtTheTargetDuringForcedReplacementsIsNeverLost) {
  const std::uint64_t trials = EnvironmentNumber("MKLINKS_RACE_TRIALS", kDefaultTrials);
  RaceTree tree;
  ScratchDirectory& dir = tree.dir;
  const std::string& target = tree.target;
  const std::string& saved = tree.saved;

  std::uint64_t lost = 0;
  std::uint64_t putBack = 0;  // saves that landed inside a replacement and were put back
  std::uint64_t leftovers = 0;
  std::uint64_t failedSaves = 0;
  std::string firstLoss;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    unlink(target.c_str());
    ASSERT_EQ(symlink("old", target.c_str()), 0);
    const std::string content = "saved in trial " + std::to_string(trial);
    dir.WriteFile("config.swp", content);
    const int spins = tree.delay(tree.random);

    std::atomic<bool> runOver{false};
    std::thread editor([&] {
      // From the first replacement on, the save can land in any later one.
      while (!runOver.load() && dir.LinkContent("config") == "old") std::this_thread::yield();
      for (int spin = 0; spin < spins; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      if (rename(saved.c_str(), target.c_str()) != 0) ++failedSaves;
    });
    RunResult run = RunProgram(tree.options);
    runOver = true;
    editor.join();

    // A save that landed is refused from then on, and that is a failed line.
    EXPECT_EQ(run.status, run.entries.find("Failed parsing instruction") == std::string::npos ? 0 : 1);
    struct stat st;
    bool kept = lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && dir.ReadFile("config") == content;
    if (!kept) {
      ++lost;
      if (firstLoss.empty()) firstLoss = "trial " + std::to_string(trial) + ":\n" + Printable(run.entries);
    }
    leftovers += !TemporaryNamesIn(dir.path()).empty();
    std::vector<std::string> lines = Lines(run.entries);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      putBack += lines[i] == entry::Removing(target) && lines[i + 1].find(entry::Refusing(target)) != std::string::npos;
    }
  }

  std::cout << "race: " << trials << " trials, " << putBack << " saves put back from inside a replacement, " << lost
            << " saved files lost, " << leftovers << " runs left a temporary\n";
  RecordProperty("trials", static_cast<int>(trials));
  RecordProperty("putBack", static_cast<int>(putBack));
  RecordProperty("lost", static_cast<int>(lost));
  EXPECT_EQ(failedSaves, 0u);
  EXPECT_EQ(lost, 0u) << "first loss, " << firstLoss;
  EXPECT_EQ(leftovers, 0u);
}

// Removes the temporaries in path; answers the names of those that no entry
// of log names.
std::vector<std::string> ClearTemporaries(const std::string& path, const std::string& log) {
  std::vector<std::string> unnamed;
  for (const std::string& name : TemporaryNamesIn(path)) {
    if (log.find(path + "/" + name) == std::string::npos) unnamed.push_back(name);
    unlink((path + "/" + name).c_str());
  }
  return unnamed;
}

// The content of the regular file at path, or nothing.
std::optional<std::string> RegularFileContent(const ScratchDirectory& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return dir.ReadFile(name);
}

// An editor that saves again and again while links are replaced at its
// file: a save that lands while a replacement puts an earlier one back must
// not be the one that goes. Its last save is found at the target, or under a
// temporary name that the log names.
TEST(Race, AnEditorSavingOverAndOverKeepsItsLastSave) {
  const std::uint64_t trials = EnvironmentNumber("MKLINKS_RACE_TRIALS", kDefaultTrials);
  constexpr int kSaves = 8;
  RaceTree tree;
  ScratchDirectory& dir = tree.dir;
  const std::string& target = tree.target;
  const std::string& saved = tree.saved;

  std::uint64_t lost = 0;
  std::uint64_t keptAside = 0;  // last saves found under a named temporary
  std::uint64_t unnamedLeftovers = 0;
  std::string firstLoss;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    unlink(target.c_str());
    ASSERT_EQ(symlink("old", target.c_str()), 0);
    // The first save lands anywhere in the run, the others right after it.
    std::vector<int> pauses{tree.delay(tree.random)};
    for (int save = 1; save < kSaves; ++save) pauses.push_back(tree.delay(tree.random) / 50);
    const std::string last = "trial " + std::to_string(trial) + " save " + std::to_string(kSaves - 1);

    // Each save written beforehand, so that saving is one rename.
    for (int save = 0; save < kSaves; ++save) {
      dir.WriteFile("config.swp" + std::to_string(save),
                    "trial " + std::to_string(trial) + " save " + std::to_string(save));
    }
    std::atomic<bool> runOver{false};
    std::thread editor([&] {
      while (!runOver.load() && dir.LinkContent("config") == "old") std::this_thread::yield();
      for (int save = 0; save < kSaves; ++save) {
        for (int spin = 0; spin < pauses[save]; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        rename((saved + std::to_string(save)).c_str(), target.c_str());
      }
    });
    RunResult run = RunProgram(tree.options);
    runOver = true;
    editor.join();

    bool found = RegularFileContent(dir, "config") == last;
    if (!found) {
      for (const std::string& name : TemporaryNamesIn(dir.path())) {
        if (RegularFileContent(dir, name) == last && run.entries.find(dir / name) != std::string::npos) {
          found = true;
          ++keptAside;
        }
      }
    }
    if (!found) {
      ++lost;
      if (firstLoss.empty()) firstLoss = "trial " + std::to_string(trial) + ":\n" + Printable(run.entries);
    }
    unnamedLeftovers += ClearTemporaries(dir.path(), run.entries).size();
  }

  std::cout << "race, " << kSaves << " saves a trial: " << trials << " trials, " << keptAside
            << " last saves kept under a named temporary, " << lost << " last saves lost, " << unnamedLeftovers
            << " temporaries no message names\n";
  RecordProperty("trials", static_cast<int>(trials));
  RecordProperty("lost", static_cast<int>(lost));
  EXPECT_EQ(lost, 0u) << "first loss, " << firstLoss;
  EXPECT_EQ(unnamedLeftovers, 0u);
}

}  // namespace
}  // namespace mklinks::test
