// mklinks.exe run as a process, with exact command lines, real pipes and
// files on standard input and standard error in a file, against the real
// file system (on Windows, or under Wine).
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include "core/line_reader.h"
#include "core/temporary_name.h"
#include "expected_text.h"
#include "windows_test_support.h"

namespace mklinks::test {
namespace {

using Messages = std::vector<std::string>;
using entry::Failed;
using entry::ParseError;
using entry::Processing;
using entry::Removing;
using entry::Same;
using entry::SourceMissing;

Messages Usage(const std::string& programName) {
  return {std::string(entry::kNoInput), std::string(entry::kSupplyInput), entry::ViaStdin(programName)};
}

class WindowsE2E : public testing::Test {
 protected:
  ExeResult Run(const std::string& arguments, ExeRun options = {}) {
    options.arguments = arguments;
    return RunExe(scratch, options);
  }
  ExeResult RunWithStdin(ExeStdin kind, const std::string& bytes, ExeRun options = {}) {
    options.stdinKind = kind;
    options.stdinBytes = bytes;
    return RunExe(scratch, options);
  }
  WindowsScratch scratch{CurrentTestName()};
};

// ---------------------------------------------------------------------------
// The command line, seen through the lines the tool reports.

TEST_F(WindowsE2E, ArgumentsAreSplitByTheToolsOwnRules) {
  const struct {
    const char* name;
    std::string arguments;           // the command line after the program's name
    std::vector<std::string> lines;  // as the tool received them
  } cases[] = {
      {"blanks separate", "a b", {"a", "b"}},
      {"runs of blanks and tabs, leading and trailing", " \t a\t\t b \t", {"a", "b"}},
      {"a quoted span keeps blanks and tabs", "\"a b\tc\"", {"a b\tc"}},
      {"backslashes before other bytes are copied", "a\\b\\\\c\\", {"a\\b\\\\c\\"}},
      {"2n backslashes and a quote: n, and a span", "a\\\\\"b c\"", {"a\\b c"}},
      {"2n+1 backslashes and a quote: n and a quote", "a\\\"b a\\\\\\\"b", {"a\"b", "a\\\"b"}},
      {"\"\" is an empty argument", "\"\" x \"\"", {"", "x", ""}},
      {"\"\" in a span is a quote and closes it", "\"a\"\"b c\"", {"a\"b", "c"}},
      {"\"\" outside a span is nothing", "x\"\"y", {"xy"}},
      {"spans join within an argument", "\"a\"b\"c d\"", {"abc d"}},
      {"an open span ends with the line", "\"a b", {"a b"}},
  };
  for (const auto& c : cases) {
    ExeResult run = Run(c.arguments);
    Messages expected;
    // An empty argument is a blank line: skipped, without an entry.
    for (const std::string& line : c.lines) {
      if (!line.empty()) expected.push_back(ParseError(line));
    }
    EXPECT_EQ(LogMessages(run.stderrBytes), expected) << c.name << ": [" << c.arguments << "]";
    EXPECT_EQ(run.exitCode, 1u) << c.name;
  }
  // Only an empty argument: a line all the same, so no usage text, and
  // nothing to do.
  ExeResult empty = Run("\"\"");
  EXPECT_EQ(LogMessages(empty.stderrBytes), Messages{});
  EXPECT_EQ(empty.exitCode, 0u);
}

TEST_F(WindowsE2E, QuotesAreGoneBeforeFieldsAreSplit) {
  ExeResult run = Run("\"sp ace,t arget\"");
  std::string source = scratch / "sp ace", target = scratch / "t arget";
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{Processing(source, target), Failed(source, target, false, SourceMissing(source))}));
  EXPECT_EQ(run.exitCode, 1u);
}

TEST_F(WindowsE2E, Argument0IsSplitLikeTheOthersAndShownInTheUsage) {
  const struct {
    const char* name;
    std::string commandLine;
    std::string programName;
  } cases[] = {
      {"a span inside argument 0", "\"Z:\\fake dir\\mk\"links.exe", "Z:\\fake dir\\mklinks.exe"},
      {"an escaped quote in argument 0", "mk\\\"links", "mk\"links"},
      {"only blanks and tabs: no argument 0 at all", " \t ", ""},
  };
  for (const auto& c : cases) {
    ExeRun options;
    options.wholeCommandLine = c.commandLine;
    ExeResult run = RunExe(scratch, options);
    EXPECT_EQ(LogMessages(run.stderrBytes), Usage(c.programName)) << c.name;
    EXPECT_EQ(run.exitCode, 1u) << c.name;
  }
}

TEST_F(WindowsE2E, ArgumentsWinOverAPipe) {
  ExeRun options;
  options.arguments = "only";
  ExeResult run = RunWithStdin(ExeStdin::kPipe, "from,pipe\n", options);
  EXPECT_EQ(LogMessages(run.stderrBytes), Messages{ParseError("only")});
  EXPECT_EQ(run.exitCode, 1u);
}

// ---------------------------------------------------------------------------
// Standard input.

