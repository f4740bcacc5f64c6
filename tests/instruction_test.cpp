/*
 * Checks how one comma-separated line becomes a LinkInstruction and how that is printed. The force
 * pattern is tested alone first, then through parseLine, which also resolves both paths against
 * the FakeProcess's working directory, /work. Rejected lines must leave the result at its
 * defaults.
 */
#include <gtest/gtest.h>

#include "core/colors.h"
#include "core/instruction.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

TEST(ForcePattern, StartsWithTOrEndsWithTrue) {
  struct Case {
    std::string_view field;
    bool force;
  };
  // Case is ignored and nothing is trimmed: " true" matches by its end and "true " by its start,
  // but " true " by neither. The rows with escaped bytes hold non-ASCII letters, which must not be
  // folded to a plain t or e.
  const Case cases[] = {
      {"t", true},          {"T", true},          {"true", true},       {"TrUe", true},
      {"tomato", true},     {"untrue", true},     {" true", true},      {"true ", true},
      {"xTRUE", true},      {"", false},          {" t", false},        {" true ", false},
      {"untrue\n", false},  {"yes", false},       {"1", false},         {"false", false},
      {"f", false},         {"tru", true},        {"rue", false},       {"ru e", false},
      {"\xE1\xBA\x97rue", false}, {"\xC3\xBEtrue", true}, {"\xC3\x89TRU\xC3\x89", false},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the line feed and non-ASCII bytes, so a failure names its row legibly.
    EXPECT_EQ(MatchesForcePattern(c.field), c.force) << ::testing::PrintToString(std::string(c.field));
  }
}

TEST(ParseLine, SplitsAtEveryCommaAndReadsOnlyTheThirdField) {
  struct Case {
    std::string_view line;
    std::string_view source;
    std::string_view target;
    bool force;
  };
  // Quotes do not protect a comma: the last row splits into "/My, Dir" and /link, the quotes are
  // dropped, and /link lands in the force field. Spaces are kept, so " /b" does not start with a
  // slash and resolves under /work. An empty path becomes /work itself.
  const Case cases[] = {
      {"/a,/b", "/a", "/b", false},
      {"/a,/b,", "/a", "/b", false},
      {"/a,/b,t", "/a", "/b", true},
      {"/a,/b,x,true", "/a", "/b", false},
      {"/a,/b,,true", "/a", "/b", false},
      {"/a,/b,true,x", "/a", "/b", true},
      {",", "/work", "/work", false},
      {",,,,,,", "/work", "/work", false},
      {"/a , /b", "/a ", "/work/ /b", false},
      {"\"/My,Dir\",/link", "/My", "/work/Dir", false},
  };
  for (const Case& c : cases) {
    testing::FakeProcess platform;
    Result<LinkInstruction> parsed = parseLine(c.line, platform);
    ASSERT_FALSE(parsed.error) << c.line;
    EXPECT_EQ(parsed.value.Source, c.source) << c.line;
    EXPECT_EQ(parsed.value.Target, c.target) << c.line;
    EXPECT_EQ(parsed.value.Force, c.force) << c.line;
  }
}

TEST(ParseLine, FewerThanTwoFieldsIsTheOnlyErrorAndConsultsNothing) {
  // "~/no-comma" would need the home directory if it were resolved, so zero lookups shows that the
  // fields are counted first.
  for (std::string_view line : {"", "abc", "~/no-comma", "true"}) {
    testing::FakeProcess platform;
    platform.home = "/home/me";
    Result<LinkInstruction> parsed = parseLine(line, platform);
    EXPECT_EQ(parsed.error, std::string(kNotEnoughFields)) << line;
    EXPECT_EQ(parsed.value.Source, "");
    EXPECT_EQ(parsed.value.Target, "");
    EXPECT_FALSE(parsed.value.Force);
    EXPECT_EQ(platform.homeLookups, 0);
  }
}

TEST(InstructionToString, ColoursBothPathsAndEndsWithTheForceWord) {
  EXPECT_EQ(InstructionToString({"D:\\a", "D:\\b", false}),
            "\x1b[35mD:\\a\x1b[37m,\x1b[33mD:\\b\x1b[37m,false");
  // A %s inside a path must come out as it is, not be taken as a placeholder.
  EXPECT_EQ(InstructionToString({"/a%s", "/b", true}), "\x1b[35m/a%s\x1b[37m,\x1b[33m/b\x1b[37m,true");
  EXPECT_EQ(InstructionToString({}), "\x1b[35m\x1b[37m,\x1b[33m\x1b[37m,false");
}

}  // namespace
}  // namespace mklinks
