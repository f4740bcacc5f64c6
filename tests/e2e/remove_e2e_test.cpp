// The built mklinks-remove against real files, directories and links: what
// each kind of target comes to, that a directory link goes without what it
// led to, the input and usage of mklinks, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

// A tree with every kind of target; see EachKindOfTargetComesToItsOutcome.
void BuildTree(const ScratchDirectory& dir) {
  dir.WriteFile("src", "source");
  dir.MakeDirectory("srcdir");
  dir.WriteFile("srcdir/inside", "kept");
  dir.MakeDirectory("srcdir/sub");
  dir.WriteFile("srcdir/sub/deeper", "kept too");
  dir.WriteFile("other", "other");
  dir.MakeSymlink("placed", dir / "src");         // as mklinks makes it
  dir.MakeSymlink("placed-forced", dir / "src");  // the same, for a line with ,true
  dir.MakeSymlink("relative", "src");             // leads to the source; not its text
  dir.MakeDirectory("elsewhere");
  // Seen from its own directory the text src means elsewhere/src, which is never made, so the link
  // dangles. Neither its text nor what it leads to matches the absolute source path.
  dir.MakeSymlink("elsewhere/relative", "src");  // the source's name, read from its own directory
  dir.MakeSymlink("mid", dir / "src");
  // Two hops, chain to mid to src: its text is not the source's path, so only following the links
  // to the end shows it to be the line's own. mid must therefore still be there when this line is
  // handled, and no line removes it.
  dir.MakeSymlink("chain", "mid");
  // With no object at moved-away there is nothing to compare by identity, so this link can be
  // recognised by its text alone.
  dir.MakeSymlink("dangling", dir / "moved-away");  // its source is gone
  dir.MakeSymlink("dirlink", dir / "srcdir");
  dir.WriteFile("real", "data");
  dir.MakeDirectory("realdir");
  // A hard link shares its inode with src, so comparing identities alone would take it for a
  // match. It has to be ruled out earlier, for not being a symbolic link.
  Check(link((dir / "src").c_str(), (dir / "hard").c_str()) == 0, "link");
  // Opening a FIFO for reading blocks until a writer comes, so a program that opened its target
  // instead of examining the entry could hang here.
  Check(mkfifo((dir / "fifo").c_str(), 0600) == 0, "mkfifo");
  dir.MakeSymlink("foreign", dir / "other");
  dir.MakeSymlink("foreign-dangling", dir / "nowhere");
  dir.MakeSymlink("foreign-dir", dir / "realdir");
  // A link that is a source, reached by another path through a directory link.
  dir.MakeDirectory("linkdir");
  // viadir/self and linkdir/self are one directory entry under two spellings. As source and target
  // they differ as strings, so only the entry's identity shows that removing the target would
  // remove the source.
  dir.MakeSymlink("linkdir/self", dir / "src");
  dir.MakeSymlink("viadir", dir / "linkdir");
}