TEST_F(WindowsE2E, PipedLinesAreReadAndSplitAtLineFeeds) {
  ExeResult run = RunWithStdin(ExeStdin::kPipe, "first\r\n\n \t# x,y\r\nsecond\r\r\nmissing,dst\nlast");
  std::string source = scratch / "missing", target = scratch / "dst";
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{ParseError("first"), ParseError("second\r"), Processing(source, target),
                      Failed(source, target, false, SourceMissing(source)), ParseError("last")}));
  EXPECT_EQ(run.exitCode, 1u);
}

TEST_F(WindowsE2E, AnythingButAPipeIsLeftUnreadAndGivesTheUsage) {
  const struct {
    const char* name;
    ExeStdin kind;
    std::string bytes;
  } cases[] = {
      {"an empty pipe", ExeStdin::kPipe, ""},
      {"a redirected file", ExeStdin::kFile, "a,b\n"},
      {"the null device", ExeStdin::kNulDevice, ""},
  };
  for (const auto& c : cases) {
    ExeResult run = RunWithStdin(c.kind, c.bytes);
    Messages expected = Usage(MklinksExe());
    // A redirected file is named as the likely slip, with how to pipe it.
    if (c.kind == ExeStdin::kFile) {
      // A program path with a backslash comes in double quotes, as cmd and PowerShell read it.
      expected.push_back(entry::RedirectedFileHint(MklinksExe()));
    }
    EXPECT_EQ(LogMessages(run.stderrBytes), expected) << c.name;
    EXPECT_EQ(run.exitCode, 1u) << c.name;
  }
}

TEST_F(WindowsE2E, AStandardInputThatCannotBeExaminedEndsTheRun) {
  // A missing handle; the system names the failed call and its reason.
  ExeResult run = RunWithStdin(ExeStdin::kNullHandle, "");
  EXPECT_EQ(LogMessages(run.stderrBytes),
            Messages{entry::StdinStatFailed("GetFileType /dev/stdin: " + SystemReason(ERROR_INVALID_HANDLE))});
  EXPECT_EQ(run.exitCode, 1u);
}

TEST_F(WindowsE2E, LineLengthLimitThroughARealPipe) {
  ExeResult accepted = RunWithStdin(ExeStdin::kPipe, std::string(65535, 'a') + "\n");
  EXPECT_EQ(LogMessages(accepted.stderrBytes), Messages{ParseError(std::string(65535, 'a'))});
  EXPECT_EQ(accepted.exitCode, 1u);

  ExeResult refused = RunWithStdin(ExeStdin::kPipe, "x,y\n" + std::string(65536, 'a') + "\nz,w\n");
  EXPECT_EQ(LogMessages(refused.stderrBytes), Messages{entry::StdinReadFailed(kLineTooLongText)});
  EXPECT_EQ(refused.exitCode, 1u);
}

// ---------------------------------------------------------------------------
// Normalisation against the real working directory and USERPROFILE.

TEST_F(WindowsE2E, PathsAreResolvedAgainstTheWorkingDirectoryAndUserProfile) {
  scratch.MakeDirectory("w\xc3\xb6rk");  // non-ASCII on both sides of the conversion
  const std::string work = scratch / "w\xc3\xb6rk";
  const std::string home = scratch / "h\xc3\xb8me \xe2\x82\xac";
  const struct {
    const char* name;
    std::optional<std::string> userProfile;
    std::string arguments;
    std::string source, target;
  } cases[] = {
      {"~ and relative paths", home, "~\\docs\\..\\src,sub/./dst", home + "\\src", work + "\\sub\\dst"},
      {"quotes go, .. climbs out of the working directory", home, "\"~/a b\",..\\up", home + "\\a b",
       scratch.path() + "\\up"},
      {"a single leading separator is not absolute", home, "x,\\y", work + "\\x", work + "\\y"},
      {"an absolute path is only cleaned", home, "D:/a//b/./c/,//server/share/x", "D:\\a\\b\\c",
       "\\\\server\\share\\x"},
      {"no USERPROFILE: ~ is a name", std::nullopt, "~\\x,y", work + "\\~\\x", work + "\\y"},
      {"an empty USERPROFILE: ~ is a name", std::string(), "~\\x,y", work + "\\~\\x", work + "\\y"},
  };
  for (const auto& c : cases) {
    ExeRun options;
    options.workingDirectory = work;
    options.userProfile = c.userProfile;
    ExeResult run = Run(c.arguments, options);
    EXPECT_EQ(LogMessages(run.stderrBytes),
              (Messages{Processing(c.source, c.target), Failed(c.source, c.target, false, SourceMissing(c.source))}))
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// Placement: the cases that need no symbolic link.

TEST_F(WindowsE2E, AMissingSourceIsReportedAndNothingIsMade) {
  ExeResult run = Run("missing,dst,true");
  std::string source = scratch / "missing", target = scratch / "dst";
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{Processing(source, target, true), Failed(source, target, true, SourceMissing(source))}));
  EXPECT_FALSE(scratch.Exists("dst"));
  EXPECT_EQ(run.exitCode, 1u);
}

