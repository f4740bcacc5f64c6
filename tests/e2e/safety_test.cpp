// What must hold however the run is treated: a real file that arrives while
// a link is being replaced survives it; a reader that goes away, a
// non-blocking descriptor, a leftover of a killed run, a long target, a
// deleted working directory or an interrupt never cost a link, an entry or a
// line; the header is local time across a zone change at any second.
//
// Where the tool must be caught at one point of its run, the test waits for
// that point by what the kernel tells about the child (the system call it is
// in, or a ptrace stop), never by time. Only the test of the clock follows
// the wall clock, across a zone change it sets a second ahead.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_text.h"
#include "platform/system.h"
#include "posix_test_support.h"
#include "reliability_support.h"

namespace mklinks::test {
namespace {

// Whether the child has ended; it is left to be waited for.
bool HasEnded(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// The system call a stopped or sleeping process is in, and its first
// argument; nothing while it runs outside one.
struct SystemCall {
  long number = -1;
  unsigned long long first = 0;
};

std::optional<SystemCall> CurrentCall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string first;
  if (!(in >> number >> first) || number == "running" || number[0] == '-') return std::nullopt;
  return SystemCall{std::stol(number), std::stoull(first, nullptr, 16)};
}

// Whether the process sleeps, as a blocked system call does.
bool IsSleeping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t name = text.rfind(')');  // the state follows the command name
  return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

bool SleepsInWriteToStderr(pid_t pid) {
  std::optional<SystemCall> call = CurrentCall(pid);
  return call && call->number == SYS_write && call->first == STDERR_FILENO && IsSleeping(pid);
}

// Waiting for a descriptor: what the tool does with EAGAIN, and before a
// write to a pipe while signals are held.
bool SleepsInPoll(pid_t pid) {
  std::optional<SystemCall> call = CurrentCall(pid);
  if (!call) return false;
#ifdef SYS_poll
  if (call->number == SYS_poll) return IsSleeping(pid);
#endif
  return call->number == SYS_ppoll && IsSleeping(pid);
}

// A log write that waits for its reader, in the write or before it.
bool WaitsToWriteToStderr(pid_t pid) { return SleepsInWriteToStderr(pid) || SleepsInPoll(pid); }

// Waits until the child is in the state that holds() tells of; false when it
// ended first. The state is the kernel's, so this looks again and again.
bool WaitWhileRunning(pid_t pid, const std::function<bool(pid_t)>& holds) {
  for (;;) {
    if (HasEnded(pid)) return false;
    if (holds(pid)) return true;
    struct timespec pause = {0, 100 * 1000};
    nanosleep(&pause, nullptr);
  }
}

int Unread(int fd) {
  int bytes = 0;
  return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// The entries of a log, each without its time header; a line without one is
// kept whole, so it fails the comparison.
std::vector<std::string> EntriesOf(std::string_view log) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(at, end - at);
    entries.emplace_back(HasTimeHeader(line) ? line.substr(16) : line);
    at = end + 1;
  }
  return entries;
}

// A pipe whose buffer is one page: the tool fills it after a few entries.
struct SmallPipe : Pipe {
  SmallPipe() {
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    capacity = fcntl(fds[1], F_GETPIPE_SZ);
  }
  int capacity = 0;
};

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    done += static_cast<std::size_t>(wrote);
  }
}

