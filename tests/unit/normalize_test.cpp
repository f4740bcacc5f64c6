/*
 * Checks how a field of an instruction line becomes an absolute, clean path, under Windows and
 * POSIX rules. ConvertHome first puts the home directory in place of a leading marker, then
 * NormalizePathText drops quotes, joins a relative result to the working directory and cleans it.
 * The tables drive these two steps in that order. A FakeProcess supplies the home and working
 * directory and counts how often each was looked up. Further tests take single steps apart, and
 * the last group sends complete lines through parseLine, where splitting at the commas comes
 * before both steps.
 */
#include "core/normalize.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/instruction.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

// Goes through gtest's string printer, which quotes and escapes the text, so an empty field or one
// ending in a space can be recognised in a failure message.
std::string Printable(std::string_view text) { return testing::PrintToString(std::string(text)); }

// A field, what ConvertHome makes of it, and what NormalizePathText then
// makes of that.
struct FieldCase {
  // The views point at string literals, which live as long as the program, so a case owns no text.
  std::string_view field;
  // Still carries the quotes, doubled separators and ".." of the field, because the first step
  // replaces the marker and nothing else.
  std::string_view expanded;
  std::string_view normalized;
};

// Chains the two steps: the second gets what the first really returned, not c.expanded, so one
// wrong expansion may show up as two failures. The working directory goes straight to
// NormalizePathText; the fake is given only the home. EXPECT rather than ASSERT lets the remaining
// cases of the table run.
void ExpectExpandedThenNormalized(PathStyle style, std::string_view home, std::string_view workingDirectory,
                                  const FieldCase& c) {
  test::FakeProcess platform(style);
  platform.home = std::string(home);
  Result<std::string> expanded = ConvertHome(c.field, platform);
  EXPECT_FALSE(expanded.error) << Printable(c.field);
  EXPECT_EQ(expanded.value, c.expanded) << Printable(c.field);
  EXPECT_EQ(NormalizePathText(style, expanded.value, workingDirectory), c.normalized) << Printable(c.field);
}

TEST(NormalizeWindows, FieldsAgainstWorkingDirectory) {
  // Traced for "~/docs/../x": the marker alone is replaced, giving "D:\Users\me/docs/../x" with
  // its slashes untouched; cleaning then turns them into backslashes and lets ".." undo "docs",
  // which leaves "D:\Users\me\x".
  const FieldCase cases[] = {
      {"~", "D:\\Users\\me", "D:\\Users\\me"},
      {"~\\docs", "D:\\Users\\me\\docs", "D:\\Users\\me\\docs"},
      {"~/docs/../x", "D:\\Users\\me/docs/../x", "D:\\Users\\me\\x"},
      {"~\\a~b", "D:\\Users\\me\\a~b", "D:\\Users\\me\\a~b"},
      {"\"~\\My Documents\\x\"", "\"D:\\Users\\me\\My Documents\\x\"", "D:\\Users\\me\\My Documents\\x"},
      // A "~" anywhere else is part of a name.
      {"x~", "x~", "D:\\work\\x~"},
      {"vimrc~", "vimrc~", "D:\\work\\vimrc~"},
      {"~docs", "~docs", "D:\\work\\~docs"},
      {"D:\\PROGRA~1\\app", "D:\\PROGRA~1\\app", "D:\\PROGRA~1\\app"},
      {"docs\\x", "docs\\x", "D:\\work\\docs\\x"},
      {"", "", "D:\\work"},
      {"D:/a//b/./c/", "D:/a//b/./c/", "D:\\a\\b\\c"},
      {"D:\\a\\..\\..\\x", "D:\\a\\..\\..\\x", "D:\\x"},
      {"..\\..\\..\\x", "..\\..\\..\\x", "D:\\x"},
      {"d:\\Temp", "d:\\Temp", "d:\\Temp"},
      // A single leading separator is not absolute, nor is a bare drive.
      {"\\x", "\\x", "D:\\work\\x"},
      {"/x", "/x", "D:\\work\\x"},
      {"D:x", "D:x", "D:\\work\\D:x"},
      {"D:", "D:", "D:\\work\\D:"},
      {"1:\\x", "1:\\x", "1:\\x"},
      {"NUL", "NUL", "D:\\work\\NUL"},
      {"\"D:\\Program Files\\x\"", "\"D:\\Program Files\\x\"", "D:\\Program Files\\x"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"//server/share", "//server/share", "\\\\server\\share"},
      {"\\\\?\\D:\\x", "\\\\?\\D:\\x", "\\\\?\\D:\\x"},
      {"x.", "x.", "D:\\work\\x."},
      {"x ", "x ", "D:\\work\\x "},
      {"a\\...\\b", "a\\...\\b", "D:\\work\\a\\...\\b"},
      // Quotes go wherever they stand, also inside a name.
      {"a\"b\"\\c", "a\"b\"\\c", "D:\\work\\ab\\c"},
  };
  for (const FieldCase& c : cases) ExpectExpandedThenNormalized(PathStyle::kWindows, "D:\\Users\\me", "D:\\work", c);
}

