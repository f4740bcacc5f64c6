// The built mklinks-check, run against real files, directories and links:
// every verdict Linux can make, the exit statuses, the usage text, standard
// input that cannot be examined or read, outputs whose readers go away, and
// that nothing in the tree changes (entries, inodes, contents, link
// contents, times).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "check_test_support.h"
#include "posix_test_support.h"

namespace mklinks::testing {
namespace {

// For set-up calls that report through errno: a failure throws with the reason, so a test cannot
// go on with an incomplete tree.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

const std::string kUsage =
    "usage: mklinks-check source,target[,force]...\n"
    "       cat <file> | mklinks-check\n"
    "Reports what mklinks would do with each instruction; changes nothing.\n";

CheckRun RunWithArguments(std::vector<std::string> arguments) {
  CheckOptions options;
  options.run.arguments = std::move(arguments);
  return RunCheckProgram(options);
}

// A tree with something for every verdict; see EveryVerdictLinuxCanMake.
void BuildTree(const ScratchDirectory& dir) {
  dir.WriteFile("src", "source");
  dir.MakeDirectory("srcdir");
  dir.WriteFile("srcdir/inside", "kept");
  dir.WriteFile("other", "other");
  dir.MakeDirectory("dir");
  dir.MakeSymlink("dirlink", dir / "dir");
  // ok-link stores an absolute path, ok-relative a path that is read from the link's own
  // directory, and ok-chain reaches src over two links; all three end at the same object.
  dir.MakeSymlink("ok-link", dir / "src");
  dir.MakeSymlink("ok-relative", "src");
  dir.MakeSymlink("ok-chain", "ok-link");
  dir.MakeSymlink("ok-dir", "srcdir");
  // A second name for the same inode and no symbolic link at all, so its ok can only come from
  // comparing objects.
  Check(link((dir / "src").c_str(), (dir / "ok-hard").c_str()) == 0, "link");
  dir.MakeSymlink("dangling", "nowhere");
  dir.MakeSymlink("loop", "loop");
  dir.MakeSymlink("stale", dir / "other");
  dir.MakeSymlink("stale-dir", "dir");
  // Neither file nor directory, to show that a conflict does not depend on those two kinds of real
  // entry.
  Check(mkfifo((dir / "fifo").c_str(), 0600) == 0, "mkfifo");
}

TEST(CheckEndToEnd, EveryVerdictLinuxCanMake) {
  ScratchDirectory dir;
  BuildTree(dir);
  const std::string src = dir / "src";
  struct Case {
    std::string line;
    std::string expected;  // the output line without its line feed
  };
  // Builds the expected line with the target before the source, the reverse of an instruction; the
  // source is src unless the case names another.
  auto verdict = [&](const char* word, const std::string& target, const std::string& source = "") {
    return std::string(word) + "\t" + target + "\t" + (source.empty() ? src : source);
  };
  // The / binds tighter than +, so a line is a source path, a comma and a target path joined
  // together. A source that is a dangling or looping link still counts as present, hence missing
  // for dir/to-dangling and dir/to-loop. An absent source decides before the state of the target:
  // other/x to stale gives nosource, not stale. The force fields t, TRUE and untrue all come out
  // as force, and dirlink/ is reported without its slash.
  const std::vector<Case> cases = {
      // The target leads to the source's object already.
      {src + "," + dir / "ok-link", verdict("ok", dir / "ok-link")},
      {src + "," + dir / "ok-relative,true", verdict("ok", dir / "ok-relative")},
      {src + "," + dir / "ok-chain", verdict("ok", dir / "ok-chain")},
      {src + "," + dir / "ok-hard", verdict("ok", dir / "ok-hard")},
      {src + "," + src, verdict("ok", src)},
      {dir / "srcdir" + "," + dir / "ok-dir", verdict("ok", dir / "ok-dir", dir / "srcdir")},
      // Nothing at the target, and its directory is there.
      {src + "," + dir / "dir/new", verdict("missing", dir / "dir/new")},
      {src + "," + dir / "dirlink/new,true", verdict("missing", dir / "dirlink/new")},
      {dir / "dangling" + "," + dir / "dir/to-dangling", verdict("missing", dir / "dir/to-dangling", dir / "dangling")},
      {dir / "loop" + "," + dir / "dir/to-loop", verdict("missing", dir / "dir/to-loop", dir / "loop")},
      // Nothing at the target, and no directory for it.
      {src + "," + dir / "nodir/x", verdict("noparent", dir / "nodir/x")},
      {src + "," + dir / "other/x", verdict("noparent", dir / "other/x")},
      {src + "," + dir / "dangling/x", verdict("noparent", dir / "dangling/x")},
      {src + "," + dir / "loop/x,true", verdict("noparent", dir / "loop/x")},
      // A link to something else, without and with force.
      {src + "," + dir / "stale", verdict("stale", dir / "stale")},
      {src + "," + dir / "dangling", verdict("stale", dir / "dangling")},
      {src + "," + dir / "loop", verdict("stale", dir / "loop")},
      {src + "," + dir / "stale-dir", verdict("stale", dir / "stale-dir")},
      {src + "," + dir / "stale,true", verdict("replace", dir / "stale")},
      {src + "," + dir / "dangling,t", verdict("replace", dir / "dangling")},
      {src + "," + dir / "loop,TRUE", verdict("replace", dir / "loop")},
      {src + "," + dir / "stale-dir,untrue", verdict("replace", dir / "stale-dir")},
      // A real entry, with or without force.
      {src + "," + dir / "other", verdict("conflict", dir / "other")},
      {src + "," + dir / "dir", verdict("conflict", dir / "dir")},
      {src + "," + dir / "fifo", verdict("conflict", dir / "fifo")},
      {src + "," + dir / "other,true", verdict("conflict", dir / "other")},
      {src + "," + dir / "dir,true", verdict("conflict", dir / "dir")},
      {src + "," + dir / "fifo,true", verdict("conflict", dir / "fifo")},
      {src + "," + dir / "dirlink/,true", verdict("replace", dir / "dirlink")},
      // No source.
      {dir / "missing" + "," + dir / "dir/x", verdict("nosource", dir / "dir/x", dir / "missing")},
      {dir / "other/x" + "," + dir / "stale", verdict("nosource", dir / "stale", dir / "other/x")},
      // Not an instruction.
      {"just-one-field", "invalid\tjust-one-field"},
      {"", "invalid\t"},
  };
  std::vector<std::string> arguments;
  std::string expected;
  for (const Case& c : cases) {
    arguments.push_back(c.line);
    expected += c.expected + "\n";
  }
  // Taken after the tree is complete and before the program runs, so a difference afterwards
  // belongs to the run.
  const std::string before = DescribeTree(dir.path());
  CheckRun run = RunWithArguments(arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, expected);
  // Adds up to the 33 cases above; a case added there changes its verdict's count here too.
  EXPECT_EQ(run.errors, "6 ok, 4 missing, 4 noparent, 4 stale, 5 replace, 6 conflict, 2 nosource, 2 invalid\n");
  EXPECT_EQ(DescribeTree(dir.path()), before) << "the tree changed";
}

TEST(CheckEndToEnd, EveryLineOkIsStatusZero) {
  ScratchDirectory dir;
  BuildTree(dir);
  const std::string before = DescribeTree(dir.path());
  // The comma sits inside the name handed to /, so the first piece is the path of src with a comma
  // behind it. The true in the second line has no effect, as an ok target needs no replacing.
  CheckRun run = RunWithArguments({dir / "src," + dir / "ok-link", dir / "srcdir," + dir / "ok-dir,true"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "ok\t" + dir / "ok-link\t" + dir / "src\nok\t" + dir / "ok-dir\t" + dir / "srcdir\n");
  EXPECT_EQ(run.errors, "2 ok\n");
  EXPECT_EQ(DescribeTree(dir.path()), before);
}

TEST(CheckEndToEnd, PipedLinesAreResolvedAsMklinksResolvesThem) {
  ScratchDirectory dir;
  dir.MakeDirectory("home");
  dir.MakeDirectory("home/My Documents");
  dir.MakeDirectory("work");
  dir.WriteFile("work/vimrc", "");
  dir.MakeSymlink("home/.vimrc", dir / "work/vimrc");
  const std::string before = DescribeTree(dir.path());
  // One tree serves all three kinds: a run that placed docs-link or backup would turn missing into
  // ok in the next.
  for (StdinKind kind : {StdinKind::kPipe, StdinKind::kSocket, StdinKind::kFifo}) {
    CheckOptions options;
    options.run.stdinKind = kind;
    options.run.workingDirectory = dir / "work";
    options.run.environment = {"HOME=" + dir / "home"};
    // Covers CRLF and LF ends, a quoted field with a space, and backslashes as separators. The
    // comment line is not skipped but comes out as invalid. With work as the working directory,
    // ./sub/../backup becomes work/backup although sub does not exist.
    options.run.stdinBytes =
        "vimrc,~/.vimrc\r\n"
        "\"~\\My Documents\",..\\work\\.\\docs-link\n"
        "# comment\r\n"
        "vimrc,./sub/../backup,true";  // no final line feed
    CheckRun run = RunCheckProgram(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "ok\t" + dir / "home/.vimrc\t" + dir / "work/vimrc\n" +  //
                              "missing\t" + dir / "work/docs-link\t" + dir / "home/My Documents\n" +
                              "invalid\t# comment\n" +  //
                              "missing\t" + dir / "work/backup\t" + dir / "work/vimrc\n");
    EXPECT_EQ(run.errors, "1 ok, 2 missing, 1 invalid\n");
  }
  EXPECT_EQ(DescribeTree(dir.path()), before);
}

TEST(CheckEndToEnd, WithoutInputTheUsageAndStatusTwo) {
  // Four ways to have no instructions end alike: the usage goes to the errors, the output stays
  // empty, and the status is 2, which is kept apart from the 1 of a check that found something.
  for (StdinKind kind : {StdinKind::kDevNull, StdinKind::kTerminal, StdinKind::kRegularFile, StdinKind::kPipe}) {
    CheckOptions options;
    options.run.stdinKind = kind;
    // A file is not a pipe and is not read; an empty pipe has no lines.
    options.run.stdinBytes = kind == StdinKind::kRegularFile ? "/a,/b\n" : "";
    CheckRun run = RunCheckProgram(options);
    EXPECT_EQ(run.status, 2) << static_cast<int>(kind);
    EXPECT_EQ(run.output, "") << static_cast<int>(kind);
    EXPECT_EQ(run.errors, kUsage) << static_cast<int>(kind);
  }
}

TEST(CheckEndToEnd, StandardInputThatCannotBeExaminedOrReadIsStatusTwo) {
  CheckOptions closed;
  // With the descriptor closed, fstat already fails, so the program cannot tell whether there is
  // piped input and reports that instead of the usage.
  closed.run.stdinKind = StdinKind::kClosed;
  CheckRun run = RunCheckProgram(closed);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "mklinks-check: cannot examine standard input: fstat /dev/stdin: Bad file descriptor\n");

  // The writing end of a pipe is a pipe, but cannot be read.
  CheckOptions writeEnd;
  writeEnd.run.stdinKind = StdinKind::kPipe;
  writeEnd.stdinIsWriteEnd = true;
  run = RunCheckProgram(writeEnd);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "mklinks-check: cannot read standard input: read /dev/stdin: Bad file descriptor\n");

