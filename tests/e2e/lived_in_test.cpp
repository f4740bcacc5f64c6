// mklinks' options on a home that has been lived in: real files and
// directories where the links go, dangling links, old links into another
// checkout, directories still to make, backups of earlier runs, an editor
// saving while backups are made. The real programs on real trees, with
// their options as a user gives them, and the summary and hints they write.
//
// MKLINKS_RACE_TRIALS sets the number of editor races, for long runs.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

// Log entries, each with its line end, as RunResult::entries holds them.
std::string Processing(std::string_view source, std::string_view target, bool force = false) {
  return entry::Processing(source, target, force) + "\n";
}
std::string Failed(std::string_view source, std::string_view target, bool force, std::string_view error) {
  return entry::Failed(source, target, force, error) + "\n";
}
std::string ParseError(std::string_view line) { return entry::ParseError(line) + "\n"; }
std::string Same(std::string_view source, std::string_view target) { return entry::Same(source, target) + "\n"; }
std::string NotAnOption(std::string_view program = "mklinks") { return entry::NotAnOption(program) + "\n"; }
std::string Removing(std::string_view target) { return entry::Removing(target) + "\n"; }
std::string Creating(std::string_view directory) { return entry::CreatingDirectory(directory) + "\n"; }
std::string BackingUp(std::string_view target, std::string_view backup) {
  return entry::BackingUp(target, backup) + "\n";
}
std::string Restoring(std::string_view backup, std::string_view target) {
  return remove_entry::Restoring(backup, target) + "\n";
}
std::string NoDirectory(std::string_view source, std::string_view target) {
  return entry::CreationFailed(source, target, "No such file or directory");
}
std::string Usage(std::string_view program) {
  return Cat({entry::kNoInput, "\n", entry::kSupplyInput, "\n", entry::ViaStdin(program), "\n"});
}

// The entry at from and everything below it, renamed to to.
void MoveKeys(std::map<std::string, std::string>& entries, const std::string& from, const std::string& to) {
  std::map<std::string, std::string> moved;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->first == from || it->first.rfind(from + "/", 0) == 0) {
      moved[to + it->first.substr(from.size())] = it->second;
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  entries.insert(moved.begin(), moved.end());
}