TEST_F(WindowsE2E, AnOccupiedTargetIsNeverTouched) {
  scratch.WriteFile("src", "source");
  scratch.WriteFile("file", "occupant");
  scratch.MakeDirectory("dir");
  scratch.WriteFile("dir\\inside", "kept");
  const struct {
    const char* name;
    std::string target;
    bool force;
    std::string error;
  } cases[] = {
      {"a file without force", "file", false, entry::TargetExists(scratch / "file")},
      {"a file under force", "file", true, entry::Refusing(scratch / "file")},
      {"a directory without force", "dir", false, entry::TargetExists(scratch / "dir")},
      {"a directory under force", "dir", true, entry::Refusing(scratch / "dir")},
  };
  for (const auto& c : cases) {
    ExeResult run = Run("src," + c.target + (c.force ? ",true" : ""));
    std::string source = scratch / "src", target = scratch / c.target;
    EXPECT_EQ(LogMessages(run.stderrBytes),
              (Messages{Processing(source, target, c.force), Failed(source, target, c.force, c.error)}))
        << c.name;
  }
  EXPECT_EQ(scratch.ReadFile("file"), "occupant");
  EXPECT_EQ(scratch.ReadFile("dir\\inside"), "kept");
}

TEST_F(WindowsE2E, TheSameFileUnderAnyNameIsLeftAlone) {
  scratch.WriteFile("src", "source");
  scratch.MakeHardLink("hard", "src");
  scratch.WriteFile("twin", "source");  // equal content, another file
  std::string source = scratch / "src";
  const struct {
    const char* name;
    std::string target;
    Messages after;  // what follows the Processing line
  } cases[] = {
      {"the same path", "src", {Same(source, source)}},
      {"a hard link of it", "hard", {Same(source, scratch / "hard")}},
      {"an equal file is another file",
       "twin",
       {Failed(source, scratch / "twin", true, entry::Refusing(scratch / "twin"))}},
  };
  for (const auto& c : cases) {
    ExeResult run = Run("src," + c.target + ",true");
    Messages expected{Processing(source, scratch / c.target, true)};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(LogMessages(run.stderrBytes), expected) << c.name;
    EXPECT_EQ(run.exitCode, c.after[0].rfind("Failed parsing instruction", 0) == 0 ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(scratch.ReadFile("src"), "source");
  EXPECT_EQ(scratch.ReadFile("hard"), "source");
}

TEST_F(WindowsE2E, PathsLongerThanMaxPathWork) {
  std::string deep = "deep";
  while ((scratch / deep).size() < 300) deep += "\\" + std::string(60, 'd');
  std::string at;
  for (std::size_t start = 0; start != std::string::npos;) {
    std::size_t end = deep.find('\\', start);
    at = deep.substr(0, end);
    scratch.MakeDirectory(at);
    start = end == std::string::npos ? end : end + 1;
  }
  scratch.WriteFile(deep + "\\file", "long");
  scratch.WriteFile(deep + "\\other", "long");
  std::string file = scratch / (deep + "\\file"), other = scratch / (deep + "\\other");
  ASSERT_GT(file.size(), 260u);

  ExeResult same = Run("\"" + file + "\",\"" + file + "\"");
  EXPECT_EQ(LogMessages(same.stderrBytes), (Messages{Processing(file, file), Same(file, file)}));
  ExeResult occupied = Run("\"" + file + "\",\"" + other + "\"");
  EXPECT_EQ(LogMessages(occupied.stderrBytes),
            (Messages{Processing(file, other), Failed(file, other, false, entry::TargetExists(other))}));
}

// ---------------------------------------------------------------------------
// Placement with real links, where the system makes them: on Windows with
// the right to make links, and under the Wine that makes links and
// junctions (scripts/windows-links-tests.sh). What is expected is what
// Microsoft documents for Windows; where that Wine behaves otherwise, the
// documentation holds and the difference is named where it is handled (the
// one met so far: the `.REPARSE_POINT` folder it lists beside its links,
// which WindowsScratch::Names leaves out).

TEST_F(WindowsE2E, AFreeTargetGetsALinkOfTheSourcesKind) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.WriteFile("file", "x");
  scratch.MakeDirectory("dir");
  ExeResult run = Run("file,to-file dir,to-dir");
  EXPECT_EQ(LogMessages(run.stderrBytes), (Messages{Processing(scratch / "file", scratch / "to-file"),
                                                    Processing(scratch / "dir", scratch / "to-dir")}));
  EXPECT_EQ(LinkContent(scratch / "to-file"), scratch / "file");
  EXPECT_EQ(LinkContent(scratch / "to-dir"), scratch / "dir");
  EXPECT_FALSE(scratch.Attributes("to-file") & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(scratch.Attributes("to-dir") & FILE_ATTRIBUTE_DIRECTORY);
}

// The old entry at the target, for the replacement cases.
enum class OldEntry { kFileLink, kDirectoryLink, kJunction };

TEST_F(WindowsE2E, AForcedReplacementSwapsLinksAndJunctionsAndKeepsWhatTheyLedTo) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* name;
    OldEntry old;
    bool newIsDirectory;
  } cases[] = {
      {"a file link, by a file", OldEntry::kFileLink, false},
      {"a file link, by a directory", OldEntry::kFileLink, true},
      {"a directory link, by a directory", OldEntry::kDirectoryLink, true},
      {"a directory link, by a file", OldEntry::kDirectoryLink, false},
      {"a junction, by a directory", OldEntry::kJunction, true},
      {"a junction, by a file", OldEntry::kJunction, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case in a directory of its own, so its listing is its own.
    const std::string at = "case" + std::to_string(n++);
    scratch.MakeDirectory(at);
    scratch.WriteFile(at + "\\old-file", "o");
    scratch.MakeDirectory(at + "\\old-dir");
    scratch.WriteFile(at + "\\old-dir\\inside", "kept");
    scratch.WriteFile(at + "\\new-file", "n");
    scratch.MakeDirectory(at + "\\new-dir");
    scratch.WriteFile(at + "\\new-dir\\inside", "new");
    const std::string link = scratch / (at + "\\link");
    switch (c.old) {
      case OldEntry::kFileLink: scratch.MakeSymlink(link, scratch / (at + "\\old-file"), false); break;
      case OldEntry::kDirectoryLink: scratch.MakeSymlink(link, scratch / (at + "\\old-dir"), true); break;
      case OldEntry::kJunction:
        scratch.MakeJunction(link, scratch / (at + "\\old-dir"));
        ASSERT_EQ(JunctionContent(link), scratch / (at + "\\old-dir")) << c.name;
        break;
    }
    const std::string source = scratch / (at + (c.newIsDirectory ? "\\new-dir" : "\\new-file"));

    ExeResult run = Run("\"" + source + "\",\"" + link + "\",true");
    EXPECT_EQ(LogMessages(run.stderrBytes), (Messages{Processing(source, link, true), Removing(link)})) << c.name;
    EXPECT_EQ(run.exitCode, 0u) << c.name;
    // Always a symbolic link of the source's kind, never a junction.
    EXPECT_EQ(LinkContent(link), source) << c.name;
    EXPECT_EQ((scratch.Attributes(link) & FILE_ATTRIBUTE_DIRECTORY) != 0, c.newIsDirectory) << c.name;
    EXPECT_EQ(scratch.ReadFile(c.newIsDirectory ? link + "\\inside" : link), c.newIsDirectory ? "new" : "n")
        << c.name << ": read through the new link";
    // Only the link went: what it led to keeps its contents.
    EXPECT_EQ(scratch.ReadFile(at + "\\old-file"), "o") << c.name;
    EXPECT_EQ(scratch.ReadFile(at + "\\old-dir\\inside"), "kept") << c.name;
    EXPECT_FALSE(scratch.Attributes(at + "\\old-dir") & FILE_ATTRIBUTE_REPARSE_POINT) << c.name;
    // Nothing beside the link: no temporary name, nor anything else.
    std::vector<std::string> names = scratch.Names(at);
    for (const std::string& name : names) EXPECT_FALSE(IsReplacementTemporaryName(name)) << c.name << ": left " << name;
    EXPECT_EQ(names, (std::vector<std::string>{"link", "new-dir", "new-file", "old-dir", "old-file"})) << c.name;
  }
}

TEST_F(WindowsE2E, ALinkTheTargetsOwnPathRunsThroughIsReplacedWhereItIs) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  // d\up leads to d, so d\up\up names the link d\up itself. Once it is
  // moved aside, d\up\... names nothing: the replacement must keep naming
  // the directory it began in.
  scratch.MakeDirectory("d");
  scratch.WriteFile("d\\kept", "k");
  scratch.MakeDirectory("src");
  scratch.WriteFile("src\\inside", "new");
  scratch.MakeSymlink("d\\up", scratch / "d", true);
  const std::string source = scratch / "src", target = scratch / "d\\up\\up";

  ExeResult run = Run("src,d\\up\\up,true");
  EXPECT_EQ(LogMessages(run.stderrBytes), (Messages{Processing(source, target, true), Removing(target)}));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(LinkContent(scratch / "d\\up"), source);
  EXPECT_TRUE(scratch.Attributes("d\\up") & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(scratch.ReadFile("d\\up\\inside"), "new") << "read through the new link";
  // Nothing moved aside is left, in d or anywhere else.
  EXPECT_EQ(scratch.Names("d"), (std::vector<std::string>{"kept", "up"}));
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"d", "src"}));
  EXPECT_EQ(scratch.Names("src"), std::vector<std::string>{"inside"});
}

