// The file system mklinks-check judges later lines on, over the recording
// fake: planned links, directories and backups answer for their paths and
// for the paths through them, however the way to them is spelt, and the
// real file system is only ever asked.
#include "core/planned_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/messages.h"
#include "fakes/fake_file_system.h"

namespace mklinks {
namespace {

using test::Call;
using test::FakeFileSystem;
using test::Op;

bool AskedOnly(const FakeFileSystem& files) {
  return std::all_of(files.calls().begin(), files.calls().end(), [](const Call& call) {
    return call.op == Op::kQueryEntry || call.op == Op::kQueryObject || call.op == Op::kReadLink ||
           call.op == Op::kCheckChange || call.op == Op::kList || call.op == Op::kRealPath;
  });
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

void Tree(FakeFileSystem& f) {
  f.AddDirectory("/");
  f.AddDirectory("/home");
  f.AddDirectory("/repo");
  f.AddDirectory("/repo/tree");
  f.AddFile("/repo/tree/inside");
  f.AddFile("/repo/file");
  f.AddDirectory("/home/dir");
  f.AddFile("/home/dir/real");
  f.AddSymlink("/home/alias", "/home");  // another way to the same directory
  f.AddSymlink("/home/relative", "dir");
}

TEST(PlannedChanges, WithNothingPlannedEveryQuestionGoesStraightThrough) {
  FakeFileSystem files;
  Tree(files);
  PlannedChanges planned(files);
  EXPECT_TRUE(planned.QueryEntry("/home/alias").value.isSymlink);
  EXPECT_TRUE(planned.QueryObject("/home/alias").value.isDirectory);
  EXPECT_EQ(planned.ReadLink("/home/relative").value, "dir");
  EXPECT_EQ(Sorted(planned.ListNames("/home/dir").value), std::vector<std::string>{"real"});
  EXPECT_FALSE(planned.CheckCanChange("/home"));
  ASSERT_EQ(files.calls().size(), 5u);
  EXPECT_EQ(files.calls()[0].path, "/home/alias");
  EXPECT_EQ(files.calls()[4].path, "/home");
}

TEST(PlannedChanges, APlannedLinkAnswersForItsPathAndLeadsOn) {
  FakeFileSystem files;
  Tree(files);
  PlannedChanges planned(files);
  planned.PlanLink("/home/t", "/repo/tree", true);
  const OsResult<EntryInfo> entry = planned.QueryEntry("/home/t");
  ASSERT_FALSE(entry.error);
  EXPECT_TRUE(entry.value.isSymlink);
  EXPECT_TRUE(entry.value.isDirectoryLink);
  EXPECT_EQ(planned.ReadLink("/home/t").value, "/repo/tree");
  const OsResult<EntryInfo> object = planned.QueryObject("/home/t");
  ASSERT_FALSE(object.error);
  EXPECT_TRUE(SameObject(object.value, files.QueryObject("/repo/tree").value));
  // Through it, the directory it leads to.
  EXPECT_FALSE(planned.QueryEntry("/home/t/inside").error);
  EXPECT_EQ(planned.QueryEntry("/home/t/none").error->cause, FailureCause::kNotFound);
  EXPECT_EQ(Sorted(planned.ListNames("/home/t").value), std::vector<std::string>{"inside"});
  // The same entry by another way: a link to its directory, a relative one.
  EXPECT_TRUE(planned.QueryEntry("/home/alias/t").value.isSymlink);
  EXPECT_EQ(planned.ReadLink("/home/alias/t").value, "/repo/tree");
  EXPECT_EQ(planned.QueryEntry("/home/relative/../t").error, std::nullopt);
  // It is this run's own: it may be replaced.
  EXPECT_FALSE(planned.CheckCanReplace("/home/t"));
  // Beside it, the directory lists it with what is there.
  EXPECT_EQ(Sorted(planned.ListNames("/home").value), (std::vector<std::string>{"alias", "dir", "relative", "t"}));
  EXPECT_FALSE(files.entries().count("/home/t"));
  EXPECT_TRUE(AskedOnly(files));
}

TEST(PlannedChanges, PlannedDirectoriesHoldOnlyWhatIsPlannedInThem) {
  FakeFileSystem files;
  Tree(files);
  PlannedChanges planned(files);
  planned.PlanDirectory("/home/new");
  planned.PlanDirectory("/home/new/deeper");
  planned.PlanLink("/home/new/deeper/x", "/repo/file", false);
  EXPECT_TRUE(planned.QueryObject("/home/new").value.isDirectory);
  EXPECT_TRUE(planned.QueryObject("/home/alias/new/deeper").value.isDirectory);
  EXPECT_TRUE(planned.QueryEntry("/home/new/deeper/x").value.isSymlink);
  EXPECT_EQ(planned.QueryEntry("/home/new/other").error->cause, FailureCause::kNotFound);
  EXPECT_EQ(planned.QueryObject("/home/new/deeper/x/y").error->cause, FailureCause::kNotFound);
  EXPECT_FALSE(planned.CheckCanChange("/home/new/deeper"));
  EXPECT_EQ(planned.ListNames("/home/new").value, std::vector<std::string>{"deeper"});
  EXPECT_EQ(planned.ListNames("/home/new/deeper").value, std::vector<std::string>{"x"});
  EXPECT_FALSE(files.entries().count("/home/new"));
  EXPECT_TRUE(AskedOnly(files));
}

TEST(PlannedChanges, ABackupTakesTheEntryAndWhatIsPlannedBelowIt) {
  FakeFileSystem files;
  Tree(files);
  PlannedChanges planned(files);
  planned.PlanLink("/home/dir/x", "/repo/file", false);
  planned.PlanBackup("/home/dir", "/home/dir.mklinks-backup");
  planned.PlanLink("/home/dir", "/repo/tree", true);
  // The real directory, with the link planned in it, under its backup name.
  const OsResult<EntryInfo> backup = planned.QueryEntry("/home/dir.mklinks-backup");
  ASSERT_FALSE(backup.error);
  EXPECT_TRUE(SameObject(backup.value, files.QueryEntry("/home/dir").value));
  EXPECT_EQ(planned.ReadLink("/home/dir.mklinks-backup/x").value, "/repo/file");
  EXPECT_FALSE(planned.QueryEntry("/home/dir.mklinks-backup/real").error);
  EXPECT_EQ(Sorted(planned.ListNames("/home/dir.mklinks-backup").value), (std::vector<std::string>{"real", "x"}));
  // At the target, the new link and the directory it leads to.
  EXPECT_EQ(planned.ReadLink("/home/dir").value, "/repo/tree");
  EXPECT_EQ(planned.QueryEntry("/home/dir/x").error->cause, FailureCause::kNotFound);
  EXPECT_FALSE(planned.QueryEntry("/home/relative/inside").error);
  EXPECT_EQ(Sorted(planned.ListNames("/home").value),
            (std::vector<std::string>{"alias", "dir", "dir.mklinks-backup", "relative"}));

  // A planned link backed up in turn keeps its content under the next name.
  planned.PlanBackup("/home/dir", "/home/dir.mklinks-backup.1");
  planned.PlanLink("/home/dir", "/repo/file", false);
  EXPECT_EQ(planned.ReadLink("/home/dir.mklinks-backup.1").value, "/repo/tree");
  EXPECT_EQ(planned.ReadLink("/home/dir").value, "/repo/file");
  EXPECT_TRUE(files.entries().count("/home/dir/real"));
  EXPECT_FALSE(files.entries().count("/home/dir.mklinks-backup"));
  EXPECT_TRUE(AskedOnly(files));
}

TEST(PlannedChanges, PlannedLinksInACircleAreALoopAndNothingIsEverChanged) {
  FakeFileSystem files;
  Tree(files);
  PlannedChanges planned(files);
  planned.PlanLink("/home/p", "/home/q", false);
  planned.PlanLink("/home/q", "/home/alias/p", false);
  const OsResult<EntryInfo> object = planned.QueryObject("/home/p");
  ASSERT_TRUE(object.error);
  EXPECT_EQ(object.error->reason.Text(), kPlannedLinkLoopReason);
  EXPECT_TRUE(planned.QueryEntry("/home/p").value.isSymlink);

  const auto before = files.entries();
  EXPECT_TRUE(planned.CreateSymlink("/repo/file", "/home/z", false));
  EXPECT_TRUE(planned.CreateDirectory("/home/z"));
  EXPECT_TRUE(planned.RemoveEntry("/home/dir/real"));
  EXPECT_TRUE(planned.MoveEntry("/home/dir", "/home/moved", MoveMode::kKeepExisting));
  EXPECT_TRUE(planned.LinkEntry("/repo/file", "/home/z"));
  EXPECT_EQ(files.entries().size(), before.size());
  EXPECT_TRUE(AskedOnly(files));
}

TEST(PlannedChanges, TheWorkingDirectoryGoesWhereABackupOfItOrAboveItTakesIt) {
  FakeFileSystem files;
  Tree(files);
  files.AddDirectory("/home/dir/sub");
  PlannedChanges planned(files);
  EXPECT_FALSE(planned.WorkingDirectory());
  planned.FollowWorkingDirectory("/home/dir/sub");
  planned.PlanBackup("/home/other", "/home/other.mklinks-backup");  // nothing there: nothing moves
  planned.PlanBackup("/home/dir/real", "/home/dir/real.mklinks-backup");
  EXPECT_EQ(planned.WorkingDirectory(), "/home/dir/sub");
  // Named by another way, the directory above it is still the one it is in.
  planned.PlanBackup("/home/alias/dir", "/home/alias/dir.mklinks-backup");
  planned.PlanLink("/home/alias/dir", "/repo/tree", true);
  EXPECT_EQ(planned.WorkingDirectory(), "/home/dir.mklinks-backup/sub");
  planned.PlanBackup("/home/dir.mklinks-backup/sub", "/home/dir.mklinks-backup/sub.mklinks-backup");
  EXPECT_EQ(planned.WorkingDirectory(), "/home/dir.mklinks-backup/sub.mklinks-backup");
  EXPECT_TRUE(AskedOnly(files));
}

TEST(PlannedChanges, WhereADirectoryFinallyIsAndARelativeLinkLeads) {
  FakeFileSystem files;
  Tree(files);
  PlannedChanges planned(files);
  planned.PlanLink("/home/t", "../repo/tree", true);  // as --relative writes it
  planned.PlanDirectory("/home/new");
  planned.PlanBackup("/home/dir", "/home/dir.mklinks-backup");
  planned.PlanLink("/home/dir", "/repo/file", false);
  EXPECT_EQ(planned.RealPath("/home/t").value, "/repo/tree");
  EXPECT_EQ(planned.RealPath("/home/alias/t").value, "/repo/tree");
  EXPECT_FALSE(planned.QueryEntry("/home/t/inside").error);
  EXPECT_EQ(planned.RealPath("/home/new").value, "/home/new");
  EXPECT_EQ(planned.RealPath("/home/dir.mklinks-backup").value, "/home/dir.mklinks-backup");
  // "dir" is now the link to a file, which is no directory.
  EXPECT_TRUE(planned.RealPath("/home/relative").error);
  EXPECT_TRUE(planned.RealPath("/home/dir").error);
  EXPECT_EQ(planned.RealPath("/home/new/none").error->cause, FailureCause::kNotFound);
  // Where nothing planned is on the way, the real answer.
  EXPECT_EQ(planned.RealPath("/repo").value, "/repo");
  EXPECT_TRUE(AskedOnly(files));
}

TEST(PlannedChanges, OnWindowsANameIsTheSameInEitherCase) {
  FakeFileSystem files(PathStyle::kWindows);
  files.AddDirectory("C:\\");
  files.AddDirectory("C:\\w");
  files.AddFile("C:\\w\\file");
  PlannedChanges planned(files);
  planned.PlanLink("C:\\w\\Name", "C:\\w\\file", false);
  EXPECT_TRUE(planned.QueryEntry("C:\\w\\NAME").value.isSymlink);
  EXPECT_EQ(Sorted(planned.ListNames("C:\\w").value), (std::vector<std::string>{"Name", "file"}));
}

}  // namespace
}  // namespace mklinks
