// The Win32 platform in this process, against the real file system (on
// Windows, or under Wine): what the rules' fake calls cannot show.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/system.h"
#include "windows_test_support.h"

namespace mklinks::test {
namespace {

// Flattens an error into one string so that a single comparison checks the failing step and the
// reason together: "remove|" and the reason, or "none" where there is no error. An error that
// names no operation starts with the bar.
std::string Failure(const OsError& error) {
  return error ? error->operation.value_or("") + "|" + error->reason : "none";
}

// platform and process refer to what SystemFileSystem() and SystemProcess() return, so these tests
// work on this process's real environment, working directory and standard handles. Whatever a test
// changes there it has to put back, or later tests in the same binary see it.
class WindowsPlatform : public testing::Test {
 protected:
  FileSystem& platform = SystemFileSystem();
  Process& process = SystemProcess();
  WindowsScratch scratch{CurrentTestName()};
};

// Sets an environment variable for one test and puts it back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // An environment value holds at most 32767 characters, so it fits here with its terminator and
    // the returned length is that of the copied value, not a size to ask again with.
    wchar_t old[32768];
    DWORD length = GetEnvironmentVariableW(name, old, 32768);
    // A length of 0 may mean an empty variable or an absent one, and ERROR_ENVVAR_NOT_FOUND tells
    // them apart. An empty value is therefore remembered as an empty string, and old_ stays
    // without a value only for an absent variable.
    if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(old, length);
    // A null value deletes the variable, which is how a test asks for one that is not set.
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // The pointer is kept, not the text, and the destructor uses it again: the name must outlive
  // this object, as a string literal does.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// This process's standard input for one test, put back afterwards.
class ScopedStdin {
 public:
  // Borrows the handle without owning it. Declare this after the object that owns the handle, so
  // that the old input is back before the handle is closed.
  explicit ScopedStdin(HANDLE input) : old_(GetStdHandle(STD_INPUT_HANDLE)) { SetStdHandle(STD_INPUT_HANDLE, input); }
  ~ScopedStdin() { SetStdHandle(STD_INPUT_HANDLE, old_); }
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