TEST_F(WindowsE2E, AReadOnlyLinkIsReplacedAndWhatItLedToKeepsItsAttributes) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* name;
    bool directories;
  } cases[] = {{"a file link", false}, {"a directory link", true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string at = "case" + std::to_string(n++);
    scratch.MakeDirectory(at);
    if (c.directories) {
      scratch.MakeDirectory(at + "\\old");
      scratch.MakeDirectory(at + "\\new");
    } else {
      scratch.WriteFile(at + "\\old", "o");
      scratch.WriteFile(at + "\\new", "n");
    }
    const std::string link = scratch / (at + "\\link"), old = scratch / (at + "\\old");
    scratch.MakeSymlink(link, old, c.directories);
    const unsigned long linkAttributes = scratch.Attributes(link);
    scratch.SetAttributes(link, linkAttributes | FILE_ATTRIBUTE_READONLY);
    // Microsoft documents SetFileAttributesW on a link as setting the
    // link's own attributes; the Wine with links sets its target's, and
    // cannot set a link's own at all, so there this is not shown.
    if (!(scratch.Attributes(link) & FILE_ATTRIBUTE_READONLY) || (scratch.Attributes(old) & FILE_ATTRIBUTE_READONLY)) {
      GTEST_SKIP() << "SetFileAttributesW sets a link's attributes on its target here";
    }
    const std::string source = scratch / (at + "\\new");

    ExeResult run = Run("\"" + source + "\",\"" + link + "\",true");
    EXPECT_EQ(LogMessages(run.stderrBytes), (Messages{Processing(source, link, true), Removing(link)})) << c.name;
    EXPECT_EQ(LinkContent(link), source) << c.name;
    EXPECT_EQ(scratch.Names(at), (std::vector<std::string>{"link", "new", "old"})) << c.name;
    EXPECT_FALSE(scratch.Attributes(old) & FILE_ATTRIBUTE_READONLY) << c.name << ": the old target changed";
    if (!c.directories) {
      EXPECT_EQ(scratch.ReadFile(at + "\\old"), "o") << c.name;
    }
  }
}

