/*
 * Gives Windows tests a scratch directory, ways to set up and inspect files, links and junctions
 * in it, and a way to run a built program and read its log. A scratch object clears and creates
 * its directory beside the test binary and removes it again when destroyed. Names handed to its
 * methods go through Full and then SystemForm, so long drive paths work. RunExe keeps the child's
 * standard streams in files next to that directory, named after it, so runs that share a scratch
 * must follow one another. LogMessages then turns the captured standard error into entries without
 * their times. Setup problems are recorded as test failures, while the link probes answer with a
 * reason the caller can use.
 */
#include "windows_test_support.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <regex>
#include <thread>

namespace mklinks::test {
namespace {

// The closing backslash lets the destructor recognise a path that has something below this folder;
// the constructor cuts it off to create the folder itself.
constexpr std::string_view kScratchFolder = "\\windows-scratch\\";

// Looks at the first two characters only: "C:\a", "C:a" and "\\server\share" count as absolute,
// while "\a" and "a\b" do not.
bool IsAbsolute(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

// Setting up long paths must not depend on the code under test: the
// extended form is made here on its own, for every drive path.
std::wstring SystemForm(std::string_view path) {
  // "C:\a" becomes "\\?\C:\a", which lifts the MAX_PATH limit. The prefix also turns off the
  // system's own path clean-up, so "/" and ".." would be taken literally; "C:/a" therefore gets no
  // prefix. UNC paths and paths already in the extended form have a backslash second and pass
  // through unchanged.
  std::wstring wide = Wide(path);
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  return wide;
}

std::string DirectoryOfTestBinary() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return Utf8(path.substr(0, path.find_last_of(L'\\')));
}

// Deletes depth first, since RemoveDirectoryW takes only an empty directory. Failures are not
// reported here; the scratch constructor notices leftovers when it cannot create its directory. A
// directory that does not exist gives no search handle and is passed over.
void RemoveTree(const std::wstring& directory) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // Wine's record of the links here goes with the last of them; inside
      // it are host links, which no Windows program may be pointed at.
      if (name == kWineReparseFolder && (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
      std::wstring path = directory + L"\\" + name;
      DWORD attributes = found.dwFileAttributes;
      // DeleteFileW refuses a read-only file, so the bit has to go before any of the deletions
      // below.
      if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      // Must be asked before the directory bit: a directory link or junction carries both bits,
      // and recursing into it would empty the directory it leads to. DeleteFileW removes file
      // links and fails on directory ones, which RemoveDirectoryW then removes.
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: the link goes, what it leads to stays.
        if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
      } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    // Closed before the directory is removed, because an open search keeps a handle on the
    // directory.
    FindClose(search);
  }
  RemoveDirectoryW(directory.c_str());
}

// Owns one handle and closes it once. Both null and INVALID_HANDLE_VALUE count as empty, since
// CreateFileW reports failure with the one and other calls use the other.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // For calls that fill in a handle. It does not close what is already held, so use it on an empty
  // Handle, or to give up ownership by overwriting the value.
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The two forms of REPARSE_DATA_BUFFER (ntifs.h) used here; the header
// fields are the same in both.
struct SymlinkReparseData {
  ULONG tag;
  // Counts the bytes after the eight-byte header, that is from substituteNameOffset on.
  USHORT dataLength;
  USHORT reserved;
  // The name offsets are in bytes from the start of pathBuffer and the lengths are in bytes too,
  // so both are divided by sizeof(WCHAR) before use as indexes.
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
  ULONG flags;
  WCHAR pathBuffer[1];
};
// Has no flags field, so its pathBuffer starts at byte 16 rather than 20; reading names through
// the wrong form would shift them by two characters.
struct MountPointReparseData {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
  WCHAR pathBuffer[1];
};

// Handles created with these attributes can be passed to a child; without them the child could not
// use the standard handles named in STARTUPINFOW.
SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

bool SameNameIgnoringCase(std::wstring_view entry, std::wstring_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                              TRUE) == CSTR_EQUAL;
}

