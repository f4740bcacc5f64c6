// The built binary, run against real files, directories and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expected_text.h"
#include "posix_test_support.h"

namespace mklinks::test {
namespace {

// Log entries, each with its line end, as RunResult::entries holds them.
std::string Processing(std::string_view source, std::string_view target, bool force) {
  return entry::Processing(source, target, force) + "\n";
}

std::string Failed(std::string_view source, std::string_view target, bool force, std::string_view error) {
  return entry::Failed(source, target, force, error) + "\n";
}

std::string Same(std::string_view source, std::string_view target) { return entry::Same(source, target) + "\n"; }
std::string Removing(std::string_view target) { return entry::Removing(target) + "\n"; }
std::string ParseError(std::string_view line) { return entry::ParseError(line) + "\n"; }

// The program name goes into the text exactly as the run got it in argument0, directory part and
// spaces included. Runs that leave argument0 alone are expected to show "mklinks".
std::string Usage(std::string_view program) {
  return Cat({entry::kNoInput, "\n", entry::kSupplyInput, "\n", entry::ViaStdin(program), "\n"});
}

// No arguments are given in any case, so the kind of standard input alone decides whether the
// instruction is read. Each kind gets the same instruction, so one that is not read shows itself
// by the usage text, status 1 and a missing dst.
TEST(EndToEnd, WithoutArgumentsOnlyAPipeOrSocketIsRead) {
  struct Case {
    StdinKind kind;
    bool read;
  };
  const Case cases[] = {
      {StdinKind::kPipe, true},         {StdinKind::kSocket, true},   {StdinKind::kFifo, true},
      {StdinKind::kRegularFile, false}, {StdinKind::kDevNull, false}, {StdinKind::kTerminal, false},
  };
  for (const Case& c : cases) {
    // A new directory for each kind keeps a dst made by one case from deciding the next one's
    // Exists or LinkContent check.
    ScratchDirectory dir;
    dir.WriteFile("src", "content");
    RunOptions options;
    options.argument0 = "./some dir/mklinks.bin";
    options.stdinKind = c.kind;
    options.stdinBytes = dir / "src" + "," + dir / "dst" + "\n";
    RunResult run = RunProgram(options);
    EXPECT_TRUE(run.headersWellFormed) << run.log;
    if (c.read) {
      EXPECT_EQ(run.status, 0) << static_cast<int>(c.kind);
      EXPECT_EQ(run.entries, Processing(dir / "src", dir / "dst", false));
      EXPECT_EQ(dir.LinkContent("dst"), dir / "src");
    } else {
      EXPECT_EQ(run.status, 1) << static_cast<int>(c.kind);
      // A file redirected in is named as the likely slip, with how to pipe it.
      const std::string hint =
          c.kind == StdinKind::kRegularFile ? entry::RedirectedFileHint("./some dir/mklinks.bin") + "\n" : "";
      EXPECT_EQ(run.entries, Usage("./some dir/mklinks.bin") + hint);
      EXPECT_FALSE(dir.Exists("dst"));
    }
  }
}

// An empty pipe is of a kind that is read, yet it ends like no input at all. Input that holds only
// blank or comment lines is different: it ends with status 0 and no usage, as the status test
// further down checks.
TEST(EndToEnd, EmptyPipeGivesTheUsage) {
  RunOptions options;
  options.stdinKind = StdinKind::kPipe;
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries, Usage("mklinks"));
}

// With descriptor 0 closed, fstat fails before the kind of input can be told. The run must then
// report that failure instead of falling back to the usage text.
TEST(EndToEnd, ClosedStdinCannotBeExamined) {
  RunOptions options;
  options.stdinKind = StdinKind::kClosed;
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries, entry::StdinStatFailed("fstat /dev/stdin: Bad file descriptor") + "\n");
}