// A dangling link, on either side of an instruction. It is present (so
// without force it occupies the target) and never the same as anything.
struct DanglingCase {
  const char* name;
  bool danglingIsDirectoryKind;  // the kind the dangling link was made as
  std::string source, target;    // "file", or names in the case's directory; "dangling" is the link
  bool force;
  const char* after;  // what follows the Processing line: "", "occupied", "itself" or "removing"
  bool replaced;      // the target now holds a new link to the source
};

const DanglingCase kDanglingCases[] = {
    // As the target: under force a link like any other, replaced.
    {"target, force", false, "file", "dangling", true, "removing", true},
    {"a directory-kind target, force", true, "file", "dangling", true, "removing", true},
    {"a directory-kind target, no force", true, "file", "dangling", false, "occupied", false},
    // As the source: nothing to follow, so the new link is of the kind the
    // dangling link is.
    {"source, a free target", false, "dangling", "new", false, "", true},
    {"a directory-kind source, a free target", true, "dangling", "new", false, "", true},
    // Both at once: the source's own entry, never replaced.
    {"source and target, force", false, "dangling", "dangling", true, "itself", false},
    {"directory-kind source and target, no force", true, "dangling", "dangling", false, "itself", false},
};

// The cases where a new file link meets a file link in the way.
const DanglingCase kDanglingFileLinkInTheWayCases[] = {
    {"target, no force", false, "file", "dangling", false, "occupied", false},
    {"source and target, no force", false, "dangling", "dangling", false, "itself", false},
};

class WindowsE2EDangling : public WindowsE2E {
 protected:
  void Check(const DanglingCase& c, const std::string& at) {
    scratch.WriteFile("file", "x");
    scratch.MakeDirectory(at);
    const std::string file = scratch / "file", missing = scratch / "missing";
    const std::string dangling = scratch / (at + "\\dangling");
    scratch.MakeSymlink(dangling, missing, c.danglingIsDirectoryKind);
    auto inCase = [&](const std::string& name) { return name == "file" ? file : scratch / (at + "\\" + name); };
    const std::string source = inCase(c.source), target = inCase(c.target);

    ExeResult run = Run("\"" + source + "\",\"" + target + "\"" + (c.force ? ",true" : ""));
    Messages expected{Processing(source, target, c.force)};
    if (c.after == std::string_view("occupied"))
      expected.push_back(Failed(source, target, c.force, entry::TargetExists(target)));
    if (c.after == std::string_view("itself")) {
      expected.push_back(Failed(source, target, c.force, entry::TargetIsSource(target)));
    }
    if (c.after == std::string_view("removing")) expected.push_back(Removing(target));
    EXPECT_EQ(LogMessages(run.stderrBytes), expected) << c.name;
    const bool failed = c.after == std::string_view("occupied") || c.after == std::string_view("itself");
    EXPECT_EQ(run.exitCode, failed ? 1u : 0u) << c.name;
    EXPECT_EQ(LinkContent(target), c.replaced ? source : missing) << c.name;
    bool directoryKind = (scratch.Attributes(target) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool newLinkKind = c.source == "dangling" && c.danglingIsDirectoryKind;
    EXPECT_EQ(directoryKind, c.replaced ? newLinkKind : c.danglingIsDirectoryKind) << c.name;
    if (target != dangling) {
      EXPECT_EQ(LinkContent(dangling), missing) << c.name << ": the source link changed";
    }
    for (const std::string& name : scratch.Names(at))
      EXPECT_FALSE(IsReplacementTemporaryName(name)) << c.name << ": left " << name;
    EXPECT_EQ(scratch.ReadFile("file"), "x") << c.name;
    EXPECT_FALSE(scratch.Exists("missing")) << c.name;
  }
};

TEST_F(WindowsE2EDangling, ADanglingLinkIsPresentAndNeverTheSame) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  int n = 0;
  for (const DanglingCase& c : kDanglingCases) Check(c, "case" + std::to_string(n++));
}

TEST_F(WindowsE2EDangling, ADanglingFileLinkWithoutForceIsKept) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  // Microsoft's documentation holds here, not Wine: on Windows a new link is
  // made only where its name is free (CreateSymbolicLinkW fails with
  // ERROR_ALREADY_EXISTS, "Cannot create a file when that file already
  // exists", and the entry stays). The Wine with links instead deletes a
  // file or file link in the way of a new file link, so there this is not
  // shown and the test skips.
  if (std::string why = WhyCreationReplaces(scratch); !why.empty()) GTEST_SKIP() << why;
  int n = 0;
  for (const DanglingCase& c : kDanglingFileLinkInTheWayCases) Check(c, "case" + std::to_string(n++));
}