// All the lines go to a single run, so a line sees what the lines before it left behind, and the
// expected log depends on the order of the table.
TEST(RemoveEndToEnd, EachKindOfTargetComesToItsOutcome) {
  ScratchDirectory dir;
  BuildTree(dir);
  const std::string src = dir / "src";
  struct Case {
    std::string line;
    std::string source, target;
    bool force;
    std::string outcome;  // the entry after "Processing:"; empty for none
    bool gone;
  };
  // Builds the argument text from the same fields that later give the expected "Processing:"
  // entry, so the two cannot drift apart. Source a, target b and force true give "a,b,true";
  // without force the third field is left out.
  auto line = [&](const std::string& source, const std::string& target, bool force, std::string outcome, bool gone) {
    return Case{source + "," + target + (force ? ",true" : ""), source, target, force, std::move(outcome), gone};
  };
  using namespace remove_entry;
  const std::vector<Case> cases = {
      // The line's own link, by its text or by what it leads to.
      line(src, dir / "placed", false, Removing(dir / "placed"), true),
      line(src, dir / "placed-forced", true, Removing(dir / "placed-forced"), true),
      line(src, dir / "relative", false, Removing(dir / "relative"), true),
      line(src, dir / "chain", false, Removing(dir / "chain"), true),
      line(dir / "moved-away", dir / "dangling", false, Removing(dir / "dangling"), true),
      line(dir / "srcdir", dir / "dirlink", false, Removing(dir / "dirlink"), true),
      // Not a link.
      line(src, dir / "real", false, NotALink(dir / "real"), false),
      line(src, dir / "realdir", false, NotALink(dir / "realdir"), false),
      line(src, dir / "hard", false, NotALink(dir / "hard"), false),
      line(src, dir / "fifo", true, NotALink(dir / "fifo"), false),
      // A link that is not the line's.
      line(src, dir / "foreign", false, LinksElsewhere(dir / "foreign"), false),
      line(src, dir / "foreign-dangling", false, LinksElsewhere(dir / "foreign-dangling"), false),
      line(src, dir / "foreign-dir", false, LinksElsewhere(dir / "foreign-dir"), false),
      line(dir / "missing", dir / "foreign", false, LinksElsewhere(dir / "foreign"), false),
      line(src, dir / "elsewhere/relative", false, LinksElsewhere(dir / "elsewhere/relative"), false),
      // The source itself: by its own path, and a link by another path.
      line(src, src, false, IsTheSource(src), false),
      line(dir / "mid", dir / "mid", false, IsTheSource(dir / "mid"), false),
      line(dir / "viadir/self", dir / "linkdir/self", false, IsTheSource(dir / "linkdir/self"), false),
      // Nothing there.
      line(src, dir / "absent", false, NothingToRemove(dir / "absent"), false),
      line(src, dir / "nodir/x", false, NothingToRemove(dir / "nodir/x"), false),
  };
  std::vector<std::string> arguments;
  std::string expected;
  for (const Case& c : cases) {
    arguments.push_back(c.line);
    expected += entry::Processing(c.source, c.target, c.force) + "\n";
    if (!c.outcome.empty()) expected += c.outcome + "\n";
  }
  // Must be taken before the run, since the expected state afterwards is this snapshot less the
  // removed links.
  std::map<std::string, std::string> before = DescribeEntries(dir.path());
  RunResult run = RunWithArguments(Program::kRemove, arguments);
  // Lines whose target is kept or absent do not count as failures, so this mixed run still ends
  // with 0.
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.headersWellFormed) << run.log;
  EXPECT_EQ(run.entries, expected);

  // Exactly the removed links are gone; every other entry, what the
  // directory link led to included, is as it was.
  std::map<std::string, std::string> expectedAfter = before;
  for (const Case& c : cases) {
    // Turns an absolute target into a snapshot key: with the root /tmp/x, /tmp/x/placed becomes
    // ./placed. This works only for targets spelled without a directory link on the way, as those
    // marked gone are.
    if (c.gone) expectedAfter.erase("." + c.target.substr(dir.path().size()));
  }
  // Comparing whole maps catches an extra entry left behind as well as one missing or changed.
  EXPECT_EQ(DescribeEntries(dir.path()), expectedAfter);
  EXPECT_EQ(dir.ReadFile("srcdir/sub/deeper"), "kept too");
}

TEST(RemoveEndToEnd, PipedLinesAreResolvedAsMklinksResolvesThem) {
  for (StdinKind kind : {StdinKind::kPipe, StdinKind::kSocket, StdinKind::kFifo}) {
    ScratchDirectory dir;
    dir.MakeDirectory("home");
    dir.MakeDirectory("work");
    dir.WriteFile("work/vimrc", "");
    dir.MakeSymlink("home/.vimrc", dir / "work/vimrc");
    dir.MakeSymlink("work/backup", dir / "work/vimrc");
    RunOptions options;
    options.stdinKind = kind;
    // The relative fields of the piped lines resolve against this directory: vimrc becomes
    // work/vimrc.
    options.workingDirectory = dir / "work";
    // The / binds tighter than the +, so this is "HOME=" followed by the full path of home, which
    // is what ~ in the first line has to expand to.
    options.environment = {"HOME=" + dir / "home"};
    // Comment and blank lines are skipped; no final line feed.
    options.stdinBytes = "# my links\r\nvimrc,~/.vimrc\r\n\n  \t\nvimrc,./sub/../backup,true";
    options.program = Program::kRemove;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 0) << static_cast<int>(kind);
    // work/sub does not exist, so the system itself could not follow ./sub/../backup. The entry
    // shows work/backup because the dots are folded in the path's text. The last line counts
    // although no line feed ends it.
    EXPECT_EQ(run.entries, entry::Processing(dir / "work/vimrc", dir / "home/.vimrc", false) + "\n" +
                               remove_entry::Removing(dir / "home/.vimrc") + "\n" +
                               entry::Processing(dir / "work/vimrc", dir / "work/backup", true) + "\n" +
                               remove_entry::Removing(dir / "work/backup") + "\n");
    EXPECT_FALSE(dir.Exists("home/.vimrc"));
    EXPECT_FALSE(dir.Exists("work/backup"));
    EXPECT_TRUE(dir.Exists("work/vimrc"));
  }
}

