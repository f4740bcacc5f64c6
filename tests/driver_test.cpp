/*
 * Tests RunMklinks against fakes, comparing the whole standard error text and the exit status.
 * Each test fills a FakePlatform with files, standard input and failures, calls RunWith, and then
 * looks at the Outcome and at the links left in the platform. The cases cover where the input
 * comes from, which failures end the run with status 1, and which are only logged.
 */
#include <gtest/gtest.h>

#include "core/driver.h"
#include "core/line_reader.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

using testing::Cat;
using testing::E;
using testing::S;
using testing::T;
using testing::W;

// One fake for the process and the file system, so a test sets up and
// inspects both through one name.
struct FakePlatform : testing::FakeProcess, testing::FakeFileSystem {};

// Expected log entries start with this fixed time, so the whole text can be compared exactly.
constexpr std::string_view H = "12:34:56.789012 ";
struct Outcome {
  int status;
  std::string log;
  int writes;
};

// The same platform is passed in both roles, to the log as well as to the driver. The first
// argument is the program name, as in argv.
Outcome RunWith(FakePlatform& platform, std::vector<std::string> arguments) {
  Log log(platform, platform);
  int status = RunMklinks(arguments, platform, platform, log);
  return {status, platform.stderrBytes, static_cast<int>(platform.stderrWrites.size())};
}

// Every line carries its own time prefix because the usage is logged as three separate entries,
// which the write count of 3 confirms.
std::string Usage(std::string_view program) {
  return Cat({H, "No input provided\n", H, "Supply input as either arguments (source,target,force?)\n", H,
              "or via stdin (cat <file> | ", program, ")\n"});
}

TEST(Driver, NoInputPrintsTheUsageAsThreeEntries) {
  struct Case {
    const char* name;
    bool pipe;
    std::string bytes;
  };
  // The first case has a valid line waiting on a standard input that is not a pipe; getting the
  // usage shows that the line was not used.
  const Case cases[] = {
      {"terminal, file or null device", false, "/a,/b\n"},
      {"empty pipe", true, ""},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.stdinIsPipe = c.pipe;
    platform.stdinBytes = c.bytes;
    Outcome run = RunWith(platform, {"./bin/mklinks.exe"});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.log, Usage("./bin/mklinks.exe")) << c.name;
    EXPECT_EQ(run.writes, 3) << c.name;
    EXPECT_TRUE(platform.entries().empty());
  }
}

TEST(Driver, UnexaminableStdinIsFatal) {
  FakePlatform platform;
  // The failure is in examining standard input, before any reading, and has its own message and
  // status 1.
  platform.stdinFailure = OsFailure{"fstat", "bad file descriptor"};
  Outcome run = RunWith(platform, {"mklinks"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Cat({H, "Failed to stat stdin: ", E, "fstat /dev/stdin: bad file descriptor", W, "\n"}));
}

TEST(Driver, ReadFailureHandlesNoneOfTheLinesReadBeforeIt) {
  struct Case {
    std::string bytes;
    std::optional<OsFailure> failure;
    std::string error;
  };
  // One line is a single byte over kMaxLineLength; the other case fails in the read itself. Both
  // have valid lines before the failure, which must not be carried out.
  const Case cases[] = {
      {"/src,/a\n/src,/b\n" + std::string(kMaxLineLength + 1, 'x') + "\n", std::nullopt, std::string(kLineTooLong)},
      {"/src,/a\n", OsFailure{"read", "input/output error"}, "read /dev/stdin: input/output error"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.AddFile("/src");
    platform.stdinIsPipe = true;
    platform.stdinBytes = c.bytes;
    platform.readFailure = c.failure;
    Outcome run = RunWith(platform, {"mklinks"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.log, Cat({H, "Error reading from stdin: ", E, c.error, W, "\n"}));
    // The one entry is /src, added above.
    EXPECT_EQ(platform.entries().size(), 1u) << "no link was made";
  }
}

TEST(Driver, ArgumentsWinOverAPipeAndEachIsOneLine) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.stdinIsPipe = true;
  platform.stdinBytes = "/src,/from-pipe\n";
  // Would make the run fail if standard input were examined at all, so status 0 shows that the
  // arguments settle the matter first.
  platform.stdinFailure = OsFailure{"fstat", "must not be examined"};
  // A line feed inside an argument does not split it. The commas give the source "/src", the
  // target "/a\n/src" and a third field "/b", which does not count as force. The empty argument is
  // still a line, and is logged as one that cannot be parsed.
  Outcome run = RunWith(platform, {"mklinks", "/src,/a\n/src,/b", ""});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, Cat({H, "Processing: ", S, "/src", W, ",", T, "/a\n/src", W, ",false\n",
                          H, "Error parsing line: ", S, "''", W, ", error: ", E,
                          "invalid format - not enough parameters (must have at least source and target)", W, "\n"}));
  EXPECT_EQ(platform.LinkContent("/a\n/src"), "/src");
  EXPECT_FALSE(platform.LinkContent("/from-pipe"));
}

TEST(Driver, EveryLineIsHandledInOrderAndFailuresDoNotChangeTheStatus) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.AddFile("/real");
  platform.stdinIsPipe = true;
  // The second line's link serves as the third line's source.
  platform.stdinBytes = "/src,/one\r\nbroken\n/one,/two\n/missing,/x\n/src,/real,true\n\r";
  // The input has six lines: the carriage return before a line feed is dropped, and the last line,
  // a lone carriage return without a line feed, is handled as an empty one.
  Outcome run = RunWith(platform, {"mklinks"});
  // Two lines fail to parse and two instructions fail, yet the status is 0.
  EXPECT_EQ(run.status, 0);
  const std::string notEnough = "invalid format - not enough parameters (must have at least source and target)";
  // An instruction is rendered the same way in its "Processing" entry and in the failure entry
  // that may follow.
  auto rendering = [](std::string_view source, std::string_view target, std::string_view force) {
    return Cat({S, source, W, ",", T, target, W, ",", force});
  };
  EXPECT_EQ(run.log,
            Cat({H, "Processing: ", rendering("/src", "/one", "false"), "\n",
                 H, "Error parsing line: ", S, "'broken'", W, ", error: ", E, notEnough, W, "\n",
                 H, "Processing: ", rendering("/one", "/two", "false"), "\n",
                 H, "Processing: ", rendering("/missing", "/x", "false"), "\n",
                 H, "Failed parsing instruction ", S, rendering("/missing", "/x", "false"), W, " due to ", E,
                 "instruction source ", S, "/missing", W, " does not exist", W, "\n",
                 H, "Processing: ", rendering("/src", "/real", "true"), "\n",
                 H, "Failed parsing instruction ", S, rendering("/src", "/real", "true"), W, " due to ", E,
                 "refusing to delte actual (non symlink) file ", T, "/real", W, W, "\n",
                 H, "Error parsing line: ", S, "''", W, ", error: ", E, notEnough, W, "\n"}));
  EXPECT_EQ(platform.LinkContent("/one"), "/src");
  // The link holds the source as written, /one, and not the /src that /one leads to.
  EXPECT_EQ(platform.LinkContent("/two"), "/one");
}

TEST(Driver, MissingProgramNameLeavesItsPlaceEmpty) {
  FakePlatform platform;
  // With no arguments at all, not even a program name, the driver must not rely on a first
  // element; the usage has an empty name in its place.
  Outcome run = RunWith(platform, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Usage(""));
}

}  // namespace
}  // namespace mklinks
