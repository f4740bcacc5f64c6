// The backups of a target over the fake file system: their numbers without
// end, the search by listing and, where the directory cannot be listed, name
// by name, the name that cannot be had, and the move to a backup name where
// the rename cannot refuse to replace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backup_name.h"
#include "core/backup_search.h"
#include "core/entry_moves.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"

namespace mklinks {
namespace {

using test::AnyPath;
using test::Exactly;
using test::FakeFileSystem;
using test::Op;
using test::TemporaryName;

TEST(BackupNames, NumbersRunWithoutEnd) {
  struct Case {
    std::string number, after;
  };
  FakeFileSystem files;
  const Case cases[] = {
      {"", "1"},      {"1", "2"},        {"9", "10"},
      {"199", "200"}, {"9999", "10000"}, {"99999999999999999999999", "100000000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackupNumberAfter(c.number), c.after) << c.number;
    EXPECT_TRUE(BackupNumberBefore(c.number, c.after)) << c.number;
    EXPECT_FALSE(BackupNumberBefore(c.after, c.number)) << c.number;
    EXPECT_EQ(BackupNumberOf(BackupName("dst", c.after), "dst", files), c.after) << c.number;
  }
  EXPECT_FALSE(BackupNumberBefore("7", "7"));
  for (const char* other : {"dst.mklinks-backup.01", "dst.mklinks-backup.1a", "dst.mklinks-backup.",
                            "dst2.mklinks-backup", "dst.mklinks-backup-1"}) {
    EXPECT_FALSE(BackupNumberOf(other, "dst", files)) << other;
  }
  EXPECT_EQ(LatestBackupNumber({"dst.mklinks-backup.9", "dst.mklinks-backup.10", "dst.mklinks-backup"}, "dst", files),
            "10");
}

// Backup names compare as the file system compares names: on Windows
// .VimRC.mklinks-backup.3 is a backup of .vimrc, so the next one is .4 and
// the latest is .3 whatever the letters; on POSIX only the same bytes count.
TEST(BackupNames, CountEveryNameTheFileSystemTakesForTheEntrys) {
  const std::vector<std::string> names = {".vimrc",
                                          ".vimrc.mklinks-backup",
                                          ".VIMRC.MKLINKS-BACKUP.3",
                                          ".VimRC.mklinks-backup.2",
                                          ".vimrcx.mklinks-backup.7",
                                          "D\xC3\x96t.mklinks-backup.5"};
  const struct {
    PathStyle style;
    const char* entry;
    std::optional<std::string> latest;
  } cases[] = {
      {PathStyle::kWindows, ".vimrc", "3"},
      {PathStyle::kWindows, ".VimRC", "3"},
      {PathStyle::kWindows, "d\xC3\xB6t", "5"},
      {PathStyle::kWindows, ".vim", std::nullopt},
      {PathStyle::kPosix, ".vimrc", ""},
      {PathStyle::kPosix, ".VimRC", "2"},
      {PathStyle::kPosix, "d\xC3\xB6t", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeFileSystem files(c.style);
    EXPECT_EQ(LatestBackupNumber(names, c.entry, files), c.latest)
        << c.entry << (c.style == PathStyle::kWindows ? " on Windows" : " on POSIX");
  }
}

// A directory that may be searched but not read (mode 0300): each backup
// name is looked up in turn, past gaps that deleted backups leave.
FakeFileSystem Unlistable(const std::vector<std::string>& backups) {
  FakeFileSystem files;
  files.AddDirectory("/d");
  files.AddFile("/d/dst");
  for (const std::string& number : backups) files.AddFile(BackupName("/d/dst", number));
  files.Fail(Op::kList, Exactly("/d"), "permission denied", -1);
  return files;
}

TEST(BackupSearch, AnUnlistableDirectoryIsSearchedNameByName) {
  struct Case {
    const char* name;
    std::vector<std::string> backups;
    std::optional<std::string> latest;
  };
  const Case cases[] = {
      {"no backup", {}, std::nullopt},
      {"the first", {""}, ""},
      {"a deleted one between", {"", "2"}, "2"},
      {"only numbered ones", {"5", "6"}, "6"},
      {"a gap just short of the window", {"", "64"}, "64"},
      // The window's end: a backup past as many missing names is not seen.
      {"a gap as wide as the window", {"", "65"}, ""},
  };
  for (const Case& c : cases) {
    FakeFileSystem files = Unlistable(c.backups);
    BackupSearch search = FindBackups("/d/dst", files);
    EXPECT_FALSE(search.failed) << c.name;
    EXPECT_EQ(search.latest, c.latest) << c.name;
  }

  // Both the move and the prediction take the name above the latest.
  FakeFileSystem files = Unlistable({"", "2"});
  OsResult<std::string> predicted = FreeBackupName("/d/dst", files);
  EXPECT_EQ(predicted.value, "/d/dst.mklinks-backup.3");
  BackupMove move = MoveToBackup("/d/dst", files);
  EXPECT_FALSE(move.failed);
  EXPECT_EQ(move.backup, "/d/dst.mklinks-backup.3");
  EXPECT_TRUE(files.entries().count("/d/dst.mklinks-backup.2"));
}

TEST(BackupSearch, ADirectoryThatCannotBeExaminedFailsNamingIt) {
  FakeFileSystem files = Unlistable({""});
  files.Fail(Op::kQueryEntry, Exactly("/d/dst.mklinks-backup"), "permission denied", -1);
  const std::string reason = test::entry::BackupsUnexamined("/d", "lstat /d/dst.mklinks-backup: permission denied");
  BackupMove move = MoveToBackup("/d/dst", files);
  ASSERT_TRUE(move.failed);
  EXPECT_EQ(DescribeFailure(*move.failed, "/d/dst"), reason);
  EXPECT_TRUE(files.CallsOn("/d/dst", Op::kMove).empty()) << "nothing moves";
  OsResult<std::string> predicted = FreeBackupName("/d/dst", files);
  ASSERT_TRUE(predicted.error);
  EXPECT_EQ(predicted.error->reason.Text(), reason);
}

// Where the name after the latest backup cannot be had, mklinks and
// mklinks-check name the backup in the way, in the same words.
TEST(BackupSearch, ANameThatCannotBeHadNamesTheEntryInTheWay) {
  const std::string latest = "/d/dst.mklinks-backup.9", next = "/d/dst.mklinks-backup.10";
  FakeFileSystem files;
  files.AddDirectory("/d");
  files.AddFile("/d/dst");
  files.AddFile(latest);
  files.Fail(Op::kMove, Exactly("/d/dst"), "file name too long", 1, FailureCause::kUnusableName);
  files.Fail(Op::kQueryEntry, Exactly(next), "file name too long", 1, FailureCause::kUnusableName);
  BackupMove move = MoveToBackup("/d/dst", files);
  ASSERT_TRUE(move.failed);
  EXPECT_EQ(DescribeFailure(*move.failed, "/d/dst"), test::entry::BackupInTheWay(latest));
  OsResult<std::string> predicted = FreeBackupName("/d/dst", files);
  ASSERT_TRUE(predicted.error);
  EXPECT_EQ(predicted.error->reason.Text(), test::entry::BackupInTheWay(latest));

  // Names taken one after another as fast as they are tried: the last one
  // taken is in the way.
  FakeFileSystem racing;
  racing.AddDirectory("/d");
  racing.AddFile("/d/dst");
  racing.Fail(Op::kMove, Exactly("/d/dst"), "file exists", -1, FailureCause::kEntryExists);
  move = MoveToBackup("/d/dst", racing);
  ASSERT_TRUE(move.failed);
  EXPECT_EQ(DescribeFailure(*move.failed, "/d/dst"), test::entry::BackupInTheWay("/d/dst.mklinks-backup.7"));
  EXPECT_TRUE(racing.entries().count("/d/dst"));
}

// Where the rename cannot refuse to replace, a directory goes straight to
// its backup name, renamed over an empty directory made there; anything else
// by way of a temporary name and a second name, as a directory cannot.
TEST(BackupMoves, WithoutANoReplaceRenameADirectoryGoesStraightToItsBackupName) {
  struct Case {
    const char* name;
    void (*make)(FakeFileSystem&);
    bool directory;
  };
  const Case cases[] = {
      {"a directory", [](FakeFileSystem& f) { f.AddDirectory("/d/dst"); }, true},
      {"a file", [](FakeFileSystem& f) { f.AddFile("/d/dst"); }, false},
      {"a link", [](FakeFileSystem& f) { f.AddSymlink("/d/dst", "/elsewhere"); }, false},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.canKeepExisting = false;
    files.AddDirectory("/d");
    c.make(files);
    files.AddFile("/d/dst.mklinks-backup");
    const FakeFileSystem::Entry moved = files.entries().at("/d/dst");
    BackupMove move = MoveToBackup("/d/dst", files);
    EXPECT_FALSE(move.failed) << c.name << ": " << DescribeFailure(*move.failed, "/d/dst");
    EXPECT_EQ(move.backup, "/d/dst.mklinks-backup.1") << c.name;
    ASSERT_TRUE(files.entries().count(move.backup)) << c.name;
    EXPECT_EQ(files.entries().at(move.backup).id, moved.id) << c.name;
    EXPECT_EQ(files.entries().at(move.backup).kind, moved.kind) << c.name;
    EXPECT_FALSE(files.entries().count("/d/dst")) << c.name;
    EXPECT_EQ(files.entries().size(), 3u) << c.name << ": nothing else is left";
    if (!c.directory) continue;
    for (const test::Call& call : files.calls()) {
      EXPECT_FALSE(TemporaryName()(call.path) || TemporaryName()(call.other)) << c.name << ": " << call.path;
      EXPECT_NE(call.op, Op::kLink) << c.name;
    }
  }
}

// What is at the target turns into a directory between the look and the
// move aside: it goes back, rather than wait under a temporary name for a
// second name it cannot have.
TEST(BackupMoves, ADirectoryArrivingBeforeTheMoveAsideGoesBack) {
  FakeFileSystem files;
  files.canKeepExisting = false;
  files.AddDirectory("/d");
  files.AddFile("/d/dst");
  std::uint64_t arrived = 0;
  files.Before(Op::kQueryEntry, Exactly("/d/dst"), [&arrived](FakeFileSystem& f) {
    f.Before(Op::kMove, Exactly("/d/dst"), [&arrived](FakeFileSystem& g) {
      g.AddDirectory("/d/dst");
      arrived = g.entries().at("/d/dst").id;
    });
  });
  BackupMove move = MoveToBackup("/d/dst", files);
  ASSERT_TRUE(move.failed);
  EXPECT_EQ(DescribeFailure(*move.failed, "/d/dst"), test::entry::kBecameDirectory);
  ASSERT_NE(arrived, 0u);
  EXPECT_EQ(files.entries().at("/d/dst").id, arrived);
  EXPECT_EQ(files.entries().size(), 2u) << "nothing is left aside or at a backup name";
  EXPECT_TRUE(move.backup.empty());
}

// What went aside and can go neither to a backup name nor back is named as
// what was at the target, never as something that arrived there.
TEST(BackupMoves, WhatCannotGoBackFromAsideIsNamed) {
  FakeFileSystem files;
  files.canKeepExisting = false;
  files.AddDirectory("/d");
  files.AddFile("/d/dst");
  const std::uint64_t mine = files.entries().at("/d/dst").id;
  files.Fail(Op::kLink, AnyPath(), "operation not permitted", -1);
  BackupMove move = MoveToBackup("/d/dst", files);
  ASSERT_TRUE(move.failed);
  std::string aside;
  for (const auto& [path, entry] : files.entries()) {
    if (entry.id == mine) aside = path;
  }
  ASSERT_TRUE(TemporaryName()(aside)) << aside;
  EXPECT_EQ(DescribeFailure(*move.failed, "/d/dst"),
            test::entry::LeftAside("link /d/dst: operation not permitted", aside,
                                   "link " + aside + ": operation not permitted"));
}

// A directory that is no longer one by the rename over its reservation:
// the rename fails, nothing moves, and the reservation goes.
TEST(BackupMoves, ADirectoryReplacedBeforeTheRenameStaysAtTheTarget) {
  FakeFileSystem files;
  files.canKeepExisting = false;
  files.AddDirectory("/d");
  files.AddDirectory("/d/dst");
  std::uint64_t arrived = 0;
  files.Before(Op::kCreateDirectory, Exactly("/d/dst.mklinks-backup"), [&arrived](FakeFileSystem& f) {
    f.AddFile("/d/dst");
    arrived = f.entries().at("/d/dst").id;
  });
  BackupMove move = MoveToBackup("/d/dst", files);
  ASSERT_TRUE(move.failed);
  EXPECT_EQ(DescribeFailure(*move.failed, "/d/dst"), "rename /d/dst: is a directory");
  EXPECT_EQ(files.entries().at("/d/dst").id, arrived);
  EXPECT_FALSE(files.entries().count("/d/dst.mklinks-backup")) << "the reservation is gone";
  EXPECT_TRUE(move.backup.empty());
}

}  // namespace
}  // namespace mklinks
