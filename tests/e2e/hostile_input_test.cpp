// Input that a careless tool would choke on, each with its exact outcome
// and exit status: NUL bytes, invalid UTF-8, escape sequences and format
// directives in paths, empty and comma-only lines, a million lines,
// over-long paths, and directories the user may not write or search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <cstring>
#include <string>
#include <vector>

#include "posix_test_support.h"
#include "reliability_support.h"

namespace mklinks::test {
namespace {

using namespace std::string_literals;

std::string Entries(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& text : entries) out += text + "\n";
  return out;
}

RunResult RunPiped(const ScratchDirectory& dir, std::string bytes) {
  RunOptions options;
  options.stdinKind = StdinKind::kPipe;
  options.stdinBytes = std::move(bytes);
  options.workingDirectory = dir.path();
  return RunProgram(options);
}

RunResult RunWithArguments(const ScratchDirectory& dir, std::vector<std::string> arguments) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.workingDirectory = dir.path();
  return RunProgram(options);
}

// The entries, exactly, and the status they call for: 1 when a line
// failed to parse or to be placed, else 0.
void ExpectRun(const RunResult& run, const std::vector<std::string>& entries) {
  bool failed = false;
  for (const std::string& text : entries) {
    failed |= text.rfind("Error parsing line", 0) == 0 || text.rfind("Failed parsing instruction", 0) == 0;
  }
  EXPECT_EQ(run.status, failed ? 1 : 0);
  EXPECT_TRUE(run.headersWellFormed) << Printable(run.log);
  EXPECT_EQ(Printable(run.entries), Printable(Entries(entries)));
}

TEST(HostileInput, NulBytesInAPipedLineAreKeptAndNameNothing) {
  ScratchDirectory dir;
  dir.WriteFile("src", "content");
  const std::string src = dir / "src";
  const std::string nulSource = dir / "src\0x"s;
  const std::string nulTarget = dir / "dst\0x"s;
  RunResult run = RunPiped(dir,
                           "src\0x,dst\n"       // the source cannot be named
                           "src,dst\0x\n"       // nor the target
                           "src,dst,t\0\n"      // the force field starts with t
                           "src,dst2,\0true\n"  // and this one ends with true
                           "\0\n"s);            // no comma: a parse error
  ExpectRun(run, {
                     entry::Processing(nulSource, dir / "dst", false),
                     entry::Failed(nulSource, dir / "dst", false, entry::SourceMissing(nulSource)),
                     entry::Processing(src, nulTarget, false),
                     entry::Failed(src, nulTarget, false, entry::CreationFailed(src, nulTarget, "Invalid argument")),
                     entry::Processing(src, dir / "dst", true),
                     entry::Processing(src, dir / "dst2", true),
                     entry::ParseError("\0"s),
                 });
  EXPECT_EQ(dir.LinkContent("dst"), src);
  EXPECT_EQ(dir.LinkContent("dst2"), src);
  EXPECT_EQ(dir.ReadFile("src"), "content");
}

TEST(HostileInput, InvalidUtf8PassesByteForByte) {
  // Not "\xff\xfe" first: piped input that begins with it is UTF-16's
  // byte-order mark, refused as a whole.
  const std::vector<std::string> names = {
      "\xc3",              // a sequence cut short
      "\xff\xfe",          // never valid
      "\xc0\xaf",          // an overlong "/"
      "\xed\xa0\x80",      // a UTF-16 surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "ok\xe2\x82",        // cut short at the end
  };
  for (bool piped : {false, true}) {
    ScratchDirectory dir;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    for (const std::string& name : names) {
      dir.WriteFile(name, name);
      lines.push_back(name + ",t" + name + ",\xff");
      expected.push_back(entry::Processing(dir / name, dir / ("t" + name), false));
    }
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    ExpectRun(piped ? RunPiped(dir, bytes) : RunWithArguments(dir, lines), expected);
    for (const std::string& name : names) {
      EXPECT_EQ(dir.LinkContent("t" + name), dir / name) << Printable(name);
      EXPECT_EQ(dir.ReadFile(name), name);
    }
  }
}

