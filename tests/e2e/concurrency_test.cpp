// Several mklinks processes at once over the same targets, sharing one
// standard error: none crashes, no real file or directory is touched, a link
// being replaced is never missing even for a moment, every log entry is a
// whole line with its own header, and the final tree is one that some order
// of the instructions could have produced.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "posix_test_support.h"
#include "reliability_support.h"

namespace mklinks::test {
namespace {

constexpr int kProcesses = 8;
constexpr int kLinesPerProcess = 1500;
// MKLINKS_CONCURRENCY_ROUNDS sets the number of rounds, for long runs.
constexpr int kDefaultRounds = 4;

enum class Start { kAbsent, kLink, kDangling, kRealFile, kRealDirectory };

struct TargetPlan {
  const char* name;
  Start start;
};

const TargetPlan kTargets[] = {
    {"t0", Start::kAbsent},   {"t1", Start::kAbsent},   {"t2", Start::kLink},
    {"t3", Start::kDangling}, {"t4", Start::kRealFile}, {"t5", Start::kRealDirectory},
};

struct Line {
  std::string text;
  std::string source;  // normalised
  std::string target;  // normalised, as spelled (through the alias or not)
  int physical;        // index into kTargets
  bool force;
};

// The state of a real entry that must survive: its inode and content.
struct Kept {
  std::string path;
  ino_t inode;
  std::string content;
};

std::string ReadAll(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable>";
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return out;
}

std::string LinkText(const std::string& path) {
  char buffer[4096];
  ssize_t got = readlink(path.c_str(), buffer, sizeof buffer);
  return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
}

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// What a round saw, for the summary.
struct Figures {
  std::size_t entries = 0;
  long looks = 0;     // at targets that must never be missing
  long switches = 0;  // neighbouring entries from different processes
};

class Round {
 public:
  Round(int number, bool sharedPipe) : number_(number), sharedPipe_(sharedPipe) {}

  Figures Run() {
    SetUpTree();
    MakeLines();
    std::string log = RunAll();
    CheckLog(log);
    CheckTree();
    return figures_;
  }

 private:
  std::string Root(const std::string& name) const { return scratch_ / name; }

  void SetUpTree() {
    scratch_.MakeDirectory("src");
    scratch_.MakeDirectory("tgt");
    scratch_.MakeDirectory("work");
    scratch_.MakeSymlink("alias", Root("tgt"));
    scratch_.WriteFile("stale", "stale");
    scratch_.WriteFile("src/shared", "shared");
    for (int p = 0; p < kProcesses; ++p) {
      const std::string dir = "src/p" + std::to_string(p);
      scratch_.MakeDirectory(dir);
      scratch_.WriteFile(dir + "/file", "file of " + std::to_string(p));
      scratch_.MakeDirectory(dir + "/dir");
      scratch_.WriteFile(dir + "/dir/inside", "inside of " + std::to_string(p));
      scratch_.MakeSymlink(dir + "/lnk", "file");
    }
    for (const TargetPlan& target : kTargets) {
      const std::string name = std::string("tgt/") + target.name;
      switch (target.start) {
        case Start::kAbsent: break;
        case Start::kLink: scratch_.MakeSymlink(name, Root("stale")); break;
        case Start::kDangling: scratch_.MakeSymlink(name, "nowhere"); break;
        case Start::kRealFile: scratch_.WriteFile(name, std::string("precious ") + target.name); break;
        case Start::kRealDirectory:
          scratch_.MakeDirectory(name);
          scratch_.WriteFile(name + "/inside", "kept");
          break;
      }
    }
    for (const char* name : {"stale", "src/shared", "tgt/t4", "tgt/t5", "tgt/t5/inside"}) Keep(name);
    for (int p = 0; p < kProcesses; ++p) {
      for (const char* leaf : {"file", "dir", "dir/inside"}) Keep("src/p" + std::to_string(p) + "/" + leaf);
    }
  }

  void Keep(const std::string& name) {
    struct stat st;
    ASSERT_EQ(lstat(Root(name).c_str(), &st), 0) << name;
    kept_.push_back({Root(name), st.st_ino, S_ISREG(st.st_mode) ? ReadAll(Root(name)) : ""});
  }

