// The Windows platform's decisions, on every host. The Win32 calls are a
// scripted fake here; the documented numbers are spelled out, so a wrong
// constant in the rules fails too.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <utility>

#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// The line is written as a C++ literal, so its backslashes and quotes are escaped once more than
// in the command line itself: a\\\"b in the source is a\"b on the line.
struct SplitCase {
  const char* name;
  std::string line;
  // Includes argument 0. An empty list means no argument at all, which differs from a list holding
  // one empty string.
  std::vector<std::string> arguments;
};

// Inside a span, two quotes give one literal quote and also close the span. In "a""b c" the blank
// after b therefore separates, and the last quote opens a span that ends with the line, leaving
// a"b and c. Argument 0 gets no special treatment, so an escaped quote works there too.
TEST(Win32CommandLine, SplitsByTheDocumentedRules) {
  const SplitCase cases[] = {
      {"blanks separate", "mk a b", {"mk", "a", "b"}},
      {"a run of blanks and tabs is one separator", "mk \t  a\t\tb", {"mk", "a", "b"}},
      {"leading and trailing blanks give nothing", "  \t mk a \t ", {"mk", "a"}},
      {"only blanks give no argument at all", " \t  ", {}},
      {"blanks and tabs inside a span are kept", "mk \"a b\tc\"", {"mk", "a b\tc"}},
      {"a span may start inside an argument", "mk a\"b c\"d", {"mk", "ab cd"}},
      {"backslashes before other bytes are copied", "mk a\\b\\\\c\\", {"mk", "a\\b\\\\c\\"}},
      {"2n backslashes before a quote give n and open a span", "mk a\\\\\"b c\"", {"mk", "a\\b c"}},
      {"4 backslashes before a quote", "mk a\\\\\\\\\"b\"", {"mk", "a\\\\b"}},
      {"2n backslashes before a quote that closes a span", "mk \"a b\\\\\" c", {"mk", "a b\\", "c"}},
      {"2n+1 backslashes give n and a literal quote", "mk a\\\"b", {"mk", "a\"b"}},
      {"3 backslashes before a quote", "mk a\\\\\\\"b", {"mk", "a\\\"b"}},
      {"an escaped quote inside a span leaves it open", "mk \"a\\\" b\"", {"mk", "a\" b"}},
      {"\"\" alone is an empty argument", "mk \"\" b", {"mk", "", "b"}},
      {"\"\" at the end is an empty argument", "mk a \"\"", {"mk", "a", ""}},
      {"\"\" inside a span is a quote and closes the span", "mk \"a\"\"b c\"", {"mk", "a\"b", "c"}},
      {"\"\" closing a span then blanks separate", "mk \"a b\"\" c", {"mk", "a b\"", "c"}},
      {"\"\" outside a span opens and closes one", "mk x\"\"y", {"mk", "xy"}},
      {"three quotes give one quote", "mk \"\"\"", {"mk", "\""}},
      {"an unterminated span ends with the line", "mk \"a b", {"mk", "a b"}},
      {"an unterminated span keeps trailing blanks", "mk \"a  ", {"mk", "a  "}},
      {"argument 0 follows the same rules",
       "\"C:\\Program Files\\mk\"links.exe x",
       {"C:\\Program Files\\mklinks.exe", "x"}},
      {"argument 0 with an escaped quote", "a\\\"b x", {"a\"b", "x"}},
      {"commas are ordinary bytes", "mk a,b,true \"c d,e\"", {"mk", "a,b,true", "c d,e"}},
      {"UTF-8 bytes pass unchanged", "mk \"\xc3\xa4 \xe2\x82\xac\"", {"mk", "\xc3\xa4 \xe2\x82\xac"}},
  };
  // The brackets make leading and trailing blanks of the line visible in a failure message.
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.name << ": [" << c.line << "]";
  }
}

// ProgramArguments takes the executable's name as a callable so that it is looked up only when
// needed. The counter proves this: it must be 1 after the empty line and still 1 after the two
// other lines.
TEST(Win32CommandLine, AnEmptyLineNamesTheExecutableAndOnlyThenAsksForIt) {
  int asked = 0;
  auto executable = [&asked] {
    ++asked;
    return std::string("C:\\tools\\mklinks.exe");
  };
  EXPECT_EQ(ProgramArguments("", executable), std::vector<std::string>{"C:\\tools\\mklinks.exe"});
  EXPECT_EQ(asked, 1);
  // The outer parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(ProgramArguments("mk a", executable), (std::vector<std::string>{"mk", "a"}));
  // A line of blanks is not an empty line: it gives no arguments, and the executable must not
  // stand in for them.
  EXPECT_EQ(ProgramArguments("  ", executable), std::vector<std::string>{});
  EXPECT_EQ(asked, 1);
}