TEST_F(WindowsE2E, TheSameObjectThroughChainsOfLinksIsLeftAlone) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.WriteFile("file", "x");
  scratch.MakeDirectory("dir");
  scratch.WriteFile("dir\\inside", "kept");
  // file <- to-file <- to-to-file, and file <- other: two links, one object.
  // dir <- junction <- to-junction: a directory link through a junction.
  scratch.MakeSymlink("to-file", scratch / "file", false);
  scratch.MakeSymlink("to-to-file", scratch / "to-file", false);
  scratch.MakeSymlink("other", scratch / "file", false);
  scratch.MakeJunction("junction", scratch / "dir");
  scratch.MakeSymlink("to-junction", scratch / "junction", true);
  const std::vector<std::string> before = scratch.Names();
  const struct {
    const char* name;
    std::string source, target;
  } cases[] = {
      {"a chain of two links to the source", "file", "to-to-file"},
      {"a source that is a chain to the target", "to-to-file", "file"},
      {"two links to one file", "other", "to-to-file"},
      {"a directory link through a junction to the source", "dir", "to-junction"},
      {"a source that is a junction to the target", "junction", "dir"},
      {"a junction and a link to it", "to-junction", "junction"},
  };
  for (const auto& c : cases) {
    for (bool force : {false, true}) {
      const std::string source = scratch / c.source, target = scratch / c.target;
      ExeResult run = Run(c.source + "," + c.target + (force ? ",true" : ""));
      EXPECT_EQ(LogMessages(run.stderrBytes), (Messages{Processing(source, target, force), Same(source, target)}))
          << c.name << (force ? ", forced" : "");
      EXPECT_EQ(run.exitCode, 0u) << c.name;
    }
  }
  // Nothing was touched.
  EXPECT_EQ(scratch.Names(), before);
  EXPECT_EQ(LinkContent(scratch / "to-file"), scratch / "file");
  EXPECT_EQ(LinkContent(scratch / "to-to-file"), scratch / "to-file");
  EXPECT_EQ(LinkContent(scratch / "other"), scratch / "file");
  EXPECT_EQ(JunctionContent(scratch / "junction"), scratch / "dir");
  EXPECT_EQ(LinkContent(scratch / "to-junction"), scratch / "junction");
  EXPECT_EQ(scratch.ReadFile("file"), "x");
  EXPECT_EQ(scratch.ReadFile("dir\\inside"), "kept");
}

TEST_F(WindowsE2E, ACreationThatFailsIsReportedWithTheSystemsReason) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.WriteFile("src", "x");
  ExeResult run = Run("src,no-such-dir\\link");
  std::string source = scratch / "src", target = scratch / "no-such-dir\\link";
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{Processing(source, target),
                      Failed(source, target, false,
                             entry::CreationFailed(source, target, SystemReason(ERROR_PATH_NOT_FOUND)))}));
}

// ---------------------------------------------------------------------------
// mklinks-remove.exe.

TEST_F(WindowsE2E, RemoveTakesLinksAndJunctionsAwayAndNothingTheyLedTo) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.WriteFile("src.txt", "source");
  scratch.MakeDirectory("srcdir");
  scratch.WriteFile("srcdir\\inside.txt", "kept");
  scratch.MakeDirectory("srcdir\\sub");
  scratch.WriteFile("srcdir\\sub\\deeper.txt", "kept too");
  scratch.WriteFile("real.txt", "real");
  scratch.WriteFile("other.txt", "other");
  // The links as mklinks.exe places them.
  ExeResult placed = Run("src.txt,file-link srcdir,dir-link");
  ASSERT_EQ(placed.exitCode, 0u);
  ASSERT_EQ(LinkContent(scratch / "file-link"), scratch / "src.txt");
  ASSERT_EQ(LinkContent(scratch / "dir-link"), scratch / "srcdir");
  scratch.MakeJunction("junction", scratch / "srcdir");
  // Left dangling by a source that is gone, in both forms of its path.
  scratch.MakeSymlink("dangling", scratch / "gone.txt", false);
  scratch.MakeSymlink("dangling-extended", "\\\\?\\" + scratch / "gone.txt", false);
  scratch.MakeSymlink("foreign", scratch / "other.txt", false);
  // Relative, as other tools make them: told by what they lead to, and once
  // moved aside by the content read at the target (Wine gives a renamed
  // link a new file id).
  scratch.MakeSymlink("relative-file-link", "src.txt", false);
  scratch.MakeSymlink("relative-dir-link", "srcdir", true);

  const struct {
    std::string source, target;
    std::string outcome;
    bool gone;
  } cases[] = {
      {"src.txt", "file-link", Removing(scratch / "file-link"), true},
      {"srcdir", "dir-link", Removing(scratch / "dir-link"), true},
      {"src.txt", "relative-file-link", Removing(scratch / "relative-file-link"), true},
      {"srcdir", "relative-dir-link", Removing(scratch / "relative-dir-link"), true},
      {"srcdir", "junction", Removing(scratch / "junction"), true},
      {"gone.txt", "dangling", Removing(scratch / "dangling"), true},
      {"gone.txt", "dangling-extended", Removing(scratch / "dangling-extended"), true},
      {"src.txt", "real.txt", remove_entry::NotALink(scratch / "real.txt"), false},
      {"src.txt", "srcdir", remove_entry::NotALink(scratch / "srcdir"), false},
      {"src.txt", "foreign", remove_entry::LinksElsewhere(scratch / "foreign"), false},
  };
  std::string arguments;
  Messages expected;
  for (const auto& c : cases) {
    arguments += (arguments.empty() ? "" : " ") + c.source + "," + c.target;
    expected.push_back(Processing(scratch / c.source, scratch / c.target));
    expected.push_back(c.outcome);
  }
  ExeRun options;
  options.exe = MklinksRemoveExe();
  ExeResult run = Run(arguments, options);
  EXPECT_EQ(LogMessages(run.stderrBytes), expected);
  EXPECT_EQ(run.exitCode, 0u);
  for (const auto& c : cases) EXPECT_EQ(scratch.Exists(c.target), !c.gone) << c.target;
  EXPECT_EQ(scratch.ReadFile("src.txt"), "source");
  EXPECT_EQ(scratch.ReadFile("real.txt"), "real");
  EXPECT_EQ(scratch.ReadFile("srcdir\\inside.txt"), "kept");
  EXPECT_EQ(scratch.ReadFile("srcdir\\sub\\deeper.txt"), "kept too");
  EXPECT_EQ(LinkContent(scratch / "foreign"), scratch / "other.txt");
  for (const std::string& name : scratch.Names()) EXPECT_FALSE(IsReplacementTemporaryName(name)) << "left " << name;
}