TEST(RemoveEndToEnd, ALoneHelpOrVersionIsAnsweredOnStandardOutput) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  // A link named like the argument, in the working directory, would show it if --help were taken
  // for a path.
  dir.MakeSymlink("--help", dir / "src");
  const struct {
    const char* argument;
    std::string output;
  } cases[] = {
      {"--version", "mklinks-remove " MKLINKS_TEST_VERSION "\n"},
      {"--help", Cat({entry::kSupplyInput, "\n", entry::ViaStdin("mklinks-remove"), "\n", kRemoveHelpSummary, "\n"})},
  };
  // The help goes on with the options.
  for (const auto& c : cases) {
    RunOptions options;
    options.arguments = {c.argument};
    options.workingDirectory = dir.path();
    options.output = OutputKind::kFile;
    options.program = Program::kRemove;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 0) << c.argument;
    // Only the beginning is compared, because the help has more text after it. substr stops at the
    // end of a shorter output, so that case fails the comparison instead of throwing.
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.argument;
    // The string_view makes this a comparison of characters; two const char pointers would be
    // compared by address.
    if (std::string_view(c.argument) == "--help") {
      EXPECT_NE(run.output.find("--restore"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, c.output);
    }
    EXPECT_EQ(run.log, "") << c.argument;
    EXPECT_TRUE(dir.IsSymlink("--help")) << c.argument;
  }
}

TEST(RemoveEndToEnd, WithoutInputTheUsageOfMklinksAndStatusOne) {
  for (StdinKind kind : {StdinKind::kDevNull, StdinKind::kTerminal, StdinKind::kRegularFile, StdinKind::kPipe}) {
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    dir.MakeSymlink("dst", dir / "src");
    RunOptions options;
    options.stdinKind = kind;
    // A file is not a pipe and is not read; an empty pipe has no lines.
    options.stdinBytes = kind == StdinKind::kRegularFile ? dir / "src," + dir / "dst\n" : "";
    options.program = Program::kRemove;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 1) << static_cast<int>(kind);
    // Only a redirected file earns the extra hint; the other kinds get the plain usage, and the
    // empty text adds nothing to it.
    const std::string hint = kind == StdinKind::kRegularFile ? entry::RedirectedFileHint("mklinks-remove") + "\n" : "";
    EXPECT_EQ(run.entries,
              Cat({entry::kNoInput, "\n", entry::kSupplyInput, "\n", entry::ViaStdin("mklinks-remove"), "\n", hint}))
        << static_cast<int>(kind);
    // Matters most for the regular file, whose content is a valid line for this very link: had it
    // been read, dst would be gone.
    EXPECT_TRUE(dir.IsSymlink("dst")) << static_cast<int>(kind);
  }
}

TEST(RemoveEndToEnd, StandardInputThatCannotBeExaminedOrReadIsStatusOne) {
  RunOptions closed;
  closed.stdinKind = StdinKind::kClosed;
  closed.program = Program::kRemove;
  RunResult run = RunProgram(closed);
  EXPECT_EQ(run.status, 1);
  // fstat on a closed descriptor fails with EBADF, whose text is the end of this message.
  EXPECT_EQ(run.entries, entry::StdinStatFailed("fstat /dev/stdin: Bad file descriptor") + "\n");

  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeSymlink("dst", dir / "src");
  RunOptions tooLong;
  tooLong.stdinKind = StdinKind::kPipe;
  // The first line is complete and would remove dst; the second, with a target of 70000
  // characters, is over the length limit. The input as a whole is refused, so no "Processing:"
  // entry appears even for the first.
  tooLong.stdinBytes = dir / "src," + dir / "dst\n" + dir / "src," + std::string(70000, 'x') + "\n";
  tooLong.program = Program::kRemove;
  run = RunProgram(tooLong);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries, entry::StdinReadFailed(kLineTooLongText) + "\n");
  EXPECT_TRUE(dir.IsSymlink("dst")) << "no line is handled, not even those read before";
}