// ---------------------------------------------------------------------------
// Text conversion.

TEST(Win32Text, Utf8ToUtf16ReplacesEachInvalidByte) {
  // Decoding resumes one byte after an invalid one, so E2 82 before z gives two replacement
  // characters and keeps the z. Three-byte surrogate forms are let through as single units, except
  // a high form directly before a low one: decoded, D800 DC00 would be the pair for U+10000, which
  // has its own four-byte form. The high form's three bytes are replaced instead.
  const struct {
    const char* name;
    // The row with a NUL gives its length explicitly, as a plain literal would end at that byte.
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"ASCII and the escape byte", "a\x1b[35m", u"a\x1b[35m"},
      {"two, three and four bytes", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", u"\u00e4\u20ac\U0001F600"},
      {"a lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"a cut-off sequence, byte by byte", "\xe2\x82z", u"\uFFFD\uFFFDz"},
      {"a cut-off sequence at the end", "a\xf0\x9f\x98", u"a\uFFFD\uFFFD\uFFFD"},
      {"an overlong form", "\xc0\x80", u"\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
      {"a high surrogate's three-byte form", "a\xed\xa0\x80z", std::u16string{u'a', char16_t(0xD800), u'z'}},
      {"a low surrogate's three-byte form", "\xed\xbf\xbf", std::u16string{char16_t(0xDFFF)}},
      {"a low then a high form stay two units", "\xed\xb0\x80\xed\xa0\x80",
       std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
      {"a high form before a low form is no pair", "\xed\xa0\x80\xed\xb0\x80",
       std::u16string{u'\uFFFD', u'\uFFFD', u'\uFFFD', char16_t(0xDC00)}},
      {"a cut-off surrogate form", "\xed\xa0", u"\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes that never start a sequence", "\xff\xfe", u"\uFFFD\uFFFD"},
      {"the highest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"a NUL byte is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.name;
}

// Pairs are matched from left to right, and a surrogate without a partner gets its own three-byte
// form. For D800 D83D DE00 the first unit stands alone as ED A0 80, and the other two join to F0
// 9F 98 80.
TEST(Win32Text, Utf16ToUtf8KeepsUnpairedSurrogatesAndTheyComeBack) {
  const struct {
    const char* name;
    std::u16string units;
    // One literal is split before its "b", because a hexadecimal escape takes in every hex digit
    // that follows and would swallow the letter.
    std::string bytes;
  } cases[] = {
      {"a pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"BMP characters", u"\u00e4\u20ac", "\xc3\xa4\xe2\x82\xac"},
      {"U+FFFD itself", u"\uFFFD", "\xef\xbf\xbd"},
      {"a high surrogate alone", std::u16string{u'a', char16_t(0xD800), u'b'},
       "a\xed\xa0\x80"
       "b"},
      {"a low surrogate alone", std::u16string{char16_t(0xDC00)}, "\xed\xb0\x80"},
      {"a high surrogate at the end", std::u16string{u'a', char16_t(0xDBFF)}, "a\xed\xaf\xbf"},
      {"a low before a high is no pair", std::u16string{char16_t(0xDFFF), char16_t(0xDBFF)},
       "\xed\xbf\xbf\xed\xaf\xbf"},
      {"two highs then a low", std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
       "\xed\xa0\x80\xf0\x9f\x98\x80"},
  };
  // Both directions are checked on the same row, so a change to one converter that breaks the
  // round trip shows up here.
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.units), c.bytes) << c.name;
    // A name read from the system names the same entry when handed back.
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Time of day.

TEST(Win32Time, TicksGiveTheTimeOfDayTo100Nanoseconds) {
  constexpr std::uint64_t kDay = 864'000'000'000;     // ticks
  // A whole number of days, so it adds nothing to the time of day and each row's result comes only
  // from the ticks added to it.
  constexpr std::uint64_t kSomeDay = 154'000 * kDay;  // a midnight in 2022
  const struct {
    const char* name;
    // The afternoon row is 13 * 3600 + 4 * 60 + 5 = 47,045 seconds. Its factor is unsigned long
    // long because 470,450,000,000 ticks do not fit in 32 bits.
    std::uint64_t ticks;
    // Hour, minute, second, nanosecond. A tick is 100 nanoseconds, so 1,234,567 ticks become
    // 123,456,700, and the highest fraction possible is 999,999,900.
    LocalTime time;
  } cases[] = {
      {"midnight", kSomeDay, {0, 0, 0, 0}},
      {"the last tick of a second", kSomeDay + 9'999'999, {0, 0, 0, 999'999'900}},
      {"the last tick of the day", kSomeDay + kDay - 1, {23, 59, 59, 999'999'900}},
      {"an afternoon", kSomeDay + ((13 * 3600 + 4 * 60 + 5) * 10'000'000ull) + 1'234'567, {13, 4, 5, 123'456'700}},
  };
  // Fields are compared one at a time, so a failure shows which division or remainder is off.
  for (const auto& c : cases) {
    LocalTime time = TimeOfDayFromTicks(c.ticks);
    EXPECT_EQ(time.hour, c.time.hour) << c.name;
    EXPECT_EQ(time.minute, c.time.minute) << c.name;
    EXPECT_EQ(time.second, c.time.second) << c.name;
    EXPECT_EQ(time.nanosecond, c.time.nanosecond) << c.name;
  }
}

// The first argument is the UTC tick count, the second the optional local one. Using 9 and 11
// o'clock keeps them distinguishable, so returning the wrong one cannot pass.
TEST(Win32Time, TheUtcTimeOfDayStandsInWhenNoLocalTimeCameBack) {
  constexpr std::uint64_t kHour = 36'000'000'000;  // ticks
  constexpr std::uint64_t kMidnight = 154'000 * 24 * kHour;
  LocalTime local = TimeOfDay(kMidnight + 9 * kHour, kMidnight + 11 * kHour);
  EXPECT_EQ(local.hour, 11);
  // An empty local time must give the UTC hour and not midnight or an error.
  LocalTime utc = TimeOfDay(kMidnight + 9 * kHour, std::nullopt);
  EXPECT_EQ(utc.hour, 9);
  EXPECT_EQ(utc.minute, 0);
}

// ---------------------------------------------------------------------------
// Reason texts.

TEST(Win32Reason, UsEnglishThenDefaultLanguageThenTheCode) {
  using Texts = std::map<std::uint32_t, std::string>;  // language -> text
  // Language 0x0409 is US English and 0 the default language. A text counts only if something
  // remains once its trailing CR and LF bytes are removed, so "\r\n" under 0x0409 falls through to
  // language 0. With neither usable, the code is printed in decimal.
  const struct {
    const char* name;
    // A language absent from the map has no text, which the lookup reports as an empty optional.
    Texts texts;
    std::string reason;
  } cases[] = {
      {"US English, CR/LF removed, full stop kept",
       {{0x0409, "Access is denied.\r\n"}, {0, "Zugriff verweigert.\r\n"}},
       "Access is denied."},
      {"the default language without US English", {{0, "Zugriff verweigert.\r\n"}}, "Zugriff verweigert."},
      {"every trailing CR and LF goes", {{0x0409, "Text\r\n\r\n\n"}}, "Text"},
      {"inner line ends stay", {{0x0409, "one\r\ntwo\r\n"}}, "one\r\ntwo"},
      {"trailing blanks stay", {{0x0409, "text \r\n"}}, "text "},
      {"a text of line ends only counts as none", {{0x0409, "\r\n"}, {0, "Standard.\r\n"}}, "Standard."},
      {"no text in any language", {}, "winapi error #1234"},
  };
  for (const auto& c : cases) {
    // Records the languages in the order they are requested, as the reason alone would not show
    // which came first.
    std::vector<std::uint32_t> asked;
    // Also checks that the error code is passed on unchanged with each request.
    auto lookup = [&](std::uint32_t code, std::uint32_t language) -> std::optional<std::string> {
      EXPECT_EQ(code, 1234u);
      asked.push_back(language);
      auto found = c.texts.find(language);
      if (found == c.texts.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(ReasonText(1234, lookup), c.reason) << c.name;
    // Calling front() on an empty vector is undefined, so the test has to stop here if no lookup
    // took place.
    ASSERT_FALSE(asked.empty()) << c.name;
    // Only the first request is pinned; that the default language is asked next shows in the rows
    // whose reason comes from language 0.
    EXPECT_EQ(asked.front(), 0x0409u) << c.name;
  }
}

}  // namespace
}  // namespace mklinks::win32
