// --prune and --relative on real trees: a home with a repository of dotfiles
// in it, lines taken out of the file (with their files and without),
// links elsewhere, real files, backups, and the home moved with the
// repository inside it; and on random trees, mklinks-check --prune's rows
// against what mklinks --prune then removes.
//
// MKLINKS_PRUNE_CASES sets the number of random trees (default 300), with
// MKLINKS_RANDOM_START as in the other property tests.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"
#include "random_tree.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

std::string Processing(std::string_view source, std::string_view target) {
  return entry::Processing(source, target, false) + "\n";
}
std::string Same(std::string_view source, std::string_view target) { return entry::Same(source, target) + "\n"; }

// A home (dir/home, HOME) with its repository dir/home/dotfiles, where the
// programs run.
struct Home {
  ScratchDirectory dir;
  std::string home = dir / "home";
  std::string repo = home + "/dotfiles";

  Home() {
    dir.MakeDirectory("home");
    dir.MakeDirectory("home/dotfiles");
    dir.MakeDirectory("home/.config");
    dir.MakeDirectory("home/dotfiles/nvim");
    for (const char* name : {"vimrc", "gitconfig", "psqlrc", "tmux.conf", "inputrc"}) {
      dir.WriteFile(std::string("home/dotfiles/") + name, name);
    }
  }

  // The program run in the repository of home (by default this one's), with
  // HOME set to it.
  RunResult Run(Program program, std::vector<std::string> arguments, const std::string& at = "") const {
    RunOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    const std::string& inHome = at.empty() ? home : at;
    options.workingDirectory = inHome + "/dotfiles";
    options.environment = {"HOME=" + inHome};
    return RunProgram(options);
  }
};

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& lines) {
  options.insert(options.end(), lines.begin(), lines.end());
  return options;
}

const std::vector<std::string> kKept = {"vimrc,~/.vimrc", "gitconfig,~/.gitconfig", "nvim,~/.config/nvim"};

// The lines of kKept and two more, placed; then psqlrc's line goes with its
// file, tmux.conf's line goes while its file stays, and an older relative
// link to inputrc, whose line went too. Beside them: a link elsewhere, a
// real file, a backup that is a link into the repository, one more link
// into it in ~/.config and one in a directory no target is in.
void LiveInHome(const Home& h) {
  std::vector<std::string> lines = kKept;
  lines.push_back("psqlrc,~/.psqlrc");
  lines.push_back("tmux.conf,~/.tmux.conf");
  ASSERT_EQ(h.Run(Program::kMklinks, lines).status, 0);
  ASSERT_EQ(remove((h.repo + "/psqlrc").c_str()), 0);
  h.dir.MakeSymlink("home/.inputrc", "dotfiles/inputrc");
  h.dir.MakeSymlink("home/.elsewhere", h.dir / "outside");
  h.dir.WriteFile("home/.bashrc", "my own");
  h.dir.MakeSymlink("home/.vimrc.mklinks-backup", h.repo + "/gitconfig");
  h.dir.MakeSymlink("home/.config/old", h.repo + "/vimrc");
  h.dir.MakeDirectory("home/sub");
  h.dir.MakeSymlink("home/sub/deeper", h.repo + "/vimrc");
}

TEST(Prune, TakesAwayTheLinksOfLinesThatLeftTheFileAndNothingElse) {
  Home h;
  LiveInHome(h);
  EntryDescriptions before = DescribeEntries(h.home);

  RunResult run = h.Run(Program::kMklinks, With({"--prune"}, kKept));
  EXPECT_EQ(run.status, 0) << run.entries;
  std::string expected;
  expected += Processing(h.repo + "/vimrc", h.home + "/.vimrc") + Same(h.repo + "/vimrc", h.home + "/.vimrc");
  expected +=
      Processing(h.repo + "/gitconfig", h.home + "/.gitconfig") + Same(h.repo + "/gitconfig", h.home + "/.gitconfig");
  expected += Processing(h.repo + "/nvim", h.home + "/.config/nvim") + Same(h.repo + "/nvim", h.home + "/.config/nvim");
  // By directory in the order of the lines, then by name.
  expected += entry::RemovingStale(h.home + "/.inputrc", "dotfiles/inputrc") + "\n";
  expected += entry::RemovingStale(h.home + "/.psqlrc", h.repo + "/psqlrc") + "\n";
  expected += entry::RemovingStale(h.home + "/.tmux.conf", h.repo + "/tmux.conf") + "\n";
  expected += entry::RemovingStale(h.home + "/.config/old", h.repo + "/vimrc") + "\n";
  EXPECT_EQ(run.entries, expected);

  EntryDescriptions after = DescribeEntries(h.home);
  for (const char* gone : {"./.inputrc", "./.psqlrc", "./.tmux.conf", "./.config/old"}) {
    EXPECT_EQ(after.count(gone), 0u) << gone;
    before.erase(gone);
  }
  // Everything else as it was: the lines' links, the link elsewhere, the
  // real file, the backup, the link below, the repository's files.
  for (auto& [path, description] : before) {
    if (path == "." || path == "./.config") continue;  // a directory's times and size
    EXPECT_EQ(after[path], description) << path;
  }
  EXPECT_EQ(h.dir.ReadFile("home/dotfiles/tmux.conf"), "tmux.conf");

  // Once pruned, a second run finds nothing to take away.
  RunResult again = h.Run(Program::kMklinks, With({"--prune"}, kKept));
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.entries.find("stale"), std::string::npos) << again.entries;
}