 private:
  HANDLE old_;
};

// An inbound named pipe: the reading end (what a program gets as standard
// input) and the writing end, both closed at the end.
class NamedPipe {
 public:
  // Makes both ends in this process. waitMode, PIPE_WAIT or PIPE_NOWAIT, governs the reading end;
  // the writing end is an ordinary blocking handle. If either step fails its handle stays invalid,
  // and ok() has to be asked before the pipe is used.
  NamedPipe(const std::wstring& name, DWORD waitMode) {
    std::wstring path = L"\\\\.\\pipe\\" + name;
    reader_ = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | waitMode, 1,
                               4096, 4096, 0, nullptr);
    if (reader_ != INVALID_HANDLE_VALUE) {
      // Opening the path as a client connects the pipe, so no ConnectNamedPipe is needed, and the
      // one instance allowed is then taken.
      writer_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
  }
  ~NamedPipe() {
    CloseWriter();
    if (reader_ != INVALID_HANDLE_VALUE) CloseHandle(reader_);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool ok() const { return reader_ != INVALID_HANDLE_VALUE && writer_ != INVALID_HANDLE_VALUE; }
  HANDLE reader() const { return reader_; }
  // True only when the system took the whole of bytes; a short write counts as a failure.
  bool Write(std::string_view bytes) {
    DWORD written = 0;
    return WriteFile(writer_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  // Closing the writing end is what gives the reader its end of input. The handle is then marked
  // invalid, so the destructor's second call does not close it again.
  void CloseWriter() {
    if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
    writer_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE reader_ = INVALID_HANDLE_VALUE;
  HANDLE writer_ = INVALID_HANDLE_VALUE;
};

// A hex part for pipe names that no other process here uses.
std::wstring ProcessHex() {
  // Sixteen digits and the terminator. Process id 4242 becomes 0000000000001092, the fixed width
  // that the pipe names of the MSYS2 and Cygwin runtimes have in this place.
  wchar_t hex[17];
  swprintf(hex, 17, L"%016lx", static_cast<unsigned long>(GetCurrentProcessId()));
  return hex;
}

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
    // None of these entries is a link, so asking about the entry itself and about the object it
    // leads to must give the same answer.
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
  // The operation shows how far a query got: the two missing paths reach CreateFile, while the
  // empty path and the one with a NUL fail under the query's own name, Lstat or Stat. The NUL case
  // gives its length, 3, because a string built from the bare literal would end at "x".
  const struct {
    const char* name;
    std::string path;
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
  // The system's message texts normally end in a line break, which would split a one-line log
  // entry, so the reason must come without it.
  EXPECT_EQ(fileNotFound.find_first_of("\r\n"), std::string::npos);
}

TEST_F(WindowsPlatform, TheIdentityIsTheSystemsFileIdWhereItGivesOne) {
  scratch.WriteFile("file", "x");
  HANDLE file = CreateFileW(Wide(scratch / "file").c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILE_ID_INFO id;
  BY_HANDLE_FILE_INFORMATION information;
  // Not every file system answers FileIdInfo. Whether this one does decides which of the two
  // identities the platform is held to below, so both are read from the same handle.
  bool hasId = GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) != 0;
  ASSERT_TRUE(GetFileInformationByHandle(file, &information));
  CloseHandle(file);

  EntryInfo info = platform.QueryObject(scratch / "file").value;
  if (hasId) {
    unsigned long long low = 0, high = 0;
    // The 16 identifier bytes are read as two little-endian halves, from the highest byte down:
    // bytes 01 02 followed by zeros give low = 0x0201 and high = 0.
    for (int i = 7; i >= 0; --i) low = (low << 8) | id.FileId.Identifier[i];
    for (int i = 15; i >= 8; --i) high = (high << 8) | id.FileId.Identifier[i];
    EXPECT_EQ(info.volume, id.VolumeSerialNumber);
    EXPECT_EQ(info.fileIndex, low);
    EXPECT_EQ(info.fileIndexHigh, high);
  } else {
    // Without the 128-bit id the identity is the older one: a 32-bit volume serial number and a
    // 64-bit index put together from its two halves.
    EXPECT_EQ(info.volume, information.dwVolumeSerialNumber);
    EXPECT_EQ(info.fileIndex, (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow);
  }
}

// Identity is the file and not its content: "b" holds the same bytes as "a" and still is another
// object, while the second name of "a" is the same one. The entry query and the object query must
// also agree on a plain file.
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
  // UTF-8 for names of two, three and four bytes a character; the last one, U+1F600, needs a
  // surrogate pair in UTF-16.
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
  // Windows refuses to delete a file with this attribute, so a plain delete call would fail here
  // and RemoveEntry has to get past it.
  ASSERT_TRUE(SetFileAttributesW(Wide(scratch / "read-only").c_str(), FILE_ATTRIBUTE_READONLY));
  for (const char* name : {"file", "empty", "read-only"}) {
    EXPECT_EQ(Failure(platform.RemoveEntry(scratch / name)), "none") << name;
    EXPECT_FALSE(scratch.Exists(name)) << name;
  }
}

TEST_F(WindowsPlatform, FailedRemovalsGiveTheFittingReason) {
  scratch.MakeDirectory("full");
  scratch.WriteFile("full\\inside", "x");
  // Removal does not reach into a directory: one with contents fails with the system's "not empty"
  // reason, and what is inside stays.
  EXPECT_EQ(Failure(platform.RemoveEntry(scratch / "full")), "remove|" + SystemReason(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(scratch.ReadFile("full\\inside"), "x");
  EXPECT_EQ(Failure(platform.RemoveEntry(scratch / "missing")), "remove|" + SystemReason(ERROR_FILE_NOT_FOUND));
}

// What mklinks-check asks of a target's directory: its names (FindFirstFileW),
// and whether it may be changed (an open that asks for that).
TEST_F(WindowsPlatform, ADirectorysNamesAreListedAndWhetherItMayBeChangedIsAsked) {
  const std::string name = "\xc3\xa4 \xe2\x82\xac";
  scratch.MakeDirectory("dir");
  scratch.WriteFile("dir\\file", "x");
  scratch.MakeDirectory("dir\\sub");
  scratch.WriteFile("dir\\" + name, "x");
  scratch.WriteFile("dir\\.mklinks-0123456789abcdef.tmp", "");
  // With a trailing separator the same names are expected, so the search pattern must come out
  // right for both spellings.
  for (const std::string& directory : {scratch / "dir", scratch / "dir\\"}) {
    OsResult<std::vector<std::string>> listed = platform.ListNames(directory);
    ASSERT_FALSE(listed.error) << Failure(listed.error);
    std::vector<std::string> names = listed.value;
    std::sort(names.begin(), names.end());
    // The "." and ".." that FindFirstFileW reports are not expected, while a name starting with a
    // dot is. Both lists are sorted because the system promises no order.
    std::vector<std::string> expected = {".mklinks-0123456789abcdef.tmp", "file", "sub", name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << directory;
  }
  OsResult<std::vector<std::string>> missing = platform.ListNames(scratch / "missing");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->operation, "FindFirstFile");
  // Refusals need another user or a read-only volume, which the tests over
  // the fake calls show; here the system is asked the question for real.
  EXPECT_EQ(Failure(platform.CheckCanChange(scratch / "dir")), "none");
  OsError noDirectory = platform.CheckCanChange(scratch / "missing");
  ASSERT_TRUE(noDirectory);
  EXPECT_EQ(noDirectory->cause, FailureCause::kNotFound);
}

// Whether this process may make links agrees with what the system does when
// a link is made; Wine makes them for everyone (Debian's answers success and
// makes nothing).
TEST_F(WindowsPlatform, TheLinkRightIsWhatMakingALinkShows) {
  // Wine's ntdll exports this function and Windows' does not, which makes it the usual way to tell
  // them apart.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  OsError refused = platform.CheckCanMakeLinks();
  if (wine) {
    EXPECT_EQ(Failure(refused), "none");
    return;
  }
  const std::wstring link = Wide(scratch / "probe");
  // The link's content may lead nowhere, so no source is needed. The flag lets an unelevated
  // process make the link where developer mode is on, and without it such a machine would look as
  // if it refused.
  const bool made = CreateSymbolicLinkW(link.c_str(), Wide(scratch / "missing").c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  // Read at once, before DeleteFileW can overwrite it; it has a meaning only where no link was
  // made.
  const DWORD code = GetLastError();
  if (made) DeleteFileW(link.c_str());
  // Only ERROR_PRIVILEGE_NOT_HELD shows that the right is missing. Another failure, such as a file
  // system without links, says nothing about the right, and the platform must then still report no
  // refusal.
  if (made || code != ERROR_PRIVILEGE_NOT_HELD) {
    EXPECT_EQ(Failure(refused), "none") << (made ? "a link was made" : SystemReason(code));
  } else {
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->cause, FailureCause::kDenied);
  }
}

// The steps build on each other: a refused move must leave "b" as it was and "a" in place, because
// the second move takes "a" over "b". The last one shows that kKeepExisting still moves when the
// new name is free.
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
  // Each turn adds 51 characters, a separator and a 50-letter name, so every single name stays
  // well under the 255 a component may have while the whole path passes MAX_PATH, which is 260.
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
  // The deepest directory can go because its one file was moved and then removed above;
  // RemoveEntry would refuse it otherwise.
  EXPECT_EQ(Failure(platform.RemoveEntry(dir)), "none");
}

TEST_F(WindowsPlatform, HomeDirectoryIsUserProfileWhenSet) {
  {
    ScopedVariable home(L"USERPROFILE", L"C:\\Users\\m\u00e9 \u20ac");
    EXPECT_EQ(process.HomeDirectory(), std::optional<std::string>("C:\\Users\\m\xc3\xa9 \xe2\x82\xac"));
  }
  {
    // 403 characters, more than MAX_PATH, so a value read into a buffer of that size would be lost
    // or cut.
    std::wstring longValue = L"C:\\" + std::wstring(400, L'h');
    ScopedVariable home(L"USERPROFILE", longValue.c_str());
    EXPECT_EQ(process.HomeDirectory(), std::optional<std::string>(Utf8(longValue)));
  }
  {
    // An unpaired surrogate keeps its three-byte form, not U+FFFD.
    ScopedVariable home(L"USERPROFILE",
                        L"C:\\Users\\a\xD800"
                        L"b");
    // The surrogate 0xD800 is ED A0 80 in this form. The literals are split before "b" because it
    // is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(process.HomeDirectory(), std::optional<std::string>("C:\\Users\\a\xed\xa0\x80"
                                                                  "b"));
  }
  {
    // A variable that is set but empty counts as no home directory, just like the absent one
    // below; an empty string must not come back as a path.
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
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(scratch / name).c_str()));
  // The text already there must survive, since the call appends to its argument.
  std::string out = "prefix:";
  bool found = !process.AppendWorkingDirectory(out);
  // The working directory belongs to the whole process, and Windows does not let a directory in
  // use as one be removed. It goes back before the expectations, so that a failing one cannot
  // leave the process inside the scratch directory.
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(found);
  EXPECT_EQ(out, "prefix:" + (scratch / name));
}

TEST_F(WindowsPlatform, AnUnpairedSurrogateInTheProfileOrWorkingDirectoryNamesTheSameEntry) {
  std::wstring name = L"w";
  name += wchar_t(0xD800);
  name += L"x";
  const std::wstring directory = Wide(scratch.path()) + L"\\" + name;
  if (!CreateDirectoryW(directory.c_str(), nullptr))
    GTEST_SKIP() << "this file system takes no name with an unpaired surrogate";
  // Creating the directory proves little, as a file system may store another name in place of the
  // surrogate. The name is read back from the listing, and the test goes on only if it is the
  // same.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(directory.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  if (found.cFileName != name) GTEST_SKIP() << "this file system keeps such a name as another";
  // The byte escape can be followed directly by "x", which is no hex digit.
  const std::string wtf8 = scratch.path() + "\\w\xed\xa0\x80x";

  {
    ScopedVariable home(L"USERPROFILE", directory.c_str());
    std::optional<std::string> profile = process.HomeDirectory();
    EXPECT_EQ(profile, std::optional<std::string>(wtf8));
    // Closes the circle: the UTF-8 form, turned back into UTF-16 by the platform, must open the
    // directory made above. Without a profile the empty path makes the query fail instead of
    // reading an empty optional.
    OsResult<EntryInfo> entry = platform.QueryObject(profile.value_or(""));
    EXPECT_FALSE(entry.error) << Failure(entry.error);
    EXPECT_TRUE(entry.value.isDirectory);
  }

  wchar_t previous[32768];
  GetCurrentDirectoryW(32768, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(directory.c_str()));
  std::string working;
  OsError failed = process.AppendWorkingDirectory(working);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(Failure(failed), "none");
  EXPECT_EQ(working, wtf8);
  EXPECT_FALSE(platform.QueryObject(working).error);
}

TEST_F(WindowsPlatform, AnEmptyNonBlockingPipeIsWaitedOnUntilItsWriterSendsAndCloses) {
  NamedPipe pipe(L"mklinks-nowait-" + ProcessHex(), PIPE_NOWAIT);
  ASSERT_TRUE(pipe.ok()) << SystemReason(GetLastError());
  // Where the MSYS2 runtime has made a pipe non-blocking, an empty one
  // answers ERROR_NO_DATA at once instead of waiting.
  char byte = 0;
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(pipe.reader(), &byte, 1, &got, nullptr));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));