// Escape sequences, control bytes and every kind of format directive in a
// path, through every message the tool writes: the bytes come out as they
// went in and are never read as a format.
TEST(HostileInput, EscapesAndFormatDirectivesInPathsAreNeverInterpreted) {
  const std::string odd = "%s%+v%%%d%n%x\x1b[2J\x1b]0;title\x07\r%";
  ScratchDirectory dir;
  dir.WriteFile(odd, "real");
  dir.WriteFile(odd + "file", "also real");
  dir.MakeSymlink(odd + "link", "elsewhere");
  const std::string source = dir / odd;
  const std::string free = dir / (odd + "free");
  const std::string file = dir / (odd + "file");
  const std::string link = dir / (odd + "link");
  const std::string missing = dir / (odd + "missing");
  const std::string deep = dir / (odd + "nodir/x");
  RunResult run = RunWithArguments(dir, {
                                            odd + "," + odd + "free",
                                            odd + "," + odd,
                                            odd + "," + odd + "file",
                                            odd + "," + odd + "file,true",
                                            odd + "," + odd + "link,true",
                                            odd + "missing," + odd + "free",
                                            odd + "," + odd + "nodir/x",
                                            odd,
                                        });
  ExpectRun(run,
            {
                entry::Processing(source, free, false),
                entry::Processing(source, source, false),
                entry::Same(source, source),
                entry::Processing(source, file, false),
                entry::Failed(source, file, false, entry::TargetExists(file)),
                entry::Processing(source, file, true),
                entry::Failed(source, file, true, entry::Refusing(file)),
                entry::Processing(source, link, true),
                entry::Removing(link),
                entry::Processing(missing, free, false),
                entry::Failed(missing, free, false, entry::SourceMissing(missing)),
                entry::Processing(source, deep, false),
                entry::Failed(source, deep, false, entry::CreationFailed(source, deep, "No such file or directory")),
                entry::ParseError(odd),
                // It names a file: the hint copies the name as it is, too.
                entry::InstructionFileHint(odd),
            });
  EXPECT_EQ(dir.LinkContent(odd + "free"), source);
  EXPECT_EQ(dir.LinkContent(odd + "link"), source);
  EXPECT_EQ(dir.ReadFile(odd + "file"), "also real");
}

TEST(HostileInput, LineFeedInsideAnArgumentStaysInOneEntry) {
  ScratchDirectory dir;
  dir.WriteFile("a\nb", "");
  RunResult run = RunWithArguments(dir, {"a\nb,t\n"});
  EXPECT_EQ(run.status, 0);
  // One header, the line feed inside the entry, and a final one of its own.
  ASSERT_TRUE(HasTimeHeader(run.log)) << Printable(run.log);
  EXPECT_EQ(Printable(run.log.substr(16)), Printable(entry::Processing(dir / "a\nb", dir / "t\n", false) + "\n"));
  EXPECT_EQ(dir.LinkContent("t\n"), dir / "a\nb");
}

TEST(HostileInput, ArgumentZeroIsShownExactlyInTheUsage) {
  RunOptions options;
  options.argument0 = "\xff/mk%s\x1b[31m%+v";
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      Printable(run.entries),
      Printable(Cat({entry::kNoInput, "\n", entry::kSupplyInput, "\n", entry::ViaStdin(options.argument0), "\n"})));
}

TEST(HostileInput, PipeOfOnlyEmptyLinesIsInputWithNothingToDo) {
  ScratchDirectory dir;
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : " \t\r\n";
  RunResult run = RunPiped(dir, bytes);
  ExpectRun(run, {});
  EXPECT_EQ(run.log, "") << "no usage text: there were lines";
}