// Between the check that the target is a link and the replacement, a
// stalled log write holds the tool for as long as its reader likes. An
// editor that saves at the target meanwhile must find its save kept.
TEST(Safety, WhatArrivesAtTheTargetWhileTheLogStallsIsKept) {
  struct Case {
    const char* name;
    bool directory;  // a directory cannot be renamed over a link, so it comes by exchange
  };
  for (const Case& c : {Case{"a saved file", false}, Case{"a directory", true}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    dir.MakeSymlink("target", "old");
    if (c.directory) {
      dir.MakeDirectory("incoming");
      dir.WriteFile("incoming/inside", "kept");
    } else {
      dir.WriteFile("incoming", "saved by an editor");
    }
    const std::string src = dir / "src";
    const std::string target = dir / "target";

    // Room for the first entry exactly: the second, the note that the link
    // goes, is the write that stalls, after the link check.
    SmallPipe log;
    const std::size_t first = 16 + entry::Processing(src, target, true).size() + 1;
    ASSERT_GT(static_cast<std::size_t>(log.capacity), first);
    const std::string filler = std::string(log.capacity - first - 1, '#') + "\n";
    WriteAll(log.fds[1], filler);

    pid_t child = StartProgram({.arguments = {src + "," + target + ",true"}}, {.stderrFd = log.fds[1]});
    log.CloseWrite();
    ASSERT_TRUE(WaitWhileRunning(child, WaitsToWriteToStderr)) << "the run ended without stalling";
    ASSERT_EQ(Unread(log.fds[0]), log.capacity) << "the stall came before the link check";

    if (c.directory) {
      ASSERT_EQ(renameat2(AT_FDCWD, (dir / "incoming").c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE), 0);
    } else {
      ASSERT_EQ(rename((dir / "incoming").c_str(), target.c_str()), 0);
    }
    std::string written = ReadAllFrom(log.fds[0]);
    EXPECT_EQ(WaitForExit(child), 1);  // a line failed

    ASSERT_EQ(written.substr(0, filler.size()), filler);
    std::vector<std::string> expected = {entry::Processing(src, target, true), entry::Removing(target),
                                         entry::Failed(src, target, true, entry::Refusing(target))};
    EXPECT_EQ(EntriesOf(std::string_view(written).substr(filler.size())), expected) << Printable(written);
    EXPECT_FALSE(dir.IsSymlink("target"));
    EXPECT_EQ(dir.ReadFile(c.directory ? "target/inside" : "target"), c.directory ? "kept" : "saved by an editor");
    EXPECT_EQ(TemporaryNamesIn(dir.path()), std::vector<std::string>{});
  }
}

// A log write without a reader fails quietly: the run goes on to the end.
TEST(Safety, AReaderThatGoesAwayCostsNoLink) {
  enum class Reader { kLeavesAfterTheFirstLine, kGoneBeforeTheStart };
  for (Reader reader : {Reader::kLeavesAfterTheFirstLine, Reader::kGoneBeforeTheStart}) {
    SCOPED_TRACE(reader == Reader::kGoneBeforeTheStart ? "gone before the start" : "leaves after one line");
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    constexpr int kLinks = 2000;
    std::vector<std::string> arguments;
    for (int i = 0; i < kLinks; ++i) arguments.push_back("src,l" + std::to_string(i));

    // The log is far larger than the pipe, so the tool writes on after the
    // reader has gone.
    SmallPipe log;
    if (reader == Reader::kGoneBeforeTheStart) log.CloseRead();
    pid_t child = StartProgram({.arguments = arguments, .workingDirectory = dir.path()}, {.stderrFd = log.fds[1]});
    log.CloseWrite();
    if (reader == Reader::kLeavesAfterTheFirstLine) {
      char byte = 0;
      while (byte != '\n' && read(log.fds[0], &byte, 1) == 1) {
      }
      log.CloseRead();
    }
    EXPECT_EQ(WaitForExit(child), 0);

    int made = 0;
    for (int i = 0; i < kLinks; ++i) made += dir.LinkContent("l" + std::to_string(i)) == dir / "src";
    EXPECT_EQ(made, kLinks);
  }
}

// A killed run of an earlier version left a temporary link named by its
// process id and a counter; a later run with the same process id, as in a
// container, still replaces. (That a random name in use is skipped for another is
// shown through the fake file system in the placement tests.)
TEST(Safety, ALeftoverTemporaryOfTheSameProcessIdDoesNotBlock) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeSymlink("target", "old");
  const std::string src = dir / "src";
  const std::string target = dir / "target";

  Pipe hold;
  SmallPipe log;
  pid_t child =
      StartProgram({.arguments = {src + "," + target + ",true"}}, {.stderrFd = log.fds[1], .holdFd = hold.fds[0]});
  log.CloseWrite();
  std::vector<std::string> leftovers;
  for (int counter = 0; counter < 4; ++counter) {
    leftovers.push_back(".mklinks-" + std::to_string(child) + "-" + std::to_string(counter) + ".tmp");
    dir.MakeSymlink(leftovers.back(), "left by a killed run");
  }
  WriteAll(hold.fds[1], "go");
  std::string written = ReadAllFrom(log.fds[0]);
  EXPECT_EQ(WaitForExit(child), 0);

  EXPECT_EQ(EntriesOf(written),
            (std::vector<std::string>{entry::Processing(src, target, true), entry::Removing(target)}))
      << Printable(written);
  EXPECT_EQ(dir.LinkContent("target"), src);
  EXPECT_EQ(TemporaryNamesIn(dir.path()), std::vector<std::string>{}) << "nothing joins the leftovers";
  for (const std::string& name : leftovers) EXPECT_EQ(dir.LinkContent(name), "left by a killed run");
}

