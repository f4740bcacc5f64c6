// -j against -j 1 on random farms: the same tree built twice, one run with
// -j 1 and one with -j 8 over the same lines (shared targets, sources at and
// below other lines' targets, targets below other targets, --parents making
// shared directories, forced and backed-up lines), and the trees, every
// line's entries, the summary, the --tsv rows and the status come out the same; each target
// directory's lines keep their order. Sources also name other lines'
// backups and directories that --parents makes.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "posix_test_support.h"
#include "random_farm.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

void MakeFarm(const Farm& farm, const std::string& root) {
  using Kind = Farm::Entry::Kind;
  for (const Farm::Entry& entry : farm.entries) {
    const std::string path = root + "/" + entry.path;
    switch (entry.kind) {
      case Kind::kDirectory: Check(mkdir(path.c_str(), 0755) == 0, "mkdir " + path); break;
      case Kind::kFile: std::ofstream(path, std::ios::binary) << entry.content; break;
      case Kind::kLink: Check(symlink(Rooted(entry.content, root).c_str(), path.c_str()) == 0, "symlink"); break;
    }
  }
}

struct Outcome {
  int status = -1;
  EntryDescriptions tree;
  std::vector<std::string> logged;                          // as they came
  std::vector<std::string> entries;                         // sorted
  std::map<std::string, std::vector<std::string>> ordered;  // the entries announcing each target directory's lines
  std::string rows;                                         // --tsv
  // mklinks-check's run over the same lines before them: its status, rows and warnings.
  int checkStatus = -1;
  std::string checkRows;
  std::string checkErrors;
};

std::string WithoutRoot(std::string text, const std::string& root) {
  for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
    text.replace(at, root.size(), "@");
  return text;
}

Outcome RunFarm(const Farm& farm, const std::string& jobs) {
  ScratchDirectory dir;
  MakeFarm(farm, dir.path());
  Outcome outcome;
  {
    RunOptions check;
    check.program = Program::kCheck;
    check.arguments = {"-j", jobs};
    check.arguments.insert(check.arguments.end(), farm.options.begin(), farm.options.end());
    check.stdinKind = StdinKind::kPipe;
    for (const std::string& line : farm.lines) check.stdinBytes += Rooted(line, dir.path()) + "\n";
    const RunResult run = RunProgram(check);
    outcome.checkStatus = run.status;
    outcome.checkRows = WithoutRoot(run.output, dir.path());
    outcome.checkErrors = WithoutRoot(run.entries, dir.path());
  }
  RunOptions options;
  options.arguments = {"-j", jobs, "--tsv"};
  options.arguments.insert(options.arguments.end(), farm.options.begin(), farm.options.end());
  options.stdinKind = StdinKind::kPipe;
  for (const std::string& line : farm.lines) options.stdinBytes += Rooted(line, dir.path()) + "\n";
  options.errorOutput = ErrorKind::kTerminal;  // for the summary
  const RunResult run = RunProgram(options);
  outcome.status = run.status;
  outcome.rows = WithoutRoot(run.output, dir.path());
  outcome.tree = DescribeEachEntry(dir.path(), [&dir](const std::string& path, const struct stat& st) {
    // Inodes and times differ from tree to tree; kinds, modes and contents must not.
    std::string kind = S_ISDIR(st.st_mode) ? "directory" : S_ISLNK(st.st_mode) ? "link" : "file";
    std::string text = S_ISLNK(st.st_mode) ? LinkText(path) : S_ISREG(st.st_mode) ? FileContent(path) : "";
    return kind + " " + std::to_string(st.st_mode & 07777) + " " + WithoutRoot(text, dir.path());
  });
  for (const std::string& entry : EntriesOf(WithoutRoot(run.log, dir.path()))) {
    outcome.entries.push_back(entry);
    const std::size_t target = entry.find(kTargetMark);
    if (entry.rfind("Processing: ", 0) == 0 && target != std::string::npos) {
      const std::size_t from = target + kTargetMark.size();
      const std::string path = entry.substr(from, entry.find(kSpanEnd, from) - from);
      outcome.ordered[path.substr(0, path.rfind('/'))].push_back(entry);
    }
  }
  outcome.logged = outcome.entries;
  std::sort(outcome.entries.begin(), outcome.entries.end());
  return outcome;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += Printable(line) + "\n";
  return out;
}