  void MakeLines() {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(number_ + 1);
    auto next = [&state](std::size_t below) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::size_t>((state >> 33) % below);
    };
    lines_.resize(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
      const std::string own = Root("src/p" + std::to_string(p));
      const std::string sources[] = {own + "/file", own + "/dir", own + "/lnk", Root("src/shared")};
      for (int i = 0; i < kLinesPerProcess; ++i) {
        Line line;
        line.physical = static_cast<int>(next(std::size(kTargets)));
        line.source = sources[next(std::size(sources))];
        const bool alias = next(3) == 0;
        line.target = Root(alias ? "alias/" : "tgt/") + kTargets[line.physical].name;
        line.force = next(2) == 0;
        // The same instruction spelled three ways: absolute, relative to the
        // working directory, and with a detour.
        std::string target = line.target;
        switch (next(3)) {
          case 0: break;
          case 1: target = std::string(alias ? "../alias/" : "../tgt/") + kTargets[line.physical].name; break;
          case 2: target = Root("work/..") + (alias ? "/alias//" : "/tgt/./") + kTargets[line.physical].name; break;
        }
        line.text = line.source + "," + target + (line.force ? ",true" : ",false");
        lines_[p].push_back(line);
      }
    }
  }

  // Starts every process before any of them can finish, and watches the
  // targets that must never be missing while they run.
  std::string RunAll() {
    Pipe shared;
    const std::string logPath = Root("shared.log");
    int logFd = -1;
    if (!sharedPipe_) {
      // One open file description for all, like "2>log" around a group.
      logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      EXPECT_GE(logFd, 0);
    }
    const int errFd = sharedPipe_ ? shared.fds[1] : logFd;

    std::atomic<bool> done{false};
    std::atomic<long> looks{0};
    std::vector<std::string> vanished;
    std::thread watcher([&] {
      // Targets that start as links, and the free ones once a link is there.
      std::vector<std::pair<std::string, bool>> watched;
      for (const TargetPlan& target : kTargets) {
        const bool always = target.start != Start::kAbsent;
        watched.push_back({Root(std::string("tgt/") + target.name), always});
      }
      while (!done.load()) {
        for (auto& [path, mustBeThere] : watched) {
          bool present = Present(path);
          if (mustBeThere && !present && vanished.size() < 10) vanished.push_back(path);
          mustBeThere |= present;
          looks.fetch_add(1);
        }
      }
    });

    std::vector<std::unique_ptr<Pipe>> inputs;
    std::vector<std::unique_ptr<Feeder>> feeders;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      Invocation invocation{.workingDirectory = Root("work")};
      Child launch{.stderrFd = errFd};
      if (p % 2 == 0) {
        for (const Line& line : lines_[p]) invocation.arguments.push_back(line.text);
        children.push_back(StartProgram(invocation, launch));
      } else {
        inputs.push_back(std::make_unique<Pipe>());
        launch.stdinFd = inputs.back()->fds[0];
        children.push_back(StartProgram(invocation, launch));
        inputs.back()->CloseRead();
        std::string bytes;
        for (const Line& line : lines_[p]) bytes += line.text + "\n";
        feeders.push_back(std::make_unique<Feeder>(inputs.back()->fds[1], std::move(bytes)));
        inputs.back()->fds[1] = -1;  // the feeder closes it
      }
    }
    std::string log;
    if (sharedPipe_) {
      shared.CloseWrite();
      char buffer[65536];
      ssize_t got;
      while ((got = read(shared.fds[0], buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<std::size_t>(got));
    }
    statuses_.clear();
    for (std::size_t p = 0; p < children.size(); ++p) {
      statuses_.push_back(WaitForExit(children[p]));
      EXPECT_TRUE(statuses_.back() == 0 || statuses_.back() == 1)
          << "process " << p << " of round " << number_ << " ended with " << statuses_.back();
    }
    feeders.clear();
    done.store(true);
    watcher.join();
    if (!sharedPipe_) {
      close(logFd);
      log = ReadAll(logPath);
      unlink(logPath.c_str());
    }
    EXPECT_TRUE(vanished.empty()) << "a target was missing while links were replaced: " << vanished.front();
    figures_.looks = looks.load();
    return log;
  }

  void CheckLog(const std::string& log) {
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.back(), '\n') << "the log ends inside an entry";
    // Every entry each line could give, and how many times it may appear.
    std::map<std::string, int> processing;
    std::map<std::string, std::set<int>> outcomeTargets;  // outcome entry -> physical targets it may stand for
    std::vector<int> linesPerTarget(std::size(kTargets), 0);
    for (const auto& perProcess : lines_) {
      for (const Line& line : perProcess) {
        ++processing[entry::Processing(line.source, line.target, line.force)];
        ++linesPerTarget[line.physical];
        const Start start = kTargets[line.physical].start;
        auto allow = [&](const std::string& text) { outcomeTargets[text].insert(line.physical); };
        allow(entry::Same(line.source, line.target));
        if (!line.force) {
          allow(entry::Failed(line.source, line.target, false, entry::TargetExists(line.target)));
        } else if (start == Start::kRealFile || start == Start::kRealDirectory) {
          allow(entry::Failed(line.source, line.target, true, entry::Refusing(line.target)));
        } else {
          allow(entry::Removing(line.target));
        }
        if (start == Start::kAbsent) {
          // Two runs both found it free; the later creation fails.
          allow(entry::Failed(line.source, line.target, line.force,
                              entry::CreationFailed(line.source, line.target, std::strerror(EEXIST))));
        }
      }
    }
    std::map<std::string, int> seenProcessing;
    std::vector<int> outcomesPerTarget(std::size(kTargets), 0);
    std::size_t at = 0;
    std::size_t entries = 0;
    std::string lastOwner;
    while (at < log.size()) {
      std::size_t end = log.find('\n', at);
      std::string_view lineView(log.data() + at, end - at);
      at = end + 1;
      ++entries;
      ASSERT_TRUE(HasTimeHeader(lineView)) << "entry " << entries << ": " << Printable(lineView);
      std::string body(lineView.substr(16));
      if (processing.count(body) != 0) {
        ++seenProcessing[body];
        // Which process's own source this is: a change of owner between
        // neighbouring entries shows that the runs overlapped.
        std::size_t own = body.find("/src/p");
        std::string owner = own == std::string::npos ? lastOwner : body.substr(own, body.find('/', own + 6) - own);
        if (!lastOwner.empty() && owner != lastOwner) ++figures_.switches;
        lastOwner = owner;
        continue;
      }
      auto allowed = outcomeTargets.find(body);
      ASSERT_TRUE(allowed != outcomeTargets.end())
          << "entry " << entries << " is no whole entry of any line: " << Printable(body);
      // Entries of one physical target spelled two ways are told apart by text.
      ++outcomesPerTarget[*allowed->second.begin()];
    }
    EXPECT_EQ(seenProcessing, processing) << "every line is announced exactly once";
    // Which process failed which line the shared log does not always say,
    // but each status 1 needs a failed line, and a failed line a status 1.
    std::size_t failures = 0;
    for (std::size_t from = 0; (from = log.find("Failed parsing instruction", from)) != std::string::npos; ++from) {
      ++failures;
    }
    const auto failedRuns = static_cast<std::size_t>(std::count(statuses_.begin(), statuses_.end(), 1));
    EXPECT_LE(failedRuns, failures) << "round " << number_;
    EXPECT_EQ(failedRuns == 0, failures == 0) << "round " << number_;
    for (std::size_t t = 0; t < std::size(kTargets); ++t) {
      // Exactly one run makes the link at a free target; every other line
      // ends in a note or an error.
      const int created = kTargets[t].start == Start::kAbsent ? 1 : 0;
      EXPECT_EQ(outcomesPerTarget[t], linesPerTarget[t] - created) << kTargets[t].name << " in round " << number_;
    }
    figures_.entries = entries;
  }