// A directory under root whose own path is length bytes long.
std::string DeepDirectory(const ScratchDirectory& root, std::size_t length) {
  std::string path = root.path();
  while (path.size() < length) {
    std::size_t step = std::min<std::size_t>(200, length - path.size() - 1);
    if (length - path.size() - 1 - step == 1) --step;  // never leave room for "/" alone
    path += "/" + std::string(step, 'd');
    if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
  }
  return path;
}

// A replacement needs no longer path than the target: links at paths of
// 4,090 bytes, and longer than the system takes whole, are replaced.
TEST(Safety, ALinkAtALongPathIsReplacedUnderForce) {
  struct Case {
    std::size_t targetLength;
    std::size_t nameLength;
  };
  for (const Case& c : {Case{4090, 1}, Case{PATH_MAX + 150, 250}}) {
    SCOPED_TRACE(c.targetLength);
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    const std::string src = dir / "src";
    const std::string parent = DeepDirectory(dir, c.targetLength - c.nameLength - 1);
    const std::string name(c.nameLength, 'l');
    const std::string target = parent + "/" + name;
    ASSERT_EQ(target.size(), c.targetLength);
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parentFd, 0);
    ASSERT_EQ(symlinkat("old", parentFd, name.c_str()), 0);

    RunOptions options;
    options.arguments = {src + "," + target + ",true"};
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(EntriesOf(run.log),
              (std::vector<std::string>{entry::Processing(src, target, true), entry::Removing(target)}))
        << Printable(run.log);
    char content[PATH_MAX];
    ssize_t got = readlinkat(parentFd, name.c_str(), content, sizeof content);
    EXPECT_EQ(got < 0 ? std::string("(no link)") : std::string(content, static_cast<std::size_t>(got)), src);
    EXPECT_EQ(TemporaryNamesIn(parent), std::vector<std::string>{});
    // Longer than a path the removal of the scratch tree can name.
    unlinkat(parentFd, name.c_str(), 0);
    close(parentFd);
  }
}

// A full non-blocking standard error is waited out: with a reader that
// takes a little only whenever the tool waits, every entry arrives whole and
// in order, also entries larger than the pipe.
TEST(Safety, NonBlockingStandardErrorLosesNoEntry) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  const std::string src = dir / "src";
  std::vector<std::string> arguments;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    const std::string target = dir / (std::to_string(i) + std::string(150, 'n'));
    arguments.push_back(src + "," + target);
    expected.push_back(entry::Processing(src, target, false));
    if (i % 20 == 10) {
      // A missing source of 6,000 bytes: entries larger than the pipe.
      const std::string missing = dir / std::string(6000, 'm');
      arguments.push_back(missing + "," + target);
      expected.push_back(entry::Processing(missing, target, false));
      expected.push_back(entry::Failed(missing, target, false, entry::SourceMissing(missing)));
    }
  }

  SmallPipe log;
  ASSERT_EQ(fcntl(log.fds[1], F_SETFL, fcntl(log.fds[1], F_GETFL) | O_NONBLOCK), 0);
  pid_t child = StartProgram({.arguments = arguments}, {.stderrFd = log.fds[1]});
  log.CloseWrite();
  std::string written;
  int waits = 0;
  while (WaitWhileRunning(child, SleepsInPoll)) {
    ++waits;
    char buffer[1000];
    ssize_t got = read(log.fds[0], buffer, sizeof buffer);
    if (got > 0) written.append(buffer, static_cast<std::size_t>(got));
  }
  written += ReadAllFrom(log.fds[0]);
  EXPECT_EQ(WaitForExit(child), 1);  // a line failed
  EXPECT_GT(waits, 0) << "the pipe never filled, so nothing was shown";
  // A line cut short or without its header keeps its header here, so it
  // differs from its entry.
  EXPECT_EQ(EntriesOf(written), expected) << Printable(written.substr(0, 2000));
}