// A line's target named by another line through a link to its directory is
// still a line's target: it stays, however the directory is reached.
TEST(Prune, ALineTargetReachedThroughAnotherDirectoryNameStays) {
  Home h;
  h.dir.MakeSymlink("home/cfg", h.home + "/.config");
  const std::vector<std::string> lines = {"nvim,~/.config/nvim", "vimrc,~/cfg/vimrc"};
  ASSERT_EQ(h.Run(Program::kMklinks, lines).status, 0);
  RunResult check = h.Run(Program::kCheck, With({"--prune"}, lines));
  EXPECT_EQ(check.status, 0) << check.output;
  RunResult run = h.Run(Program::kMklinks, With({"--prune"}, lines));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.entries.find("stale"), std::string::npos) << run.entries;
  EXPECT_EQ(h.dir.LinkContent("home/.config/nvim"), h.repo + "/nvim");
  EXPECT_EQ(h.dir.LinkContent("home/.config/vimrc"), h.repo + "/vimrc");
}

TEST(Prune, CheckListsTheStaleLinksAfterTheLinesAndChangesNothing) {
  Home h;
  LiveInHome(h);
  const std::string before = DescribeTreeWithTimes(h.home);
  RunResult check = h.Run(Program::kCheck, With({"--prune"}, kKept));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.output, "ok\t" + h.home + "/.vimrc\t" + h.repo + "/vimrc\n" +  //
                              "ok\t" + h.home + "/.gitconfig\t" + h.repo + "/gitconfig\n" + "ok\t" + h.home +
                              "/.config/nvim\t" + h.repo + "/nvim\n" + "prune\t" + h.home +
                              "/.inputrc\tdotfiles/inputrc\n" + "prune\t" + h.home + "/.psqlrc\t" + h.repo +
                              "/psqlrc\n" + "prune\t" + h.home + "/.tmux.conf\t" + h.repo + "/tmux.conf\n" + "prune\t" +
                              h.home + "/.config/old\t" + h.repo + "/vimrc\n");
  EXPECT_EQ(check.log, "3 ok, 4 prune\n");
  EXPECT_EQ(DescribeTreeWithTimes(h.home), before);

  // What it listed is what mklinks --prune then takes away.
  ASSERT_EQ(h.Run(Program::kMklinks, With({"--prune"}, kKept)).status, 0);
  RunResult clean = h.Run(Program::kCheck, With({"--prune"}, kKept));
  EXPECT_EQ(clean.status, 0) << clean.output;
  EXPECT_EQ(clean.log, "3 ok\n");
}

TEST(Prune, RefusesSourcesWithoutACommonRepositoryBeforeAnyLine) {
  Home h;
  h.dir.MakeDirectory("home/other");
  h.dir.WriteFile("home/other/x", "x");
  h.dir.MakeSymlink("home/.stale", h.repo + "/psqlrc");
  // Their deepest common directory is the home itself.
  const std::vector<std::string> lines = {"vimrc,~/.vimrc", "../other/x,~/.x"};
  const std::string before = DescribeTreeWithTimes(h.home);
  RunResult run = h.Run(Program::kMklinks, With({"--prune"}, lines));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries, entry::PruneRefused(h.home) + "\n");
  RunResult check = h.Run(Program::kCheck, With({"--prune"}, lines));
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.output, "");
  EXPECT_EQ(check.log, "mklinks-check: " + entry::PruneRefused(h.home) + "\n");
  EXPECT_EQ(DescribeTreeWithTimes(h.home), before);
  // The root is as wide.
  RunResult root = h.Run(Program::kMklinks, {"--prune", "vimrc,~/.vimrc", "/etc/hostname,~/.hostname"});
  EXPECT_EQ(root.entries, entry::PruneRefused("/") + "\n");
}

