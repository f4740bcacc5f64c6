// The Win32 platform in this process, against the real file system (on
// Windows, or under Wine): what the rules' fake calls cannot show.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/system.h"
#include "windows_test_support.h"

namespace mklinks::testing {
namespace {

// Joins suite and test name with a dot, such as "WindowsPlatform.NonAsciiNamesReachTheSystem".
// GoogleTest has a current test only while one is running, fixture construction included; outside
// that the pointer is null and this would crash.
std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Flattens an error to "operation|reason" so that one string comparison checks both parts and
// prints both on a mismatch. Success reads "none", and an error without an operation starts with
// the bar.
std::string Failure(const OsError& error) { return error ? error->operation.value_or("") + "|" + error->reason : "none"; }

class WindowsPlatform : public ::testing::Test {
 protected:
  FileSystem& platform = SystemFileSystem();
  Process& process = SystemProcess();
  // Built anew with the fixture for each test and named after it, so the short file names reused
  // across tests do not depend on one another.
  WindowsScratch scratch{CurrentTestName()};
};

// Sets an environment variable for one test and puts it back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[32768];
    DWORD length = GetEnvironmentVariableW(name, old, 32768);
    if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(name, value);
  }
  // An empty old_ means the variable did not exist; passing null then deletes it again instead of
  // leaving it set to an empty string.
  ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Kept as a bare pointer and read again in the destructor, so the name must outlive this object;
  // the tests pass string literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST_F(WindowsPlatform, QueriesTellFilesFromDirectories) {
  scratch.WriteFile("file", "x");
  scratch.MakeDirectory("dir");
  const struct {
    std::string path;
    bool isDirectory;
  } cases[] = {
      {scratch / "file", false},
      {scratch / "dir", true},
      {scratch / "dir\\", true},  // a trailing separator is followed, and still opens
  };
  for (const auto& c : cases) {
    // No links are involved here, so the query of the entry itself and the one of the object
    // behind it must agree.
    for (bool follow : {false, true}) {
      OsResult<EntryInfo> info = follow ? platform.QueryObject(c.path) : platform.QueryEntry(c.path);
      ASSERT_FALSE(info.error) << c.path << ": " << Failure(info.error);
      EXPECT_EQ(info.value.isDirectory, c.isDirectory) << c.path;
      EXPECT_FALSE(info.value.isSymlink) << c.path;
    }
  }
}

