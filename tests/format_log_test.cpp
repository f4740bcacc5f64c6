/*
 * Pins the exact bytes of a log line, from placeholder substitution and the time header to what a
 * Log writes to a FakeProcess, which records both the bytes and the separate writes.
 */
#include <gtest/gtest.h>

#include "core/format.h"
#include "core/log.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

TEST(Format, InsertsTextsUnchangedAndNeverRereadsThem) {
  struct Case {
    std::string_view format;
    std::initializer_list<std::string_view> args;
    std::string_view expected;
  };
  // %s and %+v take the next argument, or become nothing when none is left; %d, %+s and a bare %
  // stay as text. Inserted text is not scanned again, so "100%s %+v %d" survives whole.
  const Case cases[] = {
      {"a %s b", {"x"}, "a x b"},
      {"%s%+v%s", {"1", "2", "3"}, "123"},
      {"path %s", {"100%s %+v %d"}, "path 100%s %+v %d"},
      {"%s", {"\x1b[31m\"quoted\"\n"}, "\x1b[31m\"quoted\"\n"},
      {"50% off %d %", {}, "50% off %d %"},
      {"%+s", {"x"}, "%+s"},
      {"missing %s and %s", {"one"}, "missing one and "},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
  }
}

TEST(TimeHeader, PadsEveryFieldAndTruncatesMicroseconds) {
  struct Case {
    LocalTime time;
    std::string_view expected;
  };
  // Rounding 999999999 ns would carry into the next second; truncating gives 999999, and 1999 ns
  // gives 000001.
  const Case cases[] = {
      {{0, 0, 0, 0}, "00:00:00.000000 "},
      {{23, 59, 59, 999999999}, "23:59:59.999999 "},
      {{9, 5, 7, 1999}, "09:05:07.000001 "},
      {{12, 34, 56, 789012345}, "12:34:56.789012 "},
  };
  for (const Case& c : cases) {
    std::string header;
    AppendTimeHeader(header, c.time);
    EXPECT_EQ(header, c.expected);
  }
}

TEST(Log, EachMessageIsOneWriteEndingInOneLineFeed) {
  testing::FakeProcess platform;
  Log log(platform, platform);
  log.Print("before header", {});
  log.SetTimeHeader();
  log.Print("plain %s", {"x"});
  log.Print("ends %s", {"in a line feed\n"});
  log.Print("inner\nline feeds", {});
  log.Print("%s", {""});
  // The joined bytes below would not show a line feed sent as a second write.
  EXPECT_EQ(platform.stderrWrites.size(), 5u);
  EXPECT_EQ(platform.stderrBytes,
            "before header\n"
            "12:34:56.789012 plain x\n"
            "12:34:56.789012 ends in a line feed\n"
            "12:34:56.789012 inner\nline feeds\n"
            "12:34:56.789012 \n");
}

}  // namespace
}  // namespace mklinks
