// Link creation and link contents over scripted Win32 calls, on every
// host. The documented numbers are spelled out, so a wrong constant in the
// rules fails too.
#include <gtest/gtest.h>

#include <deque>

#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_links.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// Link creation.

TEST(Win32Symlink, OnlyARejectedUnprivilegedFlagIsAskedAgainAndTheFirstFailureIsReported) {
  // The digit appended to this text is the call's flags: 1 asks for a directory link, 2 for the
  // unprivileged mode. So 3 is both, and a retry that drops the unprivileged bit turns 3 into 1
  // and 2 into 0.
  const std::string make = "CreateSymbolicLink D:\\link -> D:\\src flags ";
  // An expected failure is written as the step's name, a bar and the system's message; "none"
  // stands for success.
  const std::string noPrivilege = "symlink|A required privilege is not held by the client.";
  const struct {
    const char* name;
    bool directory;
    // Error codes handed out one to a call, in order; a call that finds none left succeeds. {87}
    // therefore fails the first call and lets the second through, while {87, 1314} fails both.
    std::deque<std::uint32_t> answers;
    Log links;
    std::string failure;
  } cases[] = {
      {"a directory gets a directory link", true, {}, {make + "3"}, "none"},
      {"anything else gets a file link", false, {}, {make + "2"}, "none"},
      // Windows 10 before 1703 knows no unprivileged mode.
      {"a rejected unprivileged flag is asked again without it", false, {87}, {make + "2", make + "0"}, "none"},
      {"a directory link is asked again as a directory link", true, {87}, {make + "3", make + "1"}, "none"},
      {"an older system without the privilege", false, {87, 1314}, {make + "2", make + "0"}, noPrivilege},
      // Developer Mode off and no privilege: the one call says so.
      {"no privilege", false, {1314}, {make + "2"}, noPrivilege},
      // With Developer Mode on, every other failure is the first call's own.
      {"a missing parent directory", false, {3}, {make + "2"}, "symlink|" + kPathNotFound},
      {"a refused directory", true, {5}, {make + "3"}, "symlink|Access is denied."},
      {"an entry already there",
       false,
       {183},
       {make + "2"},
       "symlink|Cannot create a file when that file already exists."},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    // The system's text ends in a line break and the expected failure does not, so this row also
    // checks that the break is trimmed.
    calls.messages[{183, 0x0409}] = "Cannot create a file when that file already exists.\r\n";
    calls.linkAnswers = c.answers;
    OsError failed = CreateSymlink(calls, "D:\\src", "D:\\link", c.directory);
    EXPECT_EQ(Failure(failed), c.failure) << c.name;
    // The whole log is compared, so an extra call, such as one asking whether the target exists or
    // Developer Mode is on, fails the case as surely as a wrong flag.
    EXPECT_EQ(calls.log, c.links) << c.name << ": no query of its own";
    // The error text alone would not tell a caller that the target appeared meanwhile, so the
    // cause is checked as a value of its own. The ASSERT comes first because the next check
    // dereferences the error.
    if (c.answers.size() == 1 && c.answers.front() == 183) {
      // What lets a second run at once look again at the target.
      ASSERT_TRUE(failed) << c.name;
      EXPECT_EQ(failed->cause, FailureCause::kEntryExists) << c.name;
    }
  }
}