  // Declared after the pipe, so it is destroyed first and standard input no longer refers to the
  // handle when that is closed.
  ScopedStdin input(pipe.reader());
  OsResult<bool> isPipe = process.IsPipe();
  EXPECT_FALSE(isPipe.error);
  EXPECT_TRUE(isPipe.value);
  // The writer sends when it will; whether the first read comes before or
  // after, what it sent is read and its close ends the input.
  bool sent = false;
  // The thread alone touches the writing end and "sent" until join; the test reads "sent" after
  // that, which needs no lock.
  std::thread writer([&] {
    sent = pipe.Write("a,b\n") && pipe.Write("c,d\n");
    pipe.CloseWriter();
  });
  std::string read;
  char buffer[64];
  for (;;) {
    // Neither the empty pipe nor the closed one may appear as an error: a wait ends with bytes,
    // and the writer's close is a read of 0.
    OsResult<std::size_t> chunk = process.Read(buffer, sizeof buffer);
    EXPECT_EQ(Failure(chunk.error), "none");
    // An expectation does not leave the loop, so a read that fails has to end it here, or it could
    // repeat forever.
    if (chunk.error || chunk.value == 0) break;
    read.append(buffer, chunk.value);
  }
  writer.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(read, "a,b\nc,d\n");
}

// This process's standard error for a while, put back afterwards.
class ScopedStderr {
 public:
  explicit ScopedStderr(HANDLE output) : old_(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_ERROR_HANDLE, output);
  }
  ~ScopedStderr() { Restore(); }
  ScopedStderr(const ScopedStderr&) = delete;
  ScopedStderr& operator=(const ScopedStderr&) = delete;
  // May be called early, before the handle in use is closed. Null marks the work as done, and the
  // destructor's call then changes nothing.
  void Restore() {
    if (old_ != nullptr) SetStdHandle(STD_ERROR_HANDLE, old_);
    old_ = nullptr;
  }

