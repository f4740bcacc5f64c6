/*
 * Runs RunMklinks as a whole, from the argument list to the exit status, against fakes for the
 * process, its output and the file system. A test fills a FakePlatform, hands it to RunWith,
 * compares the returned status and log with text built by the small helpers at the top, and then
 * asks the same platform which links exist. Where a log is compared as one whole string, an added,
 * lost or misplaced entry fails the test. The colour setting belongs to the process and not to the
 * platform, so tests that run with NO_COLOR or on a terminal must switch it back before others
 * start.
 */
#include <gtest/gtest.h>

#include "core/colors.h"
#include "core/line_reader.h"
#include "core/mklinks_program.h"
#include "core/standard_arguments.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

using test::Cat;

// One fake for the process, its output and the file system, so a test sets
// up and inspects all three through one name.
struct FakePlatform : test::FakeProcess, test::FakeOutput, test::FakeFileSystem {};

// Entry puts this header before each expected message, so logs can be compared byte for byte only
// while the fake clock gives exactly this time, blank included.
constexpr std::string_view H = "12:34:56.789012 ";
// RunWith fills these by position. The two strings, and likewise the two integers, could be
// swapped without a compile error, so a change of order here has to be made there too.
struct Outcome {
  int status;
  std::string log;
  int writes;
  std::string output;
};

// Takes the platform by reference, so that after the run the test can still look at its links,
// calls and counters. One object is passed for the process, the output and the file system alike.
Outcome RunWith(FakePlatform& platform, std::vector<std::string> arguments) {
  Log log(platform, platform);
  // Must finish before the result is put together, because the log, the write count and the output
  // are read from what the run left in the platform.
  int status = RunMklinks(arguments, platform, platform, platform, log);
  return {status, platform.stderrBytes, static_cast<int>(platform.stderrWrites.size()), platform.bytes};
}

// A log entry with its time header and line end.
std::string Entry(std::string_view message) { return Cat({H, message, "\n"}); }

// The text a line gets when it does not parse. It holds the line as given, so " --version" is
// expected with its blank.
std::string ParseError(std::string_view line) { return Entry(test::entry::ParseError(line)); }

// The flag comes as text and counts as forced only when it is exactly "true". A line that ends in
// ",t" is forced by the program, but its expected entry still has to be asked for with "true".
std::string Processing(std::string_view source, std::string_view target, std::string_view force) {
  return Entry(test::entry::Processing(source, target, force == "true"));
}

// Expected right after the parse error of a first argument that looks like an option, and not
// after later ones.
std::string NotAnOption() { return Cat({H, test::entry::NotAnOption(), "\n"}); }

// Three separate entries, which is why the usage test also expects three writes.
std::string Usage(std::string_view program) {
  return Entry(test::entry::kNoInput) + Entry(test::entry::kSupplyInput) + Entry(test::entry::ViaStdin(program));
}

TEST(Driver, NoInputPrintsTheUsageAsThreeEntries) {
  struct Case {
    const char* name;
    bool pipe;
    std::string bytes;
  };
  // The first row has bytes waiting on a standard input that is no pipe: they must be ignored and
  // not read as an instruction. The second is a pipe that ends at once, which counts as no input
  // at all.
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
    // Each entry reaches standard error in one write of its own.
    EXPECT_EQ(run.writes, 3) << c.name;
    EXPECT_TRUE(platform.entries().empty());
  }
}

