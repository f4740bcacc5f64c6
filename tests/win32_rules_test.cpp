// The Windows platform's decisions, on every host. The Win32 calls are a
// scripted fake here; the documented numbers are spelled out, so a wrong
// constant in the rules fails too.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <utility>

#include "platform/win32/win32_rules.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// A scripted stand-in for the Win32 calls.

struct FakeEntry {
  // A value other than 0 makes the matching fake call fail with that code before it writes its
  // outputs. The default of 0 lets the call succeed, so a test sets just the step that is meant to
  // fail.
  std::uint32_t openError = 0;
  std::uint32_t fileType = 0x1;  // FILE_TYPE_DISK
  // Handed out next to the file type whatever the type is, as a last error would be. It matters
  // where the type is 0: with error 6 the query reports "The handle is invalid.", with error 0 it
  // reports "invalid argument".
  std::uint32_t fileTypeError = 0;
  // One record feeds several calls: QueryInformation copies it whole, while QueryAttributeTag and
  // FindEntry take just its attributes. An entry therefore cannot show different attributes to
  // different calls.
  HandleInformation information;
  std::uint32_t informationError = 0;
  std::uint32_t tag = 0;
  std::uint32_t tagError = 0;
  // Read by FindEntry alone, which in turn pays no heed to openError. That lets one entry refuse
  // to be opened and still be found in its directory, or fail both ways with different codes.
  std::uint32_t findError = 0;
};

// Metadata calls answer from the path tables, while the calls that change something answer from
// the queues and leave the tables as they are. A removed path would still open, so a test must
// script what later calls should see.
class FakeCalls final : public SystemCalls {
 public:
  // What opening a path finds, by the UTF-8 form of the path handed over.
  // followed holds what a following open finds where that differs.
  std::map<std::string, FakeEntry> entries;
  // Consulted for following opens alone. A path without a record here falls back to entries, so a
  // plain file or directory needs to be entered just once.
  std::map<std::string, FakeEntry> followed;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> messages;  // (code, language)

  // Scripted answers, taken in order; an empty queue answers success.
  std::deque<std::uint32_t> deleteAnswers, removeDirectoryAnswers, writeAttributesAnswers, linkAnswers,
      moveAnswers;
  std::optional<std::uint32_t> attributes;  // nothing: ReadAttributes fails with attributesError
  // Code 2 is "file not found", so a test that sets no attributes gets the answer for a missing
  // entry.
  std::uint32_t attributesError = 2;

  // Calls are noted in the order they arrive, failing ones included. SystemMessage and CloseHandle
  // leave no line, so a text lookup or a close does not disturb the comparison of whole logs.
  std::vector<std::string> log;
  // Rises only when an open succeeds and falls with each close. After a query it must be 0: a
  // positive count is a leaked handle, a negative one a handle closed twice.
  int openHandles = 0;

  // The texts end in CR/LF as the system's own do, so the expected reasons in the tests also prove
  // that the line end is cut off. Only US English is filled in, and a code left out here, such as
  // 183 or 4242, comes out as "winapi error #183" or "winapi error #4242".
  FakeCalls() {
    messages[{2, 0x0409}] = "The system cannot find the file specified.\r\n";
    messages[{3, 0x0409}] = "The system cannot find the path specified.\r\n";
    messages[{5, 0x0409}] = "Access is denied.\r\n";
    messages[{6, 0x0409}] = "The handle is invalid.\r\n";
    messages[{32, 0x0409}] = "The process cannot access the file because it is being used by another process.\r\n";
    messages[{145, 0x0409}] = "The directory is not empty.\r\n";
    messages[{267, 0x0409}] = "The directory name is invalid.\r\n";
    messages[{1314, 0x0409}] = "A required privilege is not held by the client.\r\n";
  }