  void CheckTree() {
    for (const Kept& kept : kept_) {
      struct stat st;
      ASSERT_EQ(lstat(kept.path.c_str(), &st), 0) << kept.path << " is gone";
      EXPECT_EQ(st.st_ino, kept.inode) << kept.path << " was replaced";
      if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(ReadAll(kept.path), kept.content) << kept.path;
      }
    }
    for (std::size_t t = 0; t < std::size(kTargets); ++t) {
      const std::string path = Root(std::string("tgt/") + kTargets[t].name);
      if (kTargets[t].start == Start::kRealFile || kTargets[t].start == Start::kRealDirectory) continue;
      // Every target got forced lines, so whatever order the lines ran in,
      // the last one to touch it left a link to one of its sources.
      std::set<std::string> named;
      for (const auto& perProcess : lines_) {
        for (const Line& line : perProcess) {
          if (line.physical == static_cast<int>(t)) named.insert(line.source);
        }
      }
      EXPECT_EQ(named.count(LinkText(path)), 1u) << path << " holds \"" << LinkText(path) << "\"";
    }
    std::set<std::string> names;
    DIR* listing = opendir(Root("tgt").c_str());
    ASSERT_NE(listing, nullptr);
    while (dirent* item = readdir(listing)) names.insert(item->d_name);
    closedir(listing);
    std::set<std::string> expected = {".", ".."};
    for (const TargetPlan& target : kTargets) expected.insert(target.name);
    EXPECT_EQ(names, expected) << "no temporary name may be left behind";
  }

  int number_;
  bool sharedPipe_;
  ScratchDirectory scratch_;
  std::vector<Kept> kept_;
  std::vector<std::vector<Line>> lines_;
  std::vector<int> statuses_;  // each process's exit status
  Figures figures_;
};