// When standard input cannot be examined the run stops with that one message. The usage must not
// follow, since nobody knows whether input was there.
TEST(Driver, UnexaminableStdinIsFatal) {
  FakePlatform platform;
  platform.stdinFailure = OsFailure{"fstat", "bad file descriptor"};
  Outcome run = RunWith(platform, {"mklinks"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Entry(test::entry::StdinStatFailed("fstat /dev/stdin: bad file descriptor")));
}

// The input has to be read to its end before the first link is made. Handling lines while reading
// would leave /a behind in both rows.
TEST(Driver, ReadFailureHandlesNoneOfTheLinesReadBeforeIt) {
  struct Case {
    std::string bytes;
    std::optional<OsFailure> failure;
    std::string error;
  };
  // In the first row the reading itself works, but the third line is one character over
  // kMaxLineLength. In the second the system call fails after a complete, valid line.
  const Case cases[] = {
      {"/src,/a\n/src,/b\n" + std::string(kMaxLineLength + 1, 'x') + "\n", std::nullopt,
       std::string(test::kLineTooLongText)},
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
    EXPECT_EQ(run.log, Entry(test::entry::StdinReadFailed(c.error)));
    // The one entry is /src, which the test added itself.
    EXPECT_EQ(platform.entries().size(), 1u) << "no link was made";
  }
}

// With instructions among the arguments, the pipe is not even examined: the failure set for it
// would otherwise show up in the log.
TEST(Driver, ArgumentsWinOverAPipeAndEachIsOneLine) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.stdinIsPipe = true;
  platform.stdinBytes = "/src,/from-pipe\n";
  platform.stdinFailure = OsFailure{"fstat", "must not be examined"};
  // A line end inside an argument does not split it. "/src,/a\n/src,/b" is cut at its commas into
  // the source "/src", the target "/a\n/src" and a third field "/b", which is not a true flag. The
  // empty argument leaves no entry, and "one" makes the status 1.
  Outcome run = RunWith(platform, {"mklinks", "/src,/a\n/src,/b", "", "one"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Processing("/src", "/a\n/src", "false") + ParseError("one"));
  EXPECT_EQ(platform.LinkContent("/a\n/src"), "/src");
  EXPECT_FALSE(platform.LinkContent("/from-pipe"));
}

TEST(Driver, EveryLineIsHandledInOrderAndAnyFailureIsStatusOne) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.AddFile("/real");
  platform.stdinIsPipe = true;
  // The second line's link serves as the third line's source; the failed
  // lines come before the last link, which is still made.
  platform.stdinBytes =
      "/src,/one\r\nbroken\n/one,/two\n/missing,/x\n/src,/real,true\n \t# /src,/commented\r\n/src,/last\n\r";
  // The input also tries the line ends: "\r\n" is taken off whole, so the first target is "/one"
  // without a "\r", and the lone "\r" after the last line end counts as blank and gives no entry.
  Outcome run = RunWith(platform, {"mklinks"});
  EXPECT_EQ(run.status, 1);
  using test::entry::Failed;
  EXPECT_EQ(run.log, Cat({Processing("/src", "/one", "false"), ParseError("broken"),
                          Processing("/one", "/two", "false"), Processing("/missing", "/x", "false"),
                          Entry(Failed("/missing", "/x", false, test::entry::SourceMissing("/missing"))),
                          Processing("/src", "/real", "true"),
                          Entry(Failed("/src", "/real", true, test::entry::Refusing("/real"))),
                          Processing("/src", "/last", "false")}));
  EXPECT_EQ(platform.LinkContent("/one"), "/src");
  // The link holds the source as the line gave it. It is not followed to /src, although /one is
  // itself a link.
  EXPECT_EQ(platform.LinkContent("/two"), "/one");
  EXPECT_EQ(platform.LinkContent("/last"), "/src");
  EXPECT_FALSE(platform.LinkContent("/commented"));
  EXPECT_EQ(run.output, "") << "mklinks writes nothing on standard output";
}