TEST(NormalizePosix, FieldsAgainstWorkingDirectory) {
  // CleanPosixPath leaves a backslash alone, so NormalizePathText has to turn it into "/" before
  // cleaning. A drive means nothing here: "D:\x" is relative and becomes "/work/D:/x", while "\x"
  // is absolute and becomes "/x".
  const FieldCase cases[] = {
      {"~", "/home/me", "/home/me"},
      {"~/docs", "/home/me/docs", "/home/me/docs"},
      // Backslashes are separators here too, so one instruction file serves
      // both systems.
      {"~\\docs", "/home/me\\docs", "/home/me/docs"},
      {"~/docs/../x", "/home/me/docs/../x", "/home/me/x"},
      {"~/a~b", "/home/me/a~b", "/home/me/a~b"},
      {"\"~/My Documents/x\"", "\"/home/me/My Documents/x\"", "/home/me/My Documents/x"},
      {"x~", "x~", "/work/x~"},
      {"vimrc~", "vimrc~", "/work/vimrc~"},
      {"~docs", "~docs", "/work/~docs"},
      {"/opt/PROGRA~1/app", "/opt/PROGRA~1/app", "/opt/PROGRA~1/app"},
      {"docs/x", "docs/x", "/work/docs/x"},
      {"docs\\x", "docs\\x", "/work/docs/x"},
      {"", "", "/work"},
      {"/a//b/./c/", "/a//b/./c/", "/a/b/c"},
      {"/a/../../x", "/a/../../x", "/x"},
      {"../../../x", "../../../x", "/x"},
      {"/x", "/x", "/x"},
      {"\\x", "\\x", "/x"},
      {"D:x", "D:x", "/work/D:x"},
      {"D:\\x", "D:\\x", "/work/D:/x"},
      {"//server/share", "//server/share", "/server/share"},
      {"\"/opt/Program Files/x\"", "\"/opt/Program Files/x\"", "/opt/Program Files/x"},
      {"x.", "x.", "/work/x."},
      {"x ", "x ", "/work/x "},
      {"a/.../b", "a/.../b", "/work/a/.../b"},
  };
  for (const FieldCase& c : cases) ExpectExpandedThenNormalized(PathStyle::kPosix, "/home/me", "/work", c);
}