// What differs between the runs of one farm with -j 1 and -j 8 (mklinks's
// and mklinks-check's) but the order of different directories' entries;
// empty when nothing does.
std::string Differences(const Outcome& one, const Outcome& eight, const std::string& what) {
  if (one.status != eight.status) {
    return "status " + std::to_string(one.status) + " with -j 1, " + std::to_string(eight.status) + " with -j 8; " +
           what;
  }
  if (one.tree != eight.tree) {
    std::string differences;
    for (const auto& [path, description] : one.tree) {
      auto other = eight.tree.find(path);
      if (other == eight.tree.end() || other->second != description) {
        differences += path + ": " + description + " | " + (other == eight.tree.end() ? "none" : other->second) + "\n";
      }
    }
    for (const auto& [path, description] : eight.tree) {
      if (one.tree.count(path) == 0) differences += path + ": none | " + description + "\n";
    }
    return "the trees differ (-j 1 | -j 8):\n" + Printable(differences) + what;
  }
  if (one.entries != eight.entries) {
    return "the entries differ:\n-j 1:\n" + Lines(one.entries) + "-j 8:\n" + Lines(eight.entries) + what;
  }
  if (one.ordered != eight.ordered) return "a directory's lines came in another order; " + what;
  if (one.rows != eight.rows) return "the rows differ:\n-j 1:\n" + one.rows + "-j 8:\n" + eight.rows + what;
  if (one.checkStatus != eight.checkStatus || one.checkRows != eight.checkRows ||
      one.checkErrors != eight.checkErrors) {
    return "mklinks-check differs (status " + std::to_string(one.checkStatus) + " | " +
           std::to_string(eight.checkStatus) + "):\n-j 1:\n" + one.checkRows + one.checkErrors + "-j 8:\n" +
           eight.checkRows + eight.checkErrors + what;
  }
  return "";
}

TEST(Jobs, RandomFarmsWithEightJobsEndAsWithOne) {
  std::uint64_t farms = 0, lines = 0, interleaved = 0;
  const RandomCases run = RunRandomCases("MKLINKS_JOBS_CASES", 60, [&](std::uint64_t start) -> std::string {
    Random random(start);
    // Every other farm with fewer ties, so that many are placed side by side.
    const Farm farm = DrawFarm(random, {.moreTies = start % 2 == 0});
    const Outcome one = RunFarm(farm, "1");
    const Outcome eight = RunFarm(farm, "8");
    ++farms;
    lines += farm.lines.size();
    std::string options;
    for (const std::string& option : farm.options) options += option + " ";
    const std::string what = "options " + options + "\nlines:\n" + Lines(farm.lines);
    if (std::string differences = Differences(one, eight, what); !differences.empty()) return differences;
    // Lines of different directories came in another order: placed side by side.
    interleaved += one.logged != eight.logged;
    return "";
  });
  if (!run.failure.empty()) {
    ADD_FAILURE() << run.failure;
    return;
  }
  std::cout << "jobs: " << farms << " farms, " << lines << " lines, each placed with -j 1 and -j 8 alike; in "
            << interleaved << " farms the entries of -j 8 came in another order\n";
  // Most farms have lines in several directories with no tie between them.
  EXPECT_GT(interleaved, 0u);
}

