// mklinks, then mklinks-remove on the same lines, on random trees: whatever
// the removal takes away must be one of the lines' own links, placed by the
// first run or already in place for its line before it; every other entry
// is exactly as it was before either run (kind, identity, content), and
// nothing is left behind.
//
// A line's own link is a symbolic link at its target that is not the
// source's own entry and leads to the source's object or holds the
// source's path; the lines' paths are taken from mklinks-check, which
// parses and resolves them as both programs do.
//
// MKLINKS_REMOVE_CASES sets the number of trees (default 150) and
// MKLINKS_RANDOM_START the random start value of the first; case n uses
// start + n, so a failure names the values that reproduce it alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "posix_test_support.h"
#include "random_tree.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

using Entries = std::map<std::string, std::string>;

// The key of DescribeEntries for the entry that path names, its directory
// resolved as the system resolves it; empty when that directory does not
// resolve to one below root.
std::string EntryKey(const std::string& root, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  char* directory = realpath(path.substr(0, slash == 0 ? 1 : slash).c_str(), nullptr);
  if (directory == nullptr) return "";
  std::string physical = std::string(directory) + path.substr(slash);
  std::free(directory);
  if (physical.rfind(root + "/", 0) != 0) return "";
  return "." + physical.substr(root.size());
}

bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the target holds the line's own link now, by the system's answers.
bool IsLinesOwnLink(const std::string& source, const std::string& target) {
  struct stat targetEntry, sourceEntry, targetObject, sourceObject;
  if (lstat(target.c_str(), &targetEntry) != 0 || !S_ISLNK(targetEntry.st_mode)) return false;
  if (target == source) return false;
  if (lstat(source.c_str(), &sourceEntry) == 0 && SameIdentity(sourceEntry, targetEntry)) return false;
  if (stat(target.c_str(), &targetObject) == 0 && stat(source.c_str(), &sourceObject) == 0 &&
      SameIdentity(targetObject, sourceObject)) {
    return true;
  }
  return LinkText(target) == source;
}

std::string Show(const Entries& entries) {
  std::string out;
  for (const auto& [name, line] : entries) out += "  " + Printable(name) + ": " + Printable(line) + "\n";
  return out;
}

struct Totals {
  std::uint64_t trees = 0;
  std::uint64_t lines = 0;
  std::uint64_t removed = 0;
  std::uint64_t kept = 0;
  std::uint64_t absent = 0;
  std::uint64_t failed = 0;
};

std::uint64_t Occurrences(const std::string& text, const std::string& what) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// One tree and its lines; the text of the first failure, or empty.
std::string RunCase(std::uint64_t start, Totals& totals) {
  ScratchDirectory scratch;
  const std::string& root = scratch.path();
  Random random(start);
  RandomTree tree(random, root);
  tree.BuildTree();
  RandomTree::Run run = tree.MakeRun();
  ++totals.trees;
  totals.lines += run.lines.size();

  RunOptions options = RandomRunOptions(tree, run, root);
  if (run.viaPipe) {
    options.stdinKind = StdinKind::kPipe;
    for (const RandomTree::Line& line : run.lines) options.stdinBytes += line.text + "\n";
  } else {
    for (const RandomTree::Line& line : run.lines) options.arguments.push_back(line.text);
  }
  std::string history = "working directory " + Printable(options.workingDirectory) +
                        (run.homeSet ? ", HOME " + root + "/home" : ", HOME unset") +
                        (run.viaPipe ? ", lines piped:\n" : ", lines as arguments:\n");
  for (const RandomTree::Line& line : run.lines) history += "  " + Printable(line.text) + "\n";

  const Entries before = DescribeEntries(root);
  history += "tree:\n" + Show(before);
  RunResult placed = RunProgram(options);
  history += "mklinks: status " + std::to_string(placed.status) + "\n" + Printable(placed.entries);
  if (placed.status != 0 && placed.status != 1) return history + "mklinks ended abnormally";
  const Entries between = DescribeEntries(root);

  // The lines' own links as the removal finds them: made or replaced by
  // mklinks, or in place before it.
  std::set<std::string> ours;
  for (const auto& [name, line] : between) {
    auto found = before.find(name);
    if (line.rfind("link ", 0) == 0 && (found == before.end() || found->second != line)) ours.insert(name);
  }
  RunOptions check = options;
  check.output = OutputKind::kFile;
  check.program = Program::kCheck;
  RunResult checked = RunProgram(check);
  std::size_t at = 0;
  while (at < checked.output.size()) {
    std::size_t end = checked.output.find('\n', at);
    if (end == std::string::npos) return history + "mklinks-check's output ends without a line feed";
    const std::string line = checked.output.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
    if (line.substr(0, first) == "invalid") continue;
    if (second == std::string::npos) return history + "a check line without its fields: " + Printable(line);
    const std::string target = line.substr(first + 1, second - first - 1);
    const std::string source = line.substr(second + 1);
    if (IsLinesOwnLink(source, target)) {
      const std::string key = EntryKey(root, target);
      if (!key.empty()) ours.insert(key);
    }
  }

  options.program = Program::kRemove;
  RunResult removed = RunProgram(options);
  history += "mklinks-remove: status " + std::to_string(removed.status) + "\n" + Printable(removed.entries);
  if (removed.status != 0 && removed.status != 1) return history + "mklinks-remove ended abnormally";
  if (!removed.headersWellFormed) return history + "an entry without its time header";
  const Entries after = DescribeEntries(root);

  for (const auto& [name, line] : before) {
    if (ours.count(name)) continue;
    auto found = after.find(name);
    if (found == after.end()) return history + Printable(name) + " was removed; after:\n" + Show(after);
    if (found->second != line) {
      return history + Printable(name) + " changed from " + Printable(line) + " to " + Printable(found->second);
    }
  }
  for (const auto& [name, line] : after) {
    if (before.count(name)) continue;
    auto made = between.find(name);
    if (made == between.end() || made->second != line) {
      return history + Printable(name) + " is new after the removal: " + Printable(line);
    }
  }
  totals.removed += Occurrences(removed.entries, Opening(remove_entry::Removing("")));
  totals.kept += Occurrences(removed.entries, Opening(remove_entry::NotALink("")));
  totals.absent += Occurrences(removed.entries, Opening(remove_entry::NothingToRemove("")));
  totals.failed += Occurrences(removed.entries, Opening(entry::Failed("", "", false, "")));
  return "";
}

TEST(RemoveProperty, OnlyTheLinesOwnLinksGoAndEverythingElseStaysAsItWas) {
  Totals totals;
  const RandomCases run =
      RunRandomCases("MKLINKS_REMOVE_CASES", 150, [&](std::uint64_t start) { return RunCase(start, totals); });
  if (!run.failure.empty()) {
    ADD_FAILURE() << run.failure;
    return;
  }
  std::cout << "remove property: " << totals.trees << " trees, " << totals.lines << " lines: " << totals.removed
            << " links removed, " << totals.kept << " targets kept, " << totals.absent << " absent, " << totals.failed
            << " failed (random start " << run.start << ")\n";
  // Each outcome comes up, so none of them goes untested.
  if (run.cases >= 100) {
    EXPECT_GT(totals.removed, 0u);
    EXPECT_GT(totals.kept, 0u);
    EXPECT_GT(totals.absent, 0u);
  }
}

}  // namespace
}  // namespace mklinks::test