TEST(Win32Symlink, TheContentIsStoredAsWrittenAndOnlyTheLinkPathIsExtended) {
  ScriptedCalls calls;
  // The length is passed because a string built from the bare literal would stop at the NUL: four
  // characters and the NUL make 5. Either path with a NUL is refused before a call is made, since
  // Windows would read only the part in front of it and link something else.
  EXPECT_EQ(Failure(CreateSymlink(calls, std::string("D:\\a\0", 5), "D:\\l", false)), "symlink|invalid argument");
  EXPECT_EQ(Failure(CreateSymlink(calls, "D:\\a", std::string("D:\\l\0", 5), false)), "symlink|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  // 253 characters, still under the 260 of MAX_PATH, and yet the link's path is expected with the
  // extended prefix.
  const std::string longLink = "D:\\" + std::string(250, 'l');
  // At 303 characters this is longer than the link path above, but content goes out untouched at
  // first: no prefix, and the forward slash stays. Only a refusal would bring in the extended
  // form, and none is scripted here.
  const std::string longContent = "D:/" + std::string(300, 'c');
  EXPECT_EQ(Failure(CreateSymlink(calls, "D:\\a", longLink, false)), "none");
  EXPECT_EQ(Failure(CreateSymlink(calls, longContent, "D:\\l", true)), "none");
  EXPECT_EQ(calls.log, (Log{"CreateSymbolicLink \\\\?\\" + longLink + " -> D:\\a flags 2",
                            "CreateSymbolicLink D:\\l -> " + longContent + " flags 3"}));
}

TEST(Win32Symlink, LongContentRefusedForItsLengthIsStoredInTheExtendedForm) {
  const std::string longContent = "D:\\" + std::string(300, 'c');
  const std::string extended = "\\\\?\\" + longContent;
  // Under the extended prefix Windows takes ".." as a literal name, so the two forms of this path
  // do not name the same object. The failure of the first call must then stand.
  const std::string dotted = "D:\\" + std::string(300, 'c') + "\\..\\x";
  const std::string share = "\\\\nas\\s\\" + std::string(300, 'c');
  // The extended prefix needs a full path, so there is no extended form of this one to try again
  // with.
  const std::string relative = "..\\..\\" + std::string(300, 'c');
  auto make = [](const std::string& content, int flags) {
    return "CreateSymbolicLink D:\\l -> " + content + " flags " + std::to_string(flags);
  };
  // Two reasons for a retry meet here, and their order matters. With long content an 87 is first
  // put down to the length, so the extended form is tried with flag 2 kept; a second 87 is put
  // down to the flag, which gives three calls. With short content the first 87 can only mean the
  // flag, and the content is repeated unchanged.
  const struct {
    const char* name;
    std::string content;
    std::deque<std::uint32_t> answers;
    Log links;
    std::string failure;
  } cases[] = {
      {"taken as written where long paths are enabled", longContent, {}, {make(longContent, 2)}, "none"},
      {"too long (ERROR_FILENAME_EXCED_RANGE)", longContent, {206}, {make(longContent, 2), make(extended, 2)}, "none"},
      {"an invalid name (ERROR_INVALID_NAME)", longContent, {123}, {make(longContent, 2), make(extended, 2)}, "none"},
      {"a path not found (ERROR_PATH_NOT_FOUND)", longContent, {3}, {make(longContent, 2), make(extended, 2)}, "none"},
      {"an invalid parameter, and then the unprivileged mode refused",
       longContent,
       {87, 87},
       {make(longContent, 2), make(extended, 2), make(extended, 0)},
       "none"},
      {"an invalid parameter for the flag alone", "D:\\src", {87}, {make("D:\\src", 2), make("D:\\src", 0)}, "none"},
      {"a share's path takes its own extended form",
       share,
       {206},
       {make(share, 2), make("\\\\?\\UNC\\nas\\s\\" + std::string(300, 'c'), 2)},
       "none"},
      {"the extended form fails too: its failure is reported",
       longContent,
       {206, 3},
       {make(longContent, 2), make(extended, 2)},
       "symlink|" + kPathNotFound},
      {"a failure of another kind is not for the length",
       longContent,
       {1314},
       {make(longContent, 2)},
       "symlink|A required privilege is not held by the client."},
      {"short content is never too long", "D:\\src", {3}, {make("D:\\src", 2)}, "symlink|" + kPathNotFound},
      // The extended form would keep the "..", which the ordinary form resolves.
      {"content the extended form would name otherwise", dotted, {206}, {make(dotted, 2)}, "symlink|winapi error #206"},
      // A relative content (--relative) stays relative, however long.
      {"a relative content", "..\\dots\\vimrc", {}, {make("..\\dots\\vimrc", 2)}, "none"},
      {"a long relative content refused", relative, {206}, {make(relative, 2)}, "symlink|winapi error #206"},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.linkAnswers = c.answers;
    EXPECT_EQ(Failure(CreateSymlink(calls, c.content, "D:\\l", false)), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.links) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Link contents.

// A reparse data buffer as the system answers it: the tag, the length of
// what follows the header, the names' offsets and lengths in bytes, a
// link's flags word, then the names back to back.
std::vector<unsigned char> ReparseBuffer(std::uint32_t tag, const std::u16string& substitute,
                                         const std::u16string& print, bool printFirst = false) {
  std::vector<unsigned char> data;
  // Writes the lowest byte first, as the buffer's fields are stored: the tag 0xA000000C becomes 0C
  // 00 00 A0.
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  const std::size_t substituteBytes = 2 * substitute.size(), printBytes = 2 * print.size();
  const std::size_t substituteAt = printFirst ? printBytes + 2 : 0;
  const std::size_t printAt = printFirst ? 0 : substituteBytes + 2;
  // Only a symbolic link has the flags word. Its names start at byte 20 of the buffer, a
  // junction's at byte 16, so a reader that mixed up the two would be off by two characters.
  const bool link = tag == 0xA000000C;
  put(tag, 4);
  put(static_cast<std::uint32_t>(8 + (link ? 4 : 0) + substituteBytes + printBytes + 4), 2);
  put(0, 2);
  put(static_cast<std::uint32_t>(substituteAt), 2);
  put(static_cast<std::uint32_t>(substituteBytes), 2);
  put(static_cast<std::uint32_t>(printAt), 2);
  put(static_cast<std::uint32_t>(printBytes), 2);
  if (link) put(0, 4);  // flags: absolute
  // The names must be written in the order the offsets above were worked out for.
  for (const std::u16string* name : printFirst ? std::vector{&print, &substitute} : std::vector{&substitute, &print}) {
    for (char16_t unit : *name) put(unit, 2);
    put(0, 2);
  }
  return data;
}

TEST(Win32ReadLink, TheTextIsTheSubstituteNameInWin32Form) {
  constexpr std::uint32_t kLink = 0xA000000C, kJunction = 0xA0000003;
  // No text at all, for a buffer that is malformed or of another kind. It differs from the empty
  // text, which a well-formed link with an empty substitute name gives.
  const std::optional<std::u16string> none;
  const struct {
    const char* name;
    std::vector<unsigned char> data;
    std::optional<std::u16string> text;
  } cases[] = {
      {"a link as CreateSymbolicLinkW makes it", ReparseBuffer(kLink, u"\\??\\D:\\dot\\vimrc", u"D:\\dot\\vimrc"),
       u"D:\\dot\\vimrc"},
      // The system stores \??\D:\x for the extended form too: it reads as the
      // ordinary form, which mklinks takes for the same text.
      {"a link given the extended form", ReparseBuffer(kLink, u"\\??\\D:\\x", u"\\\\?\\D:\\x"), u"D:\\x"},
      {"a relative link", ReparseBuffer(kLink, u"..\\x", u"..\\x"), u"..\\x"},
      {"names in either order", ReparseBuffer(kLink, u"\\??\\D:\\x", u"D:\\x", true), u"D:\\x"},
      // What the system follows counts, not what tools show.
      {"a print name that tells another path", ReparseBuffer(kLink, u"\\??\\D:\\elsewhere", u"D:\\dot\\vimrc"),
       u"D:\\elsewhere"},
      {"a junction whose print name tells another path", ReparseBuffer(kJunction, u"\\??\\D:\\real", u"D:\\shown"),
       u"D:\\real"},
      {"an empty substitute name leads nowhere", ReparseBuffer(kLink, u"", u"D:\\x"), u""},
      {"a junction", ReparseBuffer(kJunction, u"\\??\\D:\\dir", u"D:\\dir"), u"D:\\dir"},
      {"a junction without a print name", ReparseBuffer(kJunction, u"\\??\\D:\\dir", u""), u"D:\\dir"},
      {"a link to a share without a print name", ReparseBuffer(kLink, u"\\??\\UNC\\host\\share\\x", u""),
       u"\\\\host\\share\\x"},
      {"a volume without a print name", ReparseBuffer(kJunction, u"\\??\\Volume{1234}\\", u""),
       u"\\\\?\\Volume{1234}\\"},
      {"a relative substitute name", ReparseBuffer(kLink, u"x\\y", u""), u"x\\y"},
      {"an unpaired surrogate stays", ReparseBuffer(kLink, std::u16string(u"\\??\\D:\\") + char16_t(0xD800), u""),
       std::u16string(u"D:\\") + char16_t(0xD800)},
      {"another kind of reparse point", ReparseBuffer(0x80000013, u"\\??\\D:\\x", u"D:\\x"), none},
      {"a buffer too short for its header", {0x0C, 0x00, 0x00, 0xA0, 0, 0}, none},
      {"a name beyond the buffer",
       [&] {
         std::vector<unsigned char> data = ReparseBuffer(kLink, u"\\??\\D:\\x", u"D:\\x");
         // Cuts 48 bytes to 42. The substitute name ends at 36 and is whole, but the print name
         // runs to 46, so a print name out of bounds is enough to reject the buffer.
         data.resize(data.size() - 6);
         return data;
       }(),
       none},
      {"an answer as long as the whole buffer, past the data",
       [&] {
         std::vector<unsigned char> data = ReparseBuffer(kLink, u"\\??\\D:\\x", u"D:\\x");
         // The length field still says 40, and that is what bounds the names; the filler behind
         // them must not change the answer.
         data.resize(16384, 0xCC);
         return data;
       }(),
       u"D:\\x"},
      {"a header whose length ends before the names",
       [&] {
         std::vector<unsigned char> data = ReparseBuffer(kLink, u"\\??\\D:\\x", u"D:\\x");
         // The names' bytes are still in the vector, so only the stated length puts them out of
         // reach: 12 is the 8 bytes of offsets and lengths plus the 4 of flags.
         data[4] = 12;  // the offsets and flags only
         data[5] = 0;
         return data;
       }(),
       none},
      {"a name of an odd length in bytes",
       [&] {
         std::vector<unsigned char> data = ReparseBuffer(kLink, u"\\??\\D:\\x", u"D:\\x");
         // Was 8. The text comes from the substitute name, whose length is still even, yet the
         // buffer is refused as a whole.
         data[14] = 7;  // the print name's length
         return data;
       }(),
       none},
  };
  for (const auto& c : cases) EXPECT_EQ(ReparseLinkText(c.data), c.text) << c.name;
}

TEST(Win32ReadLink, TheEntryItselfIsOpenedAndEveryFailureNamesItsStep) {
  const std::string longPath = "D:\\" + std::string(300, 'x');
  ScriptedEntry link = Reparse(0xA000000C, 0x20);
  // The last character is one UTF-16 unit here and the two bytes C3 A9 in the expected text, so
  // the conversion to UTF-8 is checked on the way.
  link.reparseData = ReparseBuffer(0xA000000C, u"\\??\\D:\\dot\\\u00e9", u"D:\\dot\\\u00e9");
  ScriptedEntry plain = File(1, 2);
  ScriptedEntry unreadable = link;
  // Still a link by its tag, but reading its data fails with 5. That failure keeps DeviceIoControl
  // as its step, whereas a plain file and a foreign reparse point are both reported as readlink
  // with 4390: there was an answer, and it is not a link.
  unreadable.reparseData.reset();
  unreadable.reparseError = 5;
  ScriptedEntry otherKind = Reparse(0x80000013, 0x20);
  otherKind.reparseData = ReparseBuffer(0x80000013, u"x", u"x");
  const struct {
    const char* name;
    std::string path;
    std::optional<ScriptedEntry> entry;
    std::string text;
    std::string failure;
    Log calls;
  } cases[] = {
      {"a link",
       "D:\\l",
       link,
       "D:\\dot\\\xc3\xa9",
       "none",
       {"Open D:\\l reparse", "DeviceIoControl FSCTL_GET_REPARSE_POINT", "CloseHandle D:\\l"}},
      {"a long path",
       longPath,
       link,
       "D:\\dot\\\xc3\xa9",
       "none",
       {"Open \\\\?\\" + longPath + " reparse", "DeviceIoControl FSCTL_GET_REPARSE_POINT",
        "CloseHandle \\\\?\\" + longPath}},
      {"nothing there", "D:\\l", std::nullopt, "", "CreateFile|" + kNotFound, {"Open D:\\l reparse"}},
      {"a plain file",
       "D:\\l",
       plain,
       "",
       "readlink|winapi error #4390",
       {"Open D:\\l reparse", "DeviceIoControl FSCTL_GET_REPARSE_POINT", "CloseHandle D:\\l"}},
      {"a refused read",
       "D:\\l",
       unreadable,
       "",
       "DeviceIoControl|Access is denied.",
       {"Open D:\\l reparse", "DeviceIoControl FSCTL_GET_REPARSE_POINT", "CloseHandle D:\\l"}},
      {"another kind of reparse point",
       "D:\\l",
       otherKind,
       "",
       "readlink|winapi error #4390",
       {"Open D:\\l reparse", "DeviceIoControl FSCTL_GET_REPARSE_POINT", "CloseHandle D:\\l"}},
      {"an empty path, and no call", "", std::nullopt, "", "readlink|" + kPathNotFound, {}},
      {"a NUL byte, and no call", std::string("D:\\l\0", 5), std::nullopt, "", "readlink|invalid argument", {}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    // Without an entry the open itself fails, so that case logs no read and no close.
    if (c.entry) calls.entries[Path(c.path)] = *c.entry;
    // Constructing the file system must make no call either, as the cases refused for their path
    // expect an empty log.
    WindowsFileSystem files(calls);
    OsResult<std::string> text = files.ReadLink(c.path);
    EXPECT_EQ(Failure(text.error), c.failure) << c.name;
    if (!text.error) {
      EXPECT_EQ(text.value, c.text) << c.name;
    }
    EXPECT_EQ(calls.log, c.calls) << c.name;
    // Holds for the failures too: once the open has succeeded, the handle is closed whether or not
    // the read gave a text.
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
}

}  // namespace
}  // namespace mklinks::win32
