// The paths handed to the Win32 calls: the extended form and its limits,
// on every host. The documented numbers are spelled out, so a wrong
// constant in the rules fails too.
#include <gtest/gtest.h>

#include "platform/win32/win32_paths.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// Paths handed to the system.

TEST(Win32Paths, LongPathsTakeTheExtendedFormWhereItNamesTheSameEntry) {
  const std::string longName(300, 'n');
  const std::string name247(247 - 3, 'n');  // "D:\" and the name: 247 units
  std::string euro80;
  for (int i = 0; i < 80; ++i) euro80 += "\xe2\x82\xac";  // 240 bytes, 80 units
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
      {"a UNC path with slashes", "//host/share/" + longName, "\\\\?\\UNC\\host\\share\\" + longName},
      {"already extended", "\\\\?\\D:\\" + longName, "\\\\?\\D:\\" + longName},
      {"an extended UNC path", "\\\\?\\UNC\\host\\share\\" + longName, "\\\\?\\UNC\\host\\share\\" + longName},
      {"a device path", "\\\\.\\D:\\" + longName, "\\\\.\\D:\\" + longName},
      {"an NT path", "\\??\\D:\\" + longName, "\\??\\D:\\" + longName},
      {"rooted without a drive", "\\" + longName, "\\" + longName},
      {"relative", longName, longName},
      {"drive-relative", "D:" + longName, "D:" + longName},
      {"a share and nothing after it", "\\\\host\\" + longName, "\\\\host\\" + longName},
      {"a .. element the system must resolve", "D:\\" + longName + "\\..\\x", "D:\\" + longName + "\\..\\x"},
      {"a . element", "D:\\.\\" + longName, "D:\\.\\" + longName},
      {"an empty element", "D:\\a\\\\" + longName, "D:\\a\\\\" + longName},
      // The ordinary form drops a trailing dot or blank of an element, the
      // extended one keeps it: "x." is "x" below the threshold, so it stays
      // in the ordinary form above it too.
      {"a last element ending in a dot", "D:\\" + longName + "\\x.", "D:\\" + longName + "\\x."},
      {"a last element ending in a blank", "D:\\" + longName + "\\x ", "D:\\" + longName + "\\x "},
      {"an inner element ending in a dot", "D:\\x.\\" + longName, "D:\\x.\\" + longName},
      {"an inner element ending in a blank", "D:\\x \\" + longName, "D:\\x \\" + longName},
      {"three dots end in a dot too", "D:\\...\\" + longName, "D:\\...\\" + longName},
      {"dots and blanks inside names are names", "D:\\a.b c\\.x\\" + longName, "\\\\?\\D:\\a.b c\\.x\\" + longName},
  };
  for (const auto& c : cases) EXPECT_EQ(Path(c.path), c.systemPath) << c.name;
}

TEST(Win32Paths, AnUnpairedSurrogateReachesTheSystemAsItself) {
  const std::string longName(300, 'n');
  const std::u16string expected =
      u"\\\\?\\D:\\" + std::u16string{char16_t(0xD800)} + u"\\" + std::u16string(longName.begin(), longName.end());
  EXPECT_EQ(SystemPath("D:\\\xed\xa0\x80\\" + longName), expected);
}

TEST(Win32Paths, OnlyATrailingSeparatorMakesTheEntryQueryFollow) {
  const struct {
    std::string path;
    bool follows;
  } cases[] = {
      {"D:\\", true}, {"D:/", true}, {"\\\\host\\share\\", true}, {"D:\\x", false}, {"D:\\x.", false},
      {"D:", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryQueryFollows(c.path), c.follows) << c.path;
}

// Where a directory finally is, for --relative and --prune: the system's
// extended form turned into the Win32 form.
TEST(Win32Paths, ADirectorysFinalPathIsGivenInTheWin32Form) {
  const struct {
    const char* name;
    std::optional<std::u16string> final;
    std::string answer;
  } cases[] = {
      {"a drive", u"\\\\?\\C:\\Users\\me", "C:\\Users\\me"},
      {"a share", u"\\\\?\\UNC\\nas\\share\\dots", "\\\\nas\\share\\dots"},
      {"a drive's root", u"\\\\?\\D:\\", "D:\\"},
      {"no final path", std::nullopt, "GetFinalPathNameByHandle|"},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    ScriptedEntry directory = File(1, 2, 0x10);
    directory.finalPath = c.final;
    calls.entries["C:\\link"] = directory;
    OsResult<std::string> found = FinalDirectoryPath(calls, "C:\\link");
    EXPECT_EQ(found.error ? Failure(found.error).substr(0, c.answer.size()) : found.value, c.answer) << c.name;
  }
  ScriptedCalls calls;
  OsResult<std::string> missing = FinalDirectoryPath(calls, "C:\\missing");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->cause, FailureCause::kNotFound);
}

}  // namespace
}  // namespace mklinks::win32
