// mklinks.exe with -j 8 against -j 1 on random farms, as processes against
// the real file system (on Windows, or under a Wine that makes links): the
// same farm made in two folders, one placed with -j 1 and one with -j 8
// (shared targets, sources that are other lines' targets or backups,
// folders that --parents makes for several lines, forced and backed-up
// lines), and the trees, the entries, the order of those about each
// folder, the --tsv rows and the status come out the same; so does what
// mklinks-check says of the farm before. The tests skip where the system
// makes no links (Debian's Wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "expected_text.h"
#include "random_farm.h"
#include "windows_test_support.h"

namespace mklinks::test {
namespace {

using Messages = std::vector<std::string>;

// The engine's numbers are the same on every library; only its
// distributions differ, so none is used.
class Draw {
 public:
  explicit Draw(std::uint64_t start) : engine_(start) {}
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool Percent(unsigned p) { return Below(100) < p; }
  const std::string& Pick(const std::vector<std::string>& from) { return from[Below(from.size())]; }

 private:
  std::mt19937_64 engine_;
};

std::string WithoutRoot(const std::string& text, const std::string& root) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, from)) {
    out.append(text, from, at - from).push_back('@');
    from = at + root.size();
  }
  return out.append(text, from, std::string::npos);
}

void MakeFarm(const Farm& farm, const WindowsScratch& scratch) {
  using Kind = Farm::Entry::Kind;
  for (const Farm::Entry& entry : farm.entries) {
    switch (entry.kind) {
      case Kind::kDirectory: scratch.MakeDirectory(entry.path); break;
      case Kind::kFile: scratch.WriteFile(entry.path, entry.content); break;
      case Kind::kLink: scratch.MakeSymlink(entry.path, Rooted(entry.content, scratch.path()), false); break;
    }
  }
}

// Each entry below directory (a path below the scratch folder, empty for
// itself) by its path: its kind and its content, the root's path as "@".
// Links are not followed.
void Describe(const WindowsScratch& scratch, const std::string& directory, std::map<std::string, std::string>& tree) {
  for (const std::string& name : scratch.Names(directory)) {
    const std::string path = directory.empty() ? name : directory + "\\" + name;
    const unsigned long attributes = scratch.Attributes(path);
    const bool isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      const std::optional<std::string> link = LinkContent(scratch / path);
      const std::optional<std::string> junction = JunctionContent(scratch / path);
      tree[path] = std::string(isDirectory ? "directory " : "file ") +
                   (link       ? "link " + WithoutRoot(*link, scratch.path())
                    : junction ? "junction " + WithoutRoot(*junction, scratch.path())
                               : "reparse point");
    } else if (isDirectory) {
      tree[path] = "directory";
      Describe(scratch, path, tree);
    } else {
      tree[path] = "file " + scratch.ReadFile(path);
    }
  }
}

struct Outcome {
  unsigned long status = 0;
  std::map<std::string, std::string> tree;
  Messages logged;                          // as they came, parse errors left out
  Messages entries;                         // sorted
  std::map<std::string, Messages> ordered;  // the entries about each folder's entries
  std::string rows;                         // --tsv
  unsigned long checkStatus = 0;            // mklinks-check's, before mklinks
  std::string checkOutput, checkErrors;
};

// What a kind of entry begins with, before its first coloured span.
std::string Opening(const std::string& message) { return message.substr(0, message.find(kSourceMark)); }