  // The language is part of the key, so a request for another language finds nothing even when the
  // code is listed.
  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    auto found = messages.find({code, language});
    if (found == messages.end()) return std::nullopt;
    return found->second;
  }

  // The log takes the path after conversion back to UTF-8 and exactly as it was handed over, so an
  // extended prefix put on by the rules shows up in it. The word at the end tells whether the open
  // stops at a reparse point or goes through it.
  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override {
    std::string name = Utf16ToUtf8(path);
    log.push_back("Open " + name + (openReparsePoint ? " reparse" : " follow"));
    FakeEntry* entry = nullptr;
    // The lookup order matters: a following open must try the followed table first, or a link
    // would be described as itself even though a target was set up for it. The count check comes
    // before operator[], which would otherwise insert an empty, openable entry.
    if (!openReparsePoint && followed.count(name)) {
      entry = &followed[name];
    } else if (entries.count(name)) {
      entry = &entries[name];
    }
    // A path in neither table is a missing file, code 2. The handle is left untouched and nothing
    // is counted as open.
    if (entry == nullptr) return 2;
    if (entry->openError) return entry->openError;
    ++openHandles;
    // The handle is the address of the map's own element. std::map does not move its elements when
    // others are added, so the address stays good until that entry is erased, and the later calls
    // can cast it back.
    handle = entry;
    return 0;
  }
  void CloseHandle(Handle) override { --openHandles; }
  // Type and error go back separately because a type of 0 alone does not say whether the call
  // failed. Only the error next to it tells.
  std::uint32_t QueryFileType(Handle handle, std::uint32_t& lastError) override {
    log.push_back("GetFileType");
    FakeEntry& entry = *static_cast<FakeEntry*>(handle);
    lastError = entry.fileTypeError;
    return entry.fileType;
  }
  std::uint32_t QueryInformation(Handle handle, HandleInformation& information) override {
    log.push_back("GetFileInformationByHandle");
    FakeEntry& entry = *static_cast<FakeEntry*>(handle);
    if (entry.informationError) return entry.informationError;
    information = entry.information;
    return 0;
  }
  std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& attributes, std::uint32_t& tag) override {
    log.push_back("GetFileInformationByHandleEx");
    FakeEntry& entry = *static_cast<FakeEntry*>(handle);
    if (entry.tagError) return entry.tagError;
    attributes = entry.information.attributes;
    tag = entry.tag;
    return 0;
  }
  // Works from the path and without a handle, which is why it can describe an entry whose open was
  // refused. It looks in entries and not in followed, so a link is described as the link itself.
  std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& found, std::uint32_t& tag) override {
    std::string name = Utf16ToUtf8(path);
    log.push_back("FindFirstFile " + name);
    auto at = entries.find(name);
    if (at == entries.end()) return 2;
    if (at->second.findError) return at->second.findError;
    found = at->second.information.attributes;
    tag = at->second.tag;
    return 0;
  }

  std::uint32_t DeleteAsFile(const std::u16string& path) override {
    return Scripted("DeleteFile " + Utf16ToUtf8(path), deleteAnswers);
  }
  std::uint32_t RemoveAsDirectory(const std::u16string& path) override {
    return Scripted("RemoveDirectory " + Utf16ToUtf8(path), removeDirectoryAnswers);
  }
  // Answers from the attributes member and not from the entry tables, so the removal tests need no
  // entry at the path.
  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& found) override {
    log.push_back("GetFileAttributes " + Utf16ToUtf8(path));
    if (!attributes) return attributesError;
    found = *attributes;
    return 0;
  }
  // The value is logged in decimal: 0x21 with the read-only bit 0x1 cleared is 0x20 and appears as
  // 32, and putting it back appears as 33.
  std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t value) override {
    return Scripted("SetFileAttributes " + Utf16ToUtf8(path) + " " + std::to_string(value), writeAttributesAnswers);
  }
  std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                 std::uint32_t flags) override {
    return Scripted("CreateSymbolicLink " + Utf16ToUtf8(linkPath) + " -> " + Utf16ToUtf8(content) + " flags " +
                        std::to_string(flags),
                    linkAnswers);
  }
  std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, bool replace) override {
    return Scripted("MoveFileEx " + Utf16ToUtf8(from) + " " + Utf16ToUtf8(to) + (replace ? " replace" : ""),
                    moveAnswers);
  }

 private:
  // The call is logged before its answer is chosen, so a refused call shows in the log too. Each
  // call uses up one answer: with {5, 0} the first call fails with 5, the second succeeds, and so
  // does a third, because the queue is then empty.
  std::uint32_t Scripted(std::string call, std::deque<std::uint32_t>& answers) {
    log.push_back(std::move(call));
    if (answers.empty()) return 0;
    std::uint32_t answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

using Log = std::vector<std::string>;

// Joins operation and reason into one string, so a single comparison checks both. A success reads
// "none", which lets a table state it like a failure.
std::string Failure(const OsError& error) { return error ? error->operation + "|" + error->reason : "none"; }

// The high half of the file index keeps its default. A test that needs two files differing only
// there sets it afterwards. The default attribute 0x20 is the archive bit of an ordinary file.
FakeEntry File(std::uint32_t serial, std::uint32_t indexLow, std::uint32_t attributes = 0x20) {
  FakeEntry entry;
  entry.information.attributes = attributes;
  entry.information.volumeSerial = serial;
  entry.information.fileIndexLow = indexLow;
  return entry;
}

// Adds the reparse attribute 0x400 itself, so callers pass the rest: 0x10 becomes 0x410, a
// directory link. Every entry made here has the same identity, volume 1 and index 99, so two of
// them must not be used as different objects.
FakeEntry Reparse(std::uint32_t tag, std::uint32_t attributes) {
  FakeEntry entry = File(1, 99, attributes | 0x400);
  entry.tag = tag;
  return entry;
}

// The text as it is reported, without the CR/LF that the fake's message carries.
const std::string kNotFound = "The system cannot find the file specified.";
const std::string kPathNotFound = "The system cannot find the path specified.";

// ---------------------------------------------------------------------------
// The command line.

struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> arguments;
};

TEST(Win32CommandLine, SplitsByTheDocumentedRules) {
  // The lines are easier to read with the C++ escapes taken off. For mk a\\"b c" the two
  // backslashes give one and the quote opens a span, so the blank is kept: a\b c. For mk "a""b c"
  // the doubled quote gives a quote and also closes the span, so the blank after b separates, and
  // the last quote opens a span that ends with the line: a"b and c.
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
      {"argument 0 follows the same rules", "\"C:\\Program Files\\mk\"links.exe x", {"C:\\Program Files\\mklinks.exe", "x"}},
      {"argument 0 with an escaped quote", "a\\\"b x", {"a\"b", "x"}},
      {"commas are ordinary bytes", "mk a,b,true \"c d,e\"", {"mk", "a,b,true", "c d,e"}},
      {"UTF-8 bytes pass unchanged", "mk \"\xc3\xa4 \xe2\x82\xac\"", {"mk", "\xc3\xa4 \xe2\x82\xac"}},
  };
  for (const SplitCase& c : cases) {
    // The raw line is printed in brackets, so that leading and trailing blanks can be seen when a
    // case fails.
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.name << ": [" << c.line << "]";
  }
}