// The umask of the test process, and so of the programs it starts, for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : before_(umask(mask)) {}
  ~Umask() { umask(before_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t before_;
};

// Replaces each "%" in text by by.
std::string Fill(std::string text, const std::string& by) {
  for (std::size_t at = 0; (at = text.find('%', at)) != std::string::npos; at += by.size()) text.replace(at, 1, by);
  return text;
}

// ---------------------------------------------------------------------------
// A lived-in home, linked with --parents --backup, predicted by
// mklinks-check and given back by mklinks-remove --restore.

// A line of the home's instruction file, and what it comes to there.
struct HomeLine {
  std::string line;    // as written in links.txt
  std::string source;  // below the checkout
  std::string target;  // below home
  bool force = false;
  std::string backup;                // below home: where what is at the target goes
  std::vector<std::string> created;  // below home: the directories --parents makes, highest first
  bool inPlace = false;
  // A link there that leads nowhere (or into the checkout) is taken for an
  // earlier run's and replaced: what it led to.
  std::string replaced;
};

TEST(LivedIn, AHomeLinkedWithParentsAndBackupIsPredictedAndRestoredByteForByte) {
  ScratchDirectory dir;
  // The checkout the links lead to.
  dir.MakeDirectory("dots");
  for (const char* name : {"bashrc", "profile", "zshrc", "vimrc", "tmux.conf", "gitconfig", "gitignore"}) {
    dir.WriteFile(std::string("dots/") + name, std::string("dots ") + name + "\n");
  }
  dir.MakeDirectory("dots/nvim");
  dir.WriteFile("dots/nvim/init.lua", "vim.o.number = true\n");
  dir.MakeDirectory("dots/emacs.d");
  dir.WriteFile("dots/emacs.d/init.el", "(setq inhibit-startup-screen t)\n");
  dir.WriteFile("dots/tool", "#!/bin/sh\n");
  Check(chmod((dir / "dots/tool").c_str(), 0755) == 0, "chmod");
  // An older checkout that earlier links still lead to.
  dir.MakeDirectory("old-dots");
  dir.WriteFile("old-dots/gitconfig", "[user]\n\tname = old\n");
  dir.WriteFile("old-dots/zshrc", "old zsh\n");
  dir.MakeDirectory("old-dots/emacs.d");
  dir.WriteFile("old-dots/emacs.d/init.el", "; old\n");
  // The home as years of use left it.
  dir.MakeDirectory("home");
  dir.WriteFile("home/.bashrc", "# the system's bashrc\n");
  Check(chmod((dir / "home/.bashrc").c_str(), 0600) == 0, "chmod");
  dir.WriteFile("home/.profile", "my own profile\n");
  dir.WriteFile("home/.profile.mklinks-backup", "kept from an earlier run\n");
  dir.MakeDirectory("home/.config");
  dir.MakeDirectory("home/.config/nvim");
  dir.WriteFile("home/.config/nvim/init.vim", "set number\n");
  dir.MakeDirectory("home/.config/nvim/plugin");
  dir.WriteFile("home/.config/nvim/plugin/old.vim", "\" old plugin\n");
  dir.MakeSymlink("home/.vimrc", "../dots-that-moved/vimrc");  // dangling
  dir.MakeSymlink("home/.gitconfig", dir / "old-dots/gitconfig");
  dir.MakeSymlink("home/.zshrc", "../old-dots/zshrc");
  dir.MakeSymlink("home/.emacs.d", dir / "old-dots/emacs.d");
  dir.MakeSymlink("home/.tmux.conf", dir / "dots/tmux.conf");  // placed by an earlier run

  const std::vector<HomeLine> lines = {
      {"bashrc,~/.bashrc", "bashrc", ".bashrc", false, ".bashrc.mklinks-backup", {}, false, ""},
      {"profile,~/.profile", "profile", ".profile", false, ".profile.mklinks-backup.1", {}, false, ""},
      {"zshrc,~/.zshrc,true", "zshrc", ".zshrc", true, ".zshrc.mklinks-backup", {}, false, ""},
      {"vimrc,~/.vimrc", "vimrc", ".vimrc", false, "", {}, false, "../dots-that-moved/vimrc"},
      {"nvim,~/.config/nvim", "nvim", ".config/nvim", false, ".config/nvim.mklinks-backup", {}, false, ""},
      {"emacs.d,~/.emacs.d", "emacs.d", ".emacs.d", false, ".emacs.d.mklinks-backup", {}, false, ""},
      {"tmux.conf,~/.tmux.conf", "tmux.conf", ".tmux.conf", false, "", {}, true, ""},
      {"gitconfig,~/.gitconfig", "gitconfig", ".gitconfig", false, ".gitconfig.mklinks-backup", {}, false, ""},
      {"gitignore,~/.config/git/ignore", "gitignore", ".config/git/ignore", false, "", {".config/git"}, false, ""},
      {"tool,~/.local/bin/tool", "tool", ".local/bin/tool", false, "", {".local", ".local/bin"}, false, ""},
  };
  std::string links = "# shell\n";
  for (const HomeLine& line : lines) links += line.line + "\n" + (line.source == "zshrc" ? "\n# editors\n" : "");
  const std::string home = dir / "home";
  auto inHome = [&](const std::string& name) { return home + "/" + name; };
  auto key = [](const std::string& name) { return "./" + name; };

  RunOptions piped;
  piped.stdinKind = StdinKind::kPipe;
  piped.stdinBytes = links;
  piped.workingDirectory = dir / "dots";
  piped.environment = {"HOME=" + home};
  const std::map<std::string, std::string> before = DescribeEntries(home);
  const std::map<std::string, std::string> checkoutsBefore = DescribeEntries(dir / "old-dots");

  // What mklinks-check predicts, and then what mklinks does: the same, line by line.
  std::string predicted;
  std::string placed;
  std::string removed;
  for (const HomeLine& line : lines) {
    const std::string source = dir / "dots/" + line.source, target = inHome(line.target);
    const char* verdict = line.inPlace             ? "ok"
                          : !line.replaced.empty() ? "replace"
                          : line.backup.empty()    ? "missing"
                                                   : "backup";
    std::string row = verdict + ("\t" + target + "\t" + source);
    if (!line.backup.empty()) row += "\t" + inHome(line.backup);
    if (!line.created.empty()) row += "\tmakes " + inHome(line.created.front());
    predicted += row + "\n";
    placed += Processing(source, target, line.force);
    for (const std::string& directory : line.created) placed += Creating(inHome(directory));
    if (!line.backup.empty()) placed += BackingUp(target, inHome(line.backup));
    if (line.inPlace) placed += Same(source, target);
    if (!line.replaced.empty()) placed += Removing(target) + entry::LinkLedTo(target, line.replaced) + "\n";
    // --restore undoes the last line first.
    std::string undone = Processing(source, target, line.force) + Removing(target);
    if (!line.backup.empty()) undone += Restoring(inHome(line.backup), target);
    removed.insert(0, undone);
  }
  piped.program = Program::kCheck;
  piped.arguments = {"--parents", "--backup"};
  RunResult check = RunProgram(piped);
  EXPECT_EQ(check.output, predicted);
  EXPECT_EQ(check.log, "1 ok, 2 missing, 1 replace, 6 backup\n");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(DescribeEntries(home), before) << "mklinks-check changed the home";

  piped.program = Program::kMklinks;
  RunResult run;
  {
    const Umask mask(027);
    run = RunProgram(piped);
  }
  EXPECT_EQ(run.status, 0) << run.entries;
  EXPECT_TRUE(run.headersWellFormed) << run.log;
  EXPECT_EQ(run.entries, placed);

  // Each entry that was at a target is under its backup name, as it was;
  // each target holds its link, and the directories made have the mode
  // 0777 leaves under the umask.
  std::map<std::string, std::string> expected = before;
  std::map<std::string, std::string> after = DescribeEntries(home);
  for (const HomeLine& line : lines) {
    if (!line.backup.empty()) MoveKeys(expected, key(line.target), key(line.backup));
    EXPECT_EQ(dir.LinkContent("home/" + line.target), dir / "dots/" + line.source) << line.line;
    if (!line.inPlace) {
      expected.erase(key(line.target));
      after.erase(key(line.target));
    }
    for (const std::string& directory : line.created) {
      struct stat st {};
      EXPECT_TRUE(lstat(inHome(directory).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << directory;
      EXPECT_EQ(st.st_mode & 07777, 0750u) << directory;
      after.erase(key(directory));
    }
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(DescribeEntries(dir / "old-dots"), checkoutsBefore);

  // Run again: everything is in place, nothing more is backed up.
  piped.program = Program::kCheck;
  check = RunProgram(piped);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.log, "10 ok\n");
  const std::map<std::string, std::string> linked = DescribeEntries(home);
  piped.program = Program::kMklinks;
  run = RunProgram(piped);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.entries.find(Opening(entry::BackingUp("", ""))), std::string::npos) << run.entries;
  EXPECT_EQ(run.entries.find(Opening(entry::CreatingDirectory(""))), std::string::npos) << run.entries;
  EXPECT_EQ(DescribeEntries(home), linked);

  // mklinks-remove --restore takes every link away, the one that was in
  // place before as well (it is the line's link, like the others), and
  // puts each backup back. What --parents made stays, empty.
  piped.program = Program::kRemove;
  piped.arguments = {"--restore"};
  RunResult remove = RunProgram(piped);
  EXPECT_EQ(remove.status, 0) << remove.entries;
  EXPECT_EQ(remove.entries, removed);
  expected = before;
  expected.erase(key(".tmux.conf"));
  expected.erase(key(".vimrc"));  // a link that led nowhere is not kept
  after = DescribeEntries(home);
  for (const char* made : {".config/git", ".local", ".local/bin"}) {
    EXPECT_EQ(after[key(made)].rfind("directory mode " + std::to_string(0750) + " ", 0), 0u) << after[key(made)];
    after.erase(key(made));
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(DescribeEntries(dir / "old-dots"), checkoutsBefore);
}

// A name a backup could take is never taken from what holds it: the new
// backup is numbered above every one there (so the highest is the latest,
// which --restore takes), and mklinks-check names that one.
TEST(LivedIn, ABackupNameAlreadyTakenIsNeverOverwritten) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // suffixes after "config.mklinks-backup"
    std::string used;
  };
  std::vector<std::string> upToNine = {""};
  for (int n = 1; n <= 9; ++n) upToNine.push_back("." + std::to_string(n));
  const Case cases[] = {
      {"the plain name", {""}, ".1"},
      {"the plain name and .1", {"", ".1"}, ".2"},
      {"a gap: .1 is free, but below .2", {"", ".2"}, ".3"},
      {"only .1: the plain name is free, but below it", {".1"}, ".2"},
      {"the plain name to .9", upToNine, ".10"},
  };
  for (const Case& c : cases) {
    for (bool targetIsLink : {false, true}) {
      ScratchDirectory dir;
      // A link into the sources' directory would be replaced, not backed up.
      dir.MakeDirectory("dots");
      dir.WriteFile("dots/src", "source");
      dir.MakeDirectory("elsewhere");
      if (targetIsLink) {
        dir.MakeSymlink("config", "elsewhere");
      } else {
        dir.WriteFile("config", "mine");
      }
      // Whatever kind of entry holds a name: a file, a directory with
      // contents, a dangling link.
      int kind = 0;
      for (const std::string& suffix : c.taken) {
        const std::string name = "config.mklinks-backup" + suffix;
        switch (kind++ % 3) {
          case 0: dir.WriteFile(name, "backup" + suffix); break;
          case 1:
            dir.MakeDirectory(name);
            dir.WriteFile(name + "/inside", "kept");
            break;
          case 2: dir.MakeSymlink(name, "gone" + suffix); break;
        }
      }
      const std::string context = std::string(c.name) + (targetIsLink ? ", a link there" : ", a file there");
      const std::string source = dir / "dots/src", target = dir / "config",
                        backup = target + ".mklinks-backup" + c.used;
      std::map<std::string, std::string> expected = DescribeEntries(dir.path());
      MoveKeys(expected, "./config", "./config.mklinks-backup" + c.used);

      RunResult check = RunWithArguments(Program::kCheck, {"-b", source + "," + target});
      EXPECT_EQ(check.output, "backup\t" + target + "\t" + source + "\t" + backup + "\n") << context;
      RunResult run = RunWithArguments(Program::kMklinks, {"-b", source + "," + target});
      EXPECT_EQ(run.status, 0) << context;
      EXPECT_EQ(run.entries, Processing(source, target) + BackingUp(target, backup)) << context;
      EXPECT_EQ(dir.LinkContent("config"), source) << context;
      std::map<std::string, std::string> after = DescribeEntries(dir.path());
      after.erase("./config");
      EXPECT_EQ(after, expected) << context;
    }
  }
}

// mklinks-remove --restore puts back the backup with the highest number
// (by number, not by name), else the plain name, never over an entry.
TEST(LivedIn, RestoreTakesTheHighestNumberedBackupOnlyWhereTheTargetIsFree) {
  struct Case {
    const char* name;
    std::vector<std::string> backups;  // suffixes after "config.mklinks-backup"
    const char* atTarget;              // "link" (the line's), "none", "file" or "foreign link"
    std::string restored;              // the suffix put back; "-" for none
  };
  const Case cases[] = {
      {"only the plain name", {""}, "link", ""},
      {"the plain name and .1", {"", ".1"}, "link", ".1"},
      {".10 is above .9 and .2", {"", ".2", ".9", ".10"}, "link", ".10"},
      {"nothing at the target", {"", ".3"}, "none", ".3"},
      {"a file at the target stays", {""}, "file", "-"},
      {"a foreign link at the target stays", {""}, "foreign link", "-"},
      {"names that are no backup's", {".0", ".01", ".x", "x"}, "link", "-"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.WriteFile("src", "source");
    dir.WriteFile("other", "other");
    const std::string atTarget = c.atTarget;
    if (atTarget == "link") dir.MakeSymlink("config", dir / "src");
    if (atTarget == "file") dir.WriteFile("config", "a file");
    if (atTarget == "foreign link") dir.MakeSymlink("config", dir / "other");
    for (const std::string& suffix : c.backups) dir.WriteFile("config.mklinks-backup" + suffix, "backup" + suffix);
    std::map<std::string, std::string> expected = DescribeEntries(dir.path());
    const std::string source = dir / "src", target = dir / "config";
    std::string entries = Processing(source, target);
    if (atTarget == "link") {
      expected.erase("./config");
      entries += Removing(target);
    }
    if (atTarget == "none") entries += remove_entry::NothingToRemove(target) + "\n";
    if (atTarget == "file") entries += remove_entry::NotALink(target) + "\n";
    if (atTarget == "foreign link") entries += remove_entry::LinksElsewhere(target) + "\n";
    if (c.restored != "-") {
      MoveKeys(expected, "./config.mklinks-backup" + c.restored, "./config");
      entries += Restoring(target + ".mklinks-backup" + c.restored, target);
    }
    RunResult run = RunWithArguments(Program::kRemove, {"--restore", source + "," + target});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.entries, entries) << c.name;
    EXPECT_EQ(DescribeEntries(dir.path()), expected) << c.name;
  }
}

// mklinks --backup and then mklinks-remove --restore on the same line give
// back what was at the target, whichever backup names were taken before:
// the backup the run made is the one that comes back, and every older one
// stays where it is.
TEST(LivedIn, BackupThenRestoreGivesBackWhatWasThereWhicheverNamesWereTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // suffixes after "config.mklinks-backup"
  };
  const Case cases[] = {
      {"none", {}},
      {"the plain name", {""}},
      {"the plain name and .1", {"", ".1"}},
      {"only .1", {".1"}},
      {"the plain name and .2", {"", ".2"}},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.WriteFile("src", "source");
    dir.WriteFile("config", "mine");
    for (const std::string& suffix : c.taken) dir.WriteFile("config.mklinks-backup" + suffix, "older" + suffix);
    const std::map<std::string, std::string> before = DescribeEntries(dir.path());
    const std::string line = dir / "src," + dir / "config";
    ASSERT_EQ(RunWithArguments(Program::kMklinks, {"--backup", line}).status, 0) << c.name;
    RunResult restore = RunWithArguments(Program::kRemove, {"--restore", line});
    EXPECT_EQ(restore.status, 0) << c.name;
    EXPECT_EQ(DescribeEntries(dir.path()), before) << c.name << "\n" << Printable(restore.entries);
  }
}

