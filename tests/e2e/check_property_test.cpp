// mklinks-check's verdicts against what mklinks then does, on random trees
// whose directories are all writable. Each case checks its lines as one
// batch, and every verdict must name what mklinks then does with its line
// (made, same, refused, replaced, failed, parse error), with the paths
// mklinks reports. Lines that leave the tree as it is do not interact, so
// mklinks takes the lines up to the first that makes or replaces a link as
// one batch; the lines after it are checked again on the changed tree.
// Every run of mklinks-check must leave the tree exactly as it was.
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
  static const char* kOrder[] = {"ok", "missing", "noparent", "stale", "replace", "conflict", "nosource", "invalid"};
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
  if (checked.verdict == "missing") return {"made", {processing}};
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

// One tree and its lines; the text of the first failure, or empty.
std::string RunCase(std::uint64_t start, Totals& totals) {
  ScratchDirectory scratch;
  const std::string& root = scratch.path();
  Random random(start);
  Case tree(random, root);
  tree.BuildTree();
  Case::Run run = tree.MakeRun();
  ++totals.trees;

  RunOptions base = RandomRunOptions(tree, run, root);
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
                        (run.viaPipe ? ", lines piped:\n" : ", lines as arguments:\n");
  for (const Case::Line& line : run.lines) history += "  " + Printable(line.text) + "\n";

  std::vector<Case::Line> remaining = run.lines;
  while (!remaining.empty()) {
    const std::string before = DescribeTreeWithTimes(root);
    RunOptions check = withLines(base, remaining);
    check.output = OutputKind::kFile;
    check.program = Program::kCheck;
    RunResult checked = RunProgram(check);
    ++totals.checkRuns;
    history += "mklinks-check on the " + std::to_string(remaining.size()) + " line(s) left: status " +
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
    std::size_t instructions = 0;
    for (const Case::Line& line : remaining) instructions += !Skipped(line.text);
    if (verdicts.size() != instructions) return history + "not one output line per instruction";
    bool allOk = true;
    for (const CheckedLine& line : verdicts) allOk &= line.verdict == "ok";
    if (checked.status != (allOk ? 0 : 1)) return history + "wrong exit status";
    if (checked.log != Summary(verdicts)) return history + "wrong summary, expected " + Summary(verdicts);

    // The lines up to the first one that should change the tree go to
    // mklinks as one batch: until that one, each line meets the tree that
    // its verdict was made on. Blank and comment lines go along, verdictless.
    std::vector<Prediction> predictions;
    bool shouldChange = false;
    std::size_t batchSize = 0;
    for (; batchSize < remaining.size() && !shouldChange; ++batchSize) {
      if (Skipped(remaining[batchSize].text)) {
        ++totals.outcomes["blank or comment, skipped"];
        continue;
      }
      const std::size_t i = predictions.size();
      const CheckedLine& verdict = verdicts[i];
      auto inside = [&](const std::string& path) { return path == root || path.rfind(root + "/", 0) == 0; };
      if (verdict.verdict != "invalid" && (!inside(verdict.target) || !inside(verdict.source))) {
        return history + "a path outside the tree; mklinks is not run";
      }
      // mklinks refuses both alike; what tells them apart is the target.
      if ((verdict.verdict == "stale" || verdict.verdict == "conflict") && verdict.detail.empty()) {
        struct stat st;
        const bool link = lstat(verdict.target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (link != (verdict.verdict == "stale")) {
          return history + "line " + std::to_string(i + 1) + " is " + verdict.verdict + ", but the target is " +
                 (link ? "" : "not ") + "a link";
        }
      }
      predictions.push_back(Predict(verdict, remaining[batchSize].force, remaining[batchSize].text));
      shouldChange = predictions.back().outcome == "made" || predictions.back().outcome == "replaced";
    }
    bool anyFails = false;
    for (const Prediction& prediction : predictions) {
      anyFails |= prediction.outcome != "made" && prediction.outcome != "replaced" && prediction.outcome != "same";
    }
    // Where the new link will physically be: the target's path may run
    // through the very link that is replaced.
    std::string placedAt;
    if (shouldChange) {
      const std::string& target = verdicts[predictions.size() - 1].target;
      const std::size_t slash = target.rfind('/');
      char* directory = realpath(target.substr(0, slash).c_str(), nullptr);
      if (directory == nullptr) return history + "the target's directory has no real path: " + Printable(target);
      placedAt = std::string(directory) + target.substr(slash);
      std::free(directory);
    }
    const std::vector<Case::Line> batch(remaining.begin(), remaining.begin() + static_cast<std::ptrdiff_t>(batchSize));
    RunResult placed = RunProgram(withLines(base, batch));
    history += "mklinks on the first " + std::to_string(batch.size()) + ": status " + std::to_string(placed.status) +
               "\n" + Printable(placed.entries);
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
      ++totals.lines;
      ++totals.verdicts[verdicts[i].verdict];
      ++totals.outcomes[prediction.outcome];
    }
    if (!log.empty()) return history + "more in the log than the lines predict: " + Printable(std::string(log));
    if (shouldChange && LinkContent(placedAt) != verdicts[predictions.size() - 1].source) {
      return history + "the link at " + Printable(placedAt) + " holds " + Printable(LinkContent(placedAt));
    }
    if (const std::string now = DescribeTreeWithTimes(root); (now != before) != shouldChange) {
      return history + (shouldChange ? "the tree did not change" : "the tree changed") + "; before:\n" + before +
             "after:\n" + now;
    }
    remaining.erase(remaining.begin(), remaining.begin() + static_cast<std::ptrdiff_t>(batchSize));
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