// A non-blocking standard input whose writer is slow is waited for:
// the writer gives the next piece only while the tool waits.
TEST(Safety, NonBlockingStandardInputIsReadToTheEnd) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  const std::string src = dir / "src";
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    input += "src,l" + std::to_string(i) + "\n";
    expected.push_back(entry::Processing(src, dir / ("l" + std::to_string(i)), false));
  }
  // Pieces that end inside a line and inside the last one.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < input.size(); at += 7) pieces.push_back(input.substr(at, 7));

  Pipe in;
  ASSERT_EQ(fcntl(in.fds[0], F_SETFL, fcntl(in.fds[0], F_GETFL) | O_NONBLOCK), 0);
  ScratchDirectory io;
  int errFd = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(errFd, 0);
  pid_t child = StartProgram({.workingDirectory = dir.path()}, {.stdinFd = in.fds[0], .stderrFd = errFd});
  close(errFd);
  in.CloseRead();
  signal(SIGPIPE, SIG_IGN);  // a tool that gives up early closes its end
  std::size_t given = 0;
  // Each piece only once the last is read and the tool waits again.
  auto waitsForMore = [&](pid_t pid) { return Unread(in.fds[1]) == 0 && SleepsInPoll(pid); };
  while (given < pieces.size() && WaitWhileRunning(child, waitsForMore)) {
    if (write(in.fds[1], pieces[given].data(), pieces[given].size()) < 0) break;
    ++given;
  }
  in.CloseWrite();
  EXPECT_EQ(WaitForExit(child), 0);
  EXPECT_EQ(given, pieces.size()) << "the tool stopped reading early";
  std::string written = io.ReadFile("stderr");
  EXPECT_EQ(EntriesOf(written), expected) << Printable(written);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dir.LinkContent("l" + std::to_string(i)), src) << i;
}