// The test process's environment with USERPROFILE set as asked.
std::wstring ChildEnvironment(const std::optional<std::string>& userProfile) {
  // The block is a run of NUL-terminated "NAME=value" strings closed by one more NUL. The
  // inherited USERPROFILE is dropped in any case, so without a value the child sees the variable
  // as unset, and with one it sees no duplicate.
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* at = strings; *at != L'\0'; at += wcslen(at) + 1) {
    std::wstring_view entry(at);
    if (SameNameIgnoringCase(entry, L"USERPROFILE")) continue;
    block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  if (userProfile) block.append(L"USERPROFILE=").append(Wide(*userProfile)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Sharing for writing lets the file be read even while another handle to it is open for writing. A
// file that cannot be opened is recorded as a failure and read as empty, so an empty result alone
// does not prove an empty file.
std::string ReadWholeFile(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << Utf8(path);
    return {};
  }
  std::string content;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  return content;
}

// Replaces whatever the file held. The handle is closed on return, so RunExe can open the same
// file for reading straight afterwards. The assertions end only this function; the caller goes on
// after a failure.
void WriteWholeFile(const std::wstring& path, std::string_view content) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE) << "cannot create " << Utf8(path);
  DWORD written = 0;
  // Empty content skips the write, and written stays 0 to match the size checked next.
  ASSERT_TRUE(content.empty() ||
              WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  ASSERT_EQ(written, content.size());
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  // The conversion calls treat a length of 0 as an error, so empty text is answered here. The
  // first call asks for the length and the second fills the string; as the input length is given
  // explicitly, no terminating NUL is counted and embedded NULs survive.
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string SystemReason(unsigned long code) {
  // English is tried first so that texts can be compared on systems set to another language;
  // language 0 lets the system choose when no English text is installed. The line break that ends
  // system messages is cut off, and a code without any text still gets a usable reason from its
  // number.
  for (DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
    wchar_t* text = nullptr;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) continue;
    std::wstring message(text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) message.pop_back();
    if (!message.empty()) return Utf8(message);
  }
  return "winapi error #" + std::to_string(code);
}

WindowsScratch::WindowsScratch(std::string_view name) {
  // Yields the shared folder without its final backslash. Creating it fails harmlessly when an
  // earlier scratch already made it, so the result is not looked at.
  std::string root = DirectoryOfTestBinary() + std::string(kScratchFolder.substr(0, kScratchFolder.size() - 1));
  CreateDirectoryW(Wide(root).c_str(), nullptr);
  path_ = root + "\\" + std::string(name);
  // Clears what an interrupted earlier run may have left under the same name. If something could
  // not be removed, the creation below fails and reports it.
  RemoveTree(SystemForm(path_));
  if (!CreateDirectoryW(Wide(path_).c_str(), nullptr)) {
    ADD_FAILURE() << "cannot create the scratch directory " << path_ << ": " << SystemReason(GetLastError());
  }
}

WindowsScratch::~WindowsScratch() {
  // Only ever a directory of our own beside the test binary.
  if (path_.find(kScratchFolder) == std::string::npos) return;
  RemoveTree(SystemForm(path_));
  // The stream files lie beside the scratch directory, not in it, so they never show up in Names;
  // they need their own removal here.
  DeleteFileW(Wide(path_ + ".stderr").c_str());
  DeleteFileW(Wide(path_ + ".stdin").c_str());
  DeleteFileW(Wide(path_ + ".stdout").c_str());
}

// An absolute name is used as it stands, so a method can also act on a place outside the scratch
// directory.
std::string WindowsScratch::Full(std::string_view name) const {
  return IsAbsolute(name) ? std::string(name) : *this / name;
}

void WindowsScratch::WriteFile(std::string_view name, std::string_view content) const {
  WriteWholeFile(SystemForm(Full(name)), content);
}

std::string WindowsScratch::ReadFile(std::string_view name) const { return ReadWholeFile(SystemForm(Full(name))); }