TEST(RemoveEndToEnd, TheExitStatusSaysWhetherAnyLineFailed) {
  struct Case {
    // More than a label: a name containing "working directory" also makes the loop below run the
    // case in a removed directory, so renaming a case can change what it tests.
    const char* name;
    std::vector<std::string> lines;  // "%" stands for the scratch directory
    int status;
  };
  const Case cases[] = {
      {"removed", {"%/src,%/placed"}, 0},
      {"nothing there", {"%/src,%/absent"}, 0},
      {"kept: a file, a foreign link, the source", {"%/src,%/real", "%/src,%/foreign", "%/src,%/src"}, 0},
      {"all of them at once", {"%/src,%/placed", "%/src,%/absent", "%/src,%/real"}, 0},
      {"a line that does not parse", {"%/src,%/placed", "just-one-field"}, 1},
      {"a relative line without a working directory", {"src,placed"}, 1},
      {"a target that cannot be examined", {"%/src,%/loop/x", "%/src,%/placed"}, 1},
  };
  // Each case gets a fresh tree, since several of them remove the same link, placed.
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.WriteFile("src", "");
    dir.WriteFile("real", "");
    dir.WriteFile("other", "");
    dir.MakeSymlink("placed", dir / "src");
    dir.MakeSymlink("foreign", dir / "other");
    // A link to itself: looking up anything beneath it fails with ELOOP, which is neither "absent"
    // nor "not a link".
    dir.MakeSymlink("loop", "loop");
    dir.MakeDirectory("gone");
    RunOptions options;
    for (std::string line : c.lines) {
      // Each round replaces the first % left, so "%/src,%/placed" takes two. The search starts
      // again from the front, so the loop ends only if the scratch path itself holds no %.
      for (std::size_t at; (at = line.find('%')) != std::string::npos;) line.replace(at, 1, dir.path());
      options.arguments.push_back(line);
    }
    if (std::string(c.name).find("working directory") != std::string::npos) {
      options.workingDirectory = dir / "gone";
      options.removeWorkingDirectory = true;
    }
    options.program = Program::kRemove;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << Printable(run.entries);
    // No case may remove these three, whatever its status, so they are checked for every one.
    EXPECT_TRUE(dir.Exists("real") && dir.IsSymlink("foreign") && dir.Exists("src")) << c.name;
  }

  // The failing lines say why.
  ScratchDirectory dir;
  dir.MakeSymlink("loop", "loop");
  // lstat does not follow the last component, so loop alone could be examined; the /x makes loop a
  // directory to pass through, and that is what fails.
  const std::string target = dir / "loop/x";
  // The second argument has no comma. It fails in parsing, before there is a source or target to
  // name, so it yields a parse error without a "Processing:" entry.
  RunResult run = RunWithArguments(Program::kRemove, {dir / "src," + target, "one-field"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries,
            entry::Processing(dir / "src", target, false) + "\n" +
                entry::Failed(dir / "src", target, false,
                              entry::ProbeFailed(target, "lstat " + target + ": Too many levels of symbolic links")) +
                "\n" + entry::ParseError("one-field") + "\n");
}

TEST(RemoveEndToEnd, PermissionDeniedIsReportedAndKeepsTheLink) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("locked");
  dir.MakeSymlink("locked/link", dir / "src");
  RunOptions options;
  MakePermissionsCount(dir, options);
  // 0500 leaves reading and searching but takes away writing: the link can still be examined and
  // found to be the line's own, and only taking it out of the directory fails.
  chmod((dir / "locked").c_str(), 0500);
  const std::string src = dir / "src";
  const std::string link = dir / "locked/link";
  options.arguments = {src + "," + link};
  options.program = Program::kRemove;
  RunResult run = RunProgram(options);
  // Root is not held back by mode bits, so where the run could not do without root's rights the
  // outcome would mean nothing. The skip has to come before the expectations.
  if (std::string why = DropRootFailure(options, run); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries,
            entry::Processing(src, link, false) + "\n" +
                entry::Failed(src, link, false, entry::DeletionFailed(link, "rename " + link + ": Permission denied")) +
                "\n");
  // The failed rename must leave the link under its own name with its text unchanged.
  EXPECT_EQ(dir.LinkContent("locked/link"), src);
}

}  // namespace
}  // namespace mklinks::test