// With --backup, what already is the link asked for stays where it is, and
// so does the source's own entry: nothing of either is backed up.
TEST(LivedIn, WhatIsAlreadyInPlaceOrIsTheSourceItselfIsNeverBackedUp) {
  ScratchDirectory dir;
  dir.WriteFile("src", "source");
  dir.MakeSymlink("relative", "src");
  dir.MakeSymlink("absolute", dir / "src");
  Check(link((dir / "src").c_str(), (dir / "hard").c_str()) == 0, "link");
  dir.MakeSymlink("dangling", "not-there-yet");
  dir.MakeSymlink("dangling-placed", dir / "dangling");
  dir.MakeDirectory("via");
  dir.MakeSymlink("via/dir", dir.path());
  const std::string src = dir / "src", dangling = dir / "dangling";
  struct Case {
    std::string source, target;
    bool same;  // else: the source itself
  };
  const Case cases[] = {
      {src, dir / "relative", true},
      {src, dir / "absolute", true},
      {src, dir / "hard", true},
      {src, src, true},
      {dangling, dir / "dangling-placed", true},
      {dangling, dangling, false},
      {dangling, dir / "via/dir/dangling", false},
  };
  const std::map<std::string, std::string> before = DescribeEntries(dir.path());
  for (const Case& c : cases) {
    for (const char* options : {"-b", "-pbf"}) {
      const bool force = options == std::string_view("-pbf");
      RunResult run = RunWithArguments(Program::kMklinks, {options, c.source + "," + c.target});
      EXPECT_EQ(run.status, c.same ? 0 : 1) << c.target << " " << options;
      EXPECT_EQ(run.entries, Processing(c.source, c.target, force) +
                                 (c.same ? Same(c.source, c.target)
                                         : Failed(c.source, c.target, force, entry::TargetIsSource(c.target))))
          << options;
      RunResult check = RunWithArguments(Program::kCheck, {options, c.source + "," + c.target});
      const std::string row = c.target + "\t" + c.source + (c.same ? "\n" : "\tthe target is the source itself\n");
      EXPECT_EQ(check.output, (c.same ? "ok\t" : "conflict\t") + row) << options;
    }
  }
  EXPECT_EQ(DescribeEntries(dir.path()), before);
}

// A line mklinks -pb fails on, and what mklinks-check -pb says of it.
struct FailingLine {
  const char* name;
  void (*setUp)(const ScratchDirectory&);  // the scratch directory holds "src" and "home"
  std::string target;                      // below the scratch directory
  std::string row;                         // mklinks-check's exact row, "%" the scratch directory
};

// mklinks-check says a line fails wherever mklinks then fails on it: a
// prediction of success that the run does not keep misleads a script that
// relies on it.
void ExpectPredictedFailure(const FailingLine& c) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("home");
  c.setUp(dir);
  const std::map<std::string, std::string> before = DescribeEntries(dir.path());
  const std::string line = dir / "src," + dir / c.target;
  RunResult run = RunWithArguments(Program::kMklinks, {"-pb", line});
  EXPECT_EQ(run.status, 1) << c.name << "\n" << Printable(run.entries);
  EXPECT_EQ(DescribeEntries(dir.path()), before) << c.name << ": a line that fails changes nothing";
  RunResult check = RunWithArguments(Program::kCheck, {"-pb", line});
  EXPECT_EQ(check.output, Fill(c.row, dir.path())) << c.name << ", where mklinks says\n" << Printable(run.entries);
}