TEST(EndToEnd, TooLongLineEndsTheRunBeforeAnyLineIsHandled) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  std::string good = dir / "src" + "," + dir / "dst";
  // The limit lies between the first two lengths: 65535 bytes, not counting the line end, are
  // accepted and 65536 are not. The third length goes far beyond the limit.
  for (std::size_t length : {65535, 65536, 200000}) {
    // A long third field keeps the line well-formed; only its length matters.
    std::string line = good + ",t";
    // Fills the line to exactly the wanted length: if it holds 62 bytes so far, 65473 are added to
    // reach 65535. The subtraction is unsigned, so the scratch paths must leave the line shorter
    // than the smallest length.
    line.append(length - line.size(), 'x');
    RunOptions options;
    options.stdinKind = StdinKind::kPipe;
    options.stdinBytes = good + "\n" + line + "\n";
    RunResult run = RunProgram(options);
    if (length == 65535) {
      EXPECT_EQ(run.status, 0);
      // Both lines name the same source and target. The first makes the link; the second, whose
      // third field starts with "t" and so counts as force, finds it in place and leaves it.
      EXPECT_EQ(run.entries, Processing(dir / "src", dir / "dst", false) + Processing(dir / "src", dir / "dst", true) +
                                 Same(dir / "src", dir / "dst"));
    } else {
      EXPECT_EQ(run.status, 1) << length;
      EXPECT_EQ(run.entries, entry::StdinReadFailed(kLineTooLongText) + "\n");
      // The good line comes first in the input, so a program that handled lines while still
      // reading would have made dst before it met the long one.
      EXPECT_FALSE(dir.Exists("dst")) << "no line may be handled";
    }
    // The accepted length leaves a link behind, which would make the Exists check of the next
    // length fail. For the other lengths there is nothing to remove, and the error is ignored.
    unlink((dir / "dst").c_str());
  }
}

// Every situation a target can be in, with and without force, on a real tree.
TEST(EndToEnd, PlacementOnARealFileSystem) {
  // The cases share this one tree, and only tgt and mid are cleared between them. Whatever else a
  // case changed would carry over to the next, which is why file and dir/inside are read again
  // after every run.
  ScratchDirectory dir;
  dir.WriteFile("file", "precious");
  dir.MakeDirectory("dir");
  dir.WriteFile("dir/inside", "kept");
  dir.WriteFile("other", "");
  const std::string src = dir / "dir";

  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so each one builds its paths
    // from the directory it is handed and cannot use src or tgt.
    void (*setUp)(const ScratchDirectory&);
    bool force;
    // What the log says after the "Processing" line.
    std::string expected;
    std::string linkAfter;  // content of the link at the target afterwards, "" for none
  };
  const std::string tgt = dir / "tgt";
  const std::string same = Same(src, tgt);
  const std::string exists = Failed(src, tgt, false, entry::TargetExists(tgt));
  const std::string refusing = Failed(src, tgt, true, entry::Refusing(tgt));
  const std::string removing = Removing(tgt);
  const std::string other = dir / "other";
  // A link that reaches the source by a relative path or through another link counts as in place
  // and keeps its own content ("dir", "mid"), even under force. Force replaces links only,
  // including dangling ones and one that leads to itself; a real file or directory is refused.
  const Case cases[] = {
      {"free", [](const ScratchDirectory&) {}, false, "", src},
      {"link to source", [](const ScratchDirectory& d) { d.MakeSymlink("tgt", d / "dir"); }, false, same, src},
      {"relative link to source", [](const ScratchDirectory& d) { d.MakeSymlink("tgt", "dir"); }, true, same, "dir"},
      {"chain to source",
       [](const ScratchDirectory& d) {
         d.MakeSymlink("mid", "dir");
         d.MakeSymlink("tgt", "mid");
       },
       true, same, "mid"},
      {"link elsewhere", [](const ScratchDirectory& d) { d.MakeSymlink("tgt", d / "other"); }, false, exists, other},
      {"link elsewhere, forced", [](const ScratchDirectory& d) { d.MakeSymlink("tgt", d / "other"); }, true, removing,
       src},
      {"dangling link", [](const ScratchDirectory& d) { d.MakeSymlink("tgt", "nowhere"); }, false, exists, "nowhere"},
      {"dangling link, forced", [](const ScratchDirectory& d) { d.MakeSymlink("tgt", "nowhere"); }, true, removing,
       src},
      {"loop, forced", [](const ScratchDirectory& d) { d.MakeSymlink("tgt", "tgt"); }, true, removing, src},
      {"real file", [](const ScratchDirectory& d) { d.WriteFile("tgt", "real"); }, false, exists, ""},
      {"real file, forced", [](const ScratchDirectory& d) { d.WriteFile("tgt", "real"); }, true, refusing, ""},
      {"real directory, forced", [](const ScratchDirectory& d) { d.MakeDirectory("tgt"); }, true, refusing, ""},
  };
  for (const Case& c : cases) {
    // unlink clears a link or a file and rmdir an empty directory. At most one of the two
    // succeeds, so neither result is checked.
    unlink(tgt.c_str());
    rmdir(tgt.c_str());
    unlink((dir / "mid").c_str());
    c.setUp(dir);
    RunResult run = RunWithArguments(Program::kMklinks, {src + "," + tgt + (c.force ? ",true" : "")});
    // The status is derived from the expected log: the texts built by Failed mean 1, while an
    // empty text, Same and Removing mean 0. This depends on the words "Failed parsing" standing in
    // the failure entry, so a change of that wording must be made here too.
    EXPECT_EQ(run.status, c.expected.find("Failed parsing") == std::string::npos ? 0 : 1) << c.name;
    EXPECT_EQ(run.entries, Processing(src, tgt, c.force) + c.expected) << c.name;
    EXPECT_EQ(dir.LinkContent("tgt"), c.linkAfter) << c.name;
    EXPECT_EQ(dir.ReadFile("file"), "precious");
    // The source is a directory, and several targets lead into it. A removal that followed the
    // link instead of taking the link itself would show here.
    EXPECT_EQ(dir.ReadFile("dir/inside"), "kept") << c.name;
    // rfind with position 0 tests for a prefix, so this covers both "real file" and "real file,
    // forced". The case names thus select checks, and renaming a case can silently drop one.
    if (std::string(c.name).rfind("real file", 0) == 0) {
      EXPECT_EQ(dir.ReadFile("tgt"), "real") << c.name;
    }
    if (std::string(c.name).rfind("real dir", 0) == 0) {
      EXPECT_TRUE(dir.Exists("tgt")) << c.name;
    }
  }
}

