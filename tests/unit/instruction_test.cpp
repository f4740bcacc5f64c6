/*
 * Checks the text rules for one input line and the parse that builds on them: the force word,
 * blank and comment lines, the split at commas, the cleaning of paths, and the rendering back to
 * text. A fake process supplies the home directory, the working directory and the path style and
 * counts how often it is asked, so a test sees both what a line becomes and whether the platform
 * was consulted. An error comes back beside an instruction that must then be empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/colors.h"
#include "core/instruction.h"
#include "core/messages.h"
#include "core/normalize.h"
#include "expected_text.h"
#include "fakes/fake_process.h"
#include "support/expected_text.h"

namespace mklinks {
namespace {

TEST(ForcePattern, StartsWithTOrEndsWithTrue) {
  struct Case {
    std::string_view field;
    bool force;
  };
  // Nothing is trimmed: " true" matches by its end and "true " by its start, but " true " by
  // neither. Only the ASCII letters count, in either case, so a field whose first byte is 0xE1
  // does not begin with a "t", while any bytes may stand before a final "true".
  const Case cases[] = {
      {"t", true},
      {"T", true},
      {"true", true},
      {"TrUe", true},
      {"tomato", true},
      {"untrue", true},
      {" true", true},
      {"true ", true},
      {"xTRUE", true},
      {"", false},
      {" t", false},
      {" true ", false},
      {"untrue\n", false},
      {"yes", false},
      {"1", false},
      {"false", false},
      {"f", false},
      {"tru", true},
      {"rue", false},
      {"ru e", false},
      {"\xE1\xBA\x97rue", false},
      {"\xC3\xBEtrue", true},
      {"\xC3\x89TRU\xC3\x89", false},
  };
  for (const Case& c : cases) {
    // PrintToString escapes tabs, line feeds and bytes outside ASCII, so a failing field can be
    // read in the output.
    EXPECT_EQ(MatchesForcePattern(c.field), c.force) << testing::PrintToString(std::string(c.field));
  }
}

TEST(BlankOrComment, OnlySpacesAndTabsThenAHashOrNothing) {
  struct Case {
    std::string_view line;
    bool skipped;
  };
  // The case with a NUL byte gives its length of 2, because a view made from the bare literal
  // would end at the NUL, be empty, and count as skipped.
  const Case cases[] = {
      {"", true},           {" ", true},
      {"\t", true},         {" \t \t", true},
      {"#", true},          {"# a,b,true", true},
      {" \t#x", true},      {"##", true},
      {"a#b", false},       {"a,#b", false},
      {" a # b", false},    {"\r", false},  // a carriage return is a byte like any other
      {"\r#", false},       {"\v#", false},
      {"\n#", false},       {std::string_view("\0#", 2), false},
      {"\xc2\xa0#", false},  // nor is a no-break space a blank
      {"x", false},         {",", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBlankOrComment(c.line), c.skipped) << testing::PrintToString(std::string(c.line));
  }
}

TEST(ParseLine, SplitsAtEveryCommaAndReadsOnlyTheThirdField) {
  struct Case {
    std::string_view line;
    std::string_view source;
    std::string_view target;
    bool force;
  };
  // An empty field is a relative path with nothing in it, so it becomes the fake's working
  // directory, "/work". Blanks are kept, and one before "/b" makes that field relative: "/work/
  // /b". Quotes do not shield a comma: the last case splits into "/My, Dir" and /link, the quotes
  // are then dropped from the two paths, and the third field, "/link", does not force.
  const Case cases[] = {
      {"/a,/b", "/a", "/b", false},           {"/a,/b,", "/a", "/b", false},
      {"/a,/b,t", "/a", "/b", true},          {"/a,/b,x,true", "/a", "/b", false},
      {"/a,/b,,true", "/a", "/b", false},     {"/a,/b,true,x", "/a", "/b", true},
      {",", "/work", "/work", false},         {",,,,,,", "/work", "/work", false},
      {"/a , /b", "/a ", "/work/ /b", false}, {"\"/My,Dir\",/link", "/My", "/work/Dir", false},
  };
  for (const Case& c : cases) {
    test::FakeProcess platform;
    Result<LinkInstruction> parsed = parseLine(c.line, platform);
    ASSERT_FALSE(parsed.error) << c.line;
    EXPECT_EQ(parsed.value.Source, c.source) << c.line;
    EXPECT_EQ(parsed.value.Target, c.target) << c.line;
    EXPECT_EQ(parsed.value.Force, c.force) << c.line;
  }
}

TEST(ParseLine, FewerThanTwoFieldsIsTheOnlyErrorAndConsultsNothing) {
  for (std::string_view line : {"", "abc", "~/no-comma", "true"}) {
    test::FakeProcess platform;
    // With a home directory set, "~/no-comma" could be resolved, so a count of 0 lookups shows
    // that the fields are counted before a path is expanded.
    platform.home = "/home/me";
    Result<LinkInstruction> parsed = parseLine(line, platform);
    EXPECT_EQ(parsed.error, std::string(test::kNotEnoughFieldsText)) << line;
    EXPECT_EQ(parsed.value.Source, "");
    EXPECT_EQ(parsed.value.Target, "");
    EXPECT_FALSE(parsed.value.Force);
    EXPECT_EQ(platform.homeLookups, 0);
  }
}

// Windows names are UTF-16, so a path field that is not UTF-8 (a
// Windows-1252 file, say) fails before anything is made of it; POSIX names
// are bytes and keep them.
TEST(ParseLine, OnWindowsAPathFieldThatIsNotUtf8FailsAtItsFirstBadByte) {
  struct Case {
    std::string line;
    std::string offset;  // empty: the line parses
    std::string byte;
  };
  // The offset counts bytes from the start of the whole line, from 0, not from the start of the
  // field: in "C:/s,C:/M\xFAsica" the source and comma take bytes 0 to 4, "C:/M" takes 5 to 8, and
  // the bad byte is at 9. A sequence that is cut short is reported at its first byte, not where
  // the missing one should be.
  const Case cases[] = {
      {"C:/M\xE9sica,C:/t", "4", "0xE9"},                 // Windows-1252 "é"
      {"C:/s,C:/M\xFAsica", "9", "0xFA"},                 // in the target
      {"C:/s,C:/t\x80", "9", "0x80"},                     // a lone continuation byte
      {"C:/\xC0\xAF,C:/t", "3", "0xC0"},                  // an overlong "/"
      {"C:/s,C:/t\xE2\x82", "9", "0xE2"},                 // cut short at the end
      {"C:/\xE2\x82,C:/t", "3", "0xE2"},                  // cut short by the comma
      {"C:/\xF4\x90\x80\x80,C:/t", "3", "0xF4"},          // above U+10FFFF
      {"C:/\xED\xA0\x80\xED\xB0\x80,C:/t", "3", "0xED"},  // a pair in two halves
      {"C:/M\xC3\xA9sica,C:/t", "", ""},
      {"C:/\xF0\x9F\x98\x80,C:/t", "", ""},  // four bytes
      {"C:/\xED\xA0\x80,C:/t", "", ""},      // an unpaired surrogate, as names may hold
      {"C:/s,C:/t,tru\xE9", "", ""},         // the force field names nothing
  };
  for (const Case& c : cases) {
    test::FakeProcess windows(PathStyle::kWindows);
    windows.workingDirectory = "C:\\work";
    Result<LinkInstruction> parsed = parseLine(c.line, windows);
    const std::string shown = testing::PrintToString(c.line);
    if (c.offset.empty()) {
      EXPECT_FALSE(parsed.error) << shown << ": " << *parsed.error;
    } else {
      EXPECT_EQ(parsed.error, test::NotUtf8Text(c.offset, c.byte)) << shown;
      // The failure comes before any path is resolved, so the working directory has not been asked
      // for.
      EXPECT_EQ(windows.workingDirectoryLookups, 0) << shown;
    }
    // The same bytes parse under the POSIX style, also those refused above. There "C:/s" is a
    // relative path, which the fake's default working directory completes.
    test::FakeProcess posix;
    Result<LinkInstruction> raw = parseLine(c.line, posix);
    EXPECT_FALSE(raw.error) << shown;
  }
}

TEST(ParseLine, TheInstructionIsEmptyAfterAFieldThatCannotBeResolved) {
  test::FakeProcess platform;
  // The source is absolute and the force field matches, so an instruction filled in only as far as
  // it could be read would show in the checks below.
  platform.workingDirectory.reset();
  // The target is relative and there is no working directory.
  Result<LinkInstruction> parsed = parseLine("/a,b,t", platform);
  EXPECT_TRUE(parsed.error);
  EXPECT_EQ(parsed.value.Source, "");
  EXPECT_EQ(parsed.value.Target, "");
  EXPECT_FALSE(parsed.value.Force);
}

// Absolute POSIX fields that are already clean stand as they are; these are
// either side of that line.
TEST(NormalizePath, CleanFieldsStandAndTheOthersAreCleaned) {
  struct Case {
    std::string field;
    std::string normalized;
  };
  // A dot or two are special only as a whole element, so "/..a" and "/a.." stand. Backslashes
  // become slashes even in the POSIX style, and quotes vanish before slashes are merged: "/\"/"
  // turns into "//" and then "/". Control bytes, bytes that are not UTF-8 and a NUL pass through;
  // the NUL case gives its length so that the literal is not cut there.
  std::vector<Case> cases = {
      {"/", "/"},
      {"//", "/"},
      {"/a", "/a"},
      {"/a/", "/a"},
      {"/a//b", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/.", "/a"},
      {"/a/..", "/"},
      {"/.a", "/.a"},
      {"/..a", "/..a"},
      {"/a.", "/a."},
      {"/a..", "/a.."},
      {"/...", "/..."},
      {"/a/.../b", "/a/.../b"},
      {"/a./b", "/a./b"},
      {"/home/me/.bashrc", "/home/me/.bashrc"},
      {"/home/me/.config/../.vimrc", "/home/me/.vimrc"},
      {"/a\\b", "/a/b"},
      {"/a\"b\"/c", "/ab/c"},
      {"/\"/", "/"},
      {"/a/b/c/d/e/f/g/h/i/j", "/a/b/c/d/e/f/g/h/i/j"},
      {"/x\x01y/\x7f\x80\xff/z", "/x\x01y/\x7f\x80\xff/z"},
      {std::string("/a\0b/c", 6), std::string("/a\0b/c", 6)},
  };
  // Each of the elements that cleaning changes, after 0 to 16 plain bytes.
  for (std::string_view change : {"//", "/./", "/../", "/.", "/..", "/", "\\", "\""}) {
    // The change starts at offset plain + 1, so it moves through offsets 2 to 17, and a scan that
    // takes several bytes at a time would meet it at each alignment.
    for (std::size_t plain = 1; plain <= 16; ++plain) {
      std::string stem = "/" + std::string(plain, 'p');
      std::string field = stem + std::string(change) + "q";
      // With two plain bytes the stem is "/pp": "/pp/../q" loses its first element and gives "/q",
      // a quote just vanishes and gives "/ppq", and the other changes come down to one slash,
      // "/pp/q".
      std::string normalized = change == "/../" ? "/q" : stem + (change == "\"" ? "q" : "/q");
      // These three are tested at the end of the field, because a "q" after them would make "/.q",
      // "/..q" or "/q", which are ordinary names that cleaning leaves alone.
      if (change == "/." || change == "/" || change == "/..") {
        field = stem + std::string(change);
        normalized = change == "/.." ? "/" : stem;
      }
      cases.push_back({field, normalized});
      // Close neighbours of the changes, which must come back byte for byte: a dot at the start or
      // end of a longer name is part of the name.
      cases.push_back({stem + "/.q", stem + "/.q"});
      cases.push_back({stem + "/..q", stem + "/..q"});
      cases.push_back({stem + "/q.", stem + "/q."});
    }
  }
  test::FakeProcess platform;
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.field);
    Result<std::string> normalized = NormalizePath(c.field, platform);
    EXPECT_FALSE(normalized.error) << shown;
    EXPECT_EQ(normalized.value, c.normalized) << shown;
  }
  // All the fields are absolute, so neither the clean ones nor the cleaned ones need the working
  // directory.
  EXPECT_EQ(platform.workingDirectoryLookups, 0);
}

TEST(InstructionToString, ColoursBothPathsAndEndsWithTheForceWord) {
  EXPECT_EQ(InstructionToString({"D:\\a", "D:\\b", false}), test::entry::Rendering("D:\\a", "D:\\b", false));
  // The "%s" shows that a path is put into the text as it is and not read as a format.
  EXPECT_EQ(InstructionToString({"/a%s", "/b", true}), test::entry::Rendering("/a%s", "/b", true));
  EXPECT_EQ(InstructionToString({}), test::entry::Rendering("", "", false));
}

TEST(InstructionToString, WithoutColoursOnlyThePathsAndTheForceWord) {
  // The switch is shared by the whole test program. Both texts are made while it is off and
  // checked after it is on again, so a failed check cannot leave the colours off for later tests.
  SetColorsEnabled(false);
  const std::string plain = InstructionToString({"/a%s", "/b", true});
  const std::string other = InstructionToString({"/a", "/b", false});
  SetColorsEnabled(true);
  EXPECT_EQ(plain, "/a%s,/b,true");
  EXPECT_EQ(other, "/a,/b,false");
  // Shows that the colours are back.
  EXPECT_EQ(InstructionToString({"/a", "/b", false}), test::entry::Rendering("/a", "/b", false));
}

}  // namespace
}  // namespace mklinks
