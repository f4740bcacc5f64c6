// The Windows platform's decisions, on every host. The Win32 calls are a
// scripted fake here; the documented numbers are spelled out, so a wrong
// constant in the rules fails too.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <utility>

#include "platform/win32/win32_operations.h"
#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// A scripted stand-in for the Win32 calls.

struct FakeEntry {
  std::uint32_t openError = 0;
  std::uint32_t fileType = 0x1;  // FILE_TYPE_DISK
  std::uint32_t fileTypeError = 0;
  HandleInformation information;
  std::uint32_t informationError = 0;
  std::uint32_t tag = 0;
  std::uint32_t tagError = 0;
  std::uint32_t findError = 0;
};

class FakeCalls final : public SystemCalls {
 public:
  // What opening a path finds, by the UTF-8 form of the path handed over.
  // followed holds what a following open finds where that differs.
  std::map<std::string, FakeEntry> entries;
  std::map<std::string, FakeEntry> followed;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> messages;  // (code, language)

  // Scripted answers, taken in order; an empty queue answers success.
  std::deque<std::uint32_t> deleteAnswers, removeDirectoryAnswers, writeAttributesAnswers, linkAnswers,
      moveAnswers;
  std::optional<std::uint32_t> attributes;  // nothing: ReadAttributes fails with attributesError
  std::uint32_t attributesError = 2;

  std::vector<std::string> log;
  int openHandles = 0;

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

  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    auto found = messages.find({code, language});
    if (found == messages.end()) return std::nullopt;
    return found->second;
  }

  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override {
    std::string name = Utf16ToUtf8(path);
    log.push_back("Open " + name + (openReparsePoint ? " reparse" : " follow"));
    FakeEntry* entry = nullptr;
    if (!openReparsePoint && followed.count(name)) {
      entry = &followed[name];
    } else if (entries.count(name)) {
      entry = &entries[name];
    }
    if (entry == nullptr) return 2;
    if (entry->openError) return entry->openError;
    ++openHandles;
    handle = entry;
    return 0;
  }
  void CloseHandle(Handle) override { --openHandles; }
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
  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& found) override {
    log.push_back("GetFileAttributes " + Utf16ToUtf8(path));
    if (!attributes) return attributesError;
    found = *attributes;
    return 0;
  }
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
  std::uint32_t Scripted(std::string call, std::deque<std::uint32_t>& answers) {
    log.push_back(std::move(call));
    if (answers.empty()) return 0;
    std::uint32_t answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

using Log = std::vector<std::string>;

std::string Failure(const OsError& error) { return error ? error->operation.value_or("") + "|" + error->reason : "none"; }

FakeEntry File(std::uint32_t serial, std::uint32_t indexLow, std::uint32_t attributes = 0x20) {
  FakeEntry entry;
  entry.information.attributes = attributes;
  entry.information.volumeSerial = serial;
  entry.information.fileIndexLow = indexLow;
  return entry;
}

FakeEntry Reparse(std::uint32_t tag, std::uint32_t attributes) {
  FakeEntry entry = File(1, 99, attributes | 0x400);
  entry.tag = tag;
  return entry;
}

const std::string kNotFound = "The system cannot find the file specified.";
const std::string kPathNotFound = "The system cannot find the path specified.";

// ---------------------------------------------------------------------------
// The command line.

TEST(Win32Paths, LongPathsTakeTheExtendedForm) {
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
    EXPECT_EQ(answer.error ? DescribeFailure(*answer.error, "/dev/stdin") : "", c.failure) << c.name;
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
  read = ReadAnswer(false, 0, 109, calls);  // ERROR_BROKEN_PIPE
  EXPECT_EQ(read.value, 0u);
  EXPECT_FALSE(read.error);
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
    QueryPath(calls, c.path, c.follow);
    ASSERT_FALSE(calls.log.empty()) << c.name;
    EXPECT_EQ(calls.log.front(), c.open) << c.name;
  }
}

TEST(Win32Query, FailuresNameTheStepThatFailed) {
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
    EXPECT_EQ(calls.openHandles, 0) << c.name << ": a handle was left open";
  }
}

TEST(Win32Query, TheRecordCarriesTheTypeAndTheFullIdentity) {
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
  entry.information.fileIndexHigh = 0x00000002;  // same low half, other file
  calls.entries["D:\\b"] = entry;
  EntryInfo a = QueryPath(calls, "D:\\a", true).value;
  EXPECT_EQ(a.volume, 0xDEADBEEFu);
  EXPECT_EQ(a.fileIndex, 0x0000000100000002u);
  EXPECT_FALSE(SameObject(a, QueryPath(calls, "D:\\b", true).value));
  EXPECT_TRUE(SameObject(a, QueryPath(calls, "D:\\a", false).value));
}

TEST(Win32Query, AFollowingQueryDescribesTheFinalObject) {
  FakeCalls calls;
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
  EXPECT_EQ(calls.log, (Log{"Open \\\\.\\pipe\\p follow", "GetFileType", "Open \\\\.\\pipe\\p follow", "GetFileType"}));
  EXPECT_FALSE(first.value.isSymlink || first.value.isDirectory);
  EXPECT_FALSE(SameObject(first.value, second.value));
  EXPECT_FALSE(SameObject(QueryPath(calls, "D:\\NUL", true).value, QueryPath(calls, "D:\\NUL", true).value));
  EXPECT_FALSE(SameObject(first.value, QueryPath(calls, "D:\\file", true).value));
  EXPECT_EQ(calls.openHandles, 0);
}