// Where the file system serves one thread only (as this fake), -j places
// every line in order: the log is that of -j 1, entry for entry.
TEST(Driver, WithJobsAFileSystemOfOneThreadPlacesTheLinesInOrder) {
  // Index 0 holds the log of -j 1 and index 1 that of -j 8; the comparison jobs == 8 gives the
  // index.
  std::string logs[2];
  for (int jobs : {1, 8}) {
    FakePlatform platform;
    platform.AddFile("/src");
    platform.AddFile("/real");
    platform.AddDirectory("/d");
    platform.stdinIsPipe = true;
    // The third line uses the link of the first as its source, so it succeeds only if the first
    // has been placed by then. The broken, missing and refused lines between them check that
    // failures keep their places too.
    platform.stdinBytes = "/src,/d/one\nbroken\n/d/one,/two\n/missing,/x\n/src,/real,true\n/src,/d/last\n";
    Outcome run = RunWith(platform, {"mklinks", "-j", std::to_string(jobs)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(platform.LinkContent("/two"), "/d/one");
    logs[jobs == 8] = run.log;
  }
  EXPECT_EQ(logs[1], logs[0]);
}

// -j parses the lines in pieces side by side: taken in order, each line is
// parsed once, and its entries, and those of the lines that do not parse,
// come in its place, over several pieces' worth of lines.
TEST(Driver, WithJobsEachLineIsParsedOnceAndTakenInItsPlace) {
  // With 1 all targets share a directory; with 3 neighbouring lines go to different ones.
  for (std::size_t directories : {1, 3}) {
    std::string input;
    // A fixed start value makes the drawn input the same in each run, so a failure can be
    // repeated. The unsigned arithmetic wraps round, which is well defined.
    std::uint32_t draw = 12345;
    for (std::size_t line = 0; line < 10000; ++line) {
      draw = draw * 1103515245u + 12345u;
      if (line > 0 && (draw >> 16) % 50 == 0) {
        input += "broken " + std::to_string(line) + "\n";
      } else {
        input += "/src,~/d" + std::to_string(line % directories) + "/n" + std::to_string(line) + "\n";
      }
      // Comment and blank lines leave no entries but shift the lines after them, so a line's place
      // in the input differs from its number.
      if ((draw >> 8) % 97 == 0) input += "# a comment\n\n";
    }
    std::string logs[2];
    int homeLookups[2] = {0, 0};
    for (int jobs : {1, 8}) {
      FakePlatform platform;
      platform.home = "/home/me";
      platform.AddFile("/src");
      platform.AddDirectory("/home");
      platform.AddDirectory("/home/me");
      for (std::size_t d = 0; d < directories; ++d) platform.AddDirectory("/home/me/d" + std::to_string(d));
      platform.stdinIsPipe = true;
      platform.stdinBytes = input;
      Outcome run = RunWith(platform, {"mklinks", "-j", std::to_string(jobs)});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(platform.LinkContent("/home/me/d0/n0"), "/src");
      logs[jobs == 8] = run.log;
      homeLookups[jobs == 8] = platform.homeLookups;
    }
    EXPECT_EQ(logs[1], logs[0]) << directories << " directories";
    // Equal logs alone would not show a line parsed twice with one result thrown away; the second
    // parse would raise the number of home lookups.
    EXPECT_EQ(homeLookups[1], homeLookups[0]) << "each line parsed once, " << directories << " directories";
  }
}

// A refused value ends the run before any input is handled. Both an argument and the pipe hold a
// valid instruction, so a run that went on would leave /a or /b.
TEST(Driver, AJobsValueThatIsNoCountIsRefusedBeforeAnyLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string refused;
  };
  // The rows give a word that is no number, a number that is refused, and no value at all. In the
  // last, the third argument of JobsRefused tells the missing value from an empty one.
  const Case cases[] = {
      {{"mklinks", "-j", "x", "/src,/a"}, Entry(test::entry::JobsRefused("-j", "x"))},
      {{"mklinks", "--jobs", "1025", "/src,/a"}, Entry(test::entry::JobsRefused("--jobs", "1025"))},
      {{"mklinks", "-p", "-j"}, Entry(test::entry::JobsRefused("-j", "", false))},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.AddFile("/src");
    platform.stdinIsPipe = true;
    platform.stdinBytes = "/src,/b\n";
    Outcome run = RunWith(platform, c.arguments);
    // Index 2 needs at least three arguments in a row, the program's name included, as the
    // shortest one here has.
    EXPECT_EQ(run.status, 1) << c.arguments[2];
    EXPECT_EQ(run.log, c.refused);
    EXPECT_FALSE(platform.LinkContent("/a"));
    EXPECT_FALSE(platform.LinkContent("/b"));
  }
}

// Each row runs twice, as arguments and through a pipe, and must give the same status both ways.
TEST(Driver, TheStatusIsZeroOnlyWhenEveryInstructionIsInPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int status;
  };
  const Case cases[] = {
      {"made", {"/src,/new"}, 0},
      {"already in place", {"/src,/same"}, 0},
      {"replaced under force", {"/src,/old,true"}, 0},
      {"made, in place and replaced", {"/src,/new", "/src,/same", "/src,/old,t"}, 0},
      {"only blank and comment lines", {"", "  ", "\t", "# /src,/x", "  #"}, 0},
      {"blank lines around a link", {"", "/src,/new", "#"}, 0},
      {"a line without a comma", {"/src,/new", "nothing"}, 1},
      {"a relative path without a working directory", {"relative,/new"}, 1},
      {"a missing source", {"/missing,/new"}, 1},
      {"an occupied target", {"/src,/old"}, 1},
      {"a real file under force", {"/src,/real,true"}, 1},
      {"a failed creation", {"/src,/nodir/new"}, 1},
      {"the failure first, a link after it", {"/missing,/x", "/src,/new"}, 1},
  };
  for (const Case& c : cases) {
    for (bool piped : {false, true}) {
      FakePlatform platform;
      // Without a working directory a relative source cannot be made absolute, which the row with
      // "relative,/new" needs in order to fail.
      platform.workingDirectory = std::nullopt;
      platform.AddFile("/src");
      platform.AddFile("/real");
      // /same already leads to /src and /old leads elsewhere. So "/src,/same" has nothing to do,
      // "/src,/old" is refused, and "/src,/old,true" replaces the link.
      platform.AddSymlink("/same", "/src");
      platform.AddSymlink("/old", "/elsewhere");
      platform.Fail(test::Op::kCreateSymlink, test::Exactly("/nodir/new"), "no such file or directory", -1);
      std::vector<std::string> arguments = {"mklinks"};
      if (piped) {
        platform.stdinIsPipe = true;
        for (const std::string& line : c.lines) platform.stdinBytes += line + "\n";
      } else {
        arguments.insert(arguments.end(), c.lines.begin(), c.lines.end());
      }
      Outcome run = RunWith(platform, arguments);
      EXPECT_EQ(run.status, c.status) << c.name << (piped ? ", piped" : ", as arguments") << "\n" << run.log;
      // Only rows that end in this line promise the link. The telling one is "/missing,/x"
      // followed by "/src,/new": the failure sets the status to 1 but must not stop the run.
      if (c.lines.back() == "/src,/new") {
        EXPECT_EQ(platform.LinkContent("/new"), "/src") << c.name << ": every line is still handled";
      }
    }
  }
}