void WindowsScratch::MakeDirectory(std::string_view name) const {
  ASSERT_TRUE(CreateDirectoryW(SystemForm(Full(name)).c_str(), nullptr))
      << Full(name) << ": " << SystemReason(GetLastError());
}

void WindowsScratch::MakeHardLink(std::string_view name, std::string_view existing) const {
  ASSERT_TRUE(CreateHardLinkW(SystemForm(Full(name)).c_str(), SystemForm(Full(existing)).c_str(), nullptr))
      << Full(name) << ": " << SystemReason(GetLastError());
}

void WindowsScratch::MakeSymlink(std::string_view name, std::string_view content, bool directoryKind) const {
  // The kind is stated by the caller because Windows stores file and directory links differently
  // and the target need not exist. The content skips SystemForm so that the link holds the text
  // exactly as the test wrote it, relative texts included.
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (directoryKind ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  ASSERT_TRUE(CreateSymbolicLinkW(SystemForm(Full(name)).c_str(), Wide(content).c_str(), flags))
      << Full(name) << ": " << SystemReason(GetLastError());
}

void WindowsScratch::MakeJunction(std::string_view name, std::string_view directory) const {
  ASSERT_TRUE(directory.size() >= 3 && directory[1] == ':' && directory[2] == '\\')
      << "a junction here leads to a drive path, not to " << directory;
  // A junction is an ordinary empty directory that is then given reparse data, so the directory
  // has to exist before it is opened.
  MakeDirectory(name);
  // Backup semantics are needed to open a directory at all; the reparse flag opens the entry
  // itself rather than anything it leads to.
  Handle junction(CreateFileW(SystemForm(Full(name)).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_NE(junction.get(), INVALID_HANDLE_VALUE) << Full(name) << ": " << SystemReason(GetLastError());
  // The mount-point form of REPARSE_DATA_BUFFER (ntifs.h): the NT path as
  // the substitute name, the path as written as the print name, each
  // followed by a NUL that the lengths leave out.
  std::wstring print = Wide(directory);
  std::wstring substitute = L"\\??\\" + print;
  std::wstring names = substitute + L'\0' + print + L'\0';
  // For "C:\a" the print name has 4 characters and the substitute name 8, so with two NULs names
  // holds 14 characters or 28 bytes and the buffer 16 + 28 = 44. dataLength is then 36, the
  // substitute name has length 16 at offset 0, and the print name length 8 at offset 18.
  std::vector<char> buffer(offsetof(MountPointReparseData, pathBuffer) + names.size() * sizeof(WCHAR));
  auto* data = reinterpret_cast<MountPointReparseData*>(buffer.data());
  data->tag = IO_REPARSE_TAG_MOUNT_POINT;
  data->dataLength = static_cast<USHORT>(buffer.size() - offsetof(MountPointReparseData, substituteNameOffset));
  data->substituteNameOffset = 0;
  data->substituteNameLength = static_cast<USHORT>(substitute.size() * sizeof(WCHAR));
  data->printNameOffset = static_cast<USHORT>((substitute.size() + 1) * sizeof(WCHAR));
  data->printNameLength = static_cast<USHORT>(print.size() * sizeof(WCHAR));
  std::memcpy(buffer.data() + offsetof(MountPointReparseData, pathBuffer), names.data(), names.size() * sizeof(WCHAR));
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(junction.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                              nullptr, 0, &returned, nullptr))
      << "FSCTL_SET_REPARSE_POINT " << Full(name) << ": " << SystemReason(GetLastError());
}

// An empty argument lists the scratch directory itself. The names are sorted because the system
// promises no order. An empty directory gives an empty list, whereas one that cannot be listed
// also records a failure.
std::vector<std::string> WindowsScratch::Names(std::string_view directory) const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  std::wstring pattern = SystemForm(directory.empty() ? path_ : Full(directory)) + L"\\*";
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot list " << Utf8(pattern) << ": " << SystemReason(GetLastError());
    return names;
  }
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (name == kWineReparseFolder && (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;  // Wine artefact
    names.push_back(Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Attributes are those of a link itself, so a link whose target is missing still exists here.
bool WindowsScratch::Exists(std::string_view name) const { return Attributes(name) != INVALID_FILE_ATTRIBUTES; }

unsigned long WindowsScratch::Attributes(std::string_view name) const {
  return GetFileAttributesW(SystemForm(Full(name)).c_str());
}

void WindowsScratch::SetAttributes(std::string_view name, unsigned long attributes) const {
  ASSERT_TRUE(SetFileAttributesW(SystemForm(Full(name)).c_str(), attributes))
      << Full(name) << ": " << SystemReason(GetLastError());
}

namespace {

// The value of an environment variable; empty when it is unset or empty.
// (std::getenv is deprecated by MSVC's C runtime.)
std::wstring EnvironmentValue(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // On success the length leaves out the NUL, and when the buffer is too small it includes it. A
    // 64-character value first answers 65, the buffer grows to 65, and the second call answers 64,
    // which fits.
    if (length < value.size()) {
      value.resize(length);  // 0 when unset
      return value;
    }
    value.resize(length);  // too small: length is the size needed
  }
}

bool ProbeLinks(const WindowsScratch& scratch, std::string& why) {
  std::wstring link = Wide(scratch / "link-probe");
  if (!CreateSymbolicLinkW(link.c_str(), Wide(scratch / "link-probe-target").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    why = "this system refuses symbolic links to this user: " + SystemReason(GetLastError());
    return false;
  }
  // Success of the call is not proof enough, so the entry is looked at again and must really be a
  // reparse point.
  DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    why = "CreateSymbolicLinkW answers success but makes no link here (a Wine without links)";
    return false;
  }
  DeleteFileW(link.c_str());
  return true;
}

}  // namespace

bool PlatformMakesLinks(const WindowsScratch& scratch, std::string& why) {
  if (ProbeLinks(scratch, why)) return true;
  // With the variable set to anything but empty, missing links become a test failure instead of a
  // reason to skip, so a machine meant to cover links cannot silently stop doing so.
  if (!EnvironmentValue(L"MKLINKS_EXPECT_LINKS").empty()) {
    ADD_FAILURE() << "MKLINKS_EXPECT_LINKS is set, so links were expected here, but " << why;
  }
  return false;
}

std::string WhyNoLinks(const WindowsScratch& scratch) {
  std::string why;
  return PlatformMakesLinks(scratch, why) ? std::string() : why;
}

std::string CurrentTestName() {
  // Only valid while a test is running; outside one, GoogleTest has no current test to return.
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

std::string WhyCreationReplaces(const WindowsScratch& scratch) {
  // A file link in the way of a new file link: the case where the Wine with
  // links deletes the entry and then fails.
  std::wstring inTheWay = Wide(scratch / "creation-probe");
  if (!CreateSymbolicLinkW(inTheWay.c_str(), Wide(scratch / "creation-probe-missing").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return "no link to probe with: " + SystemReason(GetLastError());
  }
  std::string why;
  BOOLEAN made = CreateSymbolicLinkW(inTheWay.c_str(), Wide(scratch / "creation-probe-other").c_str(),
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Taken at once, because LinkContent makes system calls that can overwrite the last error.
  DWORD code = GetLastError();
  std::optional<std::string> left = LinkContent(scratch / "creation-probe");
  // Three departures are told apart: the second creation succeeds, it fails and the first link is
  // gone, or it fails and the first link has another target. When it fails and the link is intact,
  // the answer is empty.
  if (made) {
    why = "CreateSymbolicLinkW replaces a link already at its name here";
  } else if (!left) {
    why = "CreateSymbolicLinkW deletes a file link already at its name here, then fails (" + SystemReason(code) +
          "); Windows fails and keeps it";
  } else if (*left != scratch / "creation-probe-missing") {
    why = "CreateSymbolicLinkW changes a link already at its name here";
  }
  DeleteFileW(inTheWay.c_str());
  return why;
}

namespace {

// The print name of the reparse point at path when its tag is the one asked
// for, else nothing.
std::optional<std::string> PrintName(const std::string& path, ULONG wantedTag) {
  // No access rights are requested, which is enough to query the reparse data. The entry itself is
  // opened, so links with missing targets can be read too.
  Handle entry(CreateFileW(SystemForm(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (entry.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  alignas(SymlinkReparseData) char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!DeviceIoControl(entry.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got, nullptr)) {
    return std::nullopt;
  }
  const auto* symlink = reinterpret_cast<const SymlinkReparseData*>(buffer);
  const auto* mountPoint = reinterpret_cast<const MountPointReparseData*>(buffer);
  // The tag sits at the same place in both forms, so it can be read before the form is known. Only
  // pathBuffer differs, and it is chosen by the tag just confirmed.
  if (symlink->tag != wantedTag) return std::nullopt;
  const WCHAR* names = wantedTag == IO_REPARSE_TAG_SYMLINK ? symlink->pathBuffer : mountPoint->pathBuffer;
  std::wstring_view print(names + symlink->printNameOffset / sizeof(WCHAR), symlink->printNameLength / sizeof(WCHAR));
  return Utf8(print);
}

}  // namespace

std::optional<std::string> LinkContent(const std::string& path) { return PrintName(path, IO_REPARSE_TAG_SYMLINK); }

std::optional<std::string> JunctionContent(const std::string& path) {
  return PrintName(path, IO_REPARSE_TAG_MOUNT_POINT);
}

namespace {

// The Windows path of a program built with the tests.
std::string BuiltProgram(std::string built) {
  // Built on the host: under Wine the host path has a DOS name of its own.
  using DosName = WCHAR* (*)(const char*);
  auto dosName = reinterpret_cast<DosName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  // Only Wine exports this function, so on Windows the pointer is null and the path just has its
  // slashes turned: "C:/b/x.exe" becomes "C:\b\x.exe". The name Wine returns is allocated on the
  // process heap and must be freed there.
  if (dosName != nullptr && !built.empty() && built.front() == '/') {
    WCHAR* name = dosName(built.c_str());
    if (name != nullptr) {
      std::string path = Utf8(name);
      HeapFree(GetProcessHeap(), 0, name);
      return path;
    }
  }
  for (char& c : built) {
    if (c == '/') c = '\\';
  }
  return built;
}

}  // namespace

std::string MklinksExe() { return BuiltProgram(MKLINKS_EXE); }

std::string MklinksCheckExe() { return BuiltProgram(MKLINKS_CHECK_EXE); }

std::string MklinksRemoveExe() { return BuiltProgram(MKLINKS_REMOVE_EXE); }

// Opens the three standard handles, starts the child, feeds a pipe if asked, waits for the child
// to end and only then reads the captured files. If the setup fails, a failure is recorded and the
// result comes back with its default values.
ExeResult RunExe(const WindowsScratch& scratch, const ExeRun& options) {
  ExeResult result;
  SECURITY_ATTRIBUTES inheritable = Inheritable();
  std::string exe = options.exe.empty() ? MklinksExe() : options.exe;

  Handle input;
  Handle pipeWriter;
  switch (options.stdinKind) {
    case ExeStdin::kNulDevice:
      *input.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                 0, nullptr);
      break;
    case ExeStdin::kFile:
      WriteWholeFile(Wide(scratch.path() + ".stdin"), options.stdinBytes);
      *input.out() = CreateFileW(Wide(scratch.path() + ".stdin").c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                 OPEN_EXISTING, 0, nullptr);
      break;
    case ExeStdin::kPipe:
      if (!CreatePipe(input.out(), pipeWriter.out(), &inheritable, 0)) {
        ADD_FAILURE() << "CreatePipe: " << SystemReason(GetLastError());
        return result;
      }
      // The child must not inherit the write end: holding it open itself, it would never see the
      // end of its input.
      SetHandleInformation(pipeWriter.get(), HANDLE_FLAG_INHERIT, 0);
      break;
    case ExeStdin::kNullHandle: *input.out() = nullptr; break;
  }
  const std::wstring stdoutPath = Wide(scratch.path() + ".stdout");
  Handle output(options.captureStdout ? CreateFileW(stdoutPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                                      : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    &inheritable, OPEN_EXISTING, 0, nullptr));
  std::wstring stderrPath = Wide(scratch.path() + ".stderr");
  Handle error(CreateFileW(stderrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (error.get() == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create the standard error file";
    return result;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();

  // CreateProcessW may change the command line in place, so it needs a writable buffer ending in
  // NUL. The program is named separately, so a whole command line supplied by a test changes what
  // the child sees as its arguments, not which program starts.
  std::wstring commandLine =
      Wide(options.wholeCommandLine ? *options.wholeCommandLine : "\"" + exe + "\" " + options.arguments);
  commandLine.push_back(L'\0');
  std::wstring environment = ChildEnvironment(options.userProfile);
  std::wstring directory = Wide(options.workingDirectory.empty() ? scratch.path() : options.workingDirectory);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Wide(exe).c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), directory.c_str(), &startup, &process)) {
    ADD_FAILURE() << "cannot start " << exe << ": " << SystemReason(GetLastError());
    return result;
  }
  Handle processHandle(process.hProcess);
  Handle threadHandle(process.hThread);
  // With the parent's read end gone, a child that exits without reading breaks the pipe, so a
  // blocked write fails and the writer thread can end.
  input.Close();  // the child's copy is the only reader now
  error.Close();
  output.Close();

  std::thread writer;
  if (options.stdinKind == ExeStdin::kPipe) {
    // Written from a thread: the pipe holds less than a long input, and a
    // child that does not read must not block the test.
    HANDLE writeEnd = pipeWriter.get();
    // Captures options by reference, which holds because the thread is joined before this function
    // returns. Closing the write end is what tells the child that its input is over.
    writer = std::thread([writeEnd, &options] {
      std::string_view left = options.stdinBytes;
      while (!left.empty()) {
        DWORD written = 0;
        if (!WriteFile(writeEnd, left.data(), static_cast<DWORD>(left.size()), &written, nullptr)) break;
        left.remove_prefix(written);
      }
      CloseHandle(writeEnd);
    });
    *pipeWriter.out() = INVALID_HANDLE_VALUE;  // the thread closes it
  }
  WaitForSingleObject(processHandle.get(), INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(processHandle.get(), &exitCode);
  // Joined after the child has ended: by then any pending write has completed or failed, so this
  // cannot wait on a child that never reads.
  if (writer.joinable()) writer.join();
  result.exitCode = exitCode;
  result.stderrBytes = ReadWholeFile(stderrPath);
  if (options.captureStdout) result.stdoutBytes = ReadWholeFile(stdoutPath);
  return result;
}

// Splits the log at line feeds and takes off each time header. "12:00:00.000001 " is 8 + 1 + 6 + 1
// = 16 characters, hence the substr(16) below.
std::vector<std::string> LogMessages(const std::string& stderrBytes) {
  static const std::regex kHeader("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{6} ");
  std::vector<std::string> messages;
  EXPECT_EQ(stderrBytes.find("\r\n"), std::string::npos) << "a CR LF line end in the log";
  if (!stderrBytes.empty()) {
    EXPECT_EQ(stderrBytes.back(), '\n') << "the last entry has no line feed";
  }
  std::size_t start = 0;
  while (start < stderrBytes.size()) {
    std::size_t end = stderrBytes.find('\n', start);
    // A last entry without its line feed has been reported above but is still returned, up to the
    // end of the text.
    if (end == std::string::npos) end = stderrBytes.size();
    std::string entry = stderrBytes.substr(start, end - start);
    if (std::regex_search(entry, kHeader)) {
      messages.push_back(entry.substr(16));
    } else {
      ADD_FAILURE() << "an entry without its time header: " << entry;
      // Kept whole so that the entries after it stay at the positions a test expects.
      messages.push_back(entry);
    }
    start = end + 1;
  }
  return messages;
}

}  // namespace mklinks::test
