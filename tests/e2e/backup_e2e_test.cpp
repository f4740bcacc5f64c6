// Backups and their restore on real trees: two lines with one target undone
// last first, backups found in a directory that cannot be listed, numbers
// with no last one and the name in the way, a backup planted by another user
// in a shared directory, and a directory backed up where the rename cannot
// refuse to replace (the plain-rename build, and bindfs where it mounts).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

std::string Line(std::string_view text) { return std::string(text) + "\n"; }

RunResult RunAs(Program program, std::vector<std::string> arguments, Invocation as = {}) {
  RunOptions options;
  static_cast<Invocation&>(options) = std::move(as);
  options.program = program;
  options.arguments = std::move(arguments);
  return RunProgram(options);
}

// The second line's link came last; its backup is the first line's link.
// Taken last first, --restore gives the user's own file back.
TEST(BackupEndToEnd, TwoLinesWithOneTargetAreUndoneLastFirst) {
  ScratchDirectory dir;
  dir.MakeDirectory("first");
  dir.MakeDirectory("second");
  dir.WriteFile("first/a", "a");
  dir.WriteFile("second/b", "b");
  dir.WriteFile("t", "the user's own\n");
  const std::string a = dir / "first/a", b = dir / "second/b", t = dir / "t";
  // Two runs, each with its own sources: the second keeps the first's link.
  ASSERT_EQ(RunAs(Program::kMklinks, {"--backup", a + "," + t}).status, 0);
  RunResult second = RunAs(Program::kMklinks, {"--backup", b + "," + t});
  ASSERT_EQ(second.status, 0) << second.entries;
  ASSERT_EQ(dir.LinkContent("t.mklinks-backup.1"), a);

  RunResult restore = RunAs(Program::kRemove, {"--restore", a + "," + t, b + "," + t});
  EXPECT_EQ(restore.status, 0) << restore.entries;
  EXPECT_EQ(restore.entries, Line(entry::Processing(b, t, false)) + Line(entry::Removing(t)) +
                                 Line(remove_entry::Restoring(t + ".mklinks-backup.1", t)) +
                                 Line(entry::Processing(a, t, false)) + Line(entry::Removing(t)) +
                                 Line(remove_entry::Restoring(t + ".mklinks-backup", t)));
  EXPECT_FALSE(dir.IsSymlink("t"));
  EXPECT_EQ(dir.ReadFile("t"), "the user's own\n");
  EXPECT_FALSE(dir.Exists("t.mklinks-backup"));
  EXPECT_FALSE(dir.Exists("t.mklinks-backup.1"));
}

// Mode 0300: the directory may be written and searched, not read. Backups
// are looked up name by name, past the one deleted between them.
TEST(BackupEndToEnd, BackupsAreFoundInADirectoryThatCannotBeListed) {
  ScratchDirectory dir;
  dir.WriteFile("src", "source");
  dir.MakeDirectory("locked");
  dir.WriteFile("locked/conf", "the user's own\n");
  dir.WriteFile("locked/conf.mklinks-backup", "oldest");
  dir.WriteFile("locked/conf.mklinks-backup.2", "older");
  Invocation user;
  MakePermissionsCount(dir, user);
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0300), 0);
  const std::string src = dir / "src", conf = dir / "locked/conf", backup = conf + ".mklinks-backup.3";
  const std::string line = src + "," + conf;

  RunResult check = RunAs(Program::kCheck, {"--backup", line}, user);
  if (std::string why = DropRootFailure(user, check); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(check.output, "backup\t" + conf + "\t" + src + "\t" + backup + "\n");
  RunResult placed = RunAs(Program::kMklinks, {"--backup", line}, user);
  EXPECT_EQ(placed.status, 0) << placed.entries;
  EXPECT_EQ(placed.entries, Line(entry::Processing(src, conf, false)) + Line(entry::BackingUp(conf, backup)));
  RunResult restore = RunAs(Program::kRemove, {"--restore", line}, user);
  EXPECT_EQ(restore.status, 0) << restore.entries;
  EXPECT_EQ(restore.entries, Line(entry::Processing(src, conf, false)) + Line(entry::Removing(conf)) +
                                 Line(remove_entry::Restoring(backup, conf)));

  ASSERT_EQ(chmod((dir / "locked").c_str(), 0700), 0);
  EXPECT_EQ(dir.ReadFile("locked/conf"), "the user's own\n");
  EXPECT_EQ(dir.ReadFile("locked/conf.mklinks-backup"), "oldest");
  EXPECT_EQ(dir.ReadFile("locked/conf.mklinks-backup.2"), "older");
  EXPECT_FALSE(dir.Exists("locked/conf.mklinks-backup.1"));
}

