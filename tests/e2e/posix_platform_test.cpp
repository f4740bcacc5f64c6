// The POSIX platform's file-system calls on a real tree, and its hold of
// the signals, in child processes of the test.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/system.h"
#include "posix_test_support.h"

namespace mklinks::test {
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

// How a child process of the test ended, and the marks it wrote on its way.
struct Ending {
  int signal = 0;     // the signal that ended it, or 0
  int exitCode = -1;  // its exit code when no signal ended it
  std::string marks;
};

// Runs work in a child process: as uid 65534 when the test runs as root and
// dropRoot says so (the tree must be that user's), with the fault signals'
// actions the defaults whatever the test's own (a sanitizer's handlers) and
// without a core dump. work writes its marks to the descriptor it is given;
// then the child exits 0. outside runs in the test meanwhile, with the
// child's pid and the test's end of a channel over which the child waits
// for the test (AwaitTest, ActThenLetGo).
Ending RunInChild(bool dropRoot, const std::function<void(int marks, int go)>& work,
                  const std::function<void(pid_t, int go)>& outside = {}) {
  int marks[2];
  int go[2];
  Check(pipe2(marks, O_CLOEXEC) == 0, "pipe");
  Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) == 0, "socketpair");
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    close(marks[0]);
    close(go[1]);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) signal(fault, SIG_DFL);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    if (dropRoot && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(124);
    }
    work(marks[1], go[0]);
    _exit(0);
  }
  close(marks[1]);
  close(go[0]);
  if (outside) outside(pid, go[1]);
  close(go[1]);
  Ending ending;
  ending.marks = ReadAllFrom(marks[0]);
  close(marks[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
  return ending;
}

void Mark(int fd, const char* text) { WriteAllTo(fd, text); }

// A byte from fd, waited for.
void AwaitByte(int fd) {
  char byte;
  while (read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

// In the child: tells the test it is ready, and waits until the test has
// acted.
void AwaitTest(int go) {
  WriteAllTo(go, "r");
  AwaitByte(go);
}

// In the test: once the child is ready, acts and lets the child on.
void ActThenLetGo(int go, const std::function<void()>& act) {
  AwaitByte(go);
  act();
  WriteAllTo(go, "g");
}

// A fault signal that another process sends while the interrupts are held
// waits until they are delivered, like every other signal that would end
// the process; a fault the process raises on itself, by a bad access, by
// abort() or by raise(), ends it at once, held or not.
TEST(PosixPlatform, HeldFaultSignalsAreOnlyThoseAnotherProcessSends) {
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(sig));
    Ending ending = RunInChild(
        false,
        [](int marks, int go) {
          FileSystem& platform = SystemFileSystem();
          platform.HoldInterrupts();
          AwaitTest(go);  // the signal has come by now
          Mark(marks, "held");
          platform.DeliverHeldInterrupts();
          Mark(marks, ", then delivered");
        },
        [sig](pid_t child, int go) { ActThenLetGo(go, [&] { kill(child, sig); }); });
    EXPECT_EQ(ending.signal, sig);
    EXPECT_EQ(ending.marks, "held");
  }

  ScratchDirectory dir;
  dir.WriteFile("empty", "");
  const std::string empty = dir / "empty";
  const struct {
    const char* name;
    int signal;
    std::function<void()> fault;
  } own[] = {
      {"an access to a page without access", SIGSEGV,
       [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile char*>(page) = 1;
       }},
      {"an access past the end of a mapped file", SIGBUS,
       [&empty] {
         const int fd = open(empty.c_str(), O_RDWR);
         void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         *static_cast<volatile char*>(page) = 1;
       }},
      {"abort()", SIGABRT, [] { abort(); }},
      {"raise()", SIGFPE, [] { raise(SIGFPE); }},
      {"kill() of its own pid", SIGTRAP, [] { kill(getpid(), SIGTRAP); }},
  };
  for (const auto& c : own) {
    SCOPED_TRACE(c.name);
    Ending ending = RunInChild(false, [&c](int marks, int) {
      FileSystem& platform = SystemFileSystem();
      platform.HoldInterrupts();
      Mark(marks, "held");
      c.fault();
      Mark(marks, ", went on after the fault");
      platform.DeliverHeldInterrupts();
    });
    EXPECT_EQ(ending.signal, c.signal);
    EXPECT_EQ(ending.marks, "held");
  }
}

// A replacement's directory is held even where the user has write and
// search permission in it but not read permission (mode 0300): the entries
// of the replacement are named relative to it, however its path changes.
TEST(PosixPlatform, ADirectoryWithoutReadPermissionIsHeldForAReplacement) {
  ScratchDirectory dir;
  dir.MakeDirectory("writable");
  if (geteuid() == 0) {
    for (const char* name : {"", "writable"}) {
      Check(lchown((dir / name).c_str(), 65534, 65534) == 0, "lchown");
    }
  }
  Check(chmod((dir / "writable").c_str(), 0300) == 0, "chmod");
  const std::string path = dir / "writable";
  Ending ending = RunInChild(true, [&](int marks, int) {
    FileSystem& platform = SystemFileSystem();
    platform.BeginReplacement(path);
    // The directory moves away and another takes its path: the new link
    // still goes into the one held.
    if (rename(path.c_str(), (dir / "moved").c_str()) != 0 || mkdir(path.c_str(), 0700) != 0) {
      Mark(marks, "the directory could not be moved");
      return;
    }
    OsError made = platform.CreateSymlink("new", path + "/link", false);
    platform.EndReplacement();
    Mark(marks, made ? ("the link was not made: " + DescribeFailure(*made, "link")).c_str() : "made");
  });
  if (ending.exitCode == 124) GTEST_SKIP() << "the ids cannot be dropped to uid 65534 here";
  EXPECT_EQ(ending.exitCode, 0);
  EXPECT_EQ(ending.marks, "made");
  EXPECT_EQ(dir.LinkContent("moved/link"), "new") << "the link went elsewhere";
  EXPECT_FALSE(dir.IsSymlink("writable/link"));
}

}  // namespace
}  // namespace mklinks::test