TEST(Driver, BlankAndCommentLinesLeaveNoTrace) {
  for (bool piped : {false, true}) {
    FakePlatform platform;
    std::vector<std::string> arguments = {"mklinks"};
    const std::vector<std::string> lines = {"", " ", " \t ", "#", "# /src,/x,true", "\t #"};
    if (piped) {
      platform.stdinIsPipe = true;
      // The "\r" is part of the check: a blank line with a Windows line end must still count as
      // blank.
      for (const std::string& line : lines) platform.stdinBytes += line + "\r\n";
    } else {
      arguments.insert(arguments.end(), lines.begin(), lines.end());
    }
    Outcome run = RunWith(platform, arguments);
    EXPECT_EQ(run.status, 0) << "lines of blanks and comments are input, not the usage";
    EXPECT_EQ(run.log, "");
    // Parsing a path may ask for the home or the working directory, so a sum of zero shows that
    // these lines were dropped before that.
    EXPECT_EQ(platform.homeLookups + platform.workingDirectoryLookups, 0) << "not even parsed";
    EXPECT_TRUE(platform.calls().empty());
  }
}

// The help begins with the usage text, lists the options and names the
// other programs and the manual pages.
void ExpectHelp(const std::string& output, std::string_view programName) {
  // A search backwards from position 0 can match only at the start, so a result of 0 means that
  // the output begins with this text.
  EXPECT_EQ(output.rfind(Cat({test::entry::kSupplyInput, "\n", test::entry::ViaStdin(programName), "\n"}), 0), 0u)
      << output;
  // The two blanks after "--" make this match the option's own row in the list; a bare "--" would
  // already be found in "--parents".
  for (const char* named : {"-p, --parents", "-b, --backup", "-f, --force", "--  ", ".mklinks-backup", "mklinks-check",
                            "mklinks-remove", "mklinks(1)", "mklinks-check(1)", "mklinks-remove(1)"}) {
    EXPECT_NE(output.find(named), std::string::npos) << named;
  }
}