 private:
  HANDLE old_;
};

TEST_F(WindowsPlatform, AFullNonBlockingPipeOnStandardErrorIsWaitedOnUntilItsReaderTookEverything) {
  // The writing end is non-blocking, as the MSYS2 runtime makes them; the
  // reader takes a little at a time, so the pipe is full most of the time.
  const std::wstring path = L"\\\\.\\pipe\\mklinks-full-" + ProcessHex();
  // The server end is the writer here, the reverse of NamedPipe, because PIPE_NOWAIT given at
  // creation applies to the server's end and standard error is what must not block.
  HANDLE writer =
      CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << SystemReason(GetLastError());
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << SystemReason(GetLastError());

  // A full non-blocking pipe answers a write with success and nothing
  // written; where it does not, there is nothing to show here.
  const std::string block(1024, 'f');
  std::size_t filled = 0;
  DWORD written = 1;
  // Fills the pipe until a write succeeds with nothing written. The limit of 1 MiB ends the loop
  // on a system that goes on taking bytes.
  while (filled < (std::size_t{1} << 20) && WriteFile(writer, block.data(), 1024, &written, nullptr) && written > 0) {
    filled += written;
  }
  // "written" above 0 means that the limit was reached without a full pipe, and "filled" at 0 that
  // the pipe took nothing; neither gives the state this test is about.
  if (written != 0 || filled == 0) {
    CloseHandle(writer);
    CloseHandle(reader);
    GTEST_SKIP() << "a write to a full non-blocking pipe here does not answer success with nothing written";
  }
  std::string drained(filled, '\0');
  DWORD got = 0;
  // Takes out exactly the filler, in as many reads as it needs, so that the first byte read later
  // is the first byte of the entries.
  for (std::size_t at = 0; at < filled; at += got) {
    ASSERT_TRUE(ReadFile(reader, drained.data() + at, static_cast<DWORD>(filled - at), &got, nullptr));
  }

  std::string entries;
  // At least 64 KiB against a pipe made with 4096-byte buffers, so the writer must meet a full
  // pipe many times. The entries are numbered, so a piece lost, repeated or out of place changes
  // the text.
  for (int i = 0; entries.size() < 64 * 1024; ++i) entries += "entry " + std::to_string(i) + "\n";
  ScopedStderr error(writer);
  // Writing needs its own thread, because Write cannot finish until the loop below has made room.
  // Standard error is put back before the handle is closed, so the process is not left with a
  // closed one.
  std::thread writing([&] {
    process.Write(entries);
    error.Restore();
    CloseHandle(writer);  // the end: the reader's next read fails
  });
  std::string read;
  // A small, odd size frees little room at a time and keeps the reads out of step with the entries
  // and the pipe's buffer.
  char buffer[97];
  while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) read.append(buffer, got);
  writing.join();
  CloseHandle(reader);
  EXPECT_EQ(read.size(), entries.size());
  // Compares with == inside EXPECT_TRUE so that a difference does not print both texts of 64 KiB.
  EXPECT_TRUE(read == entries) << "what the reader got differs from what was written";
}