TEST(Concurrency, ProcessesOverTheSameTargetsKeepEveryRealFileAndWholeEntries) {
  const int rounds = static_cast<int>(EnvironmentNumber("MKLINKS_CONCURRENCY_ROUNDS", kDefaultRounds));
  Figures total;
  for (int round = 0; round < rounds; ++round) {
    // Even rounds share a pipe, odd ones a file, as standard error.
    Figures figures = Round(round, round % 2 == 0).Run();
    if (HasFailure()) return;
    total.entries += figures.entries;
    total.looks += figures.looks;
    total.switches += figures.switches;
  }
  std::cout << "concurrency: " << rounds << " rounds of " << kProcesses << " processes at once, "
            << kProcesses * kLinesPerProcess << " lines a round, " << total.entries << " log entries, " << total.looks
            << " looks at the targets while they ran, " << total.switches
            << " changes between processes from one entry to the next\n";
}

// The plain-rename build, or the one MKLINKS_PLAIN_RENAME_BINARY_OVERRIDE
// names, to run the same test against another build.
const char* PlainRenameBinary() {
  const char* chosen = getenv("MKLINKS_PLAIN_RENAME_BINARY_OVERRIDE");
  return chosen != nullptr && *chosen != '\0' ? chosen : MKLINKS_PLAIN_RENAME_BINARY;
}

// MKLINKS_CONCURRENT_PAIRS sets the number of pairs of each kind, for long
// runs.
constexpr int kDefaultPairs = 100;
constexpr int kTargetsPerPair = 12;