TEST_F(WindowsPlatform, FailedQueriesNameTheStepAndTheSystemsReason) {
  const std::string fileNotFound = SystemReason(ERROR_FILE_NOT_FOUND);
  const std::string pathNotFound = SystemReason(ERROR_PATH_NOT_FOUND);
  const struct {
    const char* name;
    std::string path;
    // The two differ only for paths that fail as "Lstat" or "Stat"; where the step is CreateFile,
    // both queries report the same text.
    std::string entryFailure, objectFailure;
  } cases[] = {
      {"a missing entry", scratch / "missing", "CreateFile|" + fileNotFound, "CreateFile|" + fileNotFound},
      {"a missing parent", scratch / "no\\such", "CreateFile|" + pathNotFound, "CreateFile|" + pathNotFound},
      {"an empty path", "", "Lstat|" + pathNotFound, "Stat|" + pathNotFound},
      {"a NUL byte", std::string("x\0y", 3), "Lstat|invalid argument", "Stat|invalid argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Failure(platform.QueryEntry(c.path).error), c.entryFailure) << c.name;
    EXPECT_EQ(Failure(platform.QueryObject(c.path).error), c.objectFailure) << c.name;
  }
  // The comparisons above would still hold if both sides carried a line break, so the reason text
  // is checked for one separately.
  EXPECT_EQ(fileNotFound.find_first_of("\r\n"), std::string::npos);
}

// Identity must come from the file object, not its content: "hard" is a second name for "a", while
// "b" merely holds the same bytes.
TEST_F(WindowsPlatform, HardLinksAreOneObjectAndEqualFilesAreTwo) {
  scratch.WriteFile("a", "same");
  scratch.MakeHardLink("hard", "a");
  scratch.WriteFile("b", "same");
  EntryInfo a = platform.QueryObject(scratch / "a").value;
  EXPECT_TRUE(SameObject(a, platform.QueryObject(scratch / "hard").value));
  EXPECT_TRUE(SameObject(a, platform.QueryEntry(scratch / "a").value));
  EXPECT_FALSE(SameObject(a, platform.QueryObject(scratch / "b").value));
}

TEST_F(WindowsPlatform, NonAsciiNamesReachTheSystem) {
  // UTF-8 sequences of two, three and four bytes; the last lies outside the 16-bit range and needs
  // a surrogate pair in the wide Windows calls.
  const std::string name = "\xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80";
  scratch.WriteFile(name, "x");
  EXPECT_FALSE(platform.QueryEntry(scratch / name).error);
  EXPECT_FALSE(platform.RemoveEntry(scratch / name));
  EXPECT_FALSE(scratch.Exists(name));
}

TEST_F(WindowsPlatform, RemovalTakesFilesEmptyDirectoriesAndReadOnlyFiles) {
  scratch.WriteFile("file", "x");
  scratch.MakeDirectory("empty");
  scratch.WriteFile("read-only", "x");
  // Windows refuses a plain delete of a file with this attribute, so the removal below succeeds
  // only if RemoveEntry deals with it.
  ASSERT_TRUE(SetFileAttributesW(Wide(scratch / "read-only").c_str(), FILE_ATTRIBUTE_READONLY));
  for (const char* name : {"file", "empty", "read-only"}) {
    EXPECT_EQ(Failure(platform.RemoveEntry(scratch / name)), "none") << name;
    EXPECT_FALSE(scratch.Exists(name)) << name;
  }
}

TEST_F(WindowsPlatform, FailedRemovalsGiveTheFittingReason) {
  scratch.MakeDirectory("full");
  scratch.WriteFile("full\\inside", "x");
  EXPECT_EQ(Failure(platform.RemoveEntry(scratch / "full")), "remove|" + SystemReason(ERROR_DIR_NOT_EMPTY));
  // A refused removal must leave the directory's content untouched, not empty it first.
  EXPECT_EQ(scratch.ReadFile("full\\inside"), "x");
  EXPECT_EQ(Failure(platform.RemoveEntry(scratch / "missing")), "remove|" + SystemReason(ERROR_FILE_NOT_FOUND));
}

// The steps build on each other: the refused move leaves both files as they were, the replacing
// one carries "first" from a to b, and the last shows that kKeepExisting does move when the target
// name is free.
TEST_F(WindowsPlatform, MovingReplacesOnlyWhenAsked) {
  scratch.WriteFile("a", "first");
  scratch.WriteFile("b", "second");
  EXPECT_EQ(Failure(platform.MoveEntry(scratch / "a", scratch / "b", MoveMode::kKeepExisting)),
            "rename|" + SystemReason(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(scratch.ReadFile("b"), "second");
  EXPECT_EQ(Failure(platform.MoveEntry(scratch / "a", scratch / "b", MoveMode::kReplaceExisting)), "none");
  EXPECT_EQ(scratch.ReadFile("b"), "first");
  EXPECT_FALSE(scratch.Exists("a"));
  EXPECT_EQ(Failure(platform.MoveEntry(scratch / "b", scratch / "c", MoveMode::kKeepExisting)), "none");
  EXPECT_EQ(scratch.ReadFile("c"), "first");
}

TEST_F(WindowsPlatform, PathsLongerThanMaxPathWorkEverywhere) {
  std::string deep = "deep";
  scratch.MakeDirectory(deep);
  // Each pass adds 51 characters, a separator and 50 letters, and creates that level before going
  // deeper. The total passes MAX_PATH (260) while every single name stays well below the 255
  // characters a component may have.
  while ((scratch / deep).size() < 320) {
    deep += "\\" + std::string(50, 'd');
    scratch.MakeDirectory(deep);
  }
  const std::string dir = scratch / deep;
  scratch.WriteFile(deep + "\\file", "x");
  ASSERT_GT(dir.size(), 300u);

  OsResult<EntryInfo> entry = platform.QueryEntry(dir + "\\file");
  ASSERT_FALSE(entry.error) << Failure(entry.error);
  EXPECT_TRUE(SameObject(entry.value, platform.QueryObject(dir + "\\file").value));
  EXPECT_TRUE(platform.QueryObject(dir).value.isDirectory);
  EXPECT_EQ(Failure(platform.MoveEntry(dir + "\\file", dir + "\\moved", MoveMode::kKeepExisting)), "none");
  EXPECT_EQ(Failure(platform.RemoveEntry(dir + "\\moved")), "none");
  EXPECT_FALSE(scratch.Exists(deep + "\\moved"));
  // Works only because the file was moved and then removed above; a directory that still has
  // content is refused.
  EXPECT_EQ(Failure(platform.RemoveEntry(dir)), "none");
}

TEST_F(WindowsPlatform, HomeDirectoryIsUserProfileWhenSet) {
  {
    ScopedVariable home(L"USERPROFILE", L"C:\\Users\\m\u00e9 \u20ac");
    EXPECT_EQ(process.HomeDirectory(), std::optional<std::string>("C:\\Users\\m\xc3\xa9 \xe2\x82\xac"));
  }
  {
    // 403 characters in all, more than a MAX_PATH buffer holds, so a value cut to such a size
    // would fail the comparison.
    std::wstring longValue = L"C:\\" + std::wstring(400, L'h');
    ScopedVariable home(L"USERPROFILE", longValue.c_str());
    EXPECT_EQ(process.HomeDirectory(), std::optional<std::string>(Utf8(longValue)));
  }
  {
    // A variable that is set but empty counts as no home directory, the same as one that is
    // absent.
    ScopedVariable home(L"USERPROFILE", L"");
    EXPECT_EQ(process.HomeDirectory(), std::nullopt);
  }
  {
    ScopedVariable home(L"USERPROFILE", nullptr);
    EXPECT_EQ(process.HomeDirectory(), std::nullopt);
  }
}

TEST_F(WindowsPlatform, WorkingDirectoryIsTheSystemsAppendedAsUtf8) {
  const std::string name = "w\xc3\xb6rk";
  scratch.MakeDirectory(name);
  wchar_t previous[32768];
  GetCurrentDirectoryW(32768, previous);
  // The working directory belongs to the whole process, so it is put back before any expectation
  // runs, and nothing in between may return early.
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(scratch / name).c_str()));
  // Existing text shows that the call appends to the string and does not overwrite it.
  std::string out = "prefix:";
  bool found = !process.AppendWorkingDirectory(out);
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(found);
  EXPECT_EQ(out, "prefix:" + (scratch / name));
}

TEST_F(WindowsPlatform, NowIsTheLocalTimeOfDay) {
  // Bracketed by the system's own local clock (milliseconds); no waiting.
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  LocalTime now = process.Now();
  GetLocalTime(&after);
  // For example, 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
  auto millisecondOfDay = [](const SYSTEMTIME& t) {
    return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
  };
  long long first = millisecondOfDay(before), last = millisecondOfDay(after);
  // Past midnight the count restarts near zero, so the bracket would be upside down and prove
  // nothing.
  if (last < first) GTEST_SKIP() << "the day turned while reading the clocks";
  // The LL factors force 64-bit arithmetic; a day has 86.4 trillion nanoseconds, far beyond 32
  // bits.
  long long nowNs = ((now.hour * 60LL + now.minute) * 60 + now.second) * 1'000'000'000LL + now.nanosecond;
  EXPECT_GE(nowNs, first * 1'000'000);
  // The system clock is read in whole milliseconds, so the upper bound is the end of the last one:
  // with last at 5, a time of 5.7 ms is 5,700,000 and still below 6,000,000.
  EXPECT_LT(nowNs, (last + 1) * 1'000'000);
  EXPECT_GE(now.nanosecond, 0);
  EXPECT_LT(now.nanosecond, 1'000'000'000);
}

TEST_F(WindowsPlatform, ArgumentsComeFromTheCommandLine) {
  // argc and argv play no part: the list is split from this process's own
  // command line, whose argument 0 names this test binary.
  std::vector<std::string> arguments = CommandLineArguments(0, nullptr);
  // Stops the test here when the list is empty, since the next line reads element 0.
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("mklinks_windows_tests"), std::string::npos) << arguments[0];
}

TEST_F(WindowsPlatform, LinksGetTheKindOfWhatTheirContentLeadsTo) {
  std::string why;
  if (!PlatformMakesLinks(scratch, why)) GTEST_SKIP() << why;
  scratch.WriteFile("file", "x");
  scratch.MakeDirectory("dir");
  const struct {
    const char* name;
    std::string content;
    // Passed to CreateSymlink as the kind of link to make, and later compared with the link's own
    // directory attribute. A target that does not exist gets a file link.
    bool isDirectory;
  } cases[] = {
      {"a file", scratch / "file", false},
      {"a directory", scratch / "dir", true},
      {"nothing", scratch / "missing", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string link = scratch / ("link" + std::to_string(n++));
    ASSERT_EQ(Failure(platform.CreateSymlink(c.content, link, c.isDirectory)), "none") << c.name;
    EXPECT_EQ(LinkContent(link), c.content) << c.name;
    OsResult<EntryInfo> entry = platform.QueryEntry(link);
    EXPECT_TRUE(entry.value.isSymlink) << c.name;
    // QueryEntry describes the link itself, so even a link to a directory is not reported as one,
    // although Windows sets the directory attribute on it, as the next check shows.
    EXPECT_FALSE(entry.value.isDirectory) << c.name;
    EXPECT_EQ((scratch.Attributes(link) & FILE_ATTRIBUTE_DIRECTORY) != 0, c.isDirectory) << c.name;
    EXPECT_EQ(Failure(platform.RemoveEntry(link)), "none") << c.name;
    EXPECT_FALSE(scratch.Exists(link)) << c.name;
  }
  // The loop removed a link leading to "dir"; had the removal followed it, the empty directory
  // would be gone.
  EXPECT_TRUE(scratch.Exists("dir")) << "removing a directory link removed its directory";
}

}  // namespace
}  // namespace mklinks::testing