TEST(EndToEnd, ForcedReplacementOfALinkWhoseNameIsAtTheLengthLimit) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  // 255 bytes is the usual longest name on Linux file systems. If the replacement built a
  // temporary name by adding to the target's own name, that name would be too long and the run
  // would fail.
  const std::string name(255, 'n');
  dir.MakeSymlink(name, "elsewhere");
  RunResult run = RunWithArguments(Program::kMklinks, {dir / "src" + "," + dir / name + ",t"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.entries, Processing(dir / "src", dir / name, true) + Removing(dir / name));
  EXPECT_EQ(dir.LinkContent(name), dir / "src");
}

TEST(EndToEnd, SourceAndTargetProblems) {
  ScratchDirectory dir;
  dir.WriteFile("file", "x");
  // A hard link is the same object as the file, so a target that is one is reported as in place
  // although it is not a symbolic link.
  ASSERT_EQ(link((dir / "file").c_str(), (dir / "hard").c_str()), 0);
  dir.MakeSymlink("dangling", "nowhere");
  const std::string file = dir / "file";
  // One run takes all four lines, so the lines after each failure also show that a failure does
  // not stop the run. The source "dangling" is accepted because the link itself exists, and t3
  // gets the path of that link, not its content.
  RunResult run = RunWithArguments(Program::kMklinks, {
                                                          dir / "missing" + "," + dir / "t1",
                                                          file + "," + dir / "hard",
                                                          file + "," + dir / "no-such-dir/t2",
                                                          dir / "dangling" + "," + dir / "t3",
                                                      });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries, Processing(dir / "missing", dir / "t1", false) +
                             Failed(dir / "missing", dir / "t1", false, entry::SourceMissing(dir / "missing")) +
                             Processing(file, dir / "hard", false) + Same(file, dir / "hard") +
                             Processing(file, dir / "no-such-dir/t2", false) +
                             Failed(file, dir / "no-such-dir/t2", false,
                                    entry::CreationFailed(file, dir / "no-such-dir/t2", "No such file or directory")) +
                             Processing(dir / "dangling", dir / "t3", false));
  EXPECT_FALSE(dir.Exists("t1"));
  EXPECT_EQ(dir.LinkContent("t3"), dir / "dangling");
}

