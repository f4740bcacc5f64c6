/*
 * Checks the path of a message from format string to standard error, and the texts that describe
 * failed system calls. Format and AppendFormatted fill placeholders; Log puts the formatted text
 * behind an optional time header, ends it with a line feed and hands it to the process in one
 * write. A fake process collects those bytes, and a clock, either the fake process itself or a
 * settable one, supplies the time. The last test covers failure reasons whose text is produced
 * only on demand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/format.h"
#include "core/log.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

TEST(Format, InsertsTextsUnchangedAndNeverRereadsThem) {
  struct Case {
    std::string_view format;
    // The array behind each initializer_list lives as long as cases, since it is created while
    // cases itself is initialized.
    std::initializer_list<std::string_view> args;
    std::string_view expected;
  };
  // Only %s and %+v are placeholders; any other percent sign, as in %d or %+s, stays as text.
  // Arguments are not scanned again, so a %s inside one survives. A placeholder without an
  // argument becomes nothing: two placeholders and the single argument "one" give "missing one and
  // ".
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

// A clock that the test moves on between entries.
class SteppedClock : public Clock {
 public:
  // Assigning this takes effect at the next Print, as the log asks the clock anew for its entries.
  LocalTime now;
  LocalTime Now() override { return now; }
};

TEST(TimeHeader, PadsEveryFieldAndTruncatesMicroseconds) {
  struct Case {
    LocalTime time;
    std::string_view expected;
  };
  // The last field counts nanoseconds, and the header shows whole microseconds, cut off and not
  // rounded: 1999 becomes 000001. Rounding 999999999 up would carry into the seconds and turn
  // 23:59:59 into another day.
  const Case cases[] = {
      {{0, 0, 0, 0}, "00:00:00.000000 x\n"},
      {{23, 59, 59, 999999999}, "23:59:59.999999 x\n"},
      {{9, 5, 7, 1999}, "09:05:07.000001 x\n"},
      {{12, 34, 56, 789012345}, "12:34:56.789012 x\n"},
  };
  for (const Case& c : cases) {
    // The fake process accumulates its output, so each case needs a new one to compare against a
    // single line.
    test::FakeProcess platform;
    SteppedClock clock;
    clock.now = c.time;
    Log log(platform, clock);
    log.SetTimeHeader();
    log.Print("x", {});
    EXPECT_EQ(platform.stderrBytes, c.expected);
  }
}

TEST(Log, EachMessageIsOneWriteEndingInOneLineFeed) {
  test::FakeProcess platform;
  // The fake process serves both as the output and as the clock, whose fixed time appears as
  // 12:34:56.789012 in the headers.
  Log log(platform, platform);
  log.Print("before header", {});
  log.SetTimeHeader();
  log.Print("plain %s", {"x"});
  // The argument already ends in a line feed, so no second one may be added. A line feed inside a
  // message is kept, and the text after it gets no header of its own.
  log.Print("ends %s", {"in a line feed\n"});
  log.Print("inner\nline feeds", {});
  log.Print("%s", {""});
  EXPECT_EQ(platform.stderrWrites.size(), 5u);
  EXPECT_EQ(platform.stderrBytes,
            "before header\n"
            "12:34:56.789012 plain x\n"
            "12:34:56.789012 ends in a line feed\n"
            "12:34:56.789012 inner\nline feeds\n"
            "12:34:56.789012 \n");
}

TEST(Format, ManyPlaceholdersAreAllFilled) {
  // Twenty placeholders, of both kinds, with literal text around each.
  std::string format;
  std::vector<std::string> texts;
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    format += i % 3 == 0 ? "<%+v>" : "<%s>";
    texts.push_back(std::to_string(i));
    expected.append("<").append(std::to_string(i)).append(">");
  }
  format += "%";
  expected += "%";
  // The views are taken only after the loop, because push_back may move the strings and leave
  // earlier views dangling.
  std::vector<std::string_view> views(texts.begin(), texts.end());
  // initializer_list cannot be built from a vector: spell the twenty out.
  std::string formatted = Format(format, {views[0],  views[1],  views[2],  views[3],  views[4],  views[5],  views[6],
                                          views[7],  views[8],  views[9],  views[10], views[11], views[12], views[13],
                                          views[14], views[15], views[16], views[17], views[18], views[19]});
  EXPECT_EQ(formatted, expected);

  // The last placeholder ending the format.
  EXPECT_EQ(Format("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s",
                   {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}),
            "abcdefghijklmnop");
  // Too few arguments for the rest.
  EXPECT_EQ(Format("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s-%s.",
                   {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"}),
            "abcdefghijklmnopq-.");
}

TEST(Format, AppendsAfterWhatIsThere) {
  std::string out = "kept ";
  AppendFormatted(out, "%s and %+v", {"one", std::string(40, 'x')});
  EXPECT_EQ(out, std::string("kept one and ").append(40, 'x'));
}

TEST(TimeHeader, FollowsEveryFieldOfTheClock) {
  test::FakeProcess platform;
  SteppedClock clock;
  // One log prints all the entries, so a header part wrongly carried over from the previous entry
  // would show. Between the second and third times only the minute and the fraction change, while
  // the second stays 56.
  Log log(platform, clock);
  log.SetTimeHeader();
  const LocalTime times[] = {
      {12, 34, 56, 789012345}, {12, 34, 56, 789013000},  // the same second
      {12, 35, 56, 5000},                                // another minute, the same second
      {13, 35, 56, 5000},                                // another hour, the same minute and second
      {13, 35, 57, 999999999}, {0, 0, 0, 0},
  };
  for (const LocalTime& time : times) {
    clock.now = time;
    log.Print("x", {});
  }
  EXPECT_EQ(platform.stderrBytes,
            "12:34:56.789012 x\n"
            "12:34:56.789013 x\n"
            "12:35:56.000005 x\n"
            "13:35:56.000005 x\n"
            "13:35:57.999999 x\n"
            "00:00:00.000000 x\n");
}

TEST(Log, EntriesOfEverySizeAndFormatComeOutWhole) {
  test::FakeProcess platform;
  Log log(platform, platform);
  log.SetTimeHeader();
  const std::string header = "12:34:56.789012 ";
  std::string expected;
  // Short, then far longer than the entry buffer has grown to, then short.
  const std::string longText(100000, 'y');
  log.Print("a %s b", {"1"});
  expected += header + "a 1 b\n";
  log.Print("long %s %+v", {longText, "end"});
  expected += header + "long " + longText + " end\n";
  log.Print("a %s b", {"2"});
  expected += header + "a 2 b\n";
  // A format whose text changes where it lives: the new text counts.
  std::string format = "first %s";
  log.Print(format, {"x"});
  // The new word is as long as the old one, so the format keeps its length and normally its
  // address too. A log that recognized formats by those alone would print "first x" twice.
  format.replace(0, 5, "later");
  log.Print(format, {"x"});
  expected += header + "first x\n" + header + "later x\n";
  // Several formats, each used again.
  for (int round = 0; round < 2; ++round) {
    for (std::string_view each : {"one %s", "two %s", "three %s", "four %s", "five %s", "six %s"}) {
      log.Print(each, {"z"});
      // Dropping the last two characters removes the %s, so "one %s" yields "one " followed by the
      // argument z.
      expected += header + std::string(each.substr(0, each.size() - 2)) + "z\n";
    }
  }
  // Many placeholders, then the empty format.
  log.Print("%s.%s.%s.%s.%s.%s.%s.%s.%s.%s.%s.%s.%s.%s.%s.%s.%s",
            {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"});
  expected += header + "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q\n";
  log.Print("", {});
  expected += header + "\n";
  EXPECT_EQ(platform.stderrBytes, expected);
  // The entries add up to 3 of varying length, 2 from the changed format, 12 from six formats in
  // two rounds, 1 with many placeholders and 1 empty.
  EXPECT_EQ(platform.stderrWrites.size(), 19u);
}

// A reason text made on demand, counting how often it is.
int g_described = 0;
const char* CountedReason(int code) {
  ++g_described;
  return code == 2 ? "No such file or directory" : "Other";
}

TEST(FailureReason, TheTextIsMadeOnlyWhenAMessageShowsIt) {
  // The counter is global and would keep its value if the test were repeated in the same process.
  g_described = 0;
  OsFailure failure{"stat", FailureReason(2, CountedReason)};
  // The copy is taken before the move, so both must carry the code and the function along without
  // calling it; the count is still 0 afterwards.
  OsError copied = failure;
  OsFailure moved = std::move(failure);
  EXPECT_EQ(g_described, 0);
  EXPECT_EQ(DescribeFailure(moved, "/x"), "stat /x: No such file or directory");
  // How often the text is produced once it is needed is left open.
  EXPECT_GT(g_described, 0);
  EXPECT_EQ(copied->reason.Text(), "No such file or directory");
  EXPECT_TRUE(copied->reason == "No such file or directory");
  EXPECT_FALSE(copied->reason == "Other");
  EXPECT_EQ("why: " + copied->reason, "why: No such file or directory");

  // A reason given as text reads as that text, with or without an operation.
  EXPECT_EQ(DescribeFailure(OsFailure{"read", "input/output error"}, "/dev/stdin"),
            "read /dev/stdin: input/output error");
  // Without an operation the path is left out as well, and only the reason remains.
  EXPECT_EQ(DescribeFailure(OsFailure{std::nullopt, std::string("invalid argument")}, "ignored"), "invalid argument");
  EXPECT_EQ(DescribeFailure(OsFailure{std::nullopt, FailureReason(7, CountedReason)}, "ignored"), "Other");
}

}  // namespace
}  // namespace mklinks