TEST(Win32Query, AnEntryOpenedWithoutSharingIsDescribedFromItsDirectory) {
  FakeCalls calls;
  FakeEntry locked = File(1, 2);
  locked.openError = 32;  // ERROR_SHARING_VIOLATION
  calls.entries["D:\\pagefile.sys"] = locked;
  OsResult<EntryInfo> info = QueryPath(calls, "D:\\pagefile.sys", false);
  ASSERT_FALSE(info.error);
  EXPECT_EQ(calls.log, (Log{"Open D:\\pagefile.sys reparse", "FindFirstFile D:\\pagefile.sys"}));
  EXPECT_FALSE(SameObject(info.value, QueryPath(calls, "D:\\pagefile.sys", false).value));

  // A locked reparse point cannot be described that way: the open's failure stands.
  FakeEntry lockedLink = Reparse(0xA000000C, 0);
  lockedLink.openError = 32;
  calls.entries["D:\\link"] = lockedLink;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\link", true).error),
            "CreateFile|The process cannot access the file because it is being used by another process.");

  FakeEntry lockedHidden = File(1, 2);
  lockedHidden.openError = 32;
  lockedHidden.findError = 5;
  calls.entries["D:\\hidden"] = lockedHidden;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\hidden", true).error), "FindFirstFile|Access is denied.");
}

// ---------------------------------------------------------------------------
// Removal.

TEST(Win32Remove, AsAFileThenAsADirectoryThenWithoutReadOnly) {
  const struct {
    const char* name;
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
    calls.attributes = c.attributes;
    EXPECT_EQ(Failure(RemovePath(calls, "D:\\x")), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

TEST(Win32Remove, ANulByteIsRefusedBeforeAnyCallAndLongPathsAreExtended) {
  FakeCalls calls;
  EXPECT_EQ(Failure(RemovePath(calls, std::string("D:\\a\0b", 6))), "remove|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  std::string longPath = "D:\\" + std::string(260, 'l');
  EXPECT_EQ(Failure(RemovePath(calls, longPath)), "none");
  EXPECT_EQ(calls.log, Log{"DeleteFile \\\\?\\" + longPath});
}

// ---------------------------------------------------------------------------
// Link creation.

TEST(Win32Symlink, FlagsAskForTheUnprivilegedModeFirst) {
  EXPECT_EQ(SymlinkAttempts(false), (std::vector<std::uint32_t>{0x2, 0x0}));
  EXPECT_EQ(SymlinkAttempts(true), (std::vector<std::uint32_t>{0x3, 0x1}));
}

TEST(Win32Symlink, TheKindAsAskedAndTheSecondFailureIsReported) {
  const std::string make = "CreateSymbolicLink D:\\link -> D:\\src flags ";
  const struct {
    const char* name;
    bool directory;
    std::deque<std::uint32_t> answers;
    Log links;
    std::string failure;
  } cases[] = {
      {"a directory gets a directory link", true, {}, {make + "3"}, "none"},
      {"anything else gets a file link", false, {}, {make + "2"}, "none"},
      {"a refused unprivileged mode is retried without it", false, {87}, {make + "2", make + "0"}, "none"},
      {"a directory link is retried as a directory link", true, {1314}, {make + "3", make + "1"}, "none"},
      {"the second call's failure is reported", false, {87, 1314}, {make + "2", make + "0"},
       "symlink|A required privilege is not held by the client."},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.linkAnswers = c.answers;
    EXPECT_EQ(Failure(CreateLink(calls, "D:\\src", "D:\\link", c.directory)), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.links) << c.name << ": no query of its own";
  }
}

TEST(Win32Symlink, NulBytesAreRefusedAndLongPathsAreExtended) {
  FakeCalls calls;
  EXPECT_EQ(Failure(CreateLink(calls, std::string("D:\\a\0", 5), "D:\\l", false)), "symlink|invalid argument");
  EXPECT_EQ(Failure(CreateLink(calls, "D:\\a", std::string("D:\\l\0", 5), false)), "symlink|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  std::string longLink = "D:\\" + std::string(250, 'l');
  EXPECT_EQ(Failure(CreateLink(calls, "D:\\a", longLink, false)), "none");
  EXPECT_EQ(calls.log.back(), "CreateSymbolicLink \\\\?\\" + longLink + " -> D:\\a flags 2");
}

// ---------------------------------------------------------------------------
// Moving.

TEST(Win32Move, ReplacesOnlyWhenAskedAndNamesRename) {
  FakeCalls calls;
  calls.moveAnswers = {0, 183};
  EXPECT_EQ(Failure(MovePath(calls, "D:\\a", "D:\\b", MoveMode::kReplaceExisting)), "none");
  EXPECT_EQ(Failure(MovePath(calls, "D:\\a", "D:\\b", MoveMode::kKeepExisting)), "rename|winapi error #183");
  EXPECT_EQ(calls.log, (Log{"MoveFileEx D:\\a D:\\b replace", "MoveFileEx D:\\a D:\\b"}));
  EXPECT_EQ(Failure(MovePath(calls, std::string("D:\\a\0", 5), "D:\\b", MoveMode::kKeepExisting)), "rename|invalid argument");
  EXPECT_EQ(calls.log.size(), 2u);
}

}  // namespace
}  // namespace mklinks::win32
