// The POSIX platform's file-system calls on a real tree.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/system.h"
#include "posix_test_support.h"

namespace mklinks::testing {
namespace {

TEST(PosixPlatform, TimeOfDayIsLocalInAHalfHourZone) {
  // A zone half an hour off UTC catches an hour or minute taken from UTC.
  setenv("TZ", "XST-5:30", 1);
  tzset();
  Process& platform = SystemProcess();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The clock the platform reads: time() may lag it by a tick.
    auto seconds = [] {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      return now.tv_sec;
    };
    time_t before = seconds();
    LocalTime now = platform.Now();
    if (seconds() != before) continue;  // a second boundary passed
    struct tm expected;
    localtime_r(&before, &expected);
    EXPECT_EQ(now.hour, expected.tm_hour);
    EXPECT_EQ(now.minute, expected.tm_min);
    EXPECT_EQ(now.second, expected.tm_sec);
    EXPECT_GE(now.nanosecond, 0);
    EXPECT_LT(now.nanosecond, 1000000000);
  }
}

TEST(PosixPlatform, QueriesTellLinksFromWhatTheyLeadTo) {
  ScratchDirectory dir;
  FileSystem& platform = SystemFileSystem();
  dir.WriteFile("file", "");
  dir.MakeDirectory("dir");
  dir.MakeSymlink("dirlink", "dir");
  dir.MakeSymlink("dangling", "nowhere");
  dir.MakeSymlink("loop", "loop");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  OsResult<EntryInfo> dirlink = platform.QueryEntry(dir / "dirlink");
  ASSERT_FALSE(dirlink.error);
  EXPECT_TRUE(dirlink.value.isSymlink);
  EXPECT_FALSE(dirlink.value.isDirectory);
  OsResult<EntryInfo> followed = platform.QueryObject(dir / "dirlink");
  ASSERT_FALSE(followed.error);
  EXPECT_TRUE(followed.value.isDirectory);
  EXPECT_TRUE(SameObject(followed.value, platform.QueryObject(dir / "dir").value));

  for (const char* plain : {"file", "dir", "fifo"}) {
    OsResult<EntryInfo> info = platform.QueryEntry(dir / plain);
    EXPECT_FALSE(info.error) << plain;
    EXPECT_FALSE(info.value.isSymlink) << plain;
  }
  for (const char* broken : {"dangling", "loop"}) {
    EXPECT_FALSE(platform.QueryEntry(dir / broken).error) << broken;
    EXPECT_TRUE(platform.QueryObject(dir / broken).error) << broken;
  }
  OsResult<EntryInfo> missing = platform.QueryEntry(dir / "missing");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->operation, std::string("lstat"));
  EXPECT_EQ(missing.error->reason, "No such file or directory");
  OsResult<EntryInfo> withNul = platform.QueryObject(std::string("a\0b", 3));
  ASSERT_TRUE(withNul.error);
  EXPECT_EQ(withNul.error->reason, "Invalid argument");
}

TEST(PosixPlatform, HardLinksAreOneObjectAndEqualFilesAreNot) {
  ScratchDirectory dir;
  FileSystem& platform = SystemFileSystem();
  dir.WriteFile("a", "same");
  dir.WriteFile("b", "same");
  ASSERT_EQ(link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
  EntryInfo a = platform.QueryObject(dir / "a").value;
  EXPECT_TRUE(SameObject(a, platform.QueryObject(dir / "hard").value));
  EXPECT_FALSE(SameObject(a, platform.QueryObject(dir / "b").value));
}

TEST(PosixPlatform, LinksAreMadeRemovedAndRenamedAsEntries) {
  ScratchDirectory dir;
  FileSystem& platform = SystemFileSystem();
  dir.MakeDirectory("dir");
  dir.WriteFile("dir/inside", "kept");
  dir.WriteFile("file", "precious");

  EXPECT_FALSE(platform.CreateSymlink(dir / "dir", dir / "link", false));
  EXPECT_EQ(dir.LinkContent("link"), dir / "dir");
  OsError exists = platform.CreateSymlink("elsewhere", dir / "link", false);
  ASSERT_TRUE(exists);
  EXPECT_EQ(exists->operation, "symlink");
  EXPECT_EQ(exists->reason, "File exists");
  EXPECT_EQ(dir.LinkContent("link"), dir / "dir");

  // Renaming over a link replaces the link, never the directory it leads to.
  EXPECT_FALSE(platform.CreateSymlink("new", dir / "tmp", false));
  EXPECT_TRUE(platform.MoveEntry(dir / "tmp", dir / "link", MoveMode::kKeepExisting));
  EXPECT_FALSE(platform.MoveEntry(dir / "tmp", dir / "link", MoveMode::kReplaceExisting));
  EXPECT_EQ(dir.LinkContent("link"), "new");
  EXPECT_FALSE(dir.Exists("tmp"));

  dir.MakeSymlink("dirlink", "dir");
  EXPECT_FALSE(platform.RemoveEntry(dir / "dirlink"));
  EXPECT_FALSE(dir.Exists("dirlink"));
  EXPECT_EQ(dir.ReadFile("dir/inside"), "kept");
  OsError gone = platform.RemoveEntry(dir / "dirlink");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->operation, "remove");
}

TEST(PosixPlatform, ALinksContentIsReadAsStoredWhateverItsLength) {
  ScratchDirectory dir;
  FileSystem& platform = SystemFileSystem();
  dir.WriteFile("file", "");
  // Longer than a first read takes, and holding what a path may hold.
  const std::string longContent = "/" + std::string(300, 'x') + "/s p/\xc3\xa9";
  const struct {
    const char* name;
    std::string content;
  } links[] = {{"absolute", dir / "file"}, {"relative", "../x/./y"}, {"long", longContent}, {"loop", "loop"}};
  for (const auto& link : links) {
    dir.MakeSymlink(link.name, link.content);
    OsResult<std::string> read = platform.ReadLink(dir / link.name);
    EXPECT_FALSE(read.error) << link.name;
    EXPECT_EQ(read.value, link.content) << link.name;
  }

  OsResult<std::string> file = platform.ReadLink(dir / "file");
  ASSERT_TRUE(file.error);
  EXPECT_EQ(DescribeFailure(*file.error, "f"), "readlink f: Invalid argument");
  OsResult<std::string> missing = platform.ReadLink(dir / "missing");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->cause, FailureCause::kNotFound);

  // Inside a replacement the link is read through the held directory, also
  // when the directory's own path then leads elsewhere.
  dir.MakeDirectory("real");
  dir.MakeSymlink("real/inner", "held");
  dir.MakeSymlink("via", dir / "real");
  platform.BeginReplacement(dir / "via");
  ASSERT_EQ(unlink((dir / "via").c_str()), 0);
  dir.MakeDirectory("via");
  OsResult<std::string> held = platform.ReadLink(dir / "via/inner");
  platform.EndReplacement();
  platform.DeliverHeldInterrupts();
  EXPECT_FALSE(held.error);
  EXPECT_EQ(held.value, "held");
}

}  // namespace
}  // namespace mklinks::testing