TEST(LivedIn, MklinksCheckPredictsAWayThatParentsCannotMake) {
  const FailingLine cases[] = {
      {"a file", [](const ScratchDirectory& d) { d.WriteFile("home/.cache", "a file"); }, "home/.cache/app/x",
       "noparent\t%/home/.cache/app/x\t%/src\n"},
      {"a link to a file",
       [](const ScratchDirectory& d) {
         d.WriteFile("file", "");
         d.MakeSymlink("home/.cache", d / "file");
       },
       "home/.cache/app/x", "noparent\t%/home/.cache/app/x\t%/src\n"},
      // A dangling link holds the name the first directory needs: mkdir
      // finds it there, and nothing below it can be made.
      {"a dangling link", [](const ScratchDirectory& d) { d.MakeSymlink("home/.local", d / "unmounted-disk"); },
       "home/.local/bin/tool", "noparent\t%/home/.local/bin/tool\t%/src\n"},
  };
  for (const FailingLine& c : cases) ExpectPredictedFailure(c);
}

// Every backup name is longer than a name may be, so nothing can be backed
// up: mklinks fails the line, and so must the prediction, like any entry
// that stays in the way.
TEST(LivedIn, MklinksCheckPredictsABackupThatCannotBeMade) {
  ExpectPredictedFailure({"a name of 250 bytes",
                          [](const ScratchDirectory& d) { d.WriteFile("home/" + std::string(250, 'n'), "mine"); },
                          "home/" + std::string(250, 'n'),
                          "conflict\t%/home/" + std::string(250, 'n') + "\t%/src\tno backup name: lstat %/home/" +
                              std::string(250, 'n') + ".mklinks-backup: File name too long\n"});
}

// A target that the source's own path runs through: moving it to a backup
// name, or replacing it as a forced link, takes the source away with it,
// and the new link then leads through itself. Such a line fails and leaves
// everything as it was, as for a target that is the source itself, and
// mklinks-check predicts that.
TEST(LivedIn, ATargetTheSourcesPathRunsThroughIsNeverMovedOrReplaced) {
  struct Case {
    const char* name;
    void (*setUp)(const ScratchDirectory&);
    const char* options;
  };
  const Case cases[] = {
      {"a directory holding the source, backed up",
       [](const ScratchDirectory& d) {
         d.MakeDirectory("home/.config");
         d.WriteFile("home/.config/nvim", "set number");
       },
       "-b"},
      {"a link the source is reached through, backed up",
       [](const ScratchDirectory& d) { d.MakeSymlink("home/.config", d / "dots"); }, "-b"},
      {"a link the source is reached through, forced",
       [](const ScratchDirectory& d) { d.MakeSymlink("home/.config", d / "dots"); }, "-f"},
  };
  const std::set<std::string> failing = {"noparent", "denied", "stale", "conflict", "nosource", "invalid"};
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.MakeDirectory("dots");
    dir.WriteFile("dots/nvim", "set number");
    dir.MakeDirectory("home");
    c.setUp(dir);
    const std::map<std::string, std::string> before = DescribeEntries(dir.path());
    const std::string line = dir / "home/.config/nvim," + dir / "home/.config";
    RunResult check = RunWithArguments(Program::kCheck, {c.options, line});
    RunResult run = RunWithArguments(Program::kMklinks, {c.options, line});
    EXPECT_EQ(run.status, 1) << c.name << "\n" << Printable(run.entries);
    EXPECT_EQ(DescribeEntries(dir.path()), before) << c.name << "\n" << Printable(run.entries);
    EXPECT_EQ(dir.ReadFile("home/.config/nvim"), "set number") << c.name << ": the source is gone";
    const std::string verdict = check.output.substr(0, check.output.find('\t'));
    EXPECT_TRUE(failing.count(verdict)) << c.name << ": mklinks-check says " << Printable(check.output);
  }
}

// ---------------------------------------------------------------------------
// The options as they are written on a command line.

TEST(LivedIn, OptionsCombineAndEndAtDoubleDashOrTheFirstWordThatIsNone) {
  // In each case's own directory "%": the source src, a source named like
  // an option (-x), a real file and an old link.
  auto setUp = [](const ScratchDirectory& dir, const std::string& at) {
    dir.MakeDirectory(at);
    dir.WriteFile(at + "/src", "source");
    dir.WriteFile(at + "/-x", "looks like an option");
    dir.WriteFile(at + "/real", "mine");
    // A link that leads out of the sources' directory: backed up, not replaced.
    dir.MakeSymlink(at + "/old", "/dev/null");
  };
  const std::string all = Processing("%/src", "%/new/deep/link", true) + Creating("%/new") + Creating("%/new/deep") +
                          Processing("%/src", "%/real", true) + BackingUp("%/real", "%/real.mklinks-backup") +
                          Processing("%/src", "%/old", true) + BackingUp("%/old", "%/old.mklinks-backup");
  const std::vector<std::string> allLines = {"src,new/deep/link", "src,real", "src,old"};
  auto with = [&](std::vector<std::string> options) {
    options.insert(options.end(), allLines.begin(), allLines.end());
    return options;
  };
  const std::string occupied = Failed("%/src", "%/real", false, entry::TargetExists("%/real"));
  const std::string noParent = Failed("%/src", "%/new/x", false, NoDirectory("%/src", "%/new/x"));
  struct Case {
    const char* name;
    Program program;
    std::vector<std::string> arguments;
    std::string entries;  // "%" the case's directory
    int status;
  };
  const Case cases[] = {
      {"combined", Program::kMklinks, with({"-pbf"}), all, 0},
      {"apart", Program::kMklinks, with({"-p", "-b", "-f"}), all, 0},
      {"long", Program::kMklinks, with({"--parents", "--backup", "--force"}), all, 0},
      {"mixed, in any order, repeated", Program::kMklinks, with({"-fb", "--parents", "-p"}), all, 0},
      {"-- ends them: an option word after it is a line",
       Program::kMklinks,
       {"-b", "--", "--force", "src,real"},
       ParseError("--force") + Processing("%/src", "%/real") + BackingUp("%/real", "%/real.mklinks-backup"),
       1},
      {"-- first: no options at all",
       Program::kMklinks,
       {"--", "-b", "src,real"},
       ParseError("-b") + Processing("%/src", "%/real") + occupied,
       1},
      {"a second -- is a line",
       Program::kMklinks,
       {"--", "--", "src,new"},
       ParseError("--") + Processing("%/src", "%/new"),
       1},
      {"an instruction that looks like an option, after --",
       Program::kMklinks,
       {"-p", "--", "-x,new/x"},
       Processing("%/-x", "%/new/x") + Creating("%/new"),
       0},
      {"an instruction that looks like an option, without --",
       Program::kMklinks,
       {"-p", "-x,new/x"},
       Processing("%/-x", "%/new/x") + Creating("%/new"),
       0},
      {"an option after an instruction is a line",
       Program::kMklinks,
       {"src,new", "-b", "src,real"},
       Processing("%/src", "%/new") + ParseError("-b") + Processing("%/src", "%/real") + occupied,
       1},
      {"an unknown long option is a line, and ends them",
       Program::kMklinks,
       {"--parent", "-b", "src,new/x"},
       ParseError("--parent") + NotAnOption() + ParseError("-b") + Processing("%/src", "%/new/x") + noParent,
       1},
      {"an unknown letter sets none of the others",
       Program::kMklinks,
       {"-pz", "src,new/x"},
       ParseError("-pz") + NotAnOption() + Processing("%/src", "%/new/x") + noParent,
       1},
      {"after a known option, an unknown one ends them",
       Program::kMklinks,
       {"-b", "--Parents", "src,new/x"},
       ParseError("--Parents") + NotAnOption() + Processing("%/src", "%/new/x") + noParent,
       1},
      {"a lone dash is a line",
       Program::kMklinks,
       {"-", "src,real"},
       ParseError("-") + NotAnOption() + Processing("%/src", "%/real") + occupied,
       1},
      {"mklinks-remove's option is refused by mklinks, before any line",
       Program::kMklinks,
       {"--restore", "src,real"},
       entry::OptionNotTaken("mklinks", "--restore") + "\n",
       1},
      {"mklinks' options are refused by mklinks-remove, before any line",
       Program::kRemove,
       {"-p", "--backup", "src,old"},
       entry::OptionNotTaken("mklinks-remove", "-p") + "\n",
       1},
      {"--prune is refused by mklinks-remove",
       Program::kRemove,
       {"--prune", "src,old"},
       entry::OptionNotTaken("mklinks-remove", "--prune") + "\n",
       1},
      {"a mistyped option keeps its pointer when --restore takes the lines last first",
       Program::kRemove,
       {"--restore", "--restor", "src,absent"},
       Processing("%/src", "%/absent") + remove_entry::NothingToRemove("%/absent") + "\n" + ParseError("--restor") +
           NotAnOption("mklinks-remove"),
       1},
      {"options alone, nothing piped: the usage", Program::kMklinks, {"-pbf"}, Usage("mklinks"), 1},
      {"--restore alone, nothing piped: the usage", Program::kRemove, {"--restore", "--"}, Usage("mklinks-remove"), 1},
  };
  ScratchDirectory dir;
  int n = 0;
  for (const Case& c : cases) {
    const std::string at = "case" + std::to_string(n++);
    setUp(dir, at);
    RunResult run = RunWithArguments(c.program, c.arguments, dir / at);
    EXPECT_EQ(run.entries, Fill(c.entries, dir / at)) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(dir.ReadFile(at + "/-x"), "looks like an option") << c.name;
    if (c.entries.find(Opening(entry::BackingUp("", ""))) == std::string::npos) {
      EXPECT_EQ(dir.ReadFile(at + "/real"), "mine") << c.name;
    } else {
      EXPECT_EQ(dir.ReadFile(at + "/real.mklinks-backup"), "mine") << c.name;
    }
  }

  // mklinks-check reads its options the same way.
  setUp(dir, "check");
  const std::string at = dir / "check";
  RunResult check = RunWithArguments(Program::kCheck, {"-bf", "--parent", "src,new/x", "src,real"}, at);
  EXPECT_EQ(check.output, "invalid\t--parent\nnoparent\t" + at + "/new/x\t" + at + "/src\nbackup\t" + at + "/real\t" +
                              at + "/src\t" + at + "/real.mklinks-backup\n");
  check = RunWithArguments(Program::kCheck, {"-p", "--", "-x,new/x"}, at);
  EXPECT_EQ(check.output, "missing\t" + at + "/new/x\t" + at + "/-x\tmakes " + at + "/new\n");
}