TEST(Relative, ContentsLeadToTheirSourcesAndAreTheSameOnASecondRun) {
  Home h;
  // ~/.config reached through a link into another tree, as a synced folder
  // is: the content is worked out where the directory finally is.
  h.dir.MakeDirectory("store");
  ASSERT_EQ(rename((h.home + "/.config").c_str(), (h.dir / "store/config").c_str()), 0);
  h.dir.MakeSymlink("home/.config", h.dir / "store/config");

  RunResult run = h.Run(Program::kMklinks, With({"-r"}, kKept));
  EXPECT_EQ(run.status, 0) << run.entries;
  EXPECT_EQ(h.dir.LinkContent("home/.vimrc"), "dotfiles/vimrc");
  EXPECT_EQ(h.dir.LinkContent("home/.gitconfig"), "dotfiles/gitconfig");
  EXPECT_EQ(h.dir.LinkContent("store/config/nvim"), "../../home/dotfiles/nvim");
  EXPECT_EQ(h.dir.ReadFile("home/.vimrc"), "vimrc");
  struct stat source, target;
  ASSERT_EQ(stat((h.repo + "/nvim").c_str(), &source), 0);
  ASSERT_EQ(stat((h.home + "/.config/nvim").c_str(), &target), 0);
  EXPECT_EQ(source.st_ino, target.st_ino);

  for (const std::vector<std::string>& options : {std::vector<std::string>{"--relative"}, std::vector<std::string>{}}) {
    RunResult again = h.Run(Program::kMklinks, With(options, kKept));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.entries, Processing(h.repo + "/vimrc", h.home + "/.vimrc") +
                                 Same(h.repo + "/vimrc", h.home + "/.vimrc") +
                                 Processing(h.repo + "/gitconfig", h.home + "/.gitconfig") +
                                 Same(h.repo + "/gitconfig", h.home + "/.gitconfig") +
                                 Processing(h.repo + "/nvim", h.home + "/.config/nvim") +
                                 Same(h.repo + "/nvim", h.home + "/.config/nvim"));
    RunResult check = h.Run(Program::kCheck, With(options, kKept));
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

TEST(Relative, LinksKeepWorkingAfterTheHomeMovesAndMklinksRemoveTakesThemAway) {
  Home h;
  ASSERT_EQ(h.Run(Program::kMklinks, With({"--relative"}, kKept)).status, 0);
  h.dir.MakeDirectory("new");
  ASSERT_EQ(rename(h.home.c_str(), (h.dir / "new/place").c_str()), 0);
  const std::string home = h.dir / "new/place";
  const std::string repo = home + "/dotfiles";
  EXPECT_EQ(h.dir.ReadFile("new/place/.vimrc"), "vimrc");
  EXPECT_EQ(h.dir.ReadFile("new/place/.gitconfig"), "gitconfig");
  EXPECT_TRUE(h.dir.Exists("new/place/.config/nvim/."));

  RunResult same = h.Run(Program::kMklinks, kKept, home);
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.entries.find("Removing"), std::string::npos) << same.entries;

  // A relative link whose source is gone is still the line's, by its content.
  ASSERT_EQ(remove((repo + "/gitconfig").c_str()), 0);
  RunResult removed = h.Run(Program::kRemove, kKept, home);
  EXPECT_EQ(removed.status, 0) << removed.entries;
  EXPECT_EQ(removed.entries,
            Processing(repo + "/vimrc", home + "/.vimrc") + entry::Removing(home + "/.vimrc") + "\n" +
                Processing(repo + "/gitconfig", home + "/.gitconfig") + entry::Removing(home + "/.gitconfig") + "\n" +
                Processing(repo + "/nvim", home + "/.config/nvim") + entry::Removing(home + "/.config/nvim") + "\n");
  for (const char* gone : {"new/place/.vimrc", "new/place/.gitconfig", "new/place/.config/nvim"}) {
    EXPECT_FALSE(h.dir.Exists(gone)) << gone;
  }
  EXPECT_EQ(h.dir.ReadFile("new/place/dotfiles/vimrc"), "vimrc");
}