  ScratchDirectory dir;
  dir.WriteFile("src", "");
  const std::string before = DescribeTree(dir.path());
  CheckOptions tooLong;
  tooLong.run.stdinKind = StdinKind::kPipe;
  // The first line is valid and would give missing; the second passes the limit of 65535 bytes
  // with its 70000 x alone. An empty output therefore shows that checking waits until the input
  // has been read.
  tooLong.run.stdinBytes = dir / "src," + dir / "dst\n" + dir / "src," + std::string(70000, 'x') + "\n";
  run = RunCheckProgram(tooLong);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "") << "no line is checked, not even those before";
  EXPECT_EQ(run.errors, "mklinks-check: cannot read standard input: line too long: more than 65535 bytes\n");
  EXPECT_EQ(DescribeTree(dir.path()), before);
}

TEST(CheckEndToEnd, WithoutAWorkingDirectoryARelativeLineIsInvalid) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("gone");
  CheckOptions options;
  options.run.workingDirectory = dir / "gone";
  options.removeWorkingDirectory = true;
  // The first instruction needs the directory that is gone and is invalid; the second has absolute
  // paths, so it is still checked.
  options.run.arguments = {"src,t", dir / "src," + dir / "t"};
  CheckRun run = RunCheckProgram(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "invalid\tsrc,t\nmissing\t" + dir / "t\t" + dir / "src\n");
  EXPECT_EQ(run.errors, "1 missing, 1 invalid\n");
  EXPECT_FALSE(dir.Exists("t"));
}