Outcome RunFarm(const Farm& farm, const std::string& jobs) {
  const std::string parseError = Opening(entry::ParseError(""));
  WindowsScratch scratch("WindowsJobs-j" + jobs);
  MakeFarm(farm, scratch);
  ExeRun options;
  for (const std::string& option : farm.options) options.arguments += " " + option;
  options.stdinKind = ExeStdin::kPipe;
  for (const std::string& line : farm.lines) options.stdinBytes += Rooted(line, scratch.path()) + "\n";
  options.captureStdout = true;
  // A row's fields have their backslashes doubled.
  std::string rowRoot;
  for (char c : scratch.path()) rowRoot.append(c == '\\' ? 2 : 1, c);
  Outcome outcome;

  // mklinks-check first, which changes nothing, judged the same way.
  ExeRun check = options;
  check.exe = MklinksCheckExe();
  check.arguments = "-j " + jobs + check.arguments;
  const ExeResult judged = RunExe(scratch, check);
  outcome.checkStatus = judged.exitCode;
  outcome.checkOutput = WithoutRoot(judged.stdoutBytes, rowRoot);
  outcome.checkErrors = WithoutRoot(judged.stderrBytes, scratch.path());

  options.arguments = "-j " + jobs + " --tsv" + options.arguments;
  const ExeResult run = RunExe(scratch, options);
  outcome.status = run.exitCode;
  outcome.rows = WithoutRoot(run.stdoutBytes, rowRoot);
  Describe(scratch, "", outcome.tree);
  for (const std::string& message : LogMessages(WithoutRoot(run.stderrBytes, scratch.path()))) {
    outcome.entries.push_back(message);
    if (message.rfind(parseError, 0) != 0) outcome.logged.push_back(message);
    // Keyed by the folder of the first path in the target's colour: the
    // line's target, or a folder --parents makes.
    const std::size_t target = message.find(kTargetMark);
    if (target != std::string::npos) {
      const std::size_t from = target + kTargetMark.size();
      const std::string path = message.substr(from, message.find(kSpanEnd, from) - from);
      outcome.ordered[path.substr(0, path.rfind('\\'))].push_back(message);
    }
  }
  std::sort(outcome.entries.begin(), outcome.entries.end());
  return outcome;
}

std::string Lines(const Messages& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::uint64_t EnvironmentCount(const wchar_t* name, std::uint64_t fallback) {
  wchar_t value[32];
  const DWORD length = GetEnvironmentVariableW(name, value, 32);
  if (length == 0 || length >= 32) return fallback;
  return std::wcstoull(value, nullptr, 10);
}

class WindowsJobs : public testing::Test {
 protected:
  // Empty when the system makes symbolic links here, else why not.
  static std::string WhyNoLinksHere() { return WhyNoLinks(WindowsScratch("WindowsJobs")); }
};

TEST_F(WindowsJobs, RandomFarmsWithEightJobsEndAsWithOne) {
  if (std::string why = WhyNoLinksHere(); !why.empty()) GTEST_SKIP() << why;
  const std::uint64_t farms = EnvironmentCount(L"MKLINKS_JOBS_CASES", 12);
  const std::uint64_t start = EnvironmentCount(L"MKLINKS_RANDOM_START", 1);
  std::uint64_t lines = 0, sideBySide = 0;
  for (std::uint64_t n = 0; n < farms; ++n) {
    Draw draw(start + n);
    // Fewer ties than the POSIX farms, so that more farms run side by side.
    const Farm farm = DrawFarm(draw, {.separator = '\\', .moreTies = false});
    const Outcome one = RunFarm(farm, "1");
    const Outcome eight = RunFarm(farm, "8");
    lines += farm.lines.size();
    std::string options;
    for (const std::string& option : farm.options) options += option + " ";
    SCOPED_TRACE("MKLINKS_RANDOM_START=" + std::to_string(start + n) + " MKLINKS_JOBS_CASES=1; options " + options +
                 "\nlines:\n" + Lines(farm.lines));
    EXPECT_NE(one.checkStatus, 2u) << one.checkErrors;
    EXPECT_FALSE(one.checkOutput.empty());
    EXPECT_EQ(one.checkStatus, eight.checkStatus);
    EXPECT_EQ(one.checkOutput, eight.checkOutput);
    EXPECT_EQ(one.checkErrors, eight.checkErrors);
    EXPECT_EQ(one.status, eight.status);
    EXPECT_EQ(one.tree, eight.tree);
    EXPECT_EQ(one.entries, eight.entries);
    EXPECT_EQ(one.ordered, eight.ordered) << "a folder's entries came in another order";
    EXPECT_EQ(one.rows, eight.rows);
    if (HasFailure()) return;
    // Lines of different folders came in another order: placed side by side.
    sideBySide += one.logged != eight.logged;
  }
  std::cout << "jobs: " << farms << " farms, " << lines << " lines, each placed with -j 1 and -j 8 alike; in "
            << sideBySide << " farms the entries of -j 8 came in another order\n";
  // Most farms have lines in several folders with no tie between them.
  EXPECT_GT(sideBySide, 0u) << "-j 8 placed every farm in order";
}

}  // namespace
}  // namespace mklinks::test
