// The options of mklinks.exe and mklinks-remove.exe run as processes
// against the real file system (on Windows, or under Wine): how they are
// read, --parents (CreateDirectoryW), --backup of files, directories, links
// and junctions, and --restore. The tests that need links skip where the
// system makes none (Debian's Wine); scripts/windows-links-tests.sh runs
// them under a Wine that makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <windows.h>

#include "expected_text.h"
#include "windows_test_support.h"

namespace mklinks::test {
namespace {

using Messages = std::vector<std::string>;

using entry::BackingUp;
using entry::CreatingDirectory;
using remove_entry::Restoring;

class WindowsOptions : public testing::Test {
 protected:
  ExeResult Run(const std::string& arguments, const std::string& exe = std::string()) {
    ExeRun options;
    options.exe = exe;
    options.arguments = arguments;
    return RunExe(scratch, options);
  }
  WindowsScratch scratch{CurrentTestName()};
};

// ---------------------------------------------------------------------------
// Without links: the options as the command line gives them, and restores.

TEST_F(WindowsOptions, OptionsAreLeadingWordsAndAnyOtherWordIsALine) {
  scratch.WriteFile("links.txt", "src,dst\r\n");
  const std::string missing = scratch / "missing", x = scratch / "x";
  const std::string notThere = entry::SourceMissing(missing);
  const struct {
    const char* name;
    std::string arguments;
    Messages messages;
  } cases[] = {
      {"combined, and shown as forced",
       "-pbf missing,x",
       {entry::Processing(missing, x, true), entry::Failed(missing, x, true, notThere)}},
      {"long, apart",
       "--parents --backup --force missing,x",
       {entry::Processing(missing, x, true), entry::Failed(missing, x, true, notThere)}},
      {"-- ends them",
       "-- -f missing,x",
       {entry::ParseError("-f"), entry::Processing(missing, x, false), entry::Failed(missing, x, false, notThere)}},
      {"an unknown word ends them",
       "--parent -f missing,x",
       {entry::ParseError("--parent"), entry::NotAnOption(), entry::ParseError("-f"),
        entry::Processing(missing, x, false), entry::Failed(missing, x, false, notThere)}},
      {"an option after an instruction is a line",
       "missing,x -f",
       {entry::Processing(missing, x, false), entry::Failed(missing, x, false, notThere), entry::ParseError("-f")}},
      {"quiet: the failure and the summary, to a pipe too",
       "-q missing,x",
       {entry::Failed(missing, x, false, notThere), entry::Summary("1 failed")}},
      // -j is taken.
      {"-j with a count",
       "-j 4 -f missing,x",
       {entry::Processing(missing, x, true), entry::Failed(missing, x, true, notThere)}},
      {"-j without a count it takes", "--jobs 2000 missing,x", {entry::JobsRefused("--jobs", "2000")}},
      {"a file given where its lines were wanted",
       "-b links.txt",
       {entry::ParseError("links.txt"), entry::InstructionFileHint("links.txt", MklinksExe())}},
  };
  for (const auto& c : cases) {
    ExeResult run = Run(c.arguments);
    EXPECT_EQ(LogMessages(run.stderrBytes), c.messages) << c.name;
    EXPECT_EQ(run.exitCode, 1u) << c.name;
    EXPECT_FALSE(scratch.Exists("x")) << c.name;
  }
  // mklinks-remove.exe takes --restore (and --quiet) only: mklinks' options are refused
  // before any line.
  ExeResult run = Run("-p missing,x", MklinksRemoveExe());
  EXPECT_EQ(LogMessages(run.stderrBytes), (Messages{entry::OptionNotTaken("mklinks-remove", "-p")}));
  EXPECT_EQ(run.exitCode, 1u);
}

// Where nothing is at the target, or once the line's link is gone, the
// backup with the highest number goes back; what is there otherwise stays.
TEST_F(WindowsOptions, RestorePutsTheHighestBackupBackOnlyWhereTheTargetIsFree) {
  scratch.WriteFile("src", "source");
  scratch.WriteFile("config.mklinks-backup", "first");
  scratch.WriteFile("config.mklinks-backup.2", "second");
  scratch.MakeDirectory("config.mklinks-backup.10");
  scratch.WriteFile("config.mklinks-backup.10\\inside", "tenth");
  scratch.WriteFile("kept", "a real file");
  scratch.WriteFile("kept.mklinks-backup", "stays a backup");
  const std::string source = scratch / "src", config = scratch / "config", kept = scratch / "kept";

  // --restore takes the lines last first.
  ExeResult run = Run("--restore src,config src,kept", MklinksRemoveExe());
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{entry::Processing(source, kept, false), remove_entry::NotALink(kept),
                      entry::Processing(source, config, false), remove_entry::NothingToRemove(config),
                      Restoring(config + ".mklinks-backup.10", config)}));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(scratch.ReadFile("config\\inside"), "tenth");
  EXPECT_EQ(scratch.ReadFile("config.mklinks-backup"), "first");
  EXPECT_EQ(scratch.ReadFile("config.mklinks-backup.2"), "second");
  EXPECT_EQ(scratch.ReadFile("kept"), "a real file");
  EXPECT_EQ(scratch.ReadFile("kept.mklinks-backup"), "stays a backup");
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"config", "config.mklinks-backup", "config.mklinks-backup.2",
                                                       "kept", "kept.mklinks-backup", "src"}));
}