TEST(Driver, ALoneHelpOrVersionIsAnsweredOnStandardOutput) {
  struct Case {
    const char* argument;
    std::string output;  // empty: the help
  };
  const Case cases[] = {
      {"--help", ""},
      {"-h", ""},
      {"--version", "mklinks " + std::string(ProgramVersion()) + "\n"},
      {"-V", "mklinks " + std::string(ProgramVersion()) + "\n"},
  };
  // The pipe holds a valid line and examining it would fail, so a status of 0 and an empty log
  // show that standard input was left alone.
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.stdinIsPipe = true;
    platform.stdinBytes = "/src,/a\n";
    platform.stdinFailure = OsFailure{"fstat", "must not be examined"};
    Outcome run = RunWith(platform, {"./bin/mklinks", c.argument});
    EXPECT_EQ(run.status, 0) << c.argument;
    if (c.output.empty()) {
      ExpectHelp(run.output, "./bin/mklinks");
    } else {
      EXPECT_EQ(run.output, c.output) << c.argument;
    }
    // The whole answer goes out in one write, the long help text included.
    EXPECT_EQ(platform.writes.size(), 1u) << c.argument;
    EXPECT_EQ(run.log, "") << c.argument;
    EXPECT_TRUE(platform.calls().empty()) << c.argument;
  }
  // The rows above build their expected text from ProgramVersion itself and would agree with any
  // value. This ties it to the version the build passes in.
  EXPECT_EQ(ProgramVersion(), MKLINKS_TEST_VERSION);
}

TEST(Driver, HelpAndVersionBesideOtherLinesOrInAPipeAreLines) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string stdinBytes;
    std::string log;
  };
  // Only the first argument gets the extra entry: "-V" has it, "-h" after it does not. A leading
  // blank also prevents it, and so does coming through the pipe.
  const Case cases[] = {
      {"--help beside an instruction",
       {"--help", "/src,/a"},
       "",
       ParseError("--help") + NotAnOption() + Processing("/src", "/a", "false")},
      {"two of them", {"-V", "-h"}, "", ParseError("-V") + NotAnOption() + ParseError("-h")},
      {"another spelling", {"--HELP"}, "", ParseError("--HELP") + NotAnOption()},
      {"joined short ones", {"-hV"}, "", ParseError("-hV") + NotAnOption()},
      {"with a blank", {" --version"}, "", ParseError(" --version")},
      {"piped", {}, "--help\n", ParseError("--help")},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.AddFile("/src");
    // A row with bytes is the piped one and has no arguments, as instructions there would win over
    // the pipe.
    platform.stdinIsPipe = !c.stdinBytes.empty();
    platform.stdinBytes = c.stdinBytes;
    std::vector<std::string> arguments = {"mklinks"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Outcome run = RunWith(platform, arguments);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.log, c.log) << c.name;
    EXPECT_EQ(run.output, "") << c.name;
  }
}

TEST(Driver, HelpThatCannotBeWrittenIsStatusOneWithAMessage) {
  for (const char* argument : {"--help", "--version"}) {
    FakePlatform platform;
    // Zero lets the very first write to standard output fail. The message can still be seen
    // because it goes to standard error.
    platform.writesBeforeFailure = 0;
    Outcome run = RunWith(platform, {"mklinks", argument});
    EXPECT_EQ(run.status, 1) << argument;
    EXPECT_EQ(run.log, test::OutputFailed("mklinks", "write /dev/stdout: no space left on device")) << argument;
    // One failed write means that the program gives up and does not try again.
    EXPECT_EQ(platform.failedWrites, 1u) << argument;
  }
}

TEST(Driver, NoColorSetAndNotEmptyLeavesEveryEscapeOut) {
  struct Case {
    const char* name;
    std::optional<std::string> noColor;
    bool coloured;
  };
  // A value need not mean yes: "no" and a single blank switch the colours off just as "1" does.
  const Case cases[] = {
      {"unset", std::nullopt, true},          {"empty", std::string(), true},       {"1", std::string("1"), false},
      {"anything", std::string("no"), false}, {"a blank", std::string(" "), false},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.AddFile("/src");
    platform.AddFile("/real");
    platform.AddSymlink("/old", "/elsewhere");
    if (c.noColor) platform.variables["NO_COLOR"] = *c.noColor;
    // Every kind of message: a note, a replacement, a parse error, failures.
    Outcome run = RunWith(platform, {"mklinks", "/src,/src", "/src,/old,true", "x", "/src,/real,true", "/no,/a"});
    SetColorsEnabled(true);  // what the other tests expect
    EXPECT_EQ(run.status, 1) << c.name;
    // The escape character begins each colour sequence, so finding one is enough to show that the
    // log is coloured.
    EXPECT_EQ(run.log.find('\x1b') != std::string::npos, c.coloured) << c.name << ": " << run.log;
    if (!c.coloured) {
      using namespace test::entry;
      // Beyond the missing escapes, the words must be the same as in the coloured log, with the
      // marks taken out and nothing else changed.
      EXPECT_EQ(run.log,
                test::WithoutMarks(
                    Cat({Processing("/src", "/src", "false"), Entry(Same("/src", "/src")),
                         Processing("/src", "/old", "true"), Entry(Removing("/old")), ParseError("x"),
                         Processing("/src", "/real", "true"), Entry(Failed("/src", "/real", true, Refusing("/real"))),
                         Processing("/no", "/a", "false"), Entry(Failed("/no", "/a", false, SourceMissing("/no")))})))
          << c.name;
    }
  }
  // Input failures and the usage text too.
  FakePlatform unreadable;
  unreadable.variables["NO_COLOR"] = "1";
  unreadable.stdinFailure = OsFailure{"fstat", "bad file descriptor"};
  Outcome run = RunWith(unreadable, {"mklinks"});
  // The run has switched the colours off for the whole process, and that outlasts the platform.
  // Left so, later tests that expect coloured entries would fail.
  SetColorsEnabled(true);
  EXPECT_EQ(run.log, test::WithoutMarks(Entry(test::entry::StdinStatFailed("fstat /dev/stdin: bad file descriptor"))));
}

