// mklinks-check's verdicts against what mklinks then does, on random trees
// whose directories are all writable, with random options. Each case checks
// all its lines once and then gives them all to mklinks at once: lines share
// targets, sources that are earlier targets, and missing directories, and
// each is judged on what the lines before it leave, so every verdict must
// name what mklinks then does with its line (made, same, refused, replaced,
// backed up, failed, parse error), with the paths, the directories made and
// the backup name mklinks reports. Every run of mklinks-check must leave
// the tree exactly as it was.
//
// MKLINKS_CHECK_CASES sets the number of trees (default 200) and
// MKLINKS_RANDOM_START the random start value of the first; case n uses
// start + n, so a failure names the values that reproduce it alone.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "posix_test_support.h"
#include "random_tree.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

using Case = RandomTree;

struct CheckedLine {
  std::string verdict;
  std::string target;  // for invalid: the line
  std::string source;
  std::string detail;  // the optional fourth field
};

std::vector<CheckedLine> ParseOutput(const std::string& output) {
  std::vector<CheckedLine> lines;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) throw std::runtime_error("output ends without a line feed");
    std::string line = output.substr(at, end - at);
    at = end + 1;
    CheckedLine parsed;
    std::size_t first = line.find('\t');
    if (first == std::string::npos) throw std::runtime_error("an output line without a tab: " + Printable(line));
    parsed.verdict = line.substr(0, first);
    if (parsed.verdict == "invalid") {
      parsed.target = line.substr(first + 1);
    } else {
      std::size_t second = line.find('\t', first + 1);
      if (second == std::string::npos) throw std::runtime_error("an output line with one tab: " + Printable(line));
      parsed.target = line.substr(first + 1, second - first - 1);
      const std::size_t third = line.find('\t', second + 1);
      parsed.source = line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
      if (third != std::string::npos) parsed.detail = line.substr(third + 1);
    }
    lines.push_back(parsed);
  }
  return lines;
}

// Lines that get no verdict and no log entry: only blanks and tabs, or a
// "#" as the first other byte.
bool Skipped(const std::string& line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return c == '#';
  }
  return true;
}

std::string Summary(const std::vector<CheckedLine>& lines) {
  static const char* kOrder[] = {"ok",      "missing", "noparent", "denied",   "stale",
                                 "replace", "backup",  "conflict", "nosource", "invalid"};
  std::string out;
  for (const char* word : kOrder) {
    std::size_t count = 0;
    for (const CheckedLine& line : lines) count += line.verdict == word;
    if (count == 0) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(count) + " " + word;
  }
  return out.empty() ? out : out + "\n";
}

std::string LinkContent(const std::string& path) {
  char buffer[8192];
  ssize_t got = readlink(path.c_str(), buffer, sizeof buffer);
  return got < 0 ? std::string("(not a link)") : std::string(buffer, static_cast<std::size_t>(got));
}

// The options of one run, drawn per tree.
struct Options {
  bool parents = false;
  bool backup = false;
  bool force = false;

  std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments;
    if (parents) arguments.push_back("--parents");
    if (backup) arguments.push_back("-b");
    if (force) arguments.push_back("--force");
    return arguments;
  }
};

// The directories --parents makes for target, from the highest one the
// detail names down to the target's own.
std::vector<std::string> DirectoriesMade(const std::string& highest, const std::string& target) {
  std::vector<std::string> made = {highest};
  const std::string parent = target.substr(0, target.rfind('/'));
  for (std::size_t at = highest.size(); at < parent.size(); at = parent.find('/', at + 1)) {
    if (at != highest.size()) made.push_back(parent.substr(0, at));
  }
  if (parent != highest) made.push_back(parent);
  return made;
}

// What mklinks's log for one line must be, given the verdict; several
// texts where the system's reason is not known beforehand. The outcome's
// name is for the summary.
struct Prediction {
  std::string outcome;
  std::vector<std::string> logs;
};