TEST_F(WindowsE2E, RemoveWithoutInputGivesTheUsageWithItsOwnName) {
  ExeRun options;
  options.exe = MklinksRemoveExe();
  ExeResult run = Run("", options);
  EXPECT_EQ(LogMessages(run.stderrBytes), Usage(MklinksRemoveExe()));
  EXPECT_EQ(run.exitCode, 1u);
}

// ---------------------------------------------------------------------------
// What only Windows' links and names show, through all three programs.

// A field of mklinks-check's output as it writes it.
std::string Field(const std::string& path) {
  std::string field;
  for (char c : path) {
    if (c == '\\') field.push_back('\\');
    field.push_back(c);
  }
  return field;
}

std::string Row(const std::string& verdict, const std::string& target, const std::string& source,
                const std::string& detail = "") {
  return verdict + "\t" + Field(target) + "\t" + Field(source) + (detail.empty() ? "" : "\t" + detail) + "\n";
}

// The leftover checks here count what the programs count as a
// replacement's temporary name: mklinks-check.exe reports exactly those
// beside a target, and no name of another shape, an older pattern's included.
TEST(WindowsE2ETemporaryNames, OnlyTheToolsOwnPatternCounts) {
  const struct {
    std::string name;
    bool temporary;
  } cases[] = {
      {".mklinks-0123456789abcdef.tmp", true},
      {".mklinks-fedcba9876543210.tmp", true},
      {".mklinks-1234-0.tmp", false},
      {".mklinks-Zq81xR.tmp", false},
      {".mklinks-.tmp", false},
      {"link", false},
      {"link.tmp", false},
      {".mklinks-1234-0", false},
      {"x.mklinks-1-0.tmp", false},
      {".mklinks.tmp", false},
      {".mklinks-1.tmp.old", false},
  };
  WindowsScratch scratch(CurrentTestName());
  scratch.WriteFile("source", "");
  scratch.MakeDirectory("dir");
  std::string expected = Row("missing", scratch / "dir\\target", scratch / "source");
  std::vector<std::string> leftovers;
  for (const auto& c : cases) {
    scratch.WriteFile("dir\\" + c.name, "");
    if (c.temporary) leftovers.push_back(c.name);
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const std::string& name : leftovers) expected += "leftover\t" + Field(scratch / ("dir\\" + name)) + "\n";
  ExeRun check;
  check.exe = MklinksCheckExe();
  check.arguments = "source,dir\\target";
  check.captureStdout = true;
  ExeResult run = RunExe(scratch, check);
  EXPECT_EQ(run.stdoutBytes, expected);
  EXPECT_EQ(run.exitCode, 1u);
  for (const auto& c : cases) EXPECT_EQ(IsReplacementTemporaryName(c.name), c.temporary) << c.name;
}

TEST_F(WindowsE2E, ADanglingJunctionAsTheSourceGetsADirectoryLink) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.MakeDirectory("gone");
  scratch.MakeJunction("junction", scratch / "gone");
  ASSERT_TRUE(RemoveDirectoryW(Wide(scratch / "gone").c_str())) << SystemReason(GetLastError());
  ExeResult run = Run("junction,new");
  EXPECT_EQ(LogMessages(run.stderrBytes), Messages{Processing(scratch / "junction", scratch / "new")});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(LinkContent(scratch / "new"), scratch / "junction");
  EXPECT_TRUE(scratch.Attributes("new") & FILE_ATTRIBUTE_DIRECTORY) << "a file link to a directory junction";
}