// A planted .9999 is passed like any other backup; where the name after the
// latest is too long for the file system, both programs name that backup.
TEST(BackupEndToEnd, ABackupNumberHasNoLastOne) {
  ScratchDirectory dir;
  dir.WriteFile("src", "source");
  dir.WriteFile("conf", "mine");
  dir.WriteFile("conf.mklinks-backup.9999", "planted");
  const std::string src = dir / "src", conf = dir / "conf";
  RunResult placed = RunAs(Program::kMklinks, {"--backup", src + "," + conf});
  EXPECT_EQ(placed.status, 0) << placed.entries;
  EXPECT_EQ(placed.entries,
            Line(entry::Processing(src, conf, false)) + Line(entry::BackingUp(conf, conf + ".mklinks-backup.10000")));
  EXPECT_EQ(dir.ReadFile("conf.mklinks-backup.10000"), "mine");

  // 238 bytes, and ".mklinks-backup.9" after them: 255, the longest name.
  const std::string name(238, 'n');
  dir.WriteFile(name, "mine");
  dir.WriteFile(name + ".mklinks-backup.9", "ninth");
  const std::string target = dir / name, latest = target + ".mklinks-backup.9";
  const std::string reason = entry::BackupInTheWay(latest);
  RunResult check = RunAs(Program::kCheck, {"--backup", src + "," + target});
  EXPECT_EQ(check.output, "conflict\t" + target + "\t" + src + "\t" + entry::NoBackupNameDetail(reason) + "\n");
  placed = RunAs(Program::kMklinks, {"--backup", src + "," + target});
  EXPECT_EQ(placed.status, 1);
  EXPECT_EQ(placed.entries, Line(entry::Processing(src, target, false)) +
                                Line(entry::Failed(src, target, false, entry::BackupFailed(target, reason))));
  EXPECT_EQ(dir.ReadFile(name), "mine");
}

// In a shared sticky directory, uid 4242 plants a backup of uid 65534's
// target that leads to /etc/shadow: --restore leaves it where it is and
// fails. A planted .9999 stops no backup either. Root restoring in a home
// of uid 65534's own, where only that user writes, restores as ever.
TEST(BackupEndToEnd, OnlyABackupTheUserMayTrustIsRestored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give entries to other users";
  ScratchDirectory dir;
  dir.WriteFile("src", "source");
  dir.MakeDirectory("shared");
  dir.MakeDirectory("home");
  dir.WriteFile("home/app.conf.mklinks-backup", "the user's own\n");
  dir.MakeSymlink("home/app.conf", dir / "src");
  Invocation user;
  MakePermissionsCount(dir, user);
  const std::string shared = dir / "shared";
  ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string src = dir / "src", conf = shared + "/app.conf", planted = conf + ".mklinks-backup.50";
  dir.MakeSymlink("shared/app.conf", src);
  dir.MakeSymlink("shared/app.conf.mklinks-backup.50", "/etc/shadow");
  ASSERT_EQ(lchown(conf.c_str(), 65534, 65534), 0);
  ASSERT_EQ(lchown(planted.c_str(), 4242, 4242), 0);

  RunResult restore = RunAs(Program::kRemove, {"--restore", src + "," + conf}, user);
  if (std::string why = DropRootFailure(user, restore); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.entries, Line(entry::Processing(src, conf, false)) + Line(entry::Removing(conf)) +
                                 Line(entry::Failed(src, conf, false, remove_entry::UntrustedBackup(planted, conf))));
  EXPECT_EQ(dir.LinkContent("shared/app.conf.mklinks-backup.50"), "/etc/shadow");
  EXPECT_FALSE(dir.Exists("shared/app.conf"));

  // The user's own file beside a planted .9999: backed up above it, and
  // restored, since it is the user's.
  const std::string mine = shared + "/mine.conf";
  dir.WriteFile("shared/mine.conf", "mine");
  dir.WriteFile("shared/mine.conf.mklinks-backup.9999", "planted");
  ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((mine + ".mklinks-backup.9999").c_str(), 4242, 4242), 0);
  RunResult placed = RunAs(Program::kMklinks, {"--backup", src + "," + mine}, user);
  EXPECT_EQ(placed.status, 0) << placed.entries;
  EXPECT_EQ(dir.LinkContent("shared/mine.conf"), src);
  restore = RunAs(Program::kRemove, {"--restore", src + "," + mine}, user);
  EXPECT_EQ(restore.status, 0) << restore.entries;
  EXPECT_EQ(dir.ReadFile("shared/mine.conf"), "mine");
  EXPECT_EQ(dir.ReadFile("shared/mine.conf.mklinks-backup.9999"), "planted");

  // Root in uid 65534's home.
  const std::string home = dir / "home/app.conf";
  restore = RunAs(Program::kRemove, {"--restore", src + "," + home});
  EXPECT_EQ(restore.status, 0) << restore.entries;
  EXPECT_EQ(dir.ReadFile("home/app.conf"), "the user's own\n");
}