// A repository's own link to something not there yet is the source, and
// the target reaches that very link: through a directory link on the way,
// or as the same path. It is never rewritten, forced or not, and
// mklinks-check calls it a conflict with that reason.
TEST(EndToEnd, ADanglingSourcesOwnLinkIsNeverRewritten) {
  ScratchDirectory dir;
  dir.MakeDirectory("dots");
  dir.MakeDirectory("dots/config");
  // The content is relative to dots/config, so it leads to dots/not-yet-there, which does not
  // exist. Following source and target therefore yields no object to compare, and the two must be
  // recognised as one entry in some other way.
  dir.MakeSymlink("dots/config/nvim", "../not-yet-there");
  dir.MakeDirectory("home");
  dir.MakeSymlink("home/.config", dir / "dots/config");
  const std::string source = dir / "dots/config/nvim";
  for (const std::string& target : {dir / "home/.config/nvim", source}) {
    for (bool force : {false, true}) {
      const std::string line = source + "," + target + (force ? ",true" : "");
      // The check runs before mklinks in each round, on the same line. Its output puts the target
      // before the source, the reverse of the instruction's order, with tabs between the fields.
      RunResult check = RunWithArguments(Program::kCheck, {line});
      EXPECT_EQ(check.output, "conflict\t" + target + "\t" + source + "\tthe target is the source itself\n");
      RunResult run = RunWithArguments(Program::kMklinks, {line});
      EXPECT_EQ(run.status, 1) << line;
      EXPECT_EQ(run.entries,
                Processing(source, target, force) + Failed(source, target, force, entry::TargetIsSource(target)))
          << line;
      // Replacing the link here would make it point at its own path, and the place it was meant to
      // lead to would be lost.
      EXPECT_EQ(dir.LinkContent("dots/config/nvim"), "../not-yet-there") << line;
    }
  }
}

// The link mklinks makes to a dangling source holds the source's path: a
// second run finds it in place, and so does mklinks-check.
TEST(EndToEnd, ALinkToADanglingSourceIsInPlaceOnTheNextRun) {
  ScratchDirectory dir;
  dir.MakeSymlink("x", "not-yet-there");
  const std::string line = dir / "x" + "," + dir / "home-x";
  // An assertion, because the rest of the test is about finding this first link again and means
  // nothing without it.
  ASSERT_EQ(RunWithArguments(Program::kMklinks, {line}).status, 0);
  // The forced line must also end in Same: force does not remake a link that is already right,
  // even when nothing can be reached through it.
  for (const std::string& again : {line, line + ",true"}) {
    RunResult run = RunWithArguments(Program::kMklinks, {again});
    EXPECT_EQ(run.status, 0) << again << "\n" << run.entries;
    EXPECT_NE(run.entries.find(entry::Same(dir / "x", dir / "home-x")), std::string::npos) << run.entries;
  }
  RunResult check = RunWithArguments(Program::kCheck, {line});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.output, "ok\t" + dir / "home-x" + "\t" + dir / "x" + "\n");
}

TEST(EndToEnd, LogBytesAreRawWhateverThePaths) {
  ScratchDirectory dir;
  // The percent sequences would be changed if a path were ever used as a format string, and the
  // escape byte would be if the log filtered control characters.
  const std::string odd = "100%s %+v \x1b[1m\"q\"";
  dir.WriteFile(odd, "");
  // The file's real name contains the quotes, but the program looks for the name without them. The
  // source is therefore missing, which brings the path into the failure entry as well as the
  // Processing entry.
  RunResult run = RunWithArguments(Program::kMklinks, {dir / odd + "," + dir / "t%d"});
  EXPECT_EQ(run.status, 1);
  // Double quotes are dropped from paths; everything else arrives byte for byte.
  const std::string unquoted = dir / "100%s %+v \x1b[1mq";
  EXPECT_EQ(run.entries, Processing(unquoted, dir / "t%d", false) +
                             Failed(unquoted, dir / "t%d", false, entry::SourceMissing(unquoted)));
  EXPECT_TRUE(run.headersWellFormed);
  // Counts over the whole log, headers included: two entries with one line end each, so nothing in
  // the paths or the colouring has added a line.
  EXPECT_EQ(std::count(run.log.begin(), run.log.end(), '\n'), 2);
}