TEST(CheckEndToEnd, TheStatusSurvivesAnOutputNobodyReads) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  std::vector<std::string> arguments;
  std::string expected;
  // Far more than a pipe holds.
  for (int i = 0; i < 4000; ++i) {
    std::string target = dir / ("t" + std::to_string(i) + std::string(60, 'x'));
    arguments.push_back(dir / "src," + target);
    expected += "missing\t" + target + "\t" + dir / "src\n";
  }
  // In the first two kinds the output cannot be delivered, and writing to a pipe without a reader
  // ends a process by SIGPIPE unless it prevents that. With the slow reader a write can find the
  // pipe full and has to be tried again later.
  for (OutputKind kind : {OutputKind::kReaderGone, OutputKind::kClosed, OutputKind::kSlowNonBlockingPipe}) {
    CheckOptions options;
    options.run.arguments = arguments;
    options.output = kind;
    CheckRun run = RunCheckProgram(options);
    EXPECT_EQ(run.status, 1) << "not ended by SIGPIPE; output kind " << static_cast<int>(kind);
    EXPECT_EQ(run.errors, "4000 missing\n") << static_cast<int>(kind);
    if (kind == OutputKind::kSlowNonBlockingPipe) {
      EXPECT_EQ(run.output.size(), expected.size());
      // Compared as a bool, so a mismatch does not print two texts of this size; the sizes above
      // show how far they differ.
      EXPECT_TRUE(run.output == expected) << "the output of a full non-blocking pipe is complete";
    }
  }
}

}  // namespace
}  // namespace mklinks::testing