TEST_F(WindowsPlatform, AnMsysPtyOnStandardInputIsATerminalAndAnMsysPipeIsAPipe) {
  const std::wstring hex = ProcessHex();
  // Terminals of the MSYS2 and Cygwin runtimes are named pipes to Windows, and the name alone
  // tells them from real ones. A "-ptyN-from-master" name must count as a terminal; an MSYS pipe
  // without it, and a name of neither runtime, must stay pipes.
  const struct {
    std::wstring name;
    bool pipe;
  } cases[] = {
      {L"msys-" + hex + L"-pty0-from-master", false},
      {L"cygwin-" + hex + L"-pty3-from-master", false},
      {L"msys-" + hex + L"-4242-pipe-nt-0x1", true},
      {L"mklinks-" + hex + L"-plain", true},
  };
  for (const auto& c : cases) {
    NamedPipe pipe(c.name, PIPE_WAIT);
    ASSERT_TRUE(pipe.ok()) << Utf8(c.name) << ": " << SystemReason(GetLastError());
    // FILE_NAME_INFO ends in a name of variable length, so the buffer adds room for 512 characters
    // and is aligned for the structure laid over it.
    alignas(FILE_NAME_INFO) unsigned char data[sizeof(FILE_NAME_INFO) + 512 * sizeof(wchar_t)];
    if (!GetFileInformationByHandleEx(pipe.reader(), FileNameInfo, data, sizeof data)) {
      GTEST_SKIP() << "this system gives no name of a pipe: " << SystemReason(GetLastError());
    }
    const FILE_NAME_INFO* info = reinterpret_cast<const FILE_NAME_INFO*>(data);
    // The length is in bytes and the name has no terminator, hence the division. The system gives
    // the name with one leading backslash and without the \\.\pipe prefix; if it differed, the
    // cases would test nothing.
    ASSERT_EQ(std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)), L"\\" + c.name);

    ScopedStdin input(pipe.reader());
    OsResult<bool> isPipe = process.IsPipe();
    EXPECT_EQ(Failure(isPipe.error), "none") << Utf8(c.name);
    EXPECT_EQ(isPipe.value, c.pipe) << Utf8(c.name);
  }
}