// The plain-rename build, or the one MKLINKS_PLAIN_RENAME_BINARY_OVERRIDE
// names.
const char* PlainRenameBinary() {
  const char* chosen = getenv("MKLINKS_PLAIN_RENAME_BINARY_OVERRIDE");
  return chosen != nullptr && *chosen != '\0' ? chosen : MKLINKS_PLAIN_RENAME_BINARY;
}

// A directory of the user's at the target, and an older backup beside it:
// the directory goes straight to the next backup name, with what it holds,
// and nothing is ever under a temporary name.
void BackUpADirectory(const ScratchDirectory& dir, const std::string& in, const char* binary) {
  dir.WriteFile("src", "source");
  dir.MakeDirectory(in + "/conf.d");
  dir.WriteFile(in + "/conf.d/inside", "kept");
  dir.WriteFile(in + "/conf.d.mklinks-backup", "older");
  const std::string src = dir / "src", target = dir / in + "/conf.d", backup = target + ".mklinks-backup.1";
  Invocation plain;
  plain.binary = binary;
  RunResult placed = RunAs(Program::kMklinks, {"--backup", src + "," + target}, plain);
  EXPECT_EQ(placed.status, 0) << placed.entries;
  EXPECT_EQ(placed.entries, Line(entry::Processing(src, target, false)) + Line(entry::BackingUp(target, backup)));
  EXPECT_EQ(dir.LinkContent(in + "/conf.d"), src);
  EXPECT_EQ(dir.ReadFile(in + "/conf.d.mklinks-backup.1/inside"), "kept");
  EXPECT_EQ(dir.ReadFile(in + "/conf.d.mklinks-backup"), "older");
  EXPECT_EQ(TemporaryNamesIn(dir / in), std::vector<std::string>{});
}

TEST(BackupEndToEnd, WithOnlyThePlainRenameADirectoryGoesStraightToItsBackup) {
  ScratchDirectory dir;
  dir.MakeDirectory("home");
  BackUpADirectory(dir, "home", PlainRenameBinary());
}

// bindfs has no rename that refuses to replace: the programs as built find
// that out, and back up and restore a directory all the same.
TEST(BackupEndToEnd, OnBindfsADirectoryIsBackedUpAndRestored) {
  ScratchDirectory dir;
  dir.MakeDirectory("real");
  dir.MakeDirectory("home");
  const std::string mount = "bindfs " + (dir / "real") + " " + (dir / "home") + " 2>/dev/null";
  if (system("command -v bindfs >/dev/null") != 0) GTEST_SKIP() << "bindfs is not installed";
  if (system(mount.c_str()) != 0) GTEST_SKIP() << "bindfs cannot mount here (FUSE)";
  struct Unmount {
    std::string path;
    ~Unmount() { (void)system(("fusermount -u " + path).c_str()); }
  } unmount{dir / "home"};
  BackUpADirectory(dir, "home", nullptr);
  const std::string src = dir / "src", target = dir / "home/conf.d";
  RunResult restore = RunAs(Program::kRemove, {"--restore", src + "," + target});
  EXPECT_EQ(restore.status, 0) << restore.entries;
  EXPECT_EQ(restore.entries, Line(entry::Processing(src, target, false)) + Line(entry::Removing(target)) +
                                 Line(remove_entry::Restoring(target + ".mklinks-backup.1", target)));
  EXPECT_EQ(dir.ReadFile("home/conf.d/inside"), "kept");
  EXPECT_EQ(TemporaryNamesIn(dir / "home"), std::vector<std::string>{});
}

}  // namespace
}  // namespace mklinks::test