// ---------------------------------------------------------------------------
// With links, where the system makes them. What is expected is what
// Microsoft documents for Windows.

// -j over lines in several folders: each folder's lines in input order,
// each link made as without it; the folders' entries may interleave.
TEST_F(WindowsOptions, JobsPlaceEachFoldersLinesInOrder) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.WriteFile("src.txt", "source");
  scratch.MakeDirectory("a");
  scratch.MakeDirectory("b");
  const std::string source = scratch / "src.txt";
  std::string arguments = "-j 8";
  std::map<char, Messages> expected;
  for (const char* name : {"a\\1", "b\\1", "a\\2", "b\\2", "a\\3", "b\\3"}) {
    arguments += " src.txt," + std::string(name);
    expected[name[0]].push_back(entry::Processing(source, scratch / name, false));
  }
  ExeResult run = Run(arguments);
  std::map<char, Messages> logged;
  for (const std::string& message : LogMessages(run.stderrBytes)) {
    for (const auto& [folder, messages] : expected) {
      if (std::find(messages.begin(), messages.end(), message) != messages.end()) logged[folder].push_back(message);
    }
  }
  EXPECT_EQ(logged, expected);
  EXPECT_EQ(LogMessages(run.stderrBytes).size(), 6u) << run.stderrBytes;
  EXPECT_EQ(run.exitCode, 0u);
  for (const char* name : {"a\\1", "b\\1", "a\\2", "b\\2", "a\\3", "b\\3"}) {
    EXPECT_EQ(LinkContent(scratch / name), std::optional<std::string>(source)) << name;
  }
}

TEST_F(WindowsOptions, ParentsAreMadeForTheLinkAndNothingWhereTheWayIsAFile) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.WriteFile("src.txt", "source");
  scratch.MakeDirectory("srcdir");
  scratch.WriteFile("file", "in the way");
  const std::string file = scratch / "src.txt", dir = scratch / "srcdir";
  const std::string deep = scratch / "a\\b\\link", beside = scratch / "a\\c\\dirlink";

  ExeResult run = Run("-p src.txt,a\\b\\link srcdir,a/c/dirlink");
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{entry::Processing(file, deep, false), CreatingDirectory(scratch / "a"),
                      CreatingDirectory(scratch / "a\\b"), entry::Processing(dir, beside, false),
                      CreatingDirectory(scratch / "a\\c")}));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(LinkContent(deep), file);
  EXPECT_EQ(LinkContent(beside), dir);
  EXPECT_TRUE(scratch.Attributes(beside) & FILE_ATTRIBUTE_DIRECTORY) << "a directory link for a directory";
  for (const char* made : {"a", "a\\b", "a\\c"}) {
    EXPECT_EQ(scratch.Attributes(made) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
        << made << ": a real directory";
  }
  EXPECT_EQ(scratch.Names("a"), (std::vector<std::string>{"b", "c"}));

  // A file on the way: nothing is made, and the creation's reason is told.
  const std::string blocked = scratch / "file\\sub\\link";
  run = Run("--parents src.txt,file\\sub\\link");
  const Messages messages = LogMessages(run.stderrBytes);
  ASSERT_EQ(messages.size(), 2u) << run.stderrBytes;
  EXPECT_EQ(messages[0], entry::Processing(file, blocked, false));
  // Everything before the reason, which is the system's own.
  const std::string reason = "(the reason)";
  std::string failed = entry::Failed(file, blocked, false, entry::CreationFailed(file, blocked, reason));
  failed.resize(failed.find(reason));
  EXPECT_EQ(messages[1].substr(0, failed.size()), failed) << messages[1];
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(scratch.ReadFile("file"), "in the way");
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"a", "file", "src.txt", "srcdir"}));
}