TEST(EndToEnd, PathsAreNormalisedAgainstTheWorkingDirectoryAndHome) {
  ScratchDirectory dir;
  dir.MakeDirectory("home");
  dir.MakeDirectory("home/My Documents");
  dir.MakeDirectory("work");
  dir.WriteFile("work/vimrc", "");
  dir.WriteFile("vimrc~", "");
  RunOptions options;
  options.workingDirectory = dir / "work";
  options.environment = {"HOME=" + dir / "home"};
  options.stdinKind = StdinKind::kPipe;
  // From work, "~\My Documents" becomes home/My Documents once the quotes are dropped and
  // backslashes count as separators, and "..\work\.\docs-link" becomes work/docs-link. In the
  // third line the tilde at the end of "vimrc~" stays an ordinary character, and "./sub/../backup"
  // becomes work/backup although sub does not exist, so ".." is resolved in the text of the path.
  options.stdinBytes =
      "vimrc,~/.vimrc\n"
      "\"~\\My Documents\",..\\work\\.\\docs-link\n"
      "../vimrc~,./sub/../backup\n";
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(dir.LinkContent("home/.vimrc"), dir / "work/vimrc");
  EXPECT_EQ(dir.LinkContent("work/docs-link"), dir / "home/My Documents");
  EXPECT_EQ(dir.LinkContent("work/backup"), dir / "vimrc~");
  EXPECT_EQ(run.entries, Processing(dir / "work/vimrc", dir / "home/.vimrc", false) +
                             Processing(dir / "home/My Documents", dir / "work/docs-link", false) +
                             Processing(dir / "vimrc~", dir / "work/backup", false));
}

TEST(EndToEnd, WithoutHomeTheTildeIsAnOrdinaryName) {
  ScratchDirectory dir;
  // A directory really named "~" in the working directory gives the unexpanded path something to
  // find, and the link's content shows that the name was kept as it stands.
  dir.MakeDirectory("~");
  dir.WriteFile("~/f", "");
  RunOptions options;
  options.workingDirectory = dir.path();
  options.unsetEnvironment = {"HOME"};
  options.arguments = {"~/f,t"};
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.LinkContent("t"), dir / "~/f");
}

TEST(EndToEnd, PermissionDeniedIsReportedAndKeepsTheOldLink) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("locked");
  dir.MakeSymlink("locked/old", "elsewhere");
  RunOptions options;
  MakePermissionsCount(dir, options);
  // Mode 0500 still lets the program look up the old link but not create or remove entries beside
  // it. The failure thus comes at the creation step and not while the target is examined.
  chmod((dir / "locked").c_str(), 0500);
  const std::string src = dir / "src";
  const std::string old = dir / "locked/old";
  options.arguments = {src + "," + old + ",true"};
  RunResult run = RunProgram(options);
  // This comes before the expectations because root is not bound by mode bits: a run that kept
  // root's rights would say nothing about a denied permission.
  if (std::string why = DropRootFailure(options, run); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(run.status, 1);
  // Removing is logged before the new link is attempted, so that entry does not prove the old link
  // is gone. The link's content, checked last, shows that it survived the failure.
  EXPECT_EQ(run.entries, Processing(src, old, true) + Removing(old) +
                             Failed(src, old, true, entry::CreationFailed(src, old, "Permission denied")));
  EXPECT_EQ(dir.LinkContent("locked/old"), "elsewhere");
}