// Without a working directory a relative field names nothing: its line
// fails, and "/" is never taken in its place.
TEST(Safety, ADeletedWorkingDirectoryFailsRelativeFieldsOnly) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("gone");
  const std::string src = dir / "src";
  // Under "/" a join would find the relative source "tmp" and make these
  // links; their names are this test's own.
  const std::string prefix = "mklinks-safety-" + std::to_string(getpid());
  const std::vector<std::string> underRoot = {prefix + "-a", prefix + "-b"};
  struct RootLinkRemover {
    const std::vector<std::string>& names;
    ~RootLinkRemover() {
      for (const std::string& name : names) {
        struct stat st;
        if (lstat(("/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(("/" + name).c_str());
      }
    }
  } remover{underRoot};

  const std::vector<std::string> lines = {"tmp," + underRoot[0], src + "," + underRoot[1],
                                          src + "," + dir / "absolute"};
  auto unresolved = [](const std::string& line, const std::string& field) {
    return entry::ParseErrorWith(line, entry::Unresolved(field, "getcwd .: No such file or directory"));
  };
  ScratchDirectory io;
  int errFd = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(errFd, 0);
  pid_t child = StartProgram({.arguments = lines, .workingDirectory = dir / "gone", .removeWorkingDirectory = true},
                             {.stderrFd = errFd});
  close(errFd);
  EXPECT_EQ(WaitForExit(child), 1);  // a line failed
  std::string written = io.ReadFile("stderr");
  EXPECT_EQ(EntriesOf(written), (std::vector<std::string>{
                                    unresolved(lines[0], "tmp"),
                                    unresolved(lines[1], underRoot[1]),
                                    entry::Processing(src, dir / "absolute", false),
                                }))
      << Printable(written);
  EXPECT_EQ(dir.LinkContent("absolute"), src);
  for (const std::string& name : underRoot) {
    struct stat st;
    EXPECT_NE(lstat(("/" + name).c_str(), &st), 0) << "/" << name << " was made";
  }
  EXPECT_FALSE(dir.Exists("gone"));
}

// The header's time of day follows a change of the zone's offset that
// falls in the middle of a minute: a rule whose daylight time starts at the
// next second, at a second that is not a minute's first.
TEST(Safety, TheHeaderFollowsAZoneChangeInTheMiddleOfAMinute) {
  struct ZoneRestorer {
    std::optional<std::string> zone;
    ~ZoneRestorer() {
      if (zone) {
        setenv("TZ", zone->c_str(), 1);
      } else {
        unsetenv("TZ");
      }
      tzset();
    }
  } restorer{getenv("TZ") == nullptr ? std::nullopt : std::optional<std::string>(getenv("TZ"))};
  Process& process = SystemProcess();
  auto local = [](time_t at) {
    struct tm out;
    localtime_r(&at, &out);
    return out;
  };
  bool sawBoth = false;
  // A run that a loaded machine keeps from the clock around the change
  // tries again with a new one.
  for (int attempt = 0; attempt < 3 && !sawBoth; ++attempt) {
    time_t change = time(nullptr) + 1;
    if (change % 60 == 0) ++change;
    struct tm utc;
    gmtime_r(&change, &utc);
    // Standard time is UTC; daylight time, an hour ahead, starts at change
    // (the day counted from 0) and ends with the year.
    char rule[64];
    std::snprintf(rule, sizeof rule, "AAA0BBB-1,%d/%02d:%02d:%02d,J365/24", utc.tm_yday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    setenv("TZ", rule, 1);
    tzset();
    ASSERT_EQ(local(change - 1).tm_isdst, 0) << rule;
    ASSERT_EQ(local(change).tm_isdst, 1) << rule;
    ASSERT_NE(local(change - 1).tm_hour, local(change).tm_hour) << rule;

    bool before = false;
    bool after = false;
    for (;;) {
      struct timespec start;
      struct timespec end;
      clock_gettime(CLOCK_REALTIME, &start);
      LocalTime now = process.Now();
      clock_gettime(CLOCK_REALTIME, &end);
      if (start.tv_sec > change) break;
      // Either side of the call is right when it spans a second's end.
      bool matches = false;
      for (time_t at : {start.tv_sec, end.tv_sec}) {
        struct tm expected = local(at);
        matches |= now.hour == expected.tm_hour && now.minute == expected.tm_min && now.second == expected.tm_sec;
      }
      char shown[16];
      std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", now.hour, now.minute, now.second);
      ASSERT_TRUE(matches) << rule << ": " << shown << " at " << start.tv_sec - change << " s from the change";
      // The same minute on both sides of the change is what catches a
      // conversion kept for longer than its second.
      before |= end.tv_sec < change && start.tv_sec / 60 == change / 60;
      after |= start.tv_sec >= change && start.tv_sec / 60 == change / 60;
      struct timespec pause = {0, 2 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    sawBoth = before && after;
  }
  EXPECT_TRUE(sawBoth) << "never ran on both sides of the change within its minute";
}

// Where the system has no exchange, the old link is moved aside and the new
// one made by the call that never replaces: still a replacement that leaves
// no temporary, and a real entry found at the target is still refused.
TEST(Safety, WithOnlyThePlainRenameALinkIsStillReplaced) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeSymlink("link", "old");
  dir.WriteFile("file", "real");
  const std::string src = dir / "src";
  ScratchDirectory io;
  int errFd = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(errFd, 0);
  pid_t child = StartProgram({.arguments = {"src,link,true", "src,file,true"},
                              .workingDirectory = dir.path(),
                              .binary = MKLINKS_PLAIN_RENAME_BINARY},
                             {.stderrFd = errFd});
  close(errFd);
  EXPECT_EQ(WaitForExit(child), 1);  // a line failed
  std::string written = io.ReadFile("stderr");
  EXPECT_EQ(EntriesOf(written), (std::vector<std::string>{
                                    entry::Processing(src, dir / "link", true),
                                    entry::Removing(dir / "link"),
                                    entry::Processing(src, dir / "file", true),
                                    entry::Failed(src, dir / "file", true, entry::Refusing(dir / "file")),
                                }))
      << Printable(written);
  EXPECT_EQ(dir.LinkContent("link"), src);
  EXPECT_EQ(dir.ReadFile("file"), "real");
  EXPECT_EQ(TemporaryNamesIn(dir.path()), std::vector<std::string>{});
}

// ASAN_OPTIONS as the test has them, with the sanitizer's handlers of the
// fault signals off (they would end the run with a report instead of the
// signal) and without the leak check at the end (which fails under ptrace).
std::string SanitizerLeftOut() {
  const char* given = getenv("ASAN_OPTIONS");
  std::string options = "ASAN_OPTIONS=";
  if (given != nullptr && *given != '\0') options += std::string(given) + ":";
  return options + "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
}

// Traces a child from its stop at exec, calling atStop at each of its
// system-call stops and passing on every signal it gets, until it ends, or
// until atStop answers true: the child is then let go, to run on untraced.
// The exit status as WaitForExit tells it, kLetGo, or nothing when the
// child cannot be traced here.
constexpr int kLetGo = -2;

std::optional<int> TraceUntil(pid_t child, const std::function<bool()>& atStop) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == kNoTracing) return std::nullopt;
    return WEXITSTATUS(status);
  }
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    kill(child, SIGKILL);
    WaitForExit(child);
    return std::nullopt;
  }
  int deliver = 0;  // the stop at exec is the tracer's, not a signal to pass on
  for (;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, deliver);
    deliver = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      if (atStop()) {
        ptrace(PTRACE_DETACH, child, nullptr, 0);
        return kLetGo;
      }
    } else {
      deliver = WSTOPSIG(status);
    }
  }
}