// ---------------------------------------------------------------------------
// The summary and what would have helped, on a terminal only.

// The program run in a fresh scratch tree that setUp fills, after the runs
// of mklinks in before, with its standard error of that kind and a terminal
// on standard input (which is not standard error); the scratch path, which
// differs from run to run, is "%" in its entries.
RunResult RunInFreshTree(Program program, const std::vector<std::string>& arguments, ErrorKind kind,
                         const std::function<void(const ScratchDirectory&)>& setUp,
                         const std::vector<std::vector<std::string>>& before = {}) {
  ScratchDirectory dir;
  setUp(dir);
  for (const std::vector<std::string>& earlier : before) {
    Check(RunWithArguments(Program::kMklinks, earlier, dir.path()).status == 0, "an earlier run of mklinks");
  }
  RunOptions options;
  options.program = program;
  options.arguments = arguments;
  options.workingDirectory = dir.path();
  options.errorOutput = kind;
  options.stdinKind = StdinKind::kTerminal;
  RunResult run = RunProgram(options);
  for (std::size_t at; (at = run.entries.find(dir.path())) != std::string::npos;) {
    run.entries.replace(at, dir.path().size(), "%");
  }
  return run;
}

TEST(LivedIn, OnATerminalTheRunEndsWithASummaryAndNowhereElse) {
  auto setUp = [](const ScratchDirectory& dir) {
    dir.WriteFile("src", "source");
    dir.WriteFile("real", "mine");
    dir.WriteFile("kept", "mine too");
    dir.MakeSymlink("old", "/dev/null");  // out of the sources' directory
    dir.MakeSymlink("same", "src");
  };
  struct Case {
    const char* name;
    Program program;
    std::vector<std::vector<std::string>> before;  // runs of mklinks that come first
    std::vector<std::string> arguments;
    std::string summary;  // its entries, and what would have helped
  };
  const Case cases[] = {
      {"made, replaced, in place, failed",
       Program::kMklinks,
       {},
       {"src,new", "src,old,true", "src,same", "missing,x", "no comma", "# a comment"},
       entry::Summary("1 made, 1 replaced, 1 already in place, 2 failed") + "\n"},
      {"backed up",
       Program::kMklinks,
       {},
       {"-pb", "src,real", "src,old", "src,a/new"},
       entry::Summary("1 made, 2 backed up") + "\n"},
      {"what would have helped, by kind",
       Program::kMklinks,
       {},
       {"src,real", "src,real,true", "src,old", "src,a/new", "src,real/x", "missing,y"},
       entry::Summary("6 failed") + "\n" + entry::InTheWayHint(2) + "\n" + entry::NoParentHint(1) + "\n" +
           entry::LinkElsewhereHint(1) + "\n"},
      {"only a comment", Program::kMklinks, {}, {"# nothing to do"}, entry::Summary("no instructions") + "\n"},
      {"removed, restored, kept, nothing there",
       Program::kRemove,
       {{"-b", "src,real", "src,old", "src,new"}},
       {"--restore", "src,real", "src,old", "src,new", "src,absent", "src,kept"},
       entry::Summary("1 removed, 2 restored, 1 kept, 1 nothing to remove") + "\n"},
  };
  for (const Case& c : cases) {
    std::map<ErrorKind, RunResult> runs;
    for (ErrorKind kind : {ErrorKind::kTerminal, ErrorKind::kPipe, ErrorKind::kFile}) {
      runs[kind] = RunInFreshTree(c.program, c.arguments, kind, setUp, c.before);
      EXPECT_TRUE(runs[kind].headersWellFormed) << c.name << ": " << Printable(runs[kind].log);
    }
    const RunResult& terminal = runs[ErrorKind::kTerminal];
    EXPECT_EQ(runs[ErrorKind::kPipe].entries.find("Done:"), std::string::npos) << c.name;
    EXPECT_EQ(runs[ErrorKind::kFile].entries, runs[ErrorKind::kPipe].entries) << c.name;
    // A terminal's spans close with its default colour; a file's and a pipe's keep their bytes.
    EXPECT_EQ(runs[ErrorKind::kFile].entries.find(kTerminalSpanEnd), std::string::npos) << c.name;
    EXPECT_EQ(terminal.entries, OnTerminal(runs[ErrorKind::kFile].entries) + c.summary) << c.name;
    for (const auto& [kind, run] : runs) {
      EXPECT_EQ(run.status, terminal.status) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// --quiet: the failures and, where anything changed or failed, the summary,
// to a terminal, a file or a pipe alike.

TEST(LivedIn, QuietWritesOnlyTheFailuresAndASummaryWhereAnythingHappened) {
  auto setUp = [](const ScratchDirectory& dir) {
    dir.WriteFile("src", "source");
    dir.WriteFile("real", "mine");
    dir.MakeSymlink("same", "src");
    dir.MakeSymlink("odd ", "src");
  };
  struct Case {
    const char* name;
    Program program;
    std::vector<std::string> arguments;
    std::string entries;  // "%" the scratch directory
    int status;
  };
  const Case cases[] = {
      {"made, in place, failed",
       Program::kMklinks,
       {"-q", "src,new", "src,same", "src,real", "no comma"},
       Failed("%/src", "%/real", false, entry::TargetExists("%/real")) + ParseError("no comma") +
           entry::Summary("1 made, 1 already in place, 2 failed") + "\n",
       1},
      {"only changes: no notes either",
       Program::kMklinks,
       {"-qpb", "src,real", "src,a/new"},
       entry::Summary("1 made, 1 backed up") + "\n",
       0},
      {"everything in place, a warning's line too: nothing at all",
       Program::kMklinks,
       {"--quiet", "src,same", "src,odd "},
       "",
       0},
      {"mklinks-remove",
       Program::kRemove,
       {"-q", "src,same", "src,absent"},
       entry::Summary("1 removed, 1 nothing to remove") + "\n",
       0},
      {"mklinks-remove with nothing to remove", Program::kRemove, {"--quiet", "--restore", "src,absent"}, "", 0},
  };
  for (const Case& c : cases) {
    for (ErrorKind kind : {ErrorKind::kTerminal, ErrorKind::kPipe, ErrorKind::kFile}) {
      RunResult run = RunInFreshTree(c.program, c.arguments, kind, setUp);
      EXPECT_EQ(run.entries, kind == ErrorKind::kTerminal ? OnTerminal(c.entries) : c.entries)
          << c.name << " " << static_cast<int>(kind);
      EXPECT_EQ(run.status, c.status) << c.name;
      EXPECT_TRUE(run.headersWellFormed) << c.name << ": " << Printable(run.log);
    }
  }
  // What a quiet run did is what a plain one does.
  ScratchDirectory dir;
  setUp(dir);
  ASSERT_EQ(RunWithArguments(Program::kMklinks, {"-qpb", "src,real", "src,a/new"}, dir.path()).status, 0);
  EXPECT_EQ(dir.LinkContent("real"), dir / "src");
  EXPECT_EQ(dir.ReadFile("real.mklinks-backup"), "mine");
  EXPECT_EQ(dir.LinkContent("a/new"), dir / "src");
}

// ---------------------------------------------------------------------------
// Warnings for what the log would not show: blanks at the ends of a path
// field, a comment after an instruction.

TEST(LivedIn, AnOddFieldIsWarnedOfAndTheLineCarriedOutAsWritten) {
  ScratchDirectory dir;
  dir.WriteFile("zshrc", "z");
  dir.WriteFile("inputrc", "i");
  const std::string links = "zshrc,home/.zshrc \ninputrc,home/.inputrc   # readline\nzshrc,home/.plain\n";
  dir.MakeDirectory("home");
  RunOptions options;
  options.stdinKind = StdinKind::kPipe;
  options.stdinBytes = links;
  options.workingDirectory = dir.path();
  RunResult run = RunProgram(options);
  const std::string at = dir.path();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.entries, entry::EndsInBlank("target", "home/.zshrc ") + "\n" +
                             Processing(at + "/zshrc", at + "/home/.zshrc ") +
                             entry::HoldsComment("target", "home/.inputrc   # readline") + "\n" +
                             Processing(at + "/inputrc", at + "/home/.inputrc   # readline") +
                             Processing(at + "/zshrc", at + "/home/.plain"));
  // Nothing trimmed: the links are where the lines said.
  EXPECT_EQ(dir.LinkContent("home/.zshrc "), at + "/zshrc");
  EXPECT_EQ(dir.LinkContent("home/.inputrc   # readline"), at + "/inputrc");
  EXPECT_FALSE(dir.Exists("home/.zshrc"));

  // mklinks-check: the same warnings on standard error, its rows as they were.
  RunOptions check = options;
  check.program = Program::kCheck;
  run = RunProgram(check);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "ok\t" + at + "/home/.zshrc \t" + at + "/zshrc\nok\t" + at + "/home/.inputrc   # readline\t" +
                            at + "/inputrc\nok\t" + at + "/home/.plain\t" + at + "/zshrc\n");
  EXPECT_EQ(run.log, entry::EndsInBlank("target", "home/.zshrc ") + "\n" +
                         entry::HoldsComment("target", "home/.inputrc   # readline") + "\n3 ok\n");
}

// ---------------------------------------------------------------------------
// The hints for a file of instructions given the wrong way.

TEST(LivedIn, AFileGivenWhereItsLinesWereWantedGetsAHintThatWorks) {
  ScratchDirectory dir;
  dir.WriteFile("src", "source");
  dir.WriteFile("links.txt", "src,linked\n");
  dir.MakeSymlink("links-link", "links.txt");
  dir.MakeSymlink("dangling", "gone.txt");
  dir.MakeDirectory("a directory");
  auto hint = [](std::string_view file, std::string_view program) {
    return entry::InstructionFileHint(file, program) + "\n";
  };
  struct Case {
    const char* name;
    Program program;
    std::string argument0;  // empty: the program's name
    std::vector<std::string> arguments;
    std::string entries;  // "%" the scratch directory
  };
  const Case cases[] = {
      {"a file", Program::kMklinks, "", {"links.txt"}, ParseError("links.txt") + hint("links.txt", "mklinks")},
      {"after options, by its full path, from another name",
       Program::kMklinks,
       "./bin/mk",
       {"-pb", "%/links.txt"},
       ParseError("%/links.txt") + hint("%/links.txt", "./bin/mk")},
      {"a link to a file",
       Program::kMklinks,
       "",
       {"links-link"},
       ParseError("links-link") + hint("links-link", "mklinks")},
      {"to mklinks-remove",
       Program::kRemove,
       "",
       {"--restore", "links.txt"},
       ParseError("links.txt") + hint("links.txt", "mklinks-remove")},
      {"a directory, a dangling link, nothing: no hint",
       Program::kMklinks,
       "",
       {"a directory", "dangling", "nothing"},
       ParseError("a directory") + ParseError("dangling") + ParseError("nothing")},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.program = c.program;
    options.argument0 = c.argument0;
    for (const std::string& argument : c.arguments) options.arguments.push_back(Fill(argument, dir.path()));
    options.workingDirectory = dir.path();
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.entries, Fill(c.entries, dir.path())) << c.name;
    EXPECT_FALSE(dir.Exists("linked")) << c.name;
  }

  // A piped line is no argument: no hint.
  RunOptions piped;
  piped.stdinKind = StdinKind::kPipe;
  piped.stdinBytes = "links.txt\n";
  piped.arguments = {"-b"};
  piped.workingDirectory = dir.path();
  RunResult run = RunProgram(piped);
  EXPECT_EQ(run.entries, ParseError("links.txt"));

  // A file redirected into standard input is not read, with options too.
  for (Program program : {Program::kMklinks, Program::kRemove}) {
    RunOptions redirected;
    redirected.program = program;
    redirected.arguments = {program == Program::kMklinks ? "--backup" : "--restore"};
    redirected.stdinKind = StdinKind::kRegularFile;
    redirected.stdinBytes = dir / "src," + dir / "linked\n";
    const std::string name = program == Program::kMklinks ? "mklinks" : "mklinks-remove";
    run = RunProgram(redirected);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.entries, Usage(name) + entry::RedirectedFileHint(name) + "\n");
  }

  // What the hint says works.
  RunOptions followed;
  followed.stdinKind = StdinKind::kPipe;
  followed.stdinBytes = dir.ReadFile("links.txt");
  followed.workingDirectory = dir.path();
  run = RunProgram(followed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.LinkContent("linked"), dir / "src");
}

