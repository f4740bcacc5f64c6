// --prune and --relative on real trees: a home with a repository of dotfiles
// in it, lines taken out of the file (with their files and without),
// links elsewhere, real files, backups, and the home moved with the
// repository inside it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"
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

}  // namespace
}  // namespace mklinks::test