TEST(Relative, ADanglingSourceKeepsItsRelativeLinkAndPruneTakesRelativeStaleOnes) {
  Home h;
  h.dir.MakeSymlink("home/dotfiles/gone", "nowhere");  // a dangling source
  ASSERT_EQ(h.Run(Program::kMklinks, {"-r", "gone,~/.gone", "vimrc,~/.vimrc"}).status, 0);
  EXPECT_EQ(h.dir.LinkContent("home/.gone"), "dotfiles/gone");
  RunResult again = h.Run(Program::kMklinks, {"-r", "gone,~/.gone"});
  EXPECT_EQ(again.entries, Processing(h.repo + "/gone", h.home + "/.gone") + Same(h.repo + "/gone", h.home + "/.gone"));
  RunResult check = h.Run(Program::kCheck, {"gone,~/.gone"});
  EXPECT_EQ(check.output, "ok\t" + h.home + "/.gone\t" + h.repo + "/gone\n");

  // Its line taken out, with --relative and --prune together.
  RunResult pruned = h.Run(Program::kMklinks, {"-r", "--prune", "vimrc,~/.vimrc"});
  EXPECT_EQ(pruned.status, 0);
  EXPECT_EQ(pruned.entries, Processing(h.repo + "/vimrc", h.home + "/.vimrc") +
                                Same(h.repo + "/vimrc", h.home + "/.vimrc") +
                                entry::RemovingStale(h.home + "/.gone", "dotfiles/gone") + "\n");
  EXPECT_FALSE(h.dir.Exists("home/.gone"));
  EXPECT_TRUE(h.dir.IsSymlink("home/dotfiles/gone"));
}

// The rows "prune<TAB>LINK<TAB>CONTENT" of mklinks-check's output, as
// "LINK -> CONTENT"; the fields of a random tree's paths need no escape.
std::set<std::string> PruneRows(const std::string& output) {
  std::set<std::string> rows;
  std::size_t at = 0;
  while ((at = output.find("prune\t", at)) != std::string::npos) {
    if (at != 0 && output[at - 1] != '\n') {
      ++at;
      continue;
    }
    const std::size_t end = output.find('\n', at);
    std::string row = output.substr(at + 6, end - at - 6);
    row.replace(row.find('\t'), 1, " -> ");
    rows.insert(row);
    at = end;
  }
  return rows;
}

// The stale links mklinks --prune logged as removed, as "LINK -> CONTENT".
std::set<std::string> RemovedStale(const std::string& entries) {
  std::set<std::string> removed;
  const std::string opening =
      entry::RemovingStale("", "").substr(0, std::string_view("Removing stale link at ").size());
  for (std::size_t at = 0; (at = entries.find(opening, at)) != std::string::npos;) {
    const std::size_t end = entries.find('\n', at);
    std::string text = entries.substr(at, end - at);
    for (std::string_view mark : {kTargetMark, kSourceMark, kSpanEnd}) {
      for (std::size_t m; (m = text.find(mark)) != std::string::npos;) text.erase(m, mark.size());
    }
    text.erase(0, opening.size());
    text.replace(text.find(", which led to "), std::string_view(", which led to ").size(), " -> ");
    removed.insert(text);
    at = end;
  }
  return removed;
}