// The hint's command, run by sh: cat gets the file's name back as it is,
// and the program's name runs that program, whatever bytes they hold.
TEST(LivedIn, TheHintsCommandGivesShBackEveryName) {
  ScratchDirectory dir;
  // Every byte sh treats specially, between others, and the places where
  // a backslash would escape inside double quotes.
  std::vector<std::string> names = {"a\\b", "a\\\\b", "a\\", "\\\\server\\share", "C:\\dir\\x", "a\\$b", "-a",
                                    "~a",   "a=b",    "=a"};
  for (char special : std::string(" \t\n$`\"'!*?[]~#&;|<>(){}^%@\x7f\xc3")) {
    names.push_back(std::string("a") + special + "b");
  }
  struct Run {
    std::string file;
    std::string program;  // as argument 0: a path, or a name found on PATH
  };
  std::vector<Run> runs;
  for (const std::string& name : names) runs.push_back({name, dir / ("run-" + name)});
  runs.push_back({"links.txt", "x=y"});
  for (const Run& r : runs) {
    const std::string script = r.program.find('/') == std::string::npos ? dir / r.program : r.program;
    dir.WriteFile(script.substr(dir.path().size() + 1), "#!/bin/sh\nprintf '%s\\n' \"$0\"\nexec cat\n");
    Check(chmod(script.c_str(), 0755) == 0, "chmod");
    dir.WriteFile(r.file, "the lines of " + r.file + "\n");

    RunOptions options;
    options.argument0 = r.program;
    options.arguments = {r.file};
    options.workingDirectory = dir.path();
    RunResult run = RunProgram(options);
    const std::string before = ParseError(r.file) + entry::InstructionFileHintWith(r.file, "");
    ASSERT_EQ(run.entries.substr(0, before.size()), before) << Printable(run.entries);
    ASSERT_EQ(run.entries.back(), '\n') << Printable(run.entries);
    const std::string command = run.entries.substr(before.size(), run.entries.size() - before.size() - 1);

    RunOptions shell;
    shell.binary = "/bin/sh";
    shell.argument0 = "sh";
    shell.arguments = {"-c", command};
    shell.workingDirectory = dir.path();
    shell.environment = {"PATH=" + dir.path() + ":/usr/bin:/bin"};
    RunResult ran = RunProgram(shell);
    EXPECT_EQ(ran.status, 0) << Printable(command) << "\n" << Printable(ran.log);
    EXPECT_EQ(ran.output, script + "\nthe lines of " + r.file + "\n") << Printable(command);
  }
}