Prediction Predict(const CheckedLine& checked, bool force, const std::string& line) {
  if (checked.verdict == "invalid") return {"parse error", {entry::ParseError(line) + "\n"}};
  const std::string& s = checked.source;
  const std::string& t = checked.target;
  const std::string processing = entry::Processing(s, t, force) + "\n";
  auto failed = [&](const std::string& error) { return processing + entry::Failed(s, t, force, error) + "\n"; };
  if (checked.verdict == "ok") return {"same", {processing + entry::Same(s, t) + "\n"}};
  if (checked.verdict == "missing") {
    std::string made = processing;
    const std::string makes = "makes ";
    if (checked.detail.rfind(makes, 0) == 0) {
      for (const std::string& directory : DirectoriesMade(checked.detail.substr(makes.size()), t)) {
        made += entry::CreatingDirectory(directory) + "\n";
      }
    }
    return {"made", {made}};
  }
  if (checked.verdict == "backup") return {"backed up", {processing + entry::BackingUp(t, checked.detail) + "\n"}};
  if (checked.verdict == "replace") return {"replaced", {processing + entry::Removing(t) + "\n"}};
  if (checked.verdict == "stale") return {"refused", {failed(entry::TargetExists(t))}};
  if (checked.verdict == "conflict" && checked.detail == "the target is the source itself") {
    return {"refused", {failed(entry::TargetIsSource(t))}};
  }
  if (checked.verdict == "conflict" && checked.detail == "the source's path runs through the target") {
    return {"refused", {failed(entry::SourceWithinTarget(t))}};
  }
  if (checked.verdict == "conflict") {
    return {"refused", {failed(force ? entry::Refusing(t) : entry::TargetExists(t))}};
  }
  if (checked.verdict == "nosource") return {"failed: no source", {failed(entry::SourceMissing(s))}};
  if (checked.verdict == "noparent") {
    Prediction prediction{"failed: no directory", {}};
    for (const char* reason : {"No such file or directory", "Not a directory", "Too many levels of symbolic links"}) {
      prediction.logs.push_back(failed(entry::CreationFailed(s, t, reason)));
    }
    return prediction;
  }
  return {"unknown verdict " + checked.verdict, {}};
}

struct Totals {
  std::uint64_t trees = 0;
  std::uint64_t checkRuns = 0;
  std::uint64_t lines = 0;
  std::map<std::string, std::uint64_t> verdicts;
  std::map<std::string, std::uint64_t> outcomes;
};