TEST_F(WindowsPlatform, NowIsTheLocalTimeOfDay) {
  // Bracketed by the system's own local clock (milliseconds); no waiting.
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  LocalTime now = process.Now();
  GetLocalTime(&after);
  // 01:02:03.004 becomes 3723 seconds and 4 milliseconds, 3723004.
  auto millisecondOfDay = [](const SYSTEMTIME& t) {
    return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
  };
  long long first = millisecondOfDay(before), last = millisecondOfDay(after);
  // Past midnight the count starts again near 0 and the bracket would be upside down.
  if (last < first) GTEST_SKIP() << "the day turned while reading the clocks";
  long long nowNs = ((now.hour * 60LL + now.minute) * 60 + now.second) * 1'000'000'000LL + now.nanosecond;
  EXPECT_GE(nowNs, first * 1'000'000);
  // GetLocalTime cuts to whole milliseconds, so a reading of 5 stands for anything up to 5,999,999
  // ns; the upper bound is the start of the next millisecond, itself excluded.
  EXPECT_LT(nowNs, (last + 1) * 1'000'000);
  EXPECT_GE(now.nanosecond, 0);
  EXPECT_LT(now.nanosecond, 1'000'000'000);
}

TEST_F(WindowsPlatform, ArgumentsComeFromTheCommandLine) {
  // argc and argv play no part: the list is split from this process's own
  // command line, whose argument 0 names this test binary.
  std::vector<std::string> arguments = CommandLineArguments(0, nullptr);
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
    bool isDirectory;
  } cases[] = {
      {"a file", scratch / "file", false},
      {"a directory", scratch / "dir", true},
      {"nothing", scratch / "missing", false},
      // Longer than MAX_PATH, and stored as written, not in the \\?\ form.
      {"a long path", scratch / std::string(300, 'c'), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string link = scratch / ("link" + std::to_string(n++));
    ASSERT_EQ(Failure(platform.CreateSymlink(c.content, link, c.isDirectory)), "none") << c.name;
    EXPECT_EQ(LinkContent(link), c.content) << c.name;
    OsResult<EntryInfo> entry = platform.QueryEntry(link);
    EXPECT_TRUE(entry.value.isSymlink) << c.name;
    // A directory link carries the system's directory attribute, checked on the raw entry next,
    // yet the platform must describe it as a link and not as a directory, or callers would take it
    // for a real folder.
    EXPECT_FALSE(entry.value.isDirectory) << c.name;
    EXPECT_EQ((scratch.Attributes(link) & FILE_ATTRIBUTE_DIRECTORY) != 0, c.isDirectory) << c.name;
    EXPECT_EQ(Failure(platform.RemoveEntry(link)), "none") << c.name;
    EXPECT_FALSE(scratch.Exists(link)) << c.name;
  }
  EXPECT_TRUE(scratch.Exists("dir")) << "removing a directory link removed its directory";
}

// What the queries tell of links and junctions: their kind, one of the
// other kind than its object, the content the system follows, and the
// identity a rename keeps.
TEST_F(WindowsPlatform, LinksAreDescribedByTheirKindTheirSubstituteNameAndTheirIdentity) {
  std::string why;
  if (!PlatformMakesLinks(scratch, why)) GTEST_SKIP() << why;
  scratch.WriteFile("file", "x");
  scratch.MakeDirectory("dir");
  scratch.MakeSymlink("file-link", scratch / "file", false);
  scratch.MakeSymlink("dir-link", scratch / "dir", true);
  scratch.MakeJunction("junction", scratch / "dir");
  // The kind is fixed when a link is made and the system does not check it against the object, so
  // this link and the next can be made with the wrong kind on purpose.
  scratch.MakeSymlink("file-link-to-dir", scratch / "dir", false);
  scratch.MakeSymlink("dir-link-to-file", scratch / "file", true);
  scratch.MakeSymlink("relative", "dir", true);
  scratch.MakeSymlink("dangling-dir-link", scratch / "gone", true);
  const struct {
    const char* name;
    bool directoryLink;
    std::optional<bool> otherKind;  // nothing: leads nowhere
    std::string content;
  } cases[] = {
      {"file-link", false, false, scratch / "file"},
      {"dir-link", true, false, scratch / "dir"},
      {"junction", true, false, scratch / "dir"},
      {"file-link-to-dir", false, true, scratch / "dir"},
      {"dir-link-to-file", true, true, scratch / "file"},
      {"relative", true, false, "dir"},
      {"dangling-dir-link", true, std::nullopt, scratch / "gone"},
  };
  for (const auto& c : cases) {
    OsResult<EntryInfo> entry = platform.QueryEntry(scratch / c.name);
    ASSERT_FALSE(entry.error) << c.name << ": " << Failure(entry.error);
    EXPECT_TRUE(entry.value.isSymlink) << c.name;
    EXPECT_FALSE(entry.value.isDirectory) << c.name;
    EXPECT_EQ(entry.value.isDirectoryLink, c.directoryLink) << c.name;
    OsResult<EntryInfo> object = platform.QueryObject(scratch / c.name);
    // Following the link must fail exactly for the row that leads nowhere.
    EXPECT_EQ(!object.error, c.otherKind.has_value()) << c.name;
    if (!object.error && c.otherKind) {
      EXPECT_EQ(object.value.linkOfOtherKind, *c.otherKind) << c.name;
    }
    OsResult<std::string> content = platform.ReadLink(scratch / c.name);
    EXPECT_EQ(Failure(content.error), "none") << c.name;
    EXPECT_EQ(content.value, c.content) << c.name;
  }
  // Plain entries must raise neither link flag, or an ordinary file would look like a link of the
  // wrong kind.
  for (const char* plain : {"file", "dir"}) {
    OsResult<EntryInfo> object = platform.QueryObject(scratch / plain);
    EXPECT_FALSE(object.value.linkOfOtherKind) << plain;
    EXPECT_FALSE(platform.QueryEntry(scratch / plain).value.isDirectoryLink) << plain;
  }

  // Windows keeps the file id of a renamed link; where the platform says it
  // does not (Wine), only the content tells the link again.
  for (const char* name : {"file-link", "dir-link", "relative"}) {
    // Taken before the move, since the old name leads to nothing afterwards.
    const EntryInfo before = platform.QueryEntry(scratch / name).value;
    const std::string moved = scratch / (std::string(name) + "-moved");
    ASSERT_EQ(Failure(platform.MoveEntry(scratch / name, moved, MoveMode::kKeepExisting)), "none") << name;
    const EntryInfo after = platform.QueryEntry(moved).value;
    EXPECT_TRUE(after.isSymlink) << name;
    if (platform.LinksKeepIdentityWhenRenamed()) {
      EXPECT_TRUE(SameObject(before, after)) << name;
    }
  }
}

}  // namespace
}  // namespace mklinks::test