// A farm of several thousand lines, parsed in several pieces side by side:
// lines that do not parse in random places, targets that come twice,
// forced and backed-up lines, existing entries in the way; every line's
// outcome, row and place is that of -j 1.
TEST(Jobs, AFarmOfManyPiecesEndsAsWithOne) {
  Random random(20270103);
  Farm farm;
  using Kind = Farm::Entry::Kind;
  farm.entries.push_back({Kind::kDirectory, "src", ""});
  for (int f = 0; f < 8; ++f) farm.entries.push_back({Kind::kFile, "src/f" + std::to_string(f), "file"});
  farm.entries.push_back({Kind::kDirectory, "dst", ""});
  for (int d = 0; d < 12; ++d) {
    farm.entries.push_back({Kind::kDirectory, "dst/d" + std::to_string(d), ""});
    farm.entries.push_back({Kind::kFile, "dst/d" + std::to_string(d) + "/n" + std::to_string(d), "mine"});
    farm.entries.push_back({Kind::kLink, "dst/d" + std::to_string(d) + "/n" + std::to_string(d + 1), "@/elsewhere"});
  }
  for (std::size_t line = 0; line < 13000; ++line) {
    if (random.Percent(2)) {
      farm.lines.push_back("no comma " + std::to_string(line));
      continue;
    }
    const std::size_t name = random.Percent(10) ? random.Below(40) : line;
    std::string text = "@/src/f" + std::to_string(random.Below(9)) + ",@/dst/d" + std::to_string(random.Below(12)) +
                       "/n" + std::to_string(name);
    if (random.Percent(10)) text += ",true";
    farm.lines.push_back(text);
  }
  farm.options = {"--backup"};
  const Outcome one = RunFarm(farm, "1");
  const Outcome eight = RunFarm(farm, "8");
  EXPECT_EQ(Differences(one, eight, ""), "");
  EXPECT_NE(one.logged, eight.logged) << "placed side by side";
  EXPECT_EQ(one.status, 1) << "the lines that do not parse fail";
}

// Two directories' lines whose --parents make the same missing directory
// are placed as one group, in input order: the first line makes it, and
// the second is taken only after every entry of the first.
TEST(Jobs, MissingDirectoriesTwoDirectoriesShareAreMadeByTheFirstLine) {
  for (int round = 0; round < 20; ++round) {
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    dir.MakeDirectory("dst");
    std::vector<std::string> arguments = {"-j", "8", "--parents"};
    const std::string first = dir / "dst/new/p0/q/n";
    const std::string second = dir / "dst/new/p1/q/n";
    arguments.push_back(dir / "src," + first);
    arguments.push_back(dir / "src," + second);
    // Other directories' lines beside them.
    for (int other = 0; other < 6; ++other) {
      const std::string directory = "dst/o" + std::to_string(other);
      dir.MakeDirectory(directory);
      arguments.push_back(dir / "src," + dir / (directory + "/n"));
    }
    const RunResult run = RunWithArguments(Program::kMklinks, arguments);
    ASSERT_EQ(run.status, 0) << Printable(run.log);
    const std::string made = entry::CreatingDirectory(dir / "dst/new");
    const std::size_t madeAt = run.entries.find(made);
    const std::size_t lastOfFirst = run.entries.find(entry::CreatingDirectory(dir / "dst/new/p0/q"));
    const std::size_t secondAt = run.entries.find(entry::Processing(dir / "src", second, false));
    ASSERT_NE(madeAt, std::string::npos) << Printable(run.entries);
    ASSERT_NE(lastOfFirst, std::string::npos) << Printable(run.entries);
    EXPECT_EQ(run.entries.find(made, madeAt + made.size()), std::string::npos) << Printable(run.entries);
    EXPECT_LT(lastOfFirst, secondAt) << "round " << round << ":\n" << Printable(run.entries);
  }
}

// Two links the run makes to one directory, and lines below each of them:
// the lines of both land in that one directory, so the run is in order, and
// the same line of each pair is the one that fails.
TEST(Jobs, LinesBelowTheRunsOwnLinksRunInOrder) {
  Farm farm;
  using Kind = Farm::Entry::Kind;
  farm.entries = {{Kind::kDirectory, "src", ""},  {Kind::kDirectory, "src/shared", ""}, {Kind::kFile, "src/f", "f"},
                  {Kind::kFile, "src/g", "g"},    {Kind::kDirectory, "dst", ""},        {Kind::kDirectory, "dst/a", ""},
                  {Kind::kDirectory, "dst/b", ""}};
  farm.lines = {"@/src/shared,@/dst/a/dir", "@/src/shared,@/dst/b/dir"};
  for (int n = 0; n < 40; ++n) {
    farm.lines.push_back("@/src/f,@/dst/a/dir/n" + std::to_string(n));
    farm.lines.push_back("@/src/g,@/dst/b/dir/n" + std::to_string(n));
  }
  const Outcome one = RunFarm(farm, "1");
  for (int round = 0; round < 10; ++round) {
    const Outcome eight = RunFarm(farm, "8");
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.tree, one.tree) << "round " << round;
    EXPECT_EQ(eight.logged, one.logged) << "round " << round;
    if (HasFailure()) return;
  }
}