// ---------------------------------------------------------------------------
// An editor saving at a target while mklinks --backup works on it.

constexpr std::uint64_t kDefaultRaceTrials = 50;
constexpr int kRaceLines = 24;

// The backups a log says were made and not moved back again.
std::set<std::string> BackupsKept(const std::string& entries, const std::string& target) {
  std::set<std::string> kept;
  // The texts before and after a backup's name in an entry.
  const std::string name = "\x01";
  const std::string backingUp = entry::BackingUp(target, name), isBack = entry::BackupBack(name, target);
  const std::string made = backingUp.substr(0, backingUp.find(name));
  const std::string back = isBack.substr(0, isBack.find(name));
  const std::string backAt = isBack.substr(isBack.find(name) + name.size());
  for (std::size_t at = 0; (at = entries.find(made, at)) != std::string::npos;) {
    at += made.size();
    kept.insert(entries.substr(at, entries.find(kSpanEnd, at) - at));
  }
  for (std::size_t at = 0; (at = entries.find(backAt, at)) != std::string::npos; at += backAt.size()) {
    const std::size_t start = entries.rfind(back, at) + back.size();
    kept.erase(entries.substr(start, at - start));
  }
  return kept;
}

// An editor's save: the new file, written beside the target, renamed over
// it. Where the system exchanges two names, the rename is an exchange, so
// that the editor sees what its save replaced and removes that itself, as
// a rename would have: the content of a file replaced is added to replaced.
// Answers false where it could not tell what it replaced.
bool Save(const std::string& written, const std::string& target, std::set<std::string>& replaced) {
#ifdef __linux__
  for (;;) {
    if (renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      struct stat st;
      if (lstat(written.c_str(), &st) == 0 && S_ISREG(st.st_mode)) replaced.insert(FileContent(written));
      Check(unlink(written.c_str()) == 0, "unlink " + written);
      return true;
    }
    if (errno != ENOENT) break;  // nothing at the target: the name is free
    if (renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) break;  // else something arrived meanwhile
  }
  Check(errno == EINVAL, "renameat2 " + target);
#endif
  Check(rename(written.c_str(), target.c_str()) == 0, "rename " + target);
  return false;
}

// The editor saves at the target again and again while every line of the
// run backs up what is at the target and links it anew. At the end, every
// backup the log names is there, the first holds what was there before the
// run, and every save is at the target, under a backup name or under a name
// the log gives, unless the editor's own next save replaced it. Where the
// editor cannot tell what it replaced, that holds for its last save.
TEST(LivedIn, AnEditorSavingDuringBackupsLosesNothing) {
  const std::uint64_t trials = EnvironmentNumber("MKLINKS_RACE_TRIALS", kDefaultRaceTrials);
  std::mt19937 random{std::random_device{}()};
  // How many saves the editor makes: often fewer than the run lasts, so
  // that its last save lands inside the run.
  std::uniform_int_distribution<int> savesWanted{1, 60};
  std::uint64_t saved = 0, lost = 0, backupsMissing = 0, savesBackedUp = 0, failedLines = 0, unnamedLeftovers = 0;
  std::uint64_t trialsTold = 0;  // trials whose editor knew what each save replaced
  std::string firstLoss;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    ScratchDirectory dir;
    dir.WriteFile("a", "");
    dir.WriteFile("b", "");
    dir.WriteFile("config", "before the run");
    const std::string target = dir / "config";
    RunOptions options;
    options.workingDirectory = dir.path();
    options.arguments = {"--backup"};
    for (int i = 0; i < kRaceLines; ++i) options.arguments.push_back(i % 2 == 0 ? "a,config" : "b,config");

    const int wanted = savesWanted(random);
    std::atomic<bool> runOver{false};
    int saves = 0;
    bool told = true;
    std::set<std::string> replaced;  // the saves the editor's own saves replaced
    std::thread editor([&] {
      // From the first backup on.
      while (!runOver.load() && !dir.Exists("config.mklinks-backup")) std::this_thread::yield();
      for (; saves < wanted && !runOver.load(); ++saves) {
        dir.WriteFile("config.swp", "trial " + std::to_string(trial) + " save " + std::to_string(saves));
        told &= Save(dir / "config.swp", target, replaced);
      }
    });
    RunResult run = RunProgram(options);
    runOver = true;
    editor.join();

    const bool anyFailed = run.entries.find("Failed parsing instruction") != std::string::npos;
    failedLines += anyFailed;
    EXPECT_EQ(run.status, anyFailed ? 1 : 0);
    EXPECT_EQ(dir.ReadFile("config.mklinks-backup"), "before the run") << Printable(run.entries);
    for (const std::string& backup : BackupsKept(run.entries, target)) {
      struct stat st;
      if (lstat(backup.c_str(), &st) != 0) {
        ++backupsMissing;
        ADD_FAILURE() << backup << " is gone:\n" << Printable(run.entries);
      } else if (S_ISREG(st.st_mode) && FileContent(backup).rfind("trial ", 0) == 0) {
        ++savesBackedUp;
      }
    }
    // The files at the target, under backup names and under names the log gives.
    std::multiset<std::string> found;
    for (const auto& [name, line] : DescribeEntries(dir.path())) {
      const std::string path = dir.path() + name.substr(1);
      const bool named = name == "./config" || name.rfind("./config.mklinks-backup", 0) == 0 ||
                         run.entries.find(path) != std::string::npos;
      if (named && line.rfind("file ", 0) == 0) found.insert(FileContent(path));
    }
    for (const std::string& name : TemporaryNamesIn(dir.path())) {
      unnamedLeftovers += run.entries.find(dir / name) == std::string::npos;
    }
    trialsTold += told;
    saved += saves;
    for (int save = told ? 0 : saves - 1; save < saves; ++save) {
      const std::string content = "trial " + std::to_string(trial) + " save " + std::to_string(save);
      if (found.count(content) + replaced.count(content) == 1) continue;
      ++lost;
      if (firstLoss.empty()) {
        firstLoss = "trial " + std::to_string(trial) + ", save " + std::to_string(save) + " of " +
                    std::to_string(saves) + " found " + std::to_string(found.count(content)) + " times:\n" +
                    Printable(run.entries);
      }
    }
  }
  std::cout << "backup race: " << trials << " trials of " << kRaceLines << " lines, " << saved << " saves ("
            << trialsTold << " trials telling what each replaced), " << savesBackedUp << " saves backed up, "
            << failedLines << " runs with a line failed by a save, " << lost << " saves lost, " << backupsMissing
            << " backups missing, " << unnamedLeftovers << " temporaries no message names\n";
  RecordProperty("trials", static_cast<int>(trials));
  RecordProperty("lost", static_cast<int>(lost));
  EXPECT_EQ(lost, 0u) << "first loss, " << firstLoss;
  EXPECT_EQ(backupsMissing, 0u);
  EXPECT_EQ(unnamedLeftovers, 0u);
}