// The exit status, by what the lines come to, given as arguments and piped.
TEST(EndToEnd, StatusOneWhenAnyLineFailsAfterEveryLineWasTried) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // "$S" stands for the source, "$D" for the directory
    int status;
  };
  const Case cases[] = {
      {"a new link", {"$S,$D/new"}, 0},
      {"already in place", {"$S,$D/same"}, 0},
      {"an old link replaced", {"$S,$D/old,true"}, 0},
      {"all three, with blank and comment lines",
       {"", "# $S,$D/x", "$S,$D/new", "   ", "$S,$D/same", "\t#", "$S,$D/old,t"},
       0},
      {"only blank and comment lines", {"", " \t ", "#", "  # $S,$D/x"}, 0},
      {"a line without a comma", {"$S,$D/new", "no comma"}, 1},
      {"a missing source", {"$D/missing,$D/x"}, 1},
      {"an occupied target", {"$S,$D/old"}, 1},
      {"a real file under force", {"$S,$D/real,true"}, 1},
      {"no parent directory", {"$S,$D/nodir/x"}, 1},
      {"a failure before a link", {"$D/missing,$D/x", "$S,$D/new"}, 1},
  };
  for (const Case& c : cases) {
    // Both ways of passing the lines must give the same status. Each pass has its own directory,
    // since the first one may already have made or replaced the links.
    for (bool piped : {false, true}) {
      ScratchDirectory dir;
      dir.WriteFile("src", "");
      dir.WriteFile("real", "real");
      dir.MakeSymlink("same", dir / "src");
      dir.MakeSymlink("old", "elsewhere");
      RunOptions options;
      for (std::string line : c.lines) {
        // Replaces each placeholder and moves on past the inserted path, so a "$" inside that path
        // is not expanded again. With the directory /tmp/a, "$S,$D/new" becomes
        // "/tmp/a/src,/tmp/a/new": the search goes on at 10 after the first replacement and at 17
        // after the second. Any letter other than S stands for the directory.
        for (std::size_t at = 0; (at = line.find('$', at)) != std::string::npos;) {
          const std::string by = line[at + 1] == 'S' ? dir / "src" : dir.path();
          line.replace(at, 2, by);
          at += by.size();
        }
        if (piped) {
          options.stdinBytes += line + "\n";
        } else {
          options.arguments.push_back(line);
        }
      }
      options.stdinKind = piped ? StdinKind::kPipe : StdinKind::kDevNull;
      RunResult run = RunProgram(options);
      const std::string context = std::string(c.name) + (piped ? ", piped" : ", as arguments");
      EXPECT_EQ(run.status, c.status) << context << "\n" << run.log;
      // Holds for the case of only blank and comment lines too: skipped lines still count as
      // input, so the usage is not shown.
      EXPECT_EQ(run.entries.find(entry::kNoInput), std::string::npos) << context;
      // In the case "a failure before a link" this proves that the lines after a failed one are
      // still carried out. c.lines still holds the placeholders because the loop above changes a
      // copy of each line.
      if (c.lines.back() == "$S,$D/new") {
        EXPECT_EQ(dir.LinkContent("new"), dir / "src") << context;
      }
      // "x" is a target only in commented lines and in lines whose source is missing, so its
      // presence would mean that one of those had been carried out.
      EXPECT_FALSE(dir.Exists("x")) << context;
      EXPECT_EQ(dir.ReadFile("real"), "real");
    }
  }
}

TEST(EndToEnd, BlankAndCommentLinesAreSkippedWithoutAWord) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  // The slash binds tighter than the plus, so this is the path ending in "src," followed by the
  // path of dst, with the comma already inside the first part.
  const std::string line = dir / "src," + dir / "dst";
  // Comments with commas, indented ones, blanks and tabs, CR LF line ends.
  const std::string skipped[] = {"", " ", "\t \t", "#", "# " + dir / "src," + dir / "commented", "  \t# a,b,true"};
  RunOptions piped;
  piped.stdinKind = StdinKind::kPipe;
  for (const std::string& each : skipped) piped.stdinBytes += each + "\r\n";
  // The carriage return must not become part of the target: the link would then be called "dst"
  // plus that byte, and the LinkContent check would not find it.
  piped.stdinBytes += line + "\r\n";
  RunOptions arguments;
  arguments.arguments.assign(std::begin(skipped), std::end(skipped));
  arguments.arguments.push_back(line);
  for (const RunOptions& options : {piped, arguments}) {
    // Without this the second run would find the link of the first and log Same as well.
    unlink((dir / "dst").c_str());
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.entries, Processing(dir / "src", dir / "dst", false));
    EXPECT_EQ(dir.LinkContent("dst"), dir / "src");
    EXPECT_FALSE(dir.Exists("commented"));
  }
  // A "#" after the first byte other than a blank is an ordinary byte.
  RunResult run = RunWithArguments(Program::kMklinks, {"x#y", dir / "src," + dir / "#hash"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.entries, ParseError("x#y") + Processing(dir / "src", dir / "#hash", false));
  EXPECT_EQ(dir.LinkContent("#hash"), dir / "src");
}