// One random tree: its lines placed, some taken out, the rest checked with
// --prune and then run with --prune. The rows must name exactly the links
// removed, each of them a link, and nothing else in the tree may change.
std::string RunPruneCase(std::uint64_t start, std::map<std::string, std::uint64_t>& totals) {
  ScratchDirectory scratch;
  const std::string& root = scratch.path();
  Random random(start);
  RandomTree tree(random, root);
  tree.BuildTree();
  RandomTree::Run run = tree.MakeRun();
  RunOptions base = RandomRunOptions(tree, run, root);
  RunOptions place = base;
  for (const RandomTree::Line& line : run.lines) place.arguments.push_back(line.text);
  RunProgram(place);  // the lines' links in place first, whatever becomes of them
  // Then some lines leave the file, and their links are the stale ones.
  std::string history = "tree:\n" + DescribeTreeWithTimes(root);
  for (const RandomTree::Line& line : run.lines) {
    const bool kept = random.Percent(60);
    if (kept) base.arguments.push_back(line.text);
    history += std::string(kept ? "  line " : "  line taken out ") + Printable(line.text) + "\n";
  }
  if (base.arguments.empty()) base.arguments.push_back(run.lines.front().text);
  // And links of no line's, into the tree (absolute, relative, dangling) and
  // out of it, where targets often are.
  for (const char* where : {"", "home/", "work/"}) {
    const std::string at = std::string(where) + "stale-";
    const std::string into = root + "/" + random.Pick(std::vector<std::string>{"home", "work", "a", "home/a"});
    scratch.MakeSymlink(at + "absolute", into);
    scratch.MakeSymlink(at + "relative", random.Percent(50) ? "a" : "../work");
    scratch.MakeSymlink(at + "outside", "/etc/hostname");
  }
  history += "with links of no line's:\n" + DescribeTreeWithTimes(root);
  RunOptions check = base;
  check.program = Program::kCheck;
  check.arguments.insert(check.arguments.begin(), "--prune");
  const std::string before = DescribeTreeWithTimes(root);
  const EntryDescriptions entriesBefore = DescribeEntries(root);
  RunResult checked = RunProgram(check);
  history += "mklinks-check --prune: status " + std::to_string(checked.status) + "\n" + Printable(checked.output) +
             Printable(checked.log);
  if (DescribeTreeWithTimes(root) != before) return history + "mklinks-check --prune changed the tree";
  RunOptions prune = base;
  prune.arguments.insert(prune.arguments.begin(), "--prune");
  RunResult pruned = RunProgram(prune);
  history += "mklinks --prune: status " + std::to_string(pruned.status) + "\n" + Printable(pruned.entries);
  const bool refused = pruned.entries.rfind("refusing --prune", 0) == 0;
  if (refused != (checked.status == 2)) return history + "one program refused --prune and the other did not";
  if (refused) {
    ++totals["refused (sources too wide)"];
    return DescribeTreeWithTimes(root) == before ? "" : history + "a refused run changed the tree";
  }
  // A line that is not yet in place after one run (a line making what an
  // earlier one replaces) changes the tree again; such trees tell nothing
  // of --prune.
  if (checked.output.rfind("missing\t", 0) == 0 || checked.output.find("\nmissing\t") != std::string::npos ||
      checked.output.rfind("replace\t", 0) == 0 || checked.output.find("\nreplace\t") != std::string::npos) {
    ++totals["skipped: a line changed the tree again"];
    return "";
  }
  const std::set<std::string> rows = PruneRows(checked.output);
  const std::set<std::string> removed = RemovedStale(pruned.entries);
  if (rows != removed) return history + "the prune rows are not the links removed";
  for (const std::string& link : removed) {
    if (link.size() > 14 && link.substr(link.size() - 14) == " /etc/hostname") {
      return history + "a link out of the tree was removed: " + Printable(link);
    }
  }
  const EntryDescriptions entriesAfter = DescribeEntries(root);
  std::size_t gone = 0;
  for (const auto& [path, description] : entriesBefore) {
    auto now = entriesAfter.find(path);
    if (now == entriesAfter.end()) {
      ++gone;
      if (description.rfind("link", 0) != 0) return history + "a removed entry was not a link: " + Printable(path);
      continue;
    }
    if (now->second != description && description.rfind("directory", 0) != 0) {
      return history + "an entry changed: " + Printable(path);
    }
  }
  if (gone != removed.size() || entriesAfter.size() + gone != entriesBefore.size()) {
    return history + "the entries gone are not the links removed";
  }
  ++totals[removed.empty() ? "nothing stale" : "stale links removed"];
  totals["links removed"] += removed.size();
  return "";
}

TEST(PruneProperty, CheckListsExactlyTheLinksPruneRemovesAndOnlyLinks) {
  std::map<std::string, std::uint64_t> totals;
  const RandomCases run =
      RunRandomCases("MKLINKS_PRUNE_CASES", 300, [&](std::uint64_t start) { return RunPruneCase(start, totals); });
  if (!run.failure.empty()) {
    ADD_FAILURE() << run.failure;
    return;
  }
  std::cout << "prune property: " << run.cases << " trees (random start " << run.start << ")\n";
  for (const auto& [what, count] : totals) std::cout << "  " << what << ": " << count << "\n";
  if (run.cases >= 100) {
    EXPECT_GT(totals["links removed"], 0u);
  }
}

}  // namespace
}  // namespace mklinks::test