// The argument list is wholly empty here, without even a program name, so the run must not count
// on a first element.
TEST(Driver, MissingProgramNameLeavesItsPlaceEmpty) {
  FakePlatform platform;
  Outcome run = RunWith(platform, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Usage(""));
}

// ---------------------------------------------------------------------------
// The options, the summary and the hints.

TEST(Driver, ForceMakesEveryLineForcedAndIsShownSo) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.AddSymlink("/a", "/old");
  Outcome run = RunWith(platform, {"mklinks", "-f", "/src,/a"});
  EXPECT_EQ(run.status, 0);
  // The line itself has no flag, yet its entry shows "true": the option is applied before the line
  // is logged. The old link is then removed and not refused.
  EXPECT_EQ(run.log, Processing("/src", "/a", "true") + Entry(test::entry::Removing("/a")));
  EXPECT_EQ(platform.LinkContent("/a"), "/src");
}

// An option is no instruction, so a command line of options alone still turns to the pipe. The
// file at /a is in the way and is moved to /a.mklinks-backup first, without the line counting as
// forced.
TEST(Driver, OptionsWithoutInstructionsReadThePipe) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.AddFile("/a");
  platform.stdinIsPipe = true;
  platform.stdinBytes = "/src,/a\n";
  Outcome run = RunWith(platform, {"mklinks", "--backup"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, Processing("/src", "/a", "false") + Entry(test::entry::BackingUp("/a", "/a.mklinks-backup")));
  EXPECT_EQ(platform.LinkContent("/a"), "/src");
}

TEST(Driver, OnATerminalTheRunEndsWithASummary) {
  for (bool terminal : {false, true}) {
    FakePlatform platform;
    platform.stderrIsTerminal = terminal;
    platform.AddFile("/src");
    platform.AddSymlink("/same", "/src");
    platform.AddSymlink("/old", "/elsewhere");
    platform.AddFile("/file");
    // The counts come from these lines in turn: /new is made, /same is in place, /file is backed
    // up and /old is replaced. "/missing,/x" and "no comma" are the 2 failures, and the comment is
    // not counted.
    Outcome run = RunWith(platform, {"mklinks", "-b", "/src,/new", "/src,/same", "/src,/file", "/src,/old,t",
                                     "/missing,/x", "# a comment", "no comma"});
    EXPECT_EQ(run.status, 1);
    // The link that leads nowhere is replaced, not backed up.
    const std::string summary = Cat({H, "Done: 1 made, 1 replaced, 1 backed up, 1 already in place, 2 failed\n"});
    // The size is compared first because the subtraction is unsigned: for a log shorter than the
    // summary it would wrap to a huge position and substr would throw.
    const bool ends = run.log.size() >= summary.size() && run.log.substr(run.log.size() - summary.size()) == summary;
    EXPECT_EQ(ends, terminal) << run.log;
  }
  // Nothing but comments still says so.
  FakePlatform quiet;
  quiet.stderrIsTerminal = true;
  // Comments count as input, so this is neither the usage nor a summary full of zeros.
  EXPECT_EQ(RunWith(quiet, {"mklinks", "# nothing"}).log, Cat({H, "Done: no instructions\n"}));
  SetColorsEnabled(true);  // what the other tests expect, not a terminal's
}