TEST(EndToEnd, ALoneHelpOrVersionGoesToStandardOutput) {
  // Help that was asked for leaves out the kNoInput line that Usage puts first, since missing
  // input is not the reason for the text here.
  const std::string usage = Cat({entry::kSupplyInput, "\n", entry::ViaStdin("./mk"), "\n"});
  for (const char* argument : {"--help", "-h", "--version", "-V"}) {
    RunOptions options;
    options.argument0 = "./mk";
    options.arguments = {argument};
    options.output = OutputKind::kFile;
    options.stdinKind = StdinKind::kPipe;
    // An instruction waits in the pipe, a kind of input that is read when there are no arguments.
    // The empty log checked below shows that a lone option keeps it from being handled.
    options.stdinBytes = "/nonexistent,/tmp/must-not-be-made\n";
    RunResult run = RunProgram(options);
    // Of the four arguments only "--help" and "-h" contain a small h, so the letter is enough to
    // tell the two groups apart.
    const bool isHelp = std::string(argument).find('h') != std::string::npos;
    EXPECT_EQ(run.status, 0) << argument;
    if (isHelp) {
      EXPECT_EQ(run.output.rfind(usage, 0), 0u) << run.output;
      EXPECT_NE(run.output.find("--parents"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, "mklinks " MKLINKS_TEST_VERSION "\n") << argument;
    }
    EXPECT_EQ(run.log, "") << argument;
  }
  // Beside an instruction it is a line that does not parse.
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  RunOptions options;
  // Together with another argument "--version" loses its special meaning: it is logged as a line
  // that does not parse, with a further entry about options, and nothing goes to standard output.
  // The instruction after it is still carried out, but the status is 1.
  options.arguments = {"--version", dir / "src," + dir / "dst"};
  options.output = OutputKind::kFile;
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.entries,
            ParseError("--version") + entry::NotAnOption() + "\n" + Processing(dir / "src", dir / "dst", false));
  EXPECT_EQ(dir.LinkContent("dst"), dir / "src");
}

// Help that could not be written must not end with 0, or a caller would take missing or cut-off
// text for the whole. The reason expected in the log comes from the same table entry as the kind
// of output.
TEST(EndToEnd, HelpOnAStandardOutputThatFailsIsStatusOne) {
  for (const FailingOutput& c : kFailingOutputs) {
    RunOptions options;
    options.arguments = {"--help"};
    options.output = c.kind;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_EQ(run.log, OutputFailed("mklinks", std::string("write /dev/stdout: ") + c.reason));
  }
}

TEST(EndToEnd, NoColorLeavesTheLogWithoutEscapes) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeSymlink("old", "elsewhere");
  const std::string src = dir / "src";
  // An empty NO_COLOR counts as not set, while any other value turns colour off whatever it says,
  // "false" included.
  const struct {
    const char* name;
    std::vector<std::string> set;
    std::vector<std::string> unset;
    bool coloured;
  } cases[] = {
      {"unset", {}, {"NO_COLOR"}, true},
      {"empty", {"NO_COLOR="}, {}, true},
      {"1", {"NO_COLOR=1"}, {}, false},
      {"any other value", {"NO_COLOR=false"}, {}, false},
  };
  for (const auto& c : cases) {
    // Each run turns old into a link to src. It is put back to lead elsewhere so that the next run
    // again has a link to replace and logs Removing.
    unlink((dir / "old").c_str());
    dir.MakeSymlink("old", "elsewhere");
    RunOptions options;
    options.environment = c.set;
    options.unsetEnvironment = c.unset;
    // The four lines bring out different entries in one run: a target already in place (the source
    // itself), a replaced link, a line that does not parse and a missing source. The last two make
    // the status 1.
    options.arguments = {src + "," + src, src + "," + dir / "old,true", "bad", dir / "no," + dir / "x"};
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_TRUE(run.headersWellFormed) << c.name;
    EXPECT_EQ(run.log.find('\x1b') != std::string::npos, c.coloured)
        << c.name << ": " << testing::PrintToString(run.log);
    // The exact text is compared only without colour, with the marks taken out of the same
    // expected entries. For coloured runs the presence of an escape byte is enough here.
    if (!c.coloured) {
      EXPECT_EQ(run.entries,
                WithoutMarks(Processing(src, src, false) + Same(src, src) + Processing(src, dir / "old", true) +
                             Removing(dir / "old") + ParseError("bad") + Processing(dir / "no", dir / "x", false) +
                             Failed(dir / "no", dir / "x", false, entry::SourceMissing(dir / "no"))))
          << c.name;
    }
    EXPECT_EQ(dir.LinkContent("old"), src) << c.name;
  }
  // The usage text has no colour anyway; input failures do.
  RunOptions closed;
  // This failure comes before any line is read, so it checks that NO_COLOR is already respected at
  // that point.
  closed.stdinKind = StdinKind::kClosed;
  closed.environment = {"NO_COLOR=1"};
  EXPECT_EQ(RunProgram(closed).entries,
            WithoutMarks(entry::StdinStatFailed("fstat /dev/stdin: Bad file descriptor")) + "\n");
}

}  // namespace
}  // namespace mklinks::test