TEST_F(WindowsE2E, ALinkOfTheOtherKindThanItsObjectIsReplacedUnderForceAndOnlyThen) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.MakeDirectory("dir");
  scratch.WriteFile("dir\\inside", "kept");
  scratch.WriteFile("file", "x");
  // Windows can neither list nor enter a directory through a file link.
  scratch.MakeSymlink("file-link-to-dir", scratch / "dir", false);
  scratch.MakeSymlink("dir-link-to-file", scratch / "file", true);
  const struct {
    std::string source, target;
    bool directoryKind;  // what the link is to be
  } cases[] = {{"dir", "file-link-to-dir", true}, {"file", "dir-link-to-file", false}};
  for (const auto& c : cases) {
    const std::string source = scratch / c.source, target = scratch / c.target;
    ExeRun check;
    check.exe = MklinksCheckExe();
    check.captureStdout = true;
    ExeResult checked = Run(c.source + "," + c.target + " " + c.source + "," + c.target + ",true", check);
    EXPECT_EQ(checked.stdoutBytes, Row("stale", target, source) + Row("replace", target, source)) << c.target;
    EXPECT_EQ(checked.exitCode, 1u) << c.target;

    ExeResult refused = Run(c.source + "," + c.target);
    EXPECT_EQ(LogMessages(refused.stderrBytes),
              (Messages{Processing(source, target), Failed(source, target, false, entry::TargetExists(target))}))
        << c.target;
    EXPECT_EQ((scratch.Attributes(c.target) & FILE_ATTRIBUTE_DIRECTORY) != 0, !c.directoryKind) << c.target;

    ExeResult replaced = Run(c.source + "," + c.target + ",true");
    EXPECT_EQ(LogMessages(replaced.stderrBytes), (Messages{Processing(source, target, true), Removing(target)}))
        << c.target;
    EXPECT_EQ(replaced.exitCode, 0u) << c.target;
    EXPECT_EQ(LinkContent(target), source) << c.target;
    EXPECT_EQ((scratch.Attributes(c.target) & FILE_ATTRIBUTE_DIRECTORY) != 0, c.directoryKind) << c.target;

    ExeResult again = Run(c.source + "," + c.target);
    EXPECT_EQ(LogMessages(again.stderrBytes), (Messages{Processing(source, target), Same(source, target)})) << c.target;
  }
  EXPECT_EQ(scratch.ReadFile("dir\\inside"), "kept");
  EXPECT_EQ(scratch.ReadFile("file"), "x");
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"dir", "dir-link-to-file", "file", "file-link-to-dir"}));
}

TEST_F(WindowsE2E, APathWithAStreamNameIsRefusedAndNothingIsMade) {
  scratch.WriteFile("file", "x");
  const std::string file = scratch / "file";
  const std::string stream(entry::kDataStreamText);
  const struct {
    std::string arguments;
    std::string source, target;
    std::string refused;  // the path named
  } cases[] = {
      // A drive-relative name is taken in the working directory, where its
      // ':' follows the volume name.
      {"file,C:bar", file, scratch / "C:bar", scratch / "C:bar"},
      {"file,x2:stream", file, scratch / "x2:stream", scratch / "x2:stream"},
      // A source such as file:s is found only where that stream exists (on
      // NTFS, not under Wine); the tests over the fake calls show it.
  };
  for (const auto& c : cases) {
    ExeResult run = Run(c.arguments + ",true");
    EXPECT_EQ(LogMessages(run.stderrBytes),
              (Messages{Processing(c.source, c.target, true),
                        Failed(c.source, c.target, true, entry::DataStreamRefused(c.refused, c.refused == c.source))}))
        << c.arguments;
    EXPECT_EQ(run.exitCode, 1u) << c.arguments;

    ExeRun check;
    check.exe = MklinksCheckExe();
    check.captureStdout = true;
    ExeResult checked = Run(c.arguments, check);
    EXPECT_EQ(checked.stdoutBytes, Row("conflict", c.target, c.source, stream)) << c.arguments;
    EXPECT_EQ(checked.exitCode, 1u) << c.arguments;
  }
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"file"});
  EXPECT_EQ(scratch.ReadFile("file"), "x");
}

TEST_F(WindowsE2E, Utf16InputIsRefusedByEveryProgramAndNothingIsDone) {
  scratch.WriteFile("file", "x");
  // "file,link" and a line end as Windows PowerShell 5.1's ">" writes them.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("file,link\r\n")) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  const std::string refusal(kUtf16InputText);
  for (const std::string& exe : {MklinksExe(), MklinksRemoveExe()}) {
    ExeRun options;
    options.exe = exe;
    ExeResult run = RunWithStdin(ExeStdin::kPipe, utf16, options);
    EXPECT_EQ(LogMessages(run.stderrBytes), Messages{entry::StdinReadFailed(refusal)}) << exe;
    EXPECT_EQ(run.exitCode, 1u) << exe;
  }
  ExeRun check;
  check.exe = MklinksCheckExe();
  check.captureStdout = true;
  ExeResult checked = RunWithStdin(ExeStdin::kPipe, utf16, check);
  EXPECT_EQ(checked.stderrBytes, CheckReadFailed(refusal));
  EXPECT_EQ(checked.stdoutBytes, "");
  EXPECT_EQ(checked.exitCode, 2u);
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace mklinks::test