TEST(Driver, OnATerminalSpansCloseWithTheDefaultColourElsewhereWithWhite) {
  namespace entry = test::entry;
  const std::string coloured =
      Cat({H, entry::Processing("/src", "/real", false), "\n", H,
           entry::Failed("/src", "/real", false, entry::TargetExists("/real")), "\n", H, entry::ParseError("x"), "\n"});
  const std::string plain = test::WithoutMarks(coloured);
  // One string serves both terminal rows, with colours and without, as these two entries carry no
  // marks. Both lines fail, but only /real is in the way, hence 2 failures and a hint for 1.
  const std::string summary = Cat({H, entry::Summary("2 failed"), "\n", H, entry::InTheWayHint(1), "\n"});
  struct Case {
    const char* name;
    bool terminal;
    bool noColor;
    std::string log;
  };
  // NO_COLOR takes away the colours and not the summary, which depends on the terminal alone.
  const Case cases[] = {
      {"a file or a pipe", false, false, coloured},
      {"a terminal", true, false, test::OnTerminal(coloured) + summary},
      {"a terminal, NO_COLOR", true, true, plain + summary},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.stderrIsTerminal = c.terminal;
    if (c.noColor) platform.variables["NO_COLOR"] = "1";
    platform.AddFile("/src");
    platform.AddFile("/real");
    Outcome run = RunWith(platform, {"mklinks", "/src,/real", "x"});
    SetColorsEnabled(true);  // what the other tests expect
    EXPECT_EQ(run.log, c.log) << c.name;
  }
}

TEST(Driver, AFileGivenWhereItsLinesWereWantedGetsAHint) {
  FakePlatform platform;
  platform.AddFile("links.txt");
  platform.AddDirectory("somedir");
  // The hint needs a file of that name: "links.txt" gets it right after its own parse error, while
  // the directory and the name that does not exist get the parse error alone.
  Outcome run = RunWith(platform, {"./mklinks", "links.txt", "somedir", "nothing"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, ParseError("links.txt") + Entry(test::entry::InstructionFileHint("links.txt", "./mklinks")) +
                         ParseError("somedir") + ParseError("nothing"));

  // The command it gives works in a shell, whatever the names hold.
  const struct {
    const char* file;
    const char* program;
    // Double quotes are used where they keep the name as it is. "$HOME" would be expanded in them,
    // so that name takes single quotes, and its own quote is written as '\'' to close, escape and
    // reopen. A backslash before the closing double quote, or two in a row, would be changed by
    // sh, so those names take single quotes too. "./" keeps cat from reading "-links.txt" as
    // options.
    const char* command;
  } names[] = {
      {"my links.txt", "mklinks", "cat \"my links.txt\" | mklinks"},
      {"-links.txt", "mklinks", "cat ./-links.txt | mklinks"},
      {"it's", "/opt/my tools/mklinks", "cat \"it's\" | \"/opt/my tools/mklinks\""},
      {"$HOME's links", "mklinks", "cat '$HOME'\\''s links' | mklinks"},
      // A backslash stays in double quotes only where sh keeps it as it is.
      {"C:\\dir\\links.txt", "mklinks", "cat \"C:\\dir\\links.txt\" | mklinks"},
      {"a\\\\b", "mklinks", "cat 'a\\\\b' | mklinks"},
      {"links\\", "mklinks", "cat 'links\\' | mklinks"},
      // As the command, "x=y" would be an assignment.
      {"links.txt", "x=y", "cat links.txt | \"x=y\""},
      {"x=y", "mklinks", "cat x=y | mklinks"},
  };
  for (const auto& c : names) {
    FakePlatform quoting;
    quoting.AddFile(c.file);
    run = RunWith(quoting, {c.program, c.file});
    // For "-links.txt" this also shows which message wins: the name looks like a mistyped option,
    // but as a file of that name exists, the file hint is the one given.
    EXPECT_EQ(run.log, ParseError(c.file) + Entry(test::entry::InstructionFileHintWith(c.file, c.command)));
  }

  // A file redirected into standard input, which is not read.
  FakePlatform redirected;
  // A redirected file is no pipe, so the run ends in the usage as if there were no input; the hint
  // after it is what sets this case apart.
  redirected.stdinIsFile = true;
  run = RunWith(redirected, {"mklinks", "--parents"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Usage("mklinks") + Entry(test::entry::RedirectedFileHint("mklinks")));
}

}  // namespace
}  // namespace mklinks