// A source that is itself a link, into a directory where another line makes
// the link it leads through: the run is in order, so that it finds that
// link made, as with -j 1, however many lines come before it there.
TEST(Jobs, ASourceThatIsALinkPutsTheRunInOrder) {
  Farm farm;
  using Kind = Farm::Entry::Kind;
  farm.entries = {{Kind::kDirectory, "src", ""},       {Kind::kFile, "src/f", "f"},
                  {Kind::kLink, "src/l", "@/dst/a/t"}, {Kind::kDirectory, "dst", ""},
                  {Kind::kDirectory, "dst/a", ""},     {Kind::kDirectory, "dst/b", ""},
                  {Kind::kLink, "dst/b/u", "@/src/f"}};
  for (int n = 0; n < 200; ++n) farm.lines.push_back("@/src/f,@/dst/a/n" + std::to_string(n));
  farm.lines.push_back("@/src/f,@/dst/a/t");
  // Already in place once a/t is made, refused before.
  farm.lines.push_back("@/src/l,@/dst/b/u");
  const Outcome one = RunFarm(farm, "1");
  ASSERT_EQ(one.status, 0);
  for (int round = 0; round < 5; ++round) {
    const Outcome eight = RunFarm(farm, "8");
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.logged, one.logged) << "round " << round;
    if (HasFailure()) return;
  }
}

// An interrupt while eight directories' forced lines are placed side by
// side ends the run by that signal once every line under way is done and
// logged: each target is the old link untouched or the new link with its
// entries told, and nothing is left under a temporary name.
TEST(Jobs, AnInterruptEndsTheRunOnceEveryLineUnderWayIsLogged) {
  constexpr int kDirectories = 8;
  constexpr int kLinesEach = 400;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    const std::string src = dir / "src";
    std::string lines;
    std::vector<std::string> targets;
    for (int d = 0; d < kDirectories; ++d) {
      const std::string directory = "d" + std::to_string(d);
      dir.MakeDirectory(directory);
      for (int t = 0; t < kLinesEach; ++t) {
        const std::string name = directory + "/t" + std::to_string(t);
        dir.MakeSymlink(name, dir / "old");
        targets.push_back(name);
        lines += src + "," + dir / name + ",true\n";
      }
    }
    Pipe input, errors;
    pid_t child = StartProgram({.arguments = {"-j", "8"}}, {.stdinFd = input.fds[0], .stderrFd = errors.fds[1]});
    input.CloseRead();
    errors.CloseWrite();
    std::string written;
    {
      Feeder feeder(input.fds[1], lines);
      input.fds[1] = -1;
      bool sent = false;
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(errors.fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        written.append(buffer, static_cast<std::size_t>(got));
        // Some way into the run, with every thread at work.
        if (!sent && std::count(written.begin(), written.end(), '\n') >= 400) {
          kill(child, sig);
          sent = true;
        }
      }
    }
    const int status = WaitForExit(child);
    EXPECT_EQ(status, 128 + sig) << Printable(written.substr(written.size() > 2000 ? written.size() - 2000 : 0));
    std::set<std::string> entries;
    for (const std::string& entry : EntriesOf(written)) entries.insert(entry);
    std::size_t placed = 0;
    for (const std::string& name : targets) {
      const bool told = entries.count(entry::Processing(src, dir / name, true)) != 0;
      if (told) {
        ++placed;
        EXPECT_EQ(dir.LinkContent(name), src) << name;
        EXPECT_EQ(entries.count(entry::Removing(dir / name)), 1u) << name;
      } else {
        EXPECT_EQ(dir.LinkContent(name), dir / "old") << name;
      }
    }
    for (int d = 0; d < kDirectories; ++d) {
      EXPECT_EQ(TemporaryNamesIn(dir / ("d" + std::to_string(d))), std::vector<std::string>{});
    }
    EXPECT_LT(placed, targets.size()) << "the interrupt came too late to cut the run short";
    std::cout << strsignal(sig) << ": " << placed << " of " << targets.size() << " lines placed before the end\n";
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace mklinks::test