// One tree and its lines; the text of the first failure, or empty. All the
// lines are checked once, and then given to mklinks at once: each line is
// judged on the state the lines before it leave, so its verdict must name
// what mklinks then does with it.
std::string RunCase(std::uint64_t start, Totals& totals) {
  ScratchDirectory scratch;
  const std::string& root = scratch.path();
  Random random(start);
  Case tree(random, root);
  tree.nearEarlierTargets = true;
  tree.BuildTree();
  Case::Run run = tree.MakeRun();
  Options options;
  options.parents = random.Percent(50);
  options.backup = random.Percent(30);
  options.force = random.Percent(15);
  ++totals.trees;

  RunOptions base = RandomRunOptions(tree, run, root);
  base.arguments = options.Arguments();
  auto withLines = [&](RunOptions options, const std::vector<Case::Line>& lines) {
    if (run.viaPipe) {
      options.stdinKind = StdinKind::kPipe;
      for (const Case::Line& line : lines) options.stdinBytes += line.text + "\n";
    } else {
      for (const Case::Line& line : lines) options.arguments.push_back(line.text);
    }
    return options;
  };

  std::string history = "tree:\n" + DescribeTreeWithTimes(root) + "working directory " +
                        Printable(base.workingDirectory) + (run.homeSet ? ", HOME " + root + "/home" : ", HOME unset") +
                        (run.viaPipe ? ", lines piped" : ", lines as arguments");
  for (const std::string& option : base.arguments) history += " " + option;
  history += ":\n";
  for (const Case::Line& line : run.lines) history += "  " + Printable(line.text) + "\n";

  const std::string before = DescribeTreeWithTimes(root);
  RunOptions check = withLines(base, run.lines);
  check.output = OutputKind::kFile;
  check.program = Program::kCheck;
  // Half the trees judged side by side, which must predict the same.
  const bool sideBySide = random.Percent(50);
  if (sideBySide) check.arguments.insert(check.arguments.begin(), {"-j", "8"});
  RunResult checked = RunProgram(check);
  ++totals.checkRuns;
  history += std::string(sideBySide ? "mklinks-check -j 8" : "mklinks-check") + ": status " +
             std::to_string(checked.status) + "\n" + Printable(checked.output) + Printable(checked.log);
  if (const std::string after = DescribeTreeWithTimes(root); after != before) {
    return history + "mklinks-check changed the tree; before:\n" + before + "after:\n" + after;
  }
  std::vector<CheckedLine> verdicts;
  try {
    verdicts = ParseOutput(checked.output);
  } catch (const std::runtime_error& error) {
    return history + error.what();
  }
  std::vector<Case::Line> instructions;
  for (const Case::Line& line : run.lines) {
    if (Skipped(line.text)) {
      ++totals.outcomes["blank or comment, skipped"];
    } else {
      instructions.push_back(line);
    }
  }
  if (verdicts.size() != instructions.size()) return history + "not one output line per instruction";
  bool allOk = true;
  for (const CheckedLine& line : verdicts) allOk &= line.verdict == "ok";
  if (checked.status != (allOk ? 0 : 1)) return history + "wrong exit status";
  if (checked.log != Summary(verdicts)) return history + "wrong summary, expected " + Summary(verdicts);

  std::vector<Prediction> predictions;
  std::vector<std::string> thenEntries;
  bool anyChange = false;
  bool anyFails = false;
  std::size_t lastChange = 0;
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const CheckedLine& verdict = verdicts[i];
    auto inside = [&](const std::string& path) { return path == root || path.rfind(root + "/", 0) == 0; };
    if (verdict.verdict != "invalid" && (!inside(verdict.target) || !inside(verdict.source))) {
      return history + "a path outside the tree; mklinks is not run";
    }
    // mklinks refuses both alike; what tells them apart is the target, as
    // it is on disk until a line changes something.
    if (!anyChange && (verdict.verdict == "stale" || verdict.verdict == "conflict") && verdict.detail.empty()) {
      struct stat st;
      const bool link = lstat(verdict.target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      if (link != (verdict.verdict == "stale")) {
        return history + "line " + std::to_string(i + 1) + " is " + verdict.verdict + ", but the target is " +
               (link ? "" : "not ") + "a link";
      }
    }
    // Counted to show that the lines depend on each other.
    struct stat st;
    if (verdict.verdict == "missing" && verdict.detail.empty() &&
        lstat(verdict.target.substr(0, verdict.target.rfind('/')).c_str(), &st) != 0) {
      ++totals.outcomes["made, in a directory an earlier line makes"];
    }
    for (std::size_t earlier = 0; earlier < i && verdict.verdict == "backup"; ++earlier) {
      if (verdicts[earlier].verdict == "backup" && verdicts[earlier].target == verdict.target) {
        ++totals.outcomes["backed up, above an earlier line's backup"];
        break;
      }
    }
    predictions.push_back(Predict(verdict, instructions[i].force || options.force, instructions[i].text));
    // Then one more entry that begins so: under --backup only a link an
    // earlier run placed is replaced, and what it led to is logged.
    const std::string ledTo = entry::LinkLedTo(verdict.target, "");
    thenEntries.push_back(verdict.verdict == "replace" && options.backup ? ledTo.substr(0, ledTo.rfind(kSpanEnd))
                                                                         : std::string());
    const std::string& outcome = predictions.back().outcome;
    const bool changes = outcome == "made" || outcome == "replaced" || outcome == "backed up";
    anyChange |= changes;
    if (changes) lastChange = i;
    anyFails |= !changes && outcome != "same";
  }
  // Where the last new link will physically be: its target's path may run
  // through the very link it replaces. Told only where an earlier line
  // leaves that way as it is.
  auto physicalPlace = [](const std::string& target) {
    const std::size_t slash = target.rfind('/');
    char* directory = realpath(target.substr(0, slash).c_str(), nullptr);
    if (directory == nullptr) return std::string();
    std::string place = std::string(directory) + target.substr(slash);
    std::free(directory);
    return place;
  };
  const std::string placedBefore = anyChange ? physicalPlace(verdicts[lastChange].target) : std::string();

  // The working directory's own path, with no link on the way.
  char* physical = realpath(base.workingDirectory.c_str(), nullptr);
  if (physical == nullptr) return history + "no working directory";
  const std::string working(physical);
  std::free(physical);
  struct stat workingBefore;
  if (lstat(working.c_str(), &workingBefore) != 0) return history + "no working directory";
  RunResult placed = RunProgram(withLines(base, run.lines));
  // mklinks reads each line's relative fields in the working directory as
  // it is then, which a backup of it (or of a directory above it) moves.
  struct stat workingAfter;
  if (lstat(working.c_str(), &workingAfter) != 0 || workingAfter.st_ino != workingBefore.st_ino ||
      workingAfter.st_dev != workingBefore.st_dev) {
    ++totals.outcomes["the working directory moved by a backup (trees)"];
  }
  history += "mklinks: status " + std::to_string(placed.status) + "\n" + Printable(placed.entries);
  if (placed.status != (anyFails ? 1 : 0)) {
    return history + "mklinks ended with status " + std::to_string(placed.status) + ", not " + (anyFails ? "1" : "0");
  }
  std::string_view log = placed.entries;
  for (std::size_t i = 0; i < predictions.size(); ++i) {
    const Prediction& prediction = predictions[i];
    std::size_t matched = 0;
    for (const std::string& text : prediction.logs) {
      if (log.substr(0, text.size()) == text) matched = text.size();
    }
    if (matched == 0) {
      std::string expected;
      for (const std::string& text : prediction.logs) expected += Printable(text) + "(or)\n";
      return history + "line " + std::to_string(i + 1) + ": the verdict " + verdicts[i].verdict + " predicted " +
             prediction.outcome + ":\n" + expected + "but mklinks logged, from there on:\n" +
             Printable(std::string(log));
    }
    log.remove_prefix(matched);
    if (!thenEntries[i].empty()) {
      const std::size_t end = log.find('\n');
      if (log.substr(0, thenEntries[i].size()) != thenEntries[i] || end == std::string_view::npos) {
        return history + "line " + std::to_string(i + 1) + ": the verdict " + verdicts[i].verdict +
               " predicted an entry beginning " + Printable(thenEntries[i]) + ", but mklinks logged, from there on:\n" +
               Printable(std::string(log));
      }
      log.remove_prefix(end + 1);
    }
    ++totals.lines;
    ++totals.verdicts[verdicts[i].verdict];
    ++totals.outcomes[prediction.outcome];
    if (i > 0 && verdicts[i].verdict != "invalid" && verdicts[i].verdict != "nosource") {
      for (std::size_t earlier = 0; earlier < i; ++earlier) {
        if (verdicts[earlier].target == verdicts[i].target) {
          ++totals.outcomes["a target of an earlier line"];
          break;
        }
      }
    }
  }
  if (!log.empty()) return history + "more in the log than the lines predict: " + Printable(std::string(log));
  if (anyChange && !placedBefore.empty() && placedBefore == physicalPlace(verdicts[lastChange].target) &&
      LinkContent(placedBefore) != verdicts[lastChange].source) {
    return history + "the link at " + Printable(placedBefore) + " holds " + Printable(LinkContent(placedBefore));
  }
  if (const std::string now = DescribeTreeWithTimes(root); (now != before) != anyChange) {
    return history + (anyChange ? "the tree did not change" : "the tree changed") + "; before:\n" + before +
           "after:\n" + now;
  }
  return "";
}

TEST(CheckProperty, EachVerdictPredictsWhatMklinksDoes) {
  Totals totals;
  const RandomCases run =
      RunRandomCases("MKLINKS_CHECK_CASES", 200, [&](std::uint64_t start) { return RunCase(start, totals); });
  if (!run.failure.empty()) {
    ADD_FAILURE() << run.failure;
    return;
  }
  std::cout << "check property: " << totals.trees << " trees, " << totals.checkRuns << " runs of mklinks-check, "
            << totals.lines << " lines through mklinks (random start " << run.start << ")\n";
  for (const auto& [verdict, count] : totals.verdicts) std::cout << "  " << verdict << ": " << count << "\n";
  for (const auto& [outcome, count] : totals.outcomes) std::cout << "  mklinks " << outcome << ": " << count << "\n";
  // Every verdict Linux can make comes up, so none of them goes untested.
  if (run.cases >= 100) {
    for (const char* word : {"ok", "missing", "noparent", "stale", "replace", "conflict", "nosource", "invalid"}) {
      EXPECT_GT(totals.verdicts[word], 0u) << word;
    }
  }
}

}  // namespace
}  // namespace mklinks::test