// A lived-in profile: a real file, a real directory with contents, a file
// link, a directory link and a junction into an older checkout that is still
// there, and a file
// whose backup name an earlier run took. --backup moves each aside under
// its backup name and links the target; mklinks-remove --restore gives
// every one back.
TEST_F(WindowsOptions, BackupMovesEachEntryAsideAndRestoreBringsItBack) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  // The sources in a checkout of their own: links into it would be taken
  // for an earlier run's and replaced, not backed up.
  scratch.MakeDirectory("dots");
  scratch.WriteFile("dots\\src.txt", "source");
  scratch.MakeDirectory("dots\\srcdir");
  scratch.WriteFile("dots\\srcdir\\new.txt", "new");
  scratch.MakeDirectory("old");
  scratch.WriteFile("old\\file.txt", "old file");
  scratch.MakeDirectory("old\\dir");
  scratch.WriteFile("old\\dir\\inside.txt", "old dir");
  scratch.WriteFile("real.txt", "mine");
  scratch.MakeDirectory("realdir");
  scratch.WriteFile("realdir\\inside.txt", "mine too");
  scratch.MakeSymlink("file-link", scratch / "old\\file.txt", false);
  scratch.MakeSymlink("dir-link", scratch / "old\\dir", true);
  scratch.MakeJunction("junction", scratch / "old\\dir");
  scratch.WriteFile("taken.txt", "mine as well");
  scratch.WriteFile("taken.txt.mklinks-backup", "from an earlier run");
  const std::vector<std::string> before = scratch.Names();

  const struct {
    std::string source, target, backup;
  } lines[] = {
      {"dots\\src.txt", "real.txt", "real.txt.mklinks-backup"},
      {"dots\\srcdir", "realdir", "realdir.mklinks-backup"},
      {"dots\\src.txt", "file-link", "file-link.mklinks-backup"},
      {"dots\\srcdir", "dir-link", "dir-link.mklinks-backup"},
      {"dots\\srcdir", "junction", "junction.mklinks-backup"},
      {"dots\\src.txt", "taken.txt", "taken.txt.mklinks-backup.1"},
  };
  std::string arguments = "-bf";
  Messages backedUp, restored;
  for (const auto& line : lines) {
    arguments += " " + line.source + "," + line.target;
    const std::string source = scratch / line.source, target = scratch / line.target;
    backedUp.push_back(entry::Processing(source, target, true));
    backedUp.push_back(BackingUp(target, scratch / line.backup));
    // --restore takes the lines last first.
    restored.insert(restored.begin(), {entry::Processing(source, target, false), entry::Removing(target),
                                       Restoring(scratch / line.backup, target)});
  }
  ExeResult run = Run(arguments);
  EXPECT_EQ(LogMessages(run.stderrBytes), backedUp);
  EXPECT_EQ(run.exitCode, 0u);
  for (const auto& line : lines) {
    EXPECT_EQ(LinkContent(scratch / line.target), scratch / line.source) << line.target;
  }
  EXPECT_EQ(scratch.ReadFile("real.txt.mklinks-backup"), "mine");
  EXPECT_EQ(scratch.ReadFile("realdir.mklinks-backup\\inside.txt"), "mine too");
  EXPECT_EQ(LinkContent(scratch / "file-link.mklinks-backup"), scratch / "old\\file.txt");
  EXPECT_EQ(LinkContent(scratch / "dir-link.mklinks-backup"), scratch / "old\\dir");
  EXPECT_TRUE(scratch.Attributes("dir-link.mklinks-backup") & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(JunctionContent(scratch / "junction.mklinks-backup"), scratch / "old\\dir");
  EXPECT_EQ(scratch.ReadFile("taken.txt.mklinks-backup.1"), "mine as well");
  EXPECT_EQ(scratch.ReadFile("taken.txt.mklinks-backup"), "from an earlier run");
  EXPECT_EQ(scratch.Names("old\\dir"), std::vector<std::string>{"inside.txt"});

  arguments.replace(0, 3, "--restore");
  run = Run(arguments, MklinksRemoveExe());
  EXPECT_EQ(LogMessages(run.stderrBytes), restored);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(scratch.Names(), before);
  EXPECT_EQ(scratch.ReadFile("real.txt"), "mine");
  EXPECT_EQ(scratch.ReadFile("realdir\\inside.txt"), "mine too");
  EXPECT_EQ(LinkContent(scratch / "file-link"), scratch / "old\\file.txt");
  EXPECT_EQ(LinkContent(scratch / "dir-link"), scratch / "old\\dir");
  EXPECT_TRUE(scratch.Attributes("dir-link") & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(JunctionContent(scratch / "junction"), scratch / "old\\dir");
  EXPECT_EQ(scratch.ReadFile("taken.txt"), "mine as well");
  EXPECT_EQ(scratch.ReadFile("taken.txt.mklinks-backup"), "from an earlier run");
  EXPECT_EQ(scratch.ReadFile("old\\dir\\inside.txt"), "old dir");
  EXPECT_EQ(scratch.ReadFile("dots\\srcdir\\new.txt"), "new");
}

// A link that leads nowhere, or into the sources' checkout, is an earlier
// run's: --backup replaces it and logs what it led to, and keeps no backup
// of it that --restore would bring back.
TEST_F(WindowsOptions, BackupReplacesTheLinksAnEarlierRunPlaced) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.MakeDirectory("dots");
  scratch.WriteFile("dots\\vimrc", "new");
  scratch.WriteFile("dots\\old-vimrc", "old");
  scratch.MakeSymlink("dangling", scratch / "moved\\vimrc", false);
  scratch.MakeSymlink("into", scratch / "dots\\old-vimrc", false);
  Messages expected;
  for (const char* target : {"dangling", "into"}) {
    expected.push_back(entry::Processing(scratch / "dots\\vimrc", scratch / target, false));
    expected.push_back(entry::Removing(scratch / target));
    expected.push_back(entry::LinkLedTo(
        scratch / target, std::string(target) == "into" ? scratch / "dots\\old-vimrc" : scratch / "moved\\vimrc"));
  }
  ExeResult run = Run("-b dots\\vimrc,dangling dots\\vimrc,into");
  EXPECT_EQ(LogMessages(run.stderrBytes), expected);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(LinkContent(scratch / "dangling"), scratch / "dots\\vimrc");
  EXPECT_EQ(LinkContent(scratch / "into"), scratch / "dots\\vimrc");
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"dangling", "dots", "into"}));
}