// Calls NormalizePathText directly, without ConvertHome before it, so "~\docs" keeps its tilde as
// a name. A root such as "D:\" already ends in a separator: joining "x" must give "D:\x" with one
// backslash, and ".." cannot climb above it.
TEST(NormalizeWindows, WorkingDirectoryAtRootOrUnknown) {
  struct Case {
    std::string_view workingDirectory;
    std::string_view field;
    std::string_view normalized;
  };
  const Case cases[] = {
      {"D:\\", "x", "D:\\x"},
      {"D:\\", "", "D:\\"},
      {"D:\\", "..\\x", "D:\\x"},
      // Unknown: a relative field is joined to "\" alone.
      {"", "docs", "\\docs"},
      {"", "", "\\"},
      {"", "..\\x", "\\x"},
      {"", "D:\\x", "D:\\x"},
      {"", "~\\docs", "\\~\\docs"},
      {"", "a\\..\\??\\x", "\\.\\??\\x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePathText(PathStyle::kWindows, c.field, c.workingDirectory), c.normalized)
        << Printable(c.workingDirectory) << " " << Printable(c.field);
  }
}

// An unknown working directory acts like "/": with either of them an empty field gives "/" and
// "../x" gives "/x".
TEST(NormalizePosix, WorkingDirectoryAtRootOrUnknown) {
  struct Case {
    std::string_view workingDirectory;
    std::string_view field;
    std::string_view normalized;
  };
  const Case cases[] = {
      {"/", "x", "/x"}, {"/", "", "/"},     {"/", "../x", "/x"}, {"", "docs", "/docs"},
      {"", "", "/"},    {"", "../x", "/x"}, {"", "/x", "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePathText(PathStyle::kPosix, c.field, c.workingDirectory), c.normalized)
        << Printable(c.workingDirectory) << " " << Printable(c.field);
  }
}

// The working directory may change while the program runs. A value remembered from the first call
// would give "D:\work\docs" twice; the count of two shows one lookup for each call.
TEST(NormalizePath, FetchesTheWorkingDirectoryOnEveryCall) {
  test::FakeProcess platform(PathStyle::kWindows);
  platform.workingDirectory = "D:\\work";
  EXPECT_EQ(NormalizePath("docs", platform).value, "D:\\work\\docs");
  platform.workingDirectory = "E:\\other";
  EXPECT_EQ(NormalizePath("docs", platform).value, "E:\\other\\docs");
  EXPECT_EQ(platform.workingDirectoryLookups, 2);
}

// Quotes are passed over in the search for the marker: "~" must be the first other character, and
// the end of the field or a separator of either kind must follow it. Thus two quotes before "~/x"
// still make a marker, while a quoted x before "~" does not. A leading space is not trimmed, so "
// ~" is a name.
TEST(HomeMarker, OnlyALeadingTildeEndingItsElement) {
  struct Case {
    std::string_view field;
    bool marker;
  };
  const Case cases[] = {
      {"~", true},       {"~\\docs", true}, {"~/docs", true},
      {"~\"", true},     {"\"~", true},     {"\"~\\My Documents\\x\"", true},
      {"\"\"~/x", true}, {"", false},       {"\"", false},
      {"~docs", false},  {"~~", false},     {"~.", false},
      {"x~", false},     {"vimrc~", false}, {"D:\\PROGRA~1\\app", false},
      {" ~", false},     {"\\~", false},    {"/~/x", false},
      {"\"x\"~", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasHomeMarker(c.field), c.marker) << Printable(c.field);
}

// Quotes around the marker stay where they are, since removing them is left to the later step. A
// field without a marker comes back unchanged and must not cost a home lookup.
TEST(ConvertHome, ReplacesOnlyTheMarkerAndLooksUpHomeOnlyForIt) {
  struct Case {
    std::string_view field;
    std::string_view expanded;
    // The count expected after a single ConvertHome call.
    int homeLookups;
  };
  const Case cases[] = {
      {"~", "D:\\Users\\me", 1},
      {"~\\a~b", "D:\\Users\\me\\a~b", 1},
      {"\"\"~\\x\"", "\"\"D:\\Users\\me\\x\"", 1},
      {"~\"", "D:\\Users\\me\"", 1},
      {"D:\\PROGRA~1\\app", "D:\\PROGRA~1\\app", 0},
      {"vimrc~", "vimrc~", 0},
      {"~docs", "~docs", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // A new fake for each case, so that the lookup count starts again from zero.
    test::FakeProcess platform(PathStyle::kWindows);
    platform.home = "D:\\Users\\me";
    Result<std::string> expanded = ConvertHome(c.field, platform);
    EXPECT_FALSE(expanded.error) << Printable(c.field);
    EXPECT_EQ(expanded.value, c.expanded) << Printable(c.field);
    EXPECT_EQ(platform.homeLookups, c.homeLookups) << Printable(c.field);
  }
}

// The home of this fake is left unset. The result then carries both an error and a value, the
// value being the field as it came, so a caller can go on with the tilde as an ordinary name. The
// home is looked up once even though nothing is found.
TEST(ConvertHome, WithoutAHomeDirectoryKeepsTheFieldAndReportsIt) {
  test::FakeProcess platform(PathStyle::kWindows);
  Result<std::string> expanded = ConvertHome("~\\docs", platform);
  EXPECT_TRUE(expanded.error);
  EXPECT_EQ(expanded.value, "~\\docs");
  EXPECT_EQ(platform.homeLookups, 1);
}

// gtest builds a new fixture object for each TEST_F, so a test may change platform_, as the one
// that resets the home does, without affecting the others.
class NormalizeInParseLine : public testing::Test {
 protected:
  NormalizeInParseLine() : platform_(PathStyle::kWindows) {
    platform_.workingDirectory = "D:\\work";
    platform_.home = "D:\\Users\\me";
  }

  test::FakeProcess platform_;
};

// The comma is found before quotes are considered, so "D:\My,Dir" in quotes breaks into two fields
// with one quote each; the later steps drop those quotes. Its "D:\link" becomes a third field,
// which does not set Force. Spaces beside a comma belong to the fields, and a lone "," gives two
// empty ones, each of which becomes the working directory.
TEST_F(NormalizeInParseLine, BothPathsComeOutAbsoluteAndClean) {
  struct Case {
    std::string_view line;
    std::string_view source;
    std::string_view target;
  };
  const Case cases[] = {
      {",", "D:\\work", "D:\\work"},
      {"a,b", "D:\\work\\a", "D:\\work\\b"},
      {"a , b", "D:\\work\\a ", "D:\\work\\ b"},
      // Split first, so the quoted comma still separates two fields.
      {"\"D:\\My,Dir\",D:\\link", "D:\\My", "D:\\work\\Dir"},
      {"~\\docs,D:\\x", "D:\\Users\\me\\docs", "D:\\x"},
      {"D:\\x,~", "D:\\x", "D:\\Users\\me"},
      {"D:\\PROGRA~1\\app,D:\\x", "D:\\PROGRA~1\\app", "D:\\x"},
  };
  for (const Case& c : cases) {
    Result<LinkInstruction> parsed = parseLine(c.line, platform_);
    // The paths mean nothing after a parse error, so the first one ends the whole test, not just
    // this case.
    ASSERT_FALSE(parsed.error) << Printable(c.line);
    EXPECT_EQ(parsed.value.Source, c.source) << Printable(c.line);
    EXPECT_EQ(parsed.value.Target, c.target) << Printable(c.line);
    EXPECT_FALSE(parsed.value.Force) << Printable(c.line);
  }
}

// All three fields contain a tilde, the third one even at its start, but none of them is a marker.
TEST_F(NormalizeInParseLine, HomeIsNotLookedUpWithoutAMarker) {
  Result<LinkInstruction> parsed = parseLine("D:\\PROGRA~1\\app,vimrc~,~docs", platform_);
  ASSERT_FALSE(parsed.error);
  EXPECT_EQ(parsed.value.Source, "D:\\PROGRA~1\\app");
  EXPECT_EQ(parsed.value.Target, "D:\\work\\vimrc~");
  EXPECT_EQ(platform_.homeLookups, 0);
}

// parseLine does not pass on the failure of ConvertHome. It carries on with the field as written,
// so "~\docs" counts as relative and is joined to the working directory.
TEST_F(NormalizeInParseLine, WithoutAHomeDirectoryTheTildeIsAName) {
  platform_.home.reset();
  Result<LinkInstruction> parsed = parseLine("~\\docs,D:\\x", platform_);
  ASSERT_FALSE(parsed.error);
  EXPECT_EQ(parsed.value.Source, "D:\\work\\~\\docs");
  EXPECT_EQ(parsed.value.Target, "D:\\x");
}

}  // namespace
}  // namespace mklinks