TEST(HostileInput, LinesOfOnlyCommasNameTheWorkingDirectoryTwice) {
  ScratchDirectory dir;
  const std::string here = dir.path();
  struct Case {
    const char* line;
    bool force;
  };
  const Case cases[] = {{",", false}, {",,", false}, {",,,,,,,,", false}, {",,t", true}, {",,,true", false}};
  std::vector<std::string> lines;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    lines.push_back(c.line);
    expected.push_back(entry::Processing(here, here, c.force));
    expected.push_back(entry::Same(here, here));
  }
  ExpectRun(RunWithArguments(dir, lines), expected);
  ExpectRun(RunPiped(dir, std::string(65535, ',') + "\n"),
            {entry::Processing(here, here, false), entry::Same(here, here)});
}

// A million lines, half of them without a comma and half naming a missing
// source, with comment lines between, checked entry by entry as they stream
// out of the tool.
TEST(HostileInput, AMillionLinesAreAllHandledInOrder) {
  constexpr int kLines = 1000000;
  ScratchDirectory dir;
  std::string bytes;
  bytes.reserve(kLines * 8);
  // A comment line after every pair: skipped, without an entry.
  for (int i = 0; i < kLines; ++i) bytes += i % 2 == 0 ? "x\n" : "m,t\n# m,t\n";
  const std::string parseError = entry::ParseError("x");
  const std::string processing = entry::Processing(dir / "m", dir / "t", false);
  const std::string missing = entry::Failed(dir / "m", dir / "t", false, entry::SourceMissing(dir / "m"));

  Pipe input;
  Pipe output;
  pid_t child = StartProgram({.workingDirectory = dir.path()}, {.stdinFd = input.fds[0], .stderrFd = output.fds[1]});
  input.CloseRead();
  output.CloseWrite();
  Feeder feeder(input.fds[1], std::move(bytes));
  input.fds[1] = -1;

  std::size_t entries = 0;
  std::size_t mismatches = 0;
  std::string firstMismatch;
  std::string pending;
  char buffer[1 << 16];
  ssize_t got;
  while ((got = read(output.fds[0], buffer, sizeof buffer)) > 0) {
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    for (std::size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string_view line(pending.data() + at, end - at);
      // Each pair of lines gives three entries.
      const std::size_t lineNumber = entries / 3 * 2 + (entries % 3 == 0 ? 0 : 1);
      const std::string& expected = entries % 3 == 0 ? parseError : entries % 3 == 1 ? processing : missing;
      if (!HasTimeHeader(line) || line.substr(16) != expected) {
        if (mismatches++ == 0)
          firstMismatch =
              "entry " + std::to_string(entries) + " (line " + std::to_string(lineNumber) + "): " + Printable(line);
      }
      ++entries;
    }
    pending.erase(0, at);
  }
  EXPECT_EQ(WaitForExit(child), 1);
  EXPECT_EQ(pending, "") << "the log ends inside an entry";
  EXPECT_EQ(entries, static_cast<std::size_t>(kLines / 2 * 3));
  EXPECT_EQ(mismatches, 0u) << firstMismatch;
  EXPECT_FALSE(dir.Exists("t"));
}

// Whether this build carries AddressSanitizer, which cannot run under a
// small address-space limit.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
    __has_feature(address_sanitizer);
#else
    false;
#endif