// --relative on one volume: the content is the way from the link's folder
// to the source, kept relative by the creation, the same on a second run,
// followed by the system, and taken away by mklinks-remove; --prune takes
// away the link of a line that left the file, and only that one. The
// sources lie below the links' folder: the Wine that makes links does not
// follow a relative content that climbs with "..", which Windows does.
TEST_F(WindowsOptions, RelativeLinksLeadToTheirSourcesAndPruneTakesAStaleOneAway) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.MakeDirectory("home");
  scratch.MakeDirectory("home\\dotfiles");
  scratch.MakeDirectory("home\\dotfiles\\nvim");
  scratch.WriteFile("home\\dotfiles\\vimrc", "vimrc");
  scratch.WriteFile("home\\dotfiles\\old", "old");
  scratch.WriteFile("home\\own", "my own");
  const std::string home = scratch / "home", repo = scratch / "home\\dotfiles";
  ExeRun run;
  run.arguments = "-r vimrc,~\\_vimrc nvim,~\\nvim old,~\\old";
  run.workingDirectory = repo;
  run.userProfile = home;
  ExeResult made = RunExe(scratch, run);
  EXPECT_EQ(made.exitCode, 0u) << made.stderrBytes;
  EXPECT_EQ(LinkContent(home + "\\_vimrc"), "dotfiles\\vimrc");
  EXPECT_EQ(LinkContent(home + "\\nvim"), "dotfiles\\nvim");
  EXPECT_TRUE(scratch.Attributes("home\\nvim") & FILE_ATTRIBUTE_DIRECTORY) << "a directory link";
  EXPECT_EQ(scratch.ReadFile("home\\_vimrc"), "vimrc");
  scratch.WriteFile("home\\dotfiles\\nvim\\init.lua", "lua");
  EXPECT_EQ(scratch.ReadFile("home\\nvim\\init.lua"), "lua");

  run.arguments = "-r vimrc,~\\_vimrc nvim,~\\nvim";
  EXPECT_EQ(LogMessages(RunExe(scratch, run).stderrBytes),
            (Messages{entry::Processing(repo + "\\vimrc", home + "\\_vimrc", false),
                      entry::Same(repo + "\\vimrc", home + "\\_vimrc"),
                      entry::Processing(repo + "\\nvim", home + "\\nvim", false),
                      entry::Same(repo + "\\nvim", home + "\\nvim")}));

  // old's line leaves the file.
  run.arguments = "--prune vimrc,~\\_vimrc nvim,~\\nvim";
  ExeResult pruned = RunExe(scratch, run);
  EXPECT_EQ(pruned.exitCode, 0u) << pruned.stderrBytes;
  const Messages messages = LogMessages(pruned.stderrBytes);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), entry::RemovingStale(home + "\\old", "dotfiles\\old"));
  EXPECT_FALSE(scratch.Exists("home\\old"));
  EXPECT_EQ(scratch.ReadFile("home\\own"), "my own");

  run.exe = MklinksRemoveExe();
  run.arguments = "vimrc,~\\_vimrc nvim,~\\nvim";
  ExeResult removed = RunExe(scratch, run);
  EXPECT_EQ(removed.exitCode, 0u) << removed.stderrBytes;
  EXPECT_FALSE(scratch.Exists("home\\_vimrc"));
  EXPECT_FALSE(scratch.Exists("home\\nvim"));
  EXPECT_EQ(scratch.ReadFile("home\\dotfiles\\nvim\\init.lua"), "lua");
  EXPECT_EQ(scratch.ReadFile("home\\dotfiles\\vimrc"), "vimrc");
}

}  // namespace
}  // namespace mklinks::test