// Starts mklinks twice at once with the two argument lists and waits for
// both: what the first run that failed wrote, with its status, or nothing
// when both succeeded.
std::string RunTwoAtOnce(const std::vector<std::string>& first, const std::vector<std::string>& second,
                         const char* binary) {
  ScratchDirectory io;
  Pipe start;
  pid_t children[2];
  for (int run = 0; run < 2; ++run) {
    const int logFd = open((io / ("log" + std::to_string(run))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    Check(logFd >= 0, "open");
    children[run] = StartProgram({.arguments = run == 0 ? first : second, .binary = binary},
                                 {.stderrFd = logFd, .holdFd = start.fds[0]});
    close(logFd);
  }
  WriteAllTo(start.fds[1], "gg");  // a byte each: both go at once
  std::string failure;
  for (int run = 0; run < 2; ++run) {
    const int status = WaitForExit(children[run]);
    if (status != 0 && failure.empty()) {
      failure = "status " + std::to_string(status) + ":\n" + Printable(io.ReadFile("log" + std::to_string(run)));
    }
  }
  return failure;
}

// Two forced runs of the same lines at once, as when one install is started
// twice: both succeed, whichever reaches a target first, the targets end as
// links to the source and no temporary name is left. The runs take the lines
// in opposite orders, so that they meet at some target whatever their start
// apart. With the exchange and with only the plain rename (the build that
// moves the old link aside), over targets that are absent and targets that
// hold an old link.
TEST(Concurrency, TwoForcedRunsOfTheSameLinesBothSucceed) {
  const auto pairs = EnvironmentNumber("MKLINKS_CONCURRENT_PAIRS", kDefaultPairs);
  const struct {
    const char* name;
    const char* binary;
    bool oldLinks;
  } kinds[] = {
      {"absent targets, by exchange", MklinksBinary(), false},
      {"old links, by exchange", MklinksBinary(), true},
      {"absent targets, with only the plain rename", PlainRenameBinary(), false},
      {"old links, with only the plain rename", PlainRenameBinary(), true},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::uint64_t failedRuns = 0;
    std::uint64_t wrongTargets = 0;
    std::uint64_t leftovers = 0;
    std::string firstFailure;
    for (std::uint64_t pair = 0; pair < pairs; ++pair) {
      ScratchDirectory dir;
      dir.WriteFile("src", "");
      const std::string src = dir / "src";
      dir.MakeDirectory("home");
      std::vector<std::string> lines;
      for (int t = 0; t < kTargetsPerPair; ++t) {
        const std::string name = "home/t" + std::to_string(t);
        if (kind.oldLinks) dir.MakeSymlink(name, dir / "old");
        lines.push_back(src + "," + dir / name + ",true");
      }
      const std::vector<std::string> reversed(lines.rbegin(), lines.rend());
      const std::string failure = RunTwoAtOnce(lines, reversed, kind.binary);
      if (!failure.empty()) {
        ++failedRuns;
        if (firstFailure.empty()) firstFailure = "pair " + std::to_string(pair) + ", " + failure;
      }
      for (int t = 0; t < kTargetsPerPair; ++t) {
        wrongTargets += dir.LinkContent("home/t" + std::to_string(t)) != src;
      }
      leftovers += !TemporaryNamesIn(dir / "home").empty();
    }
    std::cout << kind.name << ": " << pairs << " pairs of runs of " << kTargetsPerPair << " forced lines, "
              << failedRuns << " runs failed, " << wrongTargets << " targets wrong, " << leftovers
              << " pairs left a temporary\n";
    EXPECT_EQ(failedRuns, 0u) << firstFailure;
    EXPECT_EQ(wrongTargets, 0u);
    EXPECT_EQ(leftovers, 0u);
  }
}

// Two runs of the same lines at once with --backup, --parents or both, as
// when a first install is started twice: both succeed, each target links to
// the source, the user's file is in exactly one backup (never a backup of
// the other run's link), and nothing is left under a temporary name.
TEST(Concurrency, TwoRunsWithBackupsOrParentsOfTheSameLinesBothSucceed) {
  const auto pairs = EnvironmentNumber("MKLINKS_CONCURRENT_PAIRS", kDefaultPairs);
  const struct {
    const char* name;
    const char* binary;
    std::vector<std::string> options;
  } kinds[] = {
      {"--backup, by exchange", MklinksBinary(), {"--backup"}},
      {"--parents, by exchange", MklinksBinary(), {"--parents"}},
      {"--parents --backup, by exchange", MklinksBinary(), {"--parents", "--backup"}},
      {"--backup, with only the plain rename", PlainRenameBinary(), {"--backup"}},
      {"--parents --backup, with only the plain rename", PlainRenameBinary(), {"--parents", "--backup"}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const bool backup = std::find(kind.options.begin(), kind.options.end(), "--backup") != kind.options.end();
    const bool parents = std::find(kind.options.begin(), kind.options.end(), "--parents") != kind.options.end();
    std::uint64_t failedRuns = 0, wrongTargets = 0, wrongBackups = 0, leftovers = 0;
    std::string firstFailure;
    for (std::uint64_t pair = 0; pair < pairs; ++pair) {
      ScratchDirectory dir;
      dir.MakeDirectory("dots");
      dir.WriteFile("dots/src", "");
      const std::string src = dir / "dots/src";
      dir.MakeDirectory("home");
      std::vector<std::string> lines;
      std::vector<std::string> targets;
      for (int t = 0; t < kTargetsPerPair; ++t) {
        // With --parents, the targets share missing directories two deep.
        const std::string directory = parents ? "home/d" + std::to_string(t % 3) + "/e" : "home";
        const std::string name = directory + "/t" + std::to_string(t);
        if (backup && !parents) dir.WriteFile(name, "mine " + std::to_string(t));
        targets.push_back(name);
        lines.push_back(src + "," + dir / name);
      }
      std::vector<std::string> first = kind.options;
      first.insert(first.end(), lines.begin(), lines.end());
      std::vector<std::string> second = kind.options;
      second.insert(second.end(), lines.rbegin(), lines.rend());
      const std::string failure = RunTwoAtOnce(first, second, kind.binary);
      if (!failure.empty()) {
        ++failedRuns;
        if (firstFailure.empty()) firstFailure = "pair " + std::to_string(pair) + ", " + failure;
      }
      for (int t = 0; t < kTargetsPerPair; ++t) {
        wrongTargets += dir.LinkContent(targets[t]) != src;
        if (backup && !parents) {
          // The user's file in the plain backup name, and no second backup.
          wrongBackups += dir.ReadFile(targets[t] + ".mklinks-backup") != "mine " + std::to_string(t) ||
                          access((dir / (targets[t] + ".mklinks-backup.1")).c_str(), F_OK) == 0;
        }
      }
      for (const std::string& directory : {std::string("home"), std::string("home/d0/e")}) {
        if (access((dir / directory).c_str(), F_OK) == 0) leftovers += !TemporaryNamesIn(dir / directory).empty();
      }
    }
    std::cout << kind.name << ": " << pairs << " pairs of runs of " << kTargetsPerPair << " lines, " << failedRuns
              << " runs failed, " << wrongTargets << " targets wrong, " << wrongBackups << " backups wrong, "
              << leftovers << " pairs left a temporary\n";
    EXPECT_EQ(failedRuns, 0u) << firstFailure;
    EXPECT_EQ(wrongTargets, 0u);
    EXPECT_EQ(wrongBackups, 0u);
    EXPECT_EQ(leftovers, 0u);
  }
}

}  // namespace
}  // namespace mklinks::test