// Input without end, into a process whose memory is limited: the run ends
// with the fatal input message and status 1, never an abort.
TEST(HostileInput, InputWithoutEndEndsWithAMessageNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
  int input[2];
  int errors[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  pid_t pid = StartProgram({.addressSpaceLimit = 200u << 20}, {.stdinFd = input[0], .stderrFd = errors[1]});
  close(input[0]);
  close(errors[1]);
  std::thread writer([fd = input[1]] {
    signal(SIGPIPE, SIG_IGN);
    std::string line = "src," + std::string(60000, 'x') + "\n";
    while (write(fd, line.data(), line.size()) > 0) {
    }
    close(fd);
  });
  std::string log = ReadAllFrom(errors[0]);
  close(errors[0]);
  const int status = WaitForExit(pid);
  writer.join();
  ASSERT_LT(status, 128) << "ended by signal " << status - 128 << ": " << Printable(log);
  EXPECT_EQ(status, 1) << Printable(log);
  EXPECT_NE(log.find("Error reading from stdin: "), std::string::npos) << Printable(log);
  EXPECT_NE(log.find("out of memory after "), std::string::npos) << Printable(log);
}

TEST(HostileInput, PathsLongerThanTheSystemAllows) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  const std::string src = dir / "src";
  const std::string longName = dir / std::string(NAME_MAX + 1, 'n');
  std::string longPath = dir.path();
  while (longPath.size() <= PATH_MAX) longPath += "/d";
  const std::string longSource = longPath + "/src";
  RunResult run = RunWithArguments(dir, {src + "," + longName, src + "," + longPath, longSource + "," + dir / "t"});
  ExpectRun(run, {
                     entry::Processing(src, longName, false),
                     entry::Failed(src, longName, false, entry::CreationFailed(src, longName, "File name too long")),
                     entry::Processing(src, longPath, false),
                     entry::Failed(src, longPath, false, entry::CreationFailed(src, longPath, "File name too long")),
                     entry::Processing(longSource, dir / "t", false),
                     entry::Failed(longSource, dir / "t", false, entry::SourceMissing(longSource)),
                 });
  EXPECT_FALSE(dir.Exists("t"));
}

// Permissions count only for a user other than root: as root, each run
// drops to uid 65534, which owns the tree.
class HostilePermissions : public testing::Test {
 protected:
  RunResult RunAsUser(const ScratchDirectory& dir, std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    options.workingDirectory = dir.path();
    options.dropRoot = geteuid() == 0;
    RunResult run = RunProgram(options);
    skipReason_ = DropRootFailure(options, run);
    return run;
  }
  // Hands the tree to the user the runs are made as.
  void Prepare(const ScratchDirectory& dir) {
    RunOptions unused;
    MakePermissionsCount(dir, unused);
  }
  std::string skipReason_;
};

TEST_F(HostilePermissions, TargetInADirectoryWithoutWritePermission) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("locked");
  Prepare(dir);
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0500), 0);
  const std::string src = dir / "src";
  const std::string target = dir / "locked/new";
  RunResult run = RunAsUser(dir, {"src,locked/new", "src,locked/new,true"});
  if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  ExpectRun(run, {
                     entry::Processing(src, target, false),
                     entry::Failed(src, target, false, entry::CreationFailed(src, target, "Permission denied")),
                     entry::Processing(src, target, true),
                     entry::Failed(src, target, true, entry::CreationFailed(src, target, "Permission denied")),
                 });
  EXPECT_FALSE(dir.Exists("locked/new"));
}

TEST_F(HostilePermissions, SourceOrTargetInADirectoryWithoutSearchPermission) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("hidden");
  dir.WriteFile("hidden/file", "secret");
  dir.MakeSymlink("hidden/link", "../src");
  Prepare(dir);
  ASSERT_EQ(chmod((dir / "hidden").c_str(), 0600), 0);
  const std::string src = dir / "src";
  const std::string file = dir / "hidden/file";
  const std::string link = dir / "hidden/link";
  // Unsearchable entries are absent to every probe, so even a link there
  // cannot be replaced: its creation is what fails.
  RunResult run = RunAsUser(dir, {"hidden/file,t", "src,hidden/link,true", "src,hidden/new"});
  if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  ExpectRun(run, {
                     entry::Processing(file, dir / "t", false),
                     entry::Failed(file, dir / "t", false, entry::SourceMissing(file)),
                     entry::Processing(src, link, true),
                     entry::Failed(src, link, true, entry::CreationFailed(src, link, "Permission denied")),
                     entry::Processing(src, dir / "hidden/new", false),
                     entry::Failed(src, dir / "hidden/new", false,
                                   entry::CreationFailed(src, dir / "hidden/new", "Permission denied")),
                 });
  EXPECT_FALSE(dir.Exists("t"));
  ASSERT_EQ(chmod((dir / "hidden").c_str(), 0700), 0);
  EXPECT_EQ(dir.ReadFile("hidden/file"), "secret");
  EXPECT_EQ(dir.LinkContent("hidden/link"), "../src");
}

}  // namespace
}  // namespace mklinks::test