// The undo after years of use: the first install backs up the user's own
// files, then the repository moves (every link dangles) and a line's source
// changes to another file of it, and each later --backup run replaces
// mklinks' own links instead of keeping them as backups; --restore then
// gives back the home as it was before the first run, byte for byte.
TEST(LivedIn, RepeatedBackupRunsAfterTheRepositoryMovedAreUndoneByteForByte) {
  ScratchDirectory dir;
  dir.MakeDirectory("dots");
  for (const char* name : {"bashrc", "bashrc-new", "vimrc", "gitconfig"}) {
    dir.WriteFile(std::string("dots/") + name, std::string("dots ") + name + "\n");
  }
  dir.MakeDirectory("home");
  dir.WriteFile("home/.bashrc", "my own bashrc\n");
  dir.WriteFile("home/.gitconfig", "[user]\n\tname = me\n");
  dir.MakeSymlink("home/.inputrc", "/dev/null");  // the user's own link, out of the repository
  const std::string home = dir / "home";
  const std::map<std::string, std::string> saved = DescribeEntries(home);

  auto run = [&](Program program, const std::string& checkout, std::vector<std::string> arguments) {
    RunOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    options.workingDirectory = dir / checkout;
    options.environment = {"HOME=" + home};
    options.stdinKind = StdinKind::kPipe;
    return options;
  };
  RunOptions first =
      run(Program::kMklinks, "dots",
          {"--backup", "bashrc,~/.bashrc", "vimrc,~/.vimrc", "gitconfig,~/.gitconfig", "gitconfig,~/.inputrc"});
  ASSERT_EQ(RunProgram(first).status, 0);

  // The repository moves: every link of the first run dangles.
  Check(rename((dir / "dots").c_str(), (dir / "repo").c_str()) == 0, "rename");
  RunOptions second =
      run(Program::kMklinks, "repo",
          {"--backup", "bashrc,~/.bashrc", "vimrc,~/.vimrc", "gitconfig,~/.gitconfig", "gitconfig,~/.inputrc"});
  RunResult moved = RunProgram(second);
  EXPECT_EQ(moved.status, 0) << moved.entries;
  EXPECT_EQ(moved.entries.find(Opening(entry::BackingUp("", ""))), std::string::npos) << moved.entries;
  const std::pair<const char*, const char*> ledTo[] = {
      {".bashrc", "bashrc"}, {".vimrc", "vimrc"}, {".gitconfig", "gitconfig"}, {".inputrc", "gitconfig"}};
  for (const auto& [target, source] : ledTo) {
    const std::string note = entry::LinkLedTo(home + "/" + target, dir / ("dots/" + std::string(source)));
    EXPECT_NE(moved.entries.find(note), std::string::npos) << target << ": " << moved.entries;
  }

  // A line's source changes to another file of the repository: the old link
  // leads into it and is replaced too.
  RunOptions third =
      run(Program::kMklinks, "repo",
          {"--backup", "bashrc-new,~/.bashrc", "vimrc,~/.vimrc", "gitconfig,~/.gitconfig", "gitconfig,~/.inputrc"});
  RunResult changed = RunProgram(third);
  EXPECT_EQ(changed.status, 0) << changed.entries;
  EXPECT_EQ(changed.entries.find(Opening(entry::BackingUp("", ""))), std::string::npos) << changed.entries;
  EXPECT_EQ(dir.LinkContent("home/.bashrc"), dir / "repo/bashrc-new");

  RunOptions undo =
      run(Program::kRemove, "repo",
          {"--restore", "bashrc-new,~/.bashrc", "vimrc,~/.vimrc", "gitconfig,~/.gitconfig", "gitconfig,~/.inputrc"});
  RunResult restored = RunProgram(undo);
  EXPECT_EQ(restored.status, 0) << restored.entries;
  EXPECT_EQ(DescribeEntries(home), saved);
}

// An entry the source is reached through, a directory that holds it or a
// link on its way, is never let go: not to a backup, not under force. The
// text of the line does not show it; the entries do.
TEST(LivedIn, AnEntryTheSourceIsReachedThroughIsNeverLetGo) {
  struct Case {
    const char* name;
    bool homeDIsLink;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"a directory, under --backup", false, {"--backup", "%/via/s,%/home/d"}},
      {"a link, forced", true, {"%/via/s,%/home/d,true"}},
      {"a link, under --backup", true, {"--backup", "%/via/s,%/home/d"}},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.MakeDirectory("home");
    if (c.homeDIsLink) {
      dir.MakeDirectory("real");
      dir.WriteFile("real/s", "the source");
      dir.MakeSymlink("home/d", dir / "real");
    } else {
      dir.MakeDirectory("home/d");
      dir.WriteFile("home/d/s", "the source");
    }
    dir.MakeSymlink("via", dir / "home/d");
    const std::map<std::string, std::string> before = DescribeEntries(dir.path());
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(Fill(argument, dir.path()));

    RunResult check = RunWithArguments(Program::kCheck, arguments);
    EXPECT_EQ(check.output.rfind("conflict\t", 0), 0u) << c.name << ": " << check.output;
    RunResult run = RunWithArguments(Program::kMklinks, arguments);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.entries.find(entry::SourceWithinTarget(dir / "home/d")), std::string::npos)
        << c.name << ": " << run.entries;
    EXPECT_EQ(DescribeEntries(dir.path()), before) << c.name;
    EXPECT_EQ(dir.ReadFile("via/s"), "the source") << c.name;
  }
}

}  // namespace
}  // namespace mklinks::test