// The same to the child's end.
std::optional<int> RunTraced(pid_t child, const std::function<void()>& atStop) {
  return TraceUntil(child, [&] {
    atStop();
    return false;
  });
}

// An interrupt that comes while the new link stands under its temporary
// name waits until the replacement is over: the process still ends by it,
// with the new link in place and no temporary left. So does a fault signal
// that another process sends (a watchdog's SIGABRT).
TEST(Safety, AnInterruptDuringTheReplacementLeavesNoTemporary) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                  SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    dir.MakeSymlink("target", "old");
    const std::string src = dir / "src";
    pid_t child = StartProgram({.arguments = {src + "," + dir / "target" + ",true"},
                                .environment = {SanitizerLeftOut()},
                                .withoutCoreDump = true},
                               {.traced = true});
    bool sent = false;
    std::optional<int> status = RunTraced(child, [&] {
      // The first stop after the temporary appears: it is made, not yet moved.
      if (!sent && !TemporaryNamesIn(dir.path()).empty()) {
        kill(child, sig);
        sent = true;
      }
    });
    if (!status) GTEST_SKIP() << "ptrace is not available here";
    ASSERT_TRUE(sent) << "no temporary was ever seen";
    EXPECT_EQ(*status, 128 + sig);
    EXPECT_EQ(dir.LinkContent("target"), src);
    EXPECT_EQ(TemporaryNamesIn(dir.path()), std::vector<std::string>{});
  }
}

// An interrupt during a replacement that then fails ends the process only
// once the failure, which names what is left where, has been logged.
TEST(Safety, AnInterruptDuringAFailingReplacementWaitsForItsMessage) {
  for (int sig : {SIGINT, SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    dir.MakeSymlink("target", "old");
    dir.WriteFile("save", "saved");
    const std::string src = dir / "src";
    ScratchDirectory io;
    int errFd = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(errFd, 0);
    pid_t child =
        StartProgram({.arguments = {src + "," + dir / "target" + ",true"}}, {.stderrFd = errFd, .traced = true});
    close(errFd);
    bool sent = false;
    std::optional<int> status = RunTraced(child, [&] {
      // The new link is made, not yet exchanged: an editor saves at the
      // target, and the interrupt comes.
      if (!sent && !TemporaryNamesIn(dir.path()).empty()) {
        rename((dir / "save").c_str(), (dir / "target").c_str());
        kill(child, sig);
        sent = true;
      }
    });
    if (!status) GTEST_SKIP() << "ptrace is not available here";
    ASSERT_TRUE(sent) << "no temporary was ever seen";
    EXPECT_EQ(*status, 128 + sig);
    EXPECT_EQ(dir.ReadFile("target"), "saved");
    std::string written = io.ReadFile("stderr");
    std::vector<std::string> entries = EntriesOf(written);
    ASSERT_EQ(entries.size(), 3u) << Printable(written);
    EXPECT_EQ(entries[2], entry::Failed(src, dir / "target", true, entry::Refusing(dir / "target")))
        << Printable(written);
    EXPECT_EQ(TemporaryNamesIn(dir.path()), std::vector<std::string>{});
  }
}

// The note that a link goes is always followed by the line's outcome: an
// interrupt sent at any system call after the note has been written waits
// until the replacement is over and told, and the line after it is never
// handled. Each run sends its signal one stop later than the run before,
// until a run ends before its stop comes.
TEST(Safety, ARemovingEntryIsAlwaysFollowedByItsOutcome) {
  struct Case {
    const char* name;
    const char* binary;
    bool editorSaves;  // at the target once the new link stands under its temporary name: the line is refused
  };
  const Case cases[] = {
      {"replaced by exchange", nullptr, false},
      {"refused after an exchange", nullptr, true},
      {"replaced with only the plain rename", MKLINKS_PLAIN_RENAME_BINARY, false},
  };
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    for (int stop = 0;; ++stop) {
      ASSERT_LT(stop, 500) << "the run never ended before its stop";
      const int sig = signals[stop % std::size(signals)];
      SCOPED_TRACE("signal " + std::string(strsignal(sig)) + " at stop " + std::to_string(stop));
      ScratchDirectory dir;
      dir.WriteFile("src", "");
      dir.MakeSymlink("target", "old");
      dir.WriteFile("save", "saved");
      const std::string src = dir / "src";
      const std::string target = dir / "target";
      ScratchDirectory io;
      int errFd = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(errFd, 0);
      pid_t child = StartProgram({.arguments = {src + "," + target + ",true", src + "," + dir / "after"},
                                  .binary = c.binary,
                                  .environment = {SanitizerLeftOut()}},
                                 {.stderrFd = errFd, .traced = true});
      close(errFd);
      int stopsSinceTheNote = -1;  // counted from the first stop after the note
      bool saved = false;
      bool sent = false;
      bool over = false;
      std::optional<int> status = RunTraced(child, [&] {
        std::optional<SystemCall> call = CurrentCall(child);
        if (stopsSinceTheNote < 0) {
          // The note is there from the stop at the end of its write.
          if (!call || call->number != SYS_write) return;
          if (io.ReadFile("stderr").find(Opening(entry::Removing(""))) == std::string::npos) return;
        }
        if (c.editorSaves && !saved && !TemporaryNamesIn(dir.path()).empty()) {
          rename((dir / "save").c_str(), target.c_str());
          saved = true;
        }
        // Once the line's outcome is told, the hold is over.
        over |= call && call->number == SYS_rt_sigprocmask && call->first == SIG_SETMASK;
        if (over) return;
        if (++stopsSinceTheNote == stop) {
          kill(child, sig);
          sent = true;
        }
      });
      if (!status) GTEST_SKIP() << "ptrace is not available here";
      ASSERT_GE(stopsSinceTheNote, 0) << "the note was never written";
      const std::string written = io.ReadFile("stderr");
      if (!sent) {
        EXPECT_EQ(*status, c.editorSaves ? 1 : 0) << Printable(written);
        break;
      }
      ++runs;
      EXPECT_EQ(*status, 128 + sig) << Printable(written);
      std::vector<std::string> expected = {entry::Processing(src, target, true), entry::Removing(target)};
      if (c.editorSaves) expected.push_back(entry::Failed(src, target, true, entry::Refusing(target)));
      EXPECT_EQ(EntriesOf(written), expected) << Printable(written);
      if (c.editorSaves) {
        EXPECT_EQ(dir.ReadFile("target"), "saved");
      } else {
        EXPECT_EQ(dir.LinkContent("target"), src);
      }
      EXPECT_FALSE(dir.Exists("after")) << "the line after the interrupt was handled";
      EXPECT_EQ(TemporaryNamesIn(dir.path()), std::vector<std::string>{});
      if (HasFailure()) return;
    }
    EXPECT_GT(runs, 3) << "too few stops after the note to show anything";
    std::cout << c.name << ": " << runs << " runs\n";
  }
}