TEST(Win32CommandLine, AnEmptyLineNamesTheExecutableAndOnlyThenAsksForIt) {
  int asked = 0;
  // Counts its calls, because the test is as much about when the executable is asked for as about
  // what it returns.
  auto executable = [&asked] {
    ++asked;
    return std::string("C:\\tools\\mklinks.exe");
  };
  EXPECT_EQ(ProgramArguments("", executable), std::vector<std::string>{"C:\\tools\\mklinks.exe"});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ProgramArguments("mk a", executable), (std::vector<std::string>{"mk", "a"}));
  // A line of blanks is not an empty line: it yields no arguments at all, not even argument 0, and
  // the executable is not asked for. The count below must therefore still be 1.
  EXPECT_EQ(ProgramArguments("  ", executable), std::vector<std::string>{});
  EXPECT_EQ(asked, 1);
}

// ---------------------------------------------------------------------------
// Text conversion.

TEST(Win32Text, Utf8ToUtf16ReplacesEachInvalidByte) {
  // One U+FFFD stands for each bad byte, not for each bad sequence. In E2 82 z the first two bytes
  // begin a three-byte form that z breaks off, so both are replaced and z survives: three units in
  // all. Strings holding a NUL are built with an explicit length, because a bare literal would end
  // there.
  const struct {
    const char* name;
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
      {"an encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes that never start a sequence", "\xff\xfe", u"\uFFFD\uFFFD"},
      {"the highest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"a NUL byte is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.name;
}

TEST(Win32Text, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  // Only a high surrogate directly followed by a low one makes a pair. In D800 D83D DE00 the first
  // unit is followed by another high one and becomes EF BF BD, while D83D DE00 still pair up to
  // U+1F600. The literals split before "b" keep that letter from being read as one more hex digit
  // of the escape.
  const struct {
    const char* name;
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {"a pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"BMP characters", u"\u00e4\u20ac", "\xc3\xa4\xe2\x82\xac"},
      {"a high surrogate alone", std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xef\xbf\xbd" "b"},
      {"a low surrogate alone", std::u16string{char16_t(0xDC00)}, "\xef\xbf\xbd"},
      {"a high surrogate at the end", std::u16string{u'a', char16_t(0xDBFF)}, "a\xef\xbf\xbd"},
      {"two highs then a low", std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
       "\xef\xbf\xbd\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.units), c.bytes) << c.name;
}

// ---------------------------------------------------------------------------
// Time of day.

TEST(Win32Time, TicksGiveTheTimeOfDayTo100Nanoseconds) {
  // A tick is 100 ns, so a day has 86,400 seconds times 10,000,000 ticks.
  constexpr std::uint64_t kDay = 864'000'000'000;  // ticks
  // A whole number of days, so whatever is added to it is the time of day itself.
  constexpr std::uint64_t kSomeDay = 154'000 * kDay;  // a midnight in 2022
  const struct {
    const char* name;
    std::uint64_t ticks;
    LocalTime time;
  } cases[] = {
      {"midnight", kSomeDay, {0, 0, 0, 0}},
      {"the last tick of a second", kSomeDay + 9'999'999, {0, 0, 0, 999'999'900}},
      {"the last tick of the day", kSomeDay + kDay - 1, {23, 59, 59, 999'999'900}},
      {"an afternoon", kSomeDay + ((13 * 3600 + 4 * 60 + 5) * 10'000'000ull) + 1'234'567, {13, 4, 5, 123'456'700}},
  };
  for (const auto& c : cases) {
    // The remainder of a second is counted in ticks and returned in nanoseconds: 1,234,567 ticks
    // become 123,456,700 ns. The last two digits are therefore 0, and the largest value is
    // 999,999,900.
    LocalTime time = TimeOfDayFromTicks(c.ticks);
    EXPECT_EQ(time.hour, c.time.hour) << c.name;
    EXPECT_EQ(time.minute, c.time.minute) << c.name;
    EXPECT_EQ(time.second, c.time.second) << c.name;
    EXPECT_EQ(time.nanosecond, c.time.nanosecond) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Reason texts.

TEST(Win32Reason, UsEnglishThenDefaultLanguageThenTheCode) {
  using Texts = std::map<std::uint32_t, std::string>;  // language -> text
  // Language 0 stands for the default language. A text that is empty once its line ends are cut
  // counts as missing, so "\r\n" in US English leads on to the default language. Only CR and LF at
  // the very end go; blanks before them stay.
  const struct {
    const char* name;
    Texts texts;
    std::string reason;
  } cases[] = {
      {"US English, CR/LF removed, full stop kept", {{0x0409, "Access is denied.\r\n"}, {0, "Zugriff verweigert.\r\n"}},
       "Access is denied."},
      {"the default language without US English", {{0, "Zugriff verweigert.\r\n"}}, "Zugriff verweigert."},
      {"every trailing CR and LF goes", {{0x0409, "Text\r\n\r\n\n"}}, "Text"},
      {"inner line ends stay", {{0x0409, "one\r\ntwo\r\n"}}, "one\r\ntwo"},
      {"trailing blanks stay", {{0x0409, "text \r\n"}}, "text "},
      {"a text of line ends only counts as none", {{0x0409, "\r\n"}, {0, "Standard.\r\n"}}, "Standard."},
      {"no text in any language", {}, "winapi error #1234"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> asked;
    // Stands in for the system's message lookup and notes the languages in the order they are
    // tried. The check on the code makes sure that the fallback asks for another language and not
    // for another error.
    auto lookup = [&](std::uint32_t code, std::uint32_t language) -> std::optional<std::string> {
      EXPECT_EQ(code, 1234u);
      asked.push_back(language);
      auto found = c.texts.find(language);
      if (found == c.texts.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(ReasonText(1234, lookup), c.reason) << c.name;
    // Stops this test if nothing was asked, because front() on an empty vector is undefined.
    ASSERT_FALSE(asked.empty()) << c.name;
    EXPECT_EQ(asked.front(), 0x0409u) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Paths handed to the system.

TEST(Win32Paths, LongPathsTakeTheExtendedForm) {
  const std::string longName(300, 'n');
  // Together with the three units of "D:\" this is the longest path that stays as it is. One more
  // character, the "x" of the next case, brings it to 248 and into the extended form.
  const std::string name247(247 - 3, 'n');  // "D:\" and the name: 247 units
  // Used twice in one path, this gives 3 + 80 + 1 + 80 = 164 units but 484 bytes. The path must
  // stay unchanged, which it would not if the limit were applied to the UTF-8 length.
  std::string euro80;
  for (int i = 0; i < 80; ++i) euro80 += "\xe2\x82\xac";  // 240 bytes, 80 units
  // The extended form is taken literally by the system, with no resolving of "." or "..", no
  // merging of separators and no current directory. That is why relative, drive-relative and
  // rooted paths, and those with such elements, stay unchanged however long they are, and why
  // slashes must be turned into backslashes when the prefix is added.
  const struct {
    const char* name;
    std::string path;
    std::string systemPath;
  } cases[] = {
      {"short paths stay", "D:\\a\\b", "D:\\a\\b"},
      {"247 units stay", "D:\\" + name247, "D:\\" + name247},
      {"248 units take the form", "D:\\" + name247 + "x", "\\\\?\\D:\\" + name247 + "x"},
      {"units count, not bytes", "D:\\" + euro80 + "\\" + euro80, "D:\\" + euro80 + "\\" + euro80},
      {"a long drive path", "D:\\x\\" + longName, "\\\\?\\D:\\x\\" + longName},
      {"slashes become backslashes", "d:/x/" + longName, "\\\\?\\d:\\x\\" + longName},
      {"a trailing separator is kept", "D:\\" + longName + "\\", "\\\\?\\D:\\" + longName + "\\"},
      {"a long UNC path", "\\\\host\\share\\" + longName, "\\\\?\\UNC\\host\\share\\" + longName},
      {"already extended", "\\\\?\\D:\\" + longName, "\\\\?\\D:\\" + longName},
      {"a device path", "\\\\.\\D:\\" + longName, "\\\\.\\D:\\" + longName},
      {"an NT path", "\\??\\D:\\" + longName, "\\??\\D:\\" + longName},
      {"rooted without a drive", "\\" + longName, "\\" + longName},
      {"relative", longName, longName},
      {"drive-relative", "D:" + longName, "D:" + longName},
      {"a .. element the system must resolve", "D:\\" + longName + "\\..\\x", "D:\\" + longName + "\\..\\x"},
      {"a . element", "D:\\.\\" + longName, "D:\\.\\" + longName},
      {"an empty element", "D:\\a\\\\" + longName, "D:\\a\\\\" + longName},
      {"a name of three dots is a name", "D:\\...\\" + longName, "\\\\?\\D:\\...\\" + longName},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemPath(c.path), c.systemPath) << c.name;
}

TEST(Win32Paths, OnlyATrailingSeparatorMakesTheEntryQueryFollow) {
  // Both kinds of separator count, and only as the last character. "D:" has none and the empty
  // path has no last character at all, so neither follows.
  const struct {
    std::string path;
    bool follows;
  } cases[] = {
      {"D:\\", true}, {"D:/", true}, {"\\\\host\\share\\", true}, {"D:\\x", false},
      {"D:\\x.", false}, {"D:", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryQueryFollows(c.path), c.follows) << c.path;
}

// ---------------------------------------------------------------------------
// Entry types.

TEST(Win32EntryTypes, ReparseTagsAndAttributesGiveTheTypeBits) {
  // The tag counts only together with the reparse attribute 0x400; without it the same tag leaves
  // a plain directory. A link loses its directory bit even when 0x10 is set, so code that walks
  // directories cannot take a link for one. File type 0x8001 is a disk file with the remote bit
  // set, and gives the same bits as 0x1.
  const struct {
    const char* name;
    std::uint32_t fileType, attributes, tag;
    std::uint32_t bits;
  } cases[] = {
      {"a plain file", 0x1, 0x20, 0, 0},
      {"a directory", 0x1, 0x10, 0, kTypeDirectory},
      {"a file symbolic link", 0x1, 0x400 | 0x20, 0xA000000C, kTypeSymlink},
      {"a directory symbolic link has no directory bit", 0x1, 0x400 | 0x10, 0xA000000C, kTypeSymlink},
      {"a junction or mount point", 0x1, 0x400 | 0x10, 0xA0000003, kTypeSymlink},
      {"a tag without the reparse attribute is ignored", 0x1, 0x10, 0xA000000C, kTypeDirectory},
      {"a deduplicated file is a plain file", 0x1, 0x400 | 0x20, 0x80000013, 0},
      {"another reparse point is irregular", 0x1, 0x400 | 0x20, 0x8000001B, kTypeIrregular},
      {"a reparse directory of another kind stays a directory", 0x1, 0x400 | 0x10, 0x9000001A, kTypeDirectory},
      {"a named pipe", 0x3, 0, 0, kTypeNamedPipe},
      {"a character device", 0x2, 0, 0, kTypeDevice | kTypeCharDevice},
      {"a remote disk file", 0x8001, 0x20, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryTypeBits(c.fileType, c.attributes, c.tag), c.bits) << c.name;
}

// ---------------------------------------------------------------------------
// Standard input.

TEST(Win32Stdin, OnlyAPipeIsAPipeAndUnknownTypesFail) {
  // Used only for its message texts; the handle's state is passed in as plain values.
  FakeCalls calls;
  const struct {
    const char* name;
    bool invalidHandle;
    std::uint32_t fileType, lastError;
    bool pipe;
    std::string failure;  // as the log shows it for "/dev/stdin"
  } cases[] = {
      {"a pipe", false, 0x3, 0, true, ""},
      {"a console or the null device", false, 0x2, 0, false, ""},
      {"a redirected file", false, 0x1, 0, false, ""},
      {"a remote pipe", false, 0x8003, 0, true, ""},
      {"an unusable handle", false, 0x0, 6, false, "GetFileType /dev/stdin: The handle is invalid."},
      {"a type nobody knows", false, 0x0, 0, false, "GetFileType /dev/stdin: invalid argument"},
      {"the invalid-handle value", true, 0x0, 0, false, "invalid argument"},
  };
  for (const auto& c : cases) {
    OsResult<bool> answer = StdinPipeAnswer(c.invalidHandle, c.fileType, c.lastError, calls);
    // An empty string means success here. The invalid-handle value fails with the bare reason,
    // without operation or path, whereas an unknown type names GetFileType and the path.
    EXPECT_EQ(answer.error ? DescribeFailure(*answer.error, "/dev/stdin") : "", c.failure) << c.name;
    // The value has a meaning only when there is no error, so it is not compared for the failing
    // cases.
    if (!answer.error) {
      EXPECT_EQ(answer.value, c.pipe) << c.name;
    }
  }
}

TEST(Win32Stdin, TheEndOfThePipeIsTheEndOfInput) {
  FakeCalls calls;
  OsResult<std::size_t> read = ReadAnswer(true, 17, 0, calls);
  EXPECT_EQ(read.value, 17u);
  EXPECT_FALSE(read.error);
  // A pipe whose writer has gone makes the read fail with 109. That has to come out as zero bytes
  // without an error, the usual sign of end of input, or each piped run would end in a failure.
  read = ReadAnswer(false, 0, 109, calls);  // ERROR_BROKEN_PIPE
  EXPECT_EQ(read.value, 0u);
  EXPECT_FALSE(read.error);
  // Any other code is a real failure. Code 5 here keeps the exception for the closed pipe from
  // growing to cover all errors.
  read = ReadAnswer(false, 0, 5, calls);
  EXPECT_EQ(Failure(read.error), "read|Access is denied.");
}

// ---------------------------------------------------------------------------
// Metadata queries.

TEST(Win32Query, WhichOpenEachQueryMakes) {
  const std::string longPath = "D:\\" + std::string(300, 'x');
  const struct {
    const char* name;
    std::string path;
    bool follow;
    std::string open;
  } cases[] = {
      {"the entry query opens the entry itself", "D:\\x", false, "Open D:\\x reparse"},
      {"the object query follows", "D:\\x", true, "Open D:\\x follow"},
      {"a trailing separator makes the entry query follow", "D:\\", false, "Open D:\\ follow"},
      {"a long path is opened in the extended form", longPath, false, "Open \\\\?\\" + longPath + " reparse"},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    // No entries are set up, so the open fails with 2 and the result does not matter. What counts
    // is the first logged call, which shows both the kind of open and the path as handed to the
    // system.
    QueryPath(calls, c.path, c.follow);
    ASSERT_FALSE(calls.log.empty()) << c.name;
    EXPECT_EQ(calls.log.front(), c.open) << c.name;
  }
}

TEST(Win32Query, FailuresNameTheStepThatFailed) {
  // The operation names the step that failed, so a reader of the message can tell a refused open
  // from a refused read on an open handle. An empty path or one with a NUL byte is reported under
  // the query's own name instead: Lstat for the entry, Stat for the object.
  const struct {
    const char* name;
    std::string path;
    bool follow;
    std::optional<FakeEntry> entry;  // at the path; nothing: missing
    std::string failure;
  } cases[] = {
      {"a missing entry", "D:\\x", false, std::nullopt, "CreateFile|" + kNotFound},
      {"a missing object", "D:\\x", true, std::nullopt, "CreateFile|" + kNotFound},
      {"a refused open", "D:\\x", false, [] { FakeEntry e; e.openError = 5; return e; }(), "CreateFile|Access is denied."},
      {"an empty path, entry query", "", false, std::nullopt, "Lstat|" + kPathNotFound},
      {"an empty path, object query", "", true, std::nullopt, "Stat|" + kPathNotFound},
      {"a NUL byte, entry query", std::string("D:\\x\0y", 6), false, std::nullopt, "Lstat|invalid argument"},
      {"a NUL byte, object query", std::string("D:\\x\0y", 6), true, std::nullopt, "Stat|invalid argument"},
      {"an unusable handle", "D:\\x", false, [] { FakeEntry e; e.fileType = 0; e.fileTypeError = 6; return e; }(),
       "GetFileType|The handle is invalid."},
      {"an unknown file type", "D:\\x", false, [] { FakeEntry e; e.fileType = 0; return e; }(),
       "GetFileType|invalid argument"},
      {"no information", "D:\\x", false, [] { FakeEntry e; e.informationError = 5; return e; }(),
       "GetFileInformationByHandle|Access is denied."},
      {"no reparse tag", "D:\\x", false, [] { FakeEntry e = Reparse(0xA000000C, 0); e.tagError = 5; return e; }(),
       "GetFileInformationByHandleEx|Access is denied."},
      {"a code without a text", "D:\\x", false, [] { FakeEntry e; e.openError = 4242; return e; }(),
       "CreateFile|winapi error #4242"},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    if (c.entry) calls.entries[c.path] = *c.entry;
    OsResult<EntryInfo> info = QueryPath(calls, c.path, c.follow);
    EXPECT_EQ(Failure(info.error), c.failure) << c.name;
    // The cases that fail after the open matter most here: each of those early returns must still
    // close the handle.
    EXPECT_EQ(calls.openHandles, 0) << c.name << ": a handle was left open";
  }
}

TEST(Win32Query, TheRecordCarriesTheTypeAndTheFullIdentity) {
  // The expected calls are part of the contract: the reparse tag is read only when the attributes
  // contain 0x400. A plain file or directory costs three calls, a reparse point four, even when it
  // turns out to be an ordinary deduplicated file.
  const struct {
    const char* name;
    FakeEntry entry;
    bool isSymlink, isDirectory;
    Log calls;
  } cases[] = {
      {"a file", File(7, 8), false, false, {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle"}},
      {"a directory", File(7, 8, 0x10), false, true, {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle"}},
      {"a directory link", Reparse(0xA000000C, 0x10), true, false,
       {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle", "GetFileInformationByHandleEx"}},
      {"a junction", Reparse(0xA0000003, 0x10), true, false,
       {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle", "GetFileInformationByHandleEx"}},
      {"a deduplicated file", Reparse(0x80000013, 0x20), false, false,
       {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle", "GetFileInformationByHandleEx"}},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.entries["D:\\x"] = c.entry;
    OsResult<EntryInfo> info = QueryPath(calls, "D:\\x", false);
    ASSERT_FALSE(info.error) << c.name;
    EXPECT_EQ(info.value.isSymlink, c.isSymlink) << c.name;
    EXPECT_EQ(info.value.isDirectory, c.isDirectory) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }

  FakeCalls calls;
  FakeEntry entry = File(0xDEADBEEF, 0x00000002);
  entry.information.fileIndexHigh = 0x00000001;
  calls.entries["D:\\a"] = entry;
  // The two files agree in volume and in the low half of the index. A comparison that dropped the
  // high half would call them the same object, which could make the program treat two files as
  // one.
  entry.information.fileIndexHigh = 0x00000002;  // same low half, other file
  calls.entries["D:\\b"] = entry;
  EntryInfo a = QueryPath(calls, "D:\\a", true).value;
  EXPECT_EQ(a.volume, 0xDEADBEEFu);
  // The high half is shifted up by 32 bits and joined with the low half: 1 and 2 give
  // 0x0000000100000002.
  EXPECT_EQ(a.fileIndex, 0x0000000100000002u);
  EXPECT_FALSE(SameObject(a, QueryPath(calls, "D:\\b", true).value));
  // For something that is not a link, the entry query and the object query must agree on the
  // identity, so results of both kinds can be compared with each other.
  EXPECT_TRUE(SameObject(a, QueryPath(calls, "D:\\a", false).value));
}

TEST(Win32Query, AFollowingQueryDescribesTheFinalObject) {
  FakeCalls calls;
  // The link has one record for itself and one for what it leads to. The second has the same
  // identity, 3 and 4, as the directory entered below, as if both paths reached one object.
  calls.entries["D:\\link"] = Reparse(0xA000000C, 0x10);
  calls.followed["D:\\link"] = File(3, 4, 0x10);
  calls.entries["D:\\dir"] = File(3, 4, 0x10);
  OsResult<EntryInfo> object = QueryPath(calls, "D:\\link", true);
  ASSERT_FALSE(object.error);
  EXPECT_TRUE(object.value.isDirectory);
  EXPECT_FALSE(object.value.isSymlink);
  EXPECT_TRUE(SameObject(object.value, QueryPath(calls, "D:\\dir", true).value));
  EXPECT_TRUE(QueryPath(calls, "D:\\link", false).value.isSymlink);
}

TEST(Win32Query, PipesAndDevicesHaveNoIdentityAndAreNeverTheSame) {
  FakeCalls calls;
  // The information record keeps its defaults, since it is not to be read for a pipe.
  FakeEntry pipe;
  pipe.fileType = 0x3;
  calls.entries["\\\\.\\pipe\\p"] = pipe;
  FakeEntry device;
  device.fileType = 0x2;
  calls.entries["D:\\NUL"] = device;
  calls.entries["D:\\file"] = File(0, 0);  // identity zero, as an unread record would have

  OsResult<EntryInfo> first = QueryPath(calls, "\\\\.\\pipe\\p", true);
  OsResult<EntryInfo> second = QueryPath(calls, "\\\\.\\pipe\\p", true);
  ASSERT_FALSE(first.error);
  // The calls stop after the file type: neither query goes on to read information that a pipe does
  // not have.
  EXPECT_EQ(calls.log, (Log{"Open \\\\.\\pipe\\p follow", "GetFileType", "Open \\\\.\\pipe\\p follow", "GetFileType"}));
  EXPECT_FALSE(first.value.isSymlink || first.value.isDirectory);
  // The same path asked twice still does not count as the same object. Without an identity,
  // equality cannot be known, and the answer has to be "not the same".
  EXPECT_FALSE(SameObject(first.value, second.value));
  EXPECT_FALSE(SameObject(QueryPath(calls, "D:\\NUL", true).value, QueryPath(calls, "D:\\NUL", true).value));
  // The file's identity consists of zeros, so comparing numbers alone could match it with a record
  // that was never filled in. A record must know whether it has an identity.
  EXPECT_FALSE(SameObject(first.value, QueryPath(calls, "D:\\file", true).value));
  EXPECT_EQ(calls.openHandles, 0);
}

TEST(Win32Query, AnEntryOpenedWithoutSharingIsDescribedFromItsDirectory) {
  FakeCalls calls;
  FakeEntry locked = File(1, 2);
  // This code, and not a refused open in general, leads to the directory lookup; an open refused
  // with 5 is reported as it is.
  locked.openError = 32;  // ERROR_SHARING_VIOLATION
  calls.entries["D:\\pagefile.sys"] = locked;
  OsResult<EntryInfo> info = QueryPath(calls, "D:\\pagefile.sys", false);
  ASSERT_FALSE(info.error);
  // Compared before the next query, which adds its own calls to the log.
  EXPECT_EQ(calls.log, (Log{"Open D:\\pagefile.sys reparse", "FindFirstFile D:\\pagefile.sys"}));
  // The directory lookup yields attributes and tag but no volume or index, so two queries of this
  // very path are not the same object, although the entry holds the identity 1 and 2.
  EXPECT_FALSE(SameObject(info.value, QueryPath(calls, "D:\\pagefile.sys", false).value));

  // A locked reparse point cannot be described that way: the open's failure stands.
  FakeEntry lockedLink = Reparse(0xA000000C, 0);
  lockedLink.openError = 32;
  calls.entries["D:\\link"] = lockedLink;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\link", true).error),
            "CreateFile|The process cannot access the file because it is being used by another process.");

  // When the lookup in the directory fails as well, its error is the one reported: FindFirstFile
  // with 5, not the sharing violation 32 from the open.
  FakeEntry lockedHidden = File(1, 2);
  lockedHidden.openError = 32;
  lockedHidden.findError = 5;
  calls.entries["D:\\hidden"] = lockedHidden;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\hidden", true).error), "FindFirstFile|Access is denied.");
}

// ---------------------------------------------------------------------------
// Removal.

TEST(Win32Remove, AsAFileThenAsADirectoryThenWithoutReadOnly) {
  // The calls are tried in a fixed order: as a file, as a directory, then the attributes are read
  // and, if the read-only bit is set, cleared before one more try. 0x21 is written as 32 and 0x411
  // as 1040, so the other bits stay. Of the two first failures, 267 from RemoveDirectory only says
  // that this is no directory, so the file's error is reported; 145 does concern a directory and
  // is reported itself.
  const struct {
    const char* name;
    // One queue for each kind of call. {5, 32} for DeleteFile means 5 at the first try and 32 at
    // the retry, and the retry's failure is the one reported, after the attribute has been put
    // back.
    std::deque<std::uint32_t> deleteAnswers, removeDirectoryAnswers, writeAnswers;
    std::optional<std::uint32_t> attributes;
    Log calls;
    std::string failure;
  } cases[] = {
      {"a file or file link goes as a file", {}, {}, {}, std::nullopt, {"DeleteFile D:\\x"}, "none"},
      {"a directory link or junction goes as a directory", {5}, {}, {}, std::nullopt,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x"}, "none"},
      {"a read-only file loses the attribute and goes", {5, 0}, {267}, {}, 0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32",
        "DeleteFile D:\\x"},
       "none"},
      {"a read-only directory link goes as a directory", {5}, {5, 0}, {}, 0x411,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 1040",
        "RemoveDirectory D:\\x"},
       "none"},
      {"a read-only file that still cannot go gets its attribute back", {5, 32}, {267}, {}, 0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32",
        "DeleteFile D:\\x", "SetFileAttributes D:\\x 33"},
       "remove|The process cannot access the file because it is being used by another process."},
      {"the attribute cannot be cleared: the file's failure", {5}, {267}, {5}, 0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32"},
       "remove|Access is denied."},
      {"a non-empty directory: the directory's failure", {5}, {145}, {}, 0x10,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"}, "remove|The directory is not empty."},
      {"a file in use: the file's failure", {32}, {267}, {}, 0x20,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"},
       "remove|The process cannot access the file because it is being used by another process."},
      {"a missing entry: the attribute query's failure", {2}, {2}, {}, std::nullopt,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"}, "remove|" + kNotFound},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.deleteAnswers = c.deleteAnswers;
    calls.removeDirectoryAnswers = c.removeDirectoryAnswers;
    calls.writeAttributesAnswers = c.writeAnswers;
    // With no value the attribute query fails with the fake's default code 2, which is how the
    // missing entry gets its reason.
    calls.attributes = c.attributes;
    EXPECT_EQ(Failure(RemovePath(calls, "D:\\x")), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

TEST(Win32Remove, ANulByteIsRefusedBeforeAnyCallAndLongPathsAreExtended) {
  FakeCalls calls;
  // The length 6 keeps the NUL and the "b" in the string. Cut at the NUL, the path would name
  // "D:\a", and a different entry would be removed.
  EXPECT_EQ(Failure(RemovePath(calls, std::string("D:\\a\0b", 6))), "remove|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  // 263 units, above the limit of 247, so the logged path must have the extended prefix.
  std::string longPath = "D:\\" + std::string(260, 'l');
  EXPECT_EQ(Failure(RemovePath(calls, longPath)), "none");
  EXPECT_EQ(calls.log, Log{"DeleteFile \\\\?\\" + longPath});
}

// ---------------------------------------------------------------------------
// Link creation.

TEST(Win32Symlink, FlagsAskForTheUnprivilegedModeFirst) {
  // Bit 0x1 asks for a directory link and has to be the same in both attempts; only bit 0x2, the
  // unprivileged mode, is dropped in the second. A system that does not know that bit refuses the
  // first call, and the second can still succeed.
  EXPECT_EQ(SymlinkAttempts(false), (std::vector<std::uint32_t>{0x2, 0x0}));
  EXPECT_EQ(SymlinkAttempts(true), (std::vector<std::uint32_t>{0x3, 0x1}));
}

// The source decides between flag 3 and flag 2 through a query that follows links. A failing query
// is no failure of the link: a missing source still gets a file link. When both attempts fail,
// here with 87 and then 1314, the reason comes from the second, because the first may only mean
// that the mode is unknown.
TEST(Win32Symlink, TheKindFollowsTheSourceAndTheSecondFailureIsReported) {
  const std::string make = "CreateSymbolicLink D:\\link -> D:\\src flags ";
  auto directory = [] { return File(1, 1, 0x10); };
  auto file = [] { return File(1, 2); };
  auto dangling = [] { return Reparse(0xA000000C, 0); };  // followed: nothing there
  const struct {
    const char* name;
    std::optional<FakeEntry> source, followedSource;
    // A single answer is enough to test the retry: {87} refuses the first call, and the empty
    // queue then lets the second succeed.
    std::deque<std::uint32_t> answers;
    Log links;
    std::string failure;
  } cases[] = {
      {"a directory gets a directory link", directory(), std::nullopt, {}, {make + "3"}, "none"},
      {"a file gets a file link", file(), std::nullopt, {}, {make + "2"}, "none"},
      {"a missing source gets a file link", std::nullopt, std::nullopt, {}, {make + "2"}, "none"},
      {"a dangling link gets a file link", dangling(), std::nullopt, {}, {make + "2"}, "none"},
      {"a link to a directory gets a directory link", dangling(), directory(), {}, {make + "3"}, "none"},
      {"a refused unprivileged mode is retried without it", file(), std::nullopt, {87},
       {make + "2", make + "0"}, "none"},
      {"a directory link is retried as a directory link", directory(), std::nullopt, {1314},
       {make + "3", make + "1"}, "none"},
      {"the second call's failure is reported", file(), std::nullopt, {87, 1314}, {make + "2", make + "0"},
       "symlink|A required privilege is not held by the client."},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    if (c.source) calls.entries["D:\\src"] = *c.source;
    if (c.followedSource) calls.followed["D:\\src"] = *c.followedSource;
    calls.linkAnswers = c.answers;
    EXPECT_EQ(Failure(CreateLink(calls, "D:\\src", "D:\\link")), c.failure) << c.name;
    // Keeps the link calls alone, so the table need not repeat the metadata calls, which differ
    // with the source.
    Log links;
    for (const std::string& call : calls.log) {
      // rfind with position 0 can match only at the start, so this is a test for a prefix.
      if (call.rfind("CreateSymbolicLink", 0) == 0) links.push_back(call);
    }
    EXPECT_EQ(links, c.links) << c.name;
    EXPECT_EQ(calls.log.front(), "Open D:\\src follow") << c.name << ": the kind comes from the following query";
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
}

TEST(Win32Symlink, NulBytesAreRefusedAndLongPathsAreExtended) {
  FakeCalls calls;
  // The explicit length 5 takes in the NUL at the end. Source and link path are checked
  // separately, and the empty log below proves that neither case reached the system, not even for
  // the query of the source.
  EXPECT_EQ(Failure(CreateLink(calls, std::string("D:\\a\0", 5), "D:\\l")), "symlink|invalid argument");
  EXPECT_EQ(Failure(CreateLink(calls, "D:\\a", std::string("D:\\l\0", 5))), "symlink|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  std::string longLink = "D:\\" + std::string(250, 'l');
  EXPECT_EQ(Failure(CreateLink(calls, "D:\\a", longLink)), "none");
  // Only the link path, with 253 units, takes the extended form; the short source is stored as
  // given. The source has no entry here, so the flags are those of a file link, 2.
  EXPECT_EQ(calls.log.back(), "CreateSymbolicLink \\\\?\\" + longLink + " -> D:\\a flags 2");
}

// ---------------------------------------------------------------------------
// Moving.

TEST(Win32Move, ReplacesOnlyWhenAskedAndNamesRename) {
  FakeCalls calls;
  // The first move succeeds and the second fails with 183. That code has no text in the fake, so
  // the reason falls back to the number.
  calls.moveAnswers = {0, 183};
  EXPECT_EQ(Failure(MovePath(calls, "D:\\a", "D:\\b", true)), "none");
  EXPECT_EQ(Failure(MovePath(calls, "D:\\a", "D:\\b", false)), "rename|winapi error #183");
  EXPECT_EQ(calls.log, (Log{"MoveFileEx D:\\a D:\\b replace", "MoveFileEx D:\\a D:\\b"}));
  // The refused path adds no call, so the log below still has the two lines of the earlier moves.
  EXPECT_EQ(Failure(MovePath(calls, std::string("D:\\a\0", 5), "D:\\b", false)), "rename|invalid argument");
  EXPECT_EQ(calls.log.size(), 2u);
}

}  // namespace
}  // namespace mklinks::win32