// Whether the child ended within the seconds given; else it is killed, so
// that a test that finds it stuck fails instead of waiting for ever.
bool EndsWithin(pid_t pid, int seconds) {
  for (int waited = 0; waited < seconds * 1000; ++waited) {
    if (HasEnded(pid)) return true;
    struct timespec pause = {0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  return false;
}

// Fills the pipe that writeEnd leads to until it takes not one byte more,
// through a description of its own, so the child's stays blocking.
void FillPipe(int writeEnd) {
  const int fd = open(("/proc/self/fd/" + std::to_string(writeEnd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  Check(fd >= 0, "reopen the pipe");
  const std::string page(4096, '#');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  while (write(fd, "#", 1) > 0) {
  }
  close(fd);
}

// A log whose reader holds the pipe and never reads holds no signal back
// where nothing is half done: before the replacement starts (the note that
// the link goes is waiting) and after it has finished (the failure is
// waiting), an interrupt ends the run as its default says. Nothing is left
// changed halfway, and the old link stays.
TEST(Safety, AnInterruptEndsARunWhoseLogWaitsForItsReader) {
  enum class Stall { kBeforeTheReplacement, kAfterAFailedReplacement };
  for (Stall stall : {Stall::kBeforeTheReplacement, Stall::kAfterAFailedReplacement}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGABRT}) {
      const bool after = stall == Stall::kAfterAFailedReplacement;
      SCOPED_TRACE(std::string(after ? "after a failed replacement, " : "before the replacement, ") + strsignal(sig));
      ScratchDirectory dir;
      dir.WriteFile("src", "");
      dir.MakeDirectory("locked");
      dir.MakeSymlink("locked/target", "old");
      const std::string src = dir / "src";
      const std::string target = dir / "locked/target";
      RunOptions permissions;
      if (after) {
        // No new link can be made beside the target: the replacement fails
        // at once, as the user the run is.
        MakePermissionsCount(dir, permissions);
        Check(chmod((dir / "locked").c_str(), 0555) == 0, "chmod");
      }
      SmallPipe log;
      std::vector<std::string> logged = {entry::Processing(src, target, true)};
      pid_t child = -1;
      int full = log.capacity;  // what the pipe holds once the child waits
      if (after) {
        // Traced until the replacement has failed and its directory is let
        // go; then the pipe is full, and the child runs on untraced.
        logged.push_back(entry::Removing(target));
        // Room for both entries in pages of their own: a pipe whose pages
        // all hold something is not ready for writing.
        log.capacity = fcntl(log.fds[1], F_SETPIPE_SZ, 65536);
        child = StartProgram({.arguments = {src + "," + target + ",true"},
                              .environment = {SanitizerLeftOut()},
                              .dropRoot = permissions.dropRoot,
                              .withoutCoreDump = true},
                             {.stderrFd = log.fds[1], .traced = true});
        bool failed = false;
        std::optional<int> traced = TraceUntil(child, [&] {
          std::optional<SystemCall> call = CurrentCall(child);
          if (!call) return false;
          failed |= call->number == SYS_symlinkat;
          if (!failed || call->number != SYS_close) return false;
          FillPipe(log.fds[1]);
          full = Unread(log.fds[0]);
          return true;
        });
        if (!traced) GTEST_SKIP() << "ptrace is not available here";
        if (*traced == 124 || *traced == 127) GTEST_SKIP() << "the run cannot drop root here: " << *traced;
        ASSERT_EQ(*traced, kLetGo) << "the replacement never failed";
      } else {
        // Room for the first entry exactly: the note that the link goes
        // waits.
        const std::size_t room = 16 + logged[0].size() + 1;
        ASSERT_GT(static_cast<std::size_t>(log.capacity), room);
        WriteAll(log.fds[1], std::string(log.capacity - room - 1, '#') + "\n");
        child = StartProgram(
            {.arguments = {src + "," + target + ",true"}, .environment = {SanitizerLeftOut()}, .withoutCoreDump = true},
            {.stderrFd = log.fds[1]});
      }
      log.CloseWrite();
      ASSERT_TRUE(WaitWhileRunning(child, WaitsToWriteToStderr)) << "the run ended without stalling";
      ASSERT_EQ(Unread(log.fds[0]), full) << "the stall came before the pipe was full";
      kill(child, sig);
      EXPECT_TRUE(EndsWithin(child, 10)) << "the signal was held while the log waited; killed";
      EXPECT_EQ(WaitForExit(child), 128 + sig);
      std::string written = ReadAllFrom(log.fds[0]);
      written.erase(0, written.find_first_not_of('#'));
      if (!written.empty() && written[0] == '\n') written.erase(0, 1);
      written.erase(std::min(written.find('#'), written.size()));
      EXPECT_EQ(EntriesOf(written), logged) << Printable(written);
      EXPECT_EQ(dir.LinkContent("locked/target"), "old");
      EXPECT_EQ(TemporaryNamesIn(dir / "locked"), std::vector<std::string>{});
    }
  }
}

// A log file at the size limit (ulimit -f) loses the entries after it, and
// never the run: every line is still handled and the status is the usual
// one, for mklinks and mklinks-remove alike.
TEST(Safety, AFileSizeLimitOnTheLogNeverEndsTheRun) {
  constexpr int kLines = 50;
  constexpr unsigned long kLimit = 2048;  // ulimit -f 2
  for (Program program : {Program::kMklinks, Program::kRemove}) {
    const bool removing = program == Program::kRemove;
    SCOPED_TRACE(removing ? "mklinks-remove" : "mklinks");
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    RunOptions options;
    options.program = program;
    options.workingDirectory = dir.path();
    options.fileSizeLimit = kLimit;
    for (int i = 0; i < kLines; ++i) {
      const std::string name = "l" + std::to_string(i);
      options.arguments.push_back("src," + name);
      if (removing) dir.MakeSymlink(name, dir / "src");
    }
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.log.size(), kLimit / 2);
    EXPECT_LE(run.log.size(), kLimit) << "the limit did not apply, so nothing was shown";
    int links = 0;
    for (int i = 0; i < kLines; ++i) links += dir.LinkContent("l" + std::to_string(i)) == dir / "src";
    EXPECT_EQ(links, removing ? 0 : kLines);
  }
}

}  // namespace
}  // namespace mklinks::test
