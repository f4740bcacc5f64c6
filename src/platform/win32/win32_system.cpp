// The system on Windows: the wide-character Win32 calls. The decisions
// around the file calls and the stream answers live in the win32_* units
// and the text rules in win32_text, which every host compiles and tests; what
// stays here is what only a console shows: the console-or-file choice of
// standard error and output, the splitting of their text into console
// writes, and the console's interrupts.
// Windows 10 names: GetSystemTimePreciseAsFileTime, FileAttributeTagInfo,
// FileIdInfo.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_interrupts.h"
#include "platform/win32/win32_streams.h"
#include "platform/win32/win32_text.h"

namespace mklinks {
namespace {

// The casts in Wide and Utf16 rest on this: a buffer of one type is read as the other with nothing
// converted, so lengths counted in units carry over unchanged.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

// Borrows the string's own buffer: the pointer holds only while text lives and is not changed, so
// a temporary may be passed only within the call that uses it.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
// Views the units without copying them. The length is explicit because some answers, such as
// FILE_NAME_INFO's name, have no terminator.
std::u16string_view Utf16(const wchar_t* text, std::size_t length) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text), length);
}

// Reads the thread's last error, which a later system call may overwrite, so the call being judged
// must be the last one made before this.
std::uint32_t Succeeded(BOOL ok) { return ok ? ERROR_SUCCESS : GetLastError(); }

// ---- Console interrupts ----
//
// A console event reaches a console program on a thread of its own. While
// a change is held, Ctrl+C and Ctrl+Break are only noted, and the console
// closing, logoff and shutdown are noted and waited out (bounded): the end
// of the hold then ends the process, with the line's outcome logged. The
// hold is the process's, whichever thread's change it covers.

static_assert(CTRL_C_EVENT == win32::kCtrlCEvent && CTRL_BREAK_EVENT == win32::kCtrlBreakEvent &&
              CTRL_CLOSE_EVENT == win32::kCtrlCloseEvent && CTRL_LOGOFF_EVENT == win32::kCtrlLogoffEvent &&
              CTRL_SHUTDOWN_EVENT == win32::kCtrlShutdownEvent);

// Shared between the threads that hold and deliver interrupts and the console's handler thread. It
// is a global because a handler is given only the event, with no pointer to an object.
win32::InterruptHold interruptHold;

// The console's mode before the colour marks needed a change of it, put
// back however the process ends (win32::ConsoleModeRestorer).
win32::ConsoleModeRestorer consoleMode;

// Declared ahead because the handlers below use it, while its body needs Win32Calls, which is
// defined after them.
void PutBackConsoleMode();

// Ends the process as an interrupt does, the console as it was found.
[[noreturn]] void EndInterrupted() {
  // ExitProcess does not return, so the mode has to go back before it.
  PutBackConsoleMode();
  ExitProcess(win32::kInterruptedStatus);
}

// Last in the chain of handlers, before the system's own, which ends the
// process: the mode goes back first.
BOOL WINAPI PutBackConsoleModeFirst(DWORD) {
  PutBackConsoleMode();
  return FALSE;
}

// TRUE stops the chain of handlers, so the process carries on; FALSE hands the event to the next
// handler and at last to the system's own. The kEndNow case cannot fall through, since
// EndInterrupted does not return.
BOOL WINAPI NoteInterrupt(DWORD event) {
  switch (interruptHold.Note(event)) {
    case win32::ConsoleEventAnswer::kEndNow: EndInterrupted();
    case win32::ConsoleEventAnswer::kNote: return TRUE;
    case win32::ConsoleEventAnswer::kNoteAndWait:
      // The end of the hold ends the process meanwhile; returning ends it too.
      Sleep(win32::kClosingWaitMilliseconds);
      return TRUE;
    case win32::ConsoleEventAnswer::kPass: break;
  }
  return FALSE;
}

// Each call to the system in its plainest form, mostly answering the system's code with
// ERROR_SUCCESS for success. A failing call's code is taken before any clean-up that could
// overwrite it. The class has no fields, so the separate instances in this file are
// interchangeable; the interrupt hold they share lies outside it.
class Win32Calls final : public win32::SystemCalls {
 public:
  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the cast of a pointer to a pointer. Inserts are ignored
    // because no arguments are passed to fill a placeholder such as %1.
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return std::nullopt;
    // The text is copied out before LocalFree gives back the system's buffer.
    std::string message = win32::Utf16ToUtf8(Utf16(text, length));
    LocalFree(text);
    return message;
  }

  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself; without it the handle is that of the place
    // the link leads to, which ResolveDirectory and FinalDirectoryPath ask for.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (openReparsePoint ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE opened =
        CreateFileW(Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, flags, nullptr);
    // CreateFileW fails with INVALID_HANDLE_VALUE, not null. The caller's handle is then left as
    // it was, and there is nothing to close.
    if (opened == INVALID_HANDLE_VALUE) return GetLastError();
    handle = opened;
    return ERROR_SUCCESS;
  }

  // The leading :: matters: without it the method would call itself.
  void CloseHandle(Handle handle) override { ::CloseHandle(handle); }

  std::uint32_t QueryFileType(Handle handle, std::uint32_t& lastError) override {
    // FILE_TYPE_UNKNOWN can be a real answer or a failure, and only the last error tells them
    // apart. It is cleared first so that an older call's code is not taken for this one's.
    SetLastError(ERROR_SUCCESS);
    DWORD type = GetFileType(handle);
    lastError = type == FILE_TYPE_UNKNOWN ? GetLastError() : ERROR_SUCCESS;
    return type;
  }

  std::uint32_t QueryInformation(Handle handle, win32::HandleInformation& information) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle, &data)) return GetLastError();
    information.attributes = data.dwFileAttributes;
    information.volumeSerial = data.dwVolumeSerialNumber;
    information.fileIndexHigh = data.nFileIndexHigh;
    information.fileIndexLow = data.nFileIndexLow;
    return ERROR_SUCCESS;
  }

  std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& attributes, std::uint32_t& tag) override {
    FILE_ATTRIBUTE_TAG_INFO data;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &data, sizeof data)) return GetLastError();
    attributes = data.FileAttributes;
    tag = data.ReparseTag;
    return ERROR_SUCCESS;
  }

  std::uint32_t QueryFileId(Handle handle, win32::FileIdInformation& information) override {
    FILE_ID_INFO data;
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &data, sizeof data)) return GetLastError();
    // The identifier is 16 bytes, copied as two 8-byte halves. memcpy is used because a byte array
    // need not be aligned for a 64-bit read.
    static_assert(sizeof data.FileId.Identifier == 2 * sizeof(std::uint64_t));
    information.volumeSerial = data.VolumeSerialNumber;
    std::memcpy(&information.idLow, data.FileId.Identifier, sizeof information.idLow);
    std::memcpy(&information.idHigh, data.FileId.Identifier + sizeof information.idLow, sizeof information.idHigh);
    return ERROR_SUCCESS;
  }

  std::uint32_t QueryFileName(Handle handle, std::u16string& name) override {
    // Room for any pipe name worth reading; a longer one fails, which
    // reads as a plain pipe.
    alignas(FILE_NAME_INFO) unsigned char data[sizeof(FILE_NAME_INFO) + 1024 * sizeof(wchar_t)];
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, data, sizeof data)) return GetLastError();
    const FILE_NAME_INFO* info = reinterpret_cast<const FILE_NAME_INFO*>(data);
    // FileNameLength counts bytes, not units: a length of 40 is a name of 20 units.
    name.assign(Utf16(info->FileName, info->FileNameLength / sizeof(wchar_t)));
    return ERROR_SUCCESS;
  }

  // Reads the entry from its directory's listing without opening the entry itself, so a link is
  // described as a link and not as its target.
  std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& attributes, std::uint32_t& tag) override {
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileW(Wide(path), &data);
    if (found == INVALID_HANDLE_VALUE) return GetLastError();
    // Only the first match is wanted, so the search ends at once; data keeps the answer.
    FindClose(found);
    attributes = data.dwFileAttributes;
    // dwReserved0 holds a reparse tag only when the attribute is set; otherwise its value means
    // nothing, and 0 is answered.
    tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
    return ERROR_SUCCESS;
  }

  std::uint32_t FindEntryNames(const std::u16string& path, std::u16string& name, std::u16string& shortName) override {
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileW(Wide(path), &data);
    if (found == INVALID_HANDLE_VALUE) return GetLastError();
    FindClose(found);
    name.assign(Utf16(data.cFileName, std::wcslen(data.cFileName)));
    // An entry with no separate 8.3 name has an empty cAlternateFileName, so shortName comes back
    // empty and the call still succeeds.
    shortName.assign(Utf16(data.cAlternateFileName, std::wcslen(data.cAlternateFileName)));
    return ERROR_SUCCESS;
  }

  std::uint32_t QueryReparsePoint(Handle handle, std::vector<unsigned char>& data) override {
    // The largest size a reparse buffer may have, so one call is enough and no loop to grow it is
    // needed.
    data.resize(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                         &got, nullptr)) {
      return GetLastError();
    }
    // Wine answers success without the byte count; the buffer's own length
    // field then bounds what it holds.
    if (got != 0) data.resize(got);
    return ERROR_SUCCESS;
  }

  std::uint32_t ListDirectory(const std::u16string& pattern, std::vector<std::u16string>& names) override {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError();
    // FindFirstFileW has already filled in the first entry, so it is stored before the next is
    // asked for. Names are added to what the vector holds, and "." and ".." are passed on like the
    // others.
    do {
      names.emplace_back(Utf16(found.cFileName, std::wcslen(found.cFileName)));
    } while (FindNextFileW(search, &found));
    // Taken before FindClose can change it. The loop ends on any failure, and only
    // ERROR_NO_MORE_FILES means the listing is complete; after another code, names still holds the
    // part that was read.
    const DWORD code = GetLastError();
    FindClose(search);
    return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
  }

  std::uint32_t UpcaseName(const std::u16string& name, std::u16string& upper) override {
    // LCMapStringEx refuses a source length of 0, so the empty name is answered here.
    if (name.empty()) {
      upper.clear();
      return ERROR_SUCCESS;
    }
    // Upper case keeps the length in UTF-16 units.
    upper.assign(name.size(), u'\0');
    const int length = static_cast<int>(name.size());
    // The invariant locale gives the same answer whatever the user's language settings are.
    const int got = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, Wide(name), length,
                                  reinterpret_cast<wchar_t*>(upper.data()), length, nullptr, nullptr, 0);
    // A count of 0 is the call's own failure. Any other mismatch would leave upper with the wrong
    // length, so it is refused with a code of its own, the call having set none.
    if (got != length) return got == 0 ? GetLastError() : ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
  }

  std::uint32_t DeleteAsFile(const std::u16string& path) override { return Succeeded(DeleteFileW(Wide(path))); }
  // On a directory link this removes the link and leaves the directory it leads to alone.
  std::uint32_t RemoveAsDirectory(const std::u16string& path) override {
    return Succeeded(RemoveDirectoryW(Wide(path)));
  }

  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& attributes) override {
    DWORD found = GetFileAttributesW(Wide(path));
    if (found == INVALID_FILE_ATTRIBUTES) return GetLastError();
    attributes = found;
    return ERROR_SUCCESS;
  }

  std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t attributes) override {
    return Succeeded(SetFileAttributesW(Wide(path), attributes));
  }

  std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                 std::uint32_t flags) override {
    // The answer is a BOOLEAN (one byte) on every system: test only that.
    return Succeeded(CreateSymbolicLinkW(Wide(linkPath), Wide(content), flags) != 0);
  }

  std::uint32_t MakeDirectory(const std::u16string& path) override {
    return Succeeded(CreateDirectoryW(Wide(path), nullptr));
  }

  std::uint32_t OpenForAdding(const std::u16string& path, Handle& handle) override {
    // Asks for just the rights to add a file and a subdirectory, so whether the open succeeds
    // shows whether the directory grants them, with nothing created.
    HANDLE opened = CreateFileW(Wide(path), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return GetLastError();
    handle = opened;
    return ERROR_SUCCESS;
  }

  std::uint32_t OpenForDeleting(const std::u16string& path, Handle& handle) override {
    // Opens the entry itself, link or directory, with the right to delete it; opening it deletes
    // nothing.
    HANDLE opened = CreateFileW(Wide(path), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return GetLastError();
    handle = opened;
    return ERROR_SUCCESS;
  }

  std::uint32_t QueryVolumeFlags(Handle handle, std::uint32_t& flags) override {
    DWORD found = 0;
    if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &found, nullptr, 0)) {
      return GetLastError();
    }
    flags = found;
    return ERROR_SUCCESS;
  }

  // Looks for the privilege in the process token's list. Its attributes are not looked at, so one
  // that is present but disabled counts as held.
  std::uint32_t HoldsLinkPrivilege(bool& holds) override {
    LUID wanted;
    if (!LookupPrivilegeValueW(nullptr, L"SeCreateSymbolicLinkPrivilege", &wanted)) return GetLastError();
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
    DWORD size = 0;
    // Expected to fail: with no buffer, it only reports the size needed.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    // DWORDs, for the alignment of the LUIDs in it.
    std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
    const BOOL read = GetTokenInformation(token, TokenPrivileges, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size);
    // Kept before the token is closed, since CloseHandle may change the last error.
    const DWORD code = read ? ERROR_SUCCESS : GetLastError();
    ::CloseHandle(token);
    if (!read) return code;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    holds = false;
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID& luid = privileges->Privileges[i].Luid;
      if (luid.LowPart == wanted.LowPart && luid.HighPart == wanted.HighPart) holds = true;
    }
    return ERROR_SUCCESS;
  }

  std::uint32_t ReadDeveloperMode(std::uint32_t& value) override {
    DWORD found = 0;
    DWORD size = sizeof found;
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock";
    // The registry calls return their code directly and do not set the last error.
    // RRF_RT_REG_DWORD refuses a value of another type, and an absent value is a failure code like
    // any other.
    const LSTATUS code = RegGetValueW(HKEY_LOCAL_MACHINE, key, L"AllowDevelopmentWithoutDevLicense", RRF_RT_REG_DWORD,
                                      nullptr, &found, &size);
    if (code != ERROR_SUCCESS) return static_cast<std::uint32_t>(code);
    value = found;
    return ERROR_SUCCESS;
  }

  bool RunsOnWine() override {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not. GetModuleHandleW takes no
    // reference, so there is nothing to release.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }

  std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) override {
    return Succeeded(MoveFileExW(Wide(from), Wide(to), flags));
  }

  std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) override {
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
      DWORD length = GetFinalPathNameByHandleW(handle, found.data(), static_cast<DWORD>(found.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length == 0) return GetLastError();
      // On success the length leaves out the terminator; when the buffer is too small it counts
      // it. A path of 300 units first answers 301 for the 260 given, then 300 for the 301, so only
      // a strictly smaller length is a whole path.
      if (length < found.size()) {
        path.assign(Utf16(found.data(), length));
        return ERROR_SUCCESS;
      }
      found.resize(length);  // too small: length is the size needed
    }
  }

  std::uint32_t QueryConsoleMode(Handle handle, std::uint32_t& mode) override {
    DWORD found = 0;
    if (!GetConsoleMode(handle, &found)) return GetLastError();
    mode = found;
    return ERROR_SUCCESS;
  }

  std::uint32_t WriteConsoleMode(Handle handle, std::uint32_t mode) override {
    return Succeeded(SetConsoleMode(handle, mode));
  }

  std::uint32_t ReadFrom(Handle handle, char* buffer, std::uint32_t size, std::uint32_t& got) override {
    DWORD read = 0;
    BOOL ok = ReadFile(handle, buffer, size, &read, nullptr);
    // Set on failure too: ERROR_MORE_DATA comes as a failed read that did deliver bytes, and
    // ReadInput returns that count.
    got = read;
    return Succeeded(ok);
  }

  std::uint32_t WriteTo(Handle handle, const char* bytes, std::uint32_t size, std::uint32_t& written) override {
    DWORD done = 0;
    BOOL ok = WriteFile(handle, bytes, size, &done, nullptr);
    // A success with 0 bytes is passed on as it is; WriteOutput takes it as a full non-blocking
    // pipe and waits.
    written = done;
    return Succeeded(ok);
  }

  void Pause(std::uint32_t milliseconds) override { Sleep(milliseconds); }

  void HoldInterrupts() override {
    // The hold begins before the handler is added, so an event that arrives at once already finds
    // it in force.
    interruptHold.Hold();
    SetConsoleCtrlHandler(NoteInterrupt, TRUE);
  }

  void DeliverHeldInterrupts() override {
    // The handler is removed first, so later events go to the rest of the chain; End then tells
    // whether the process has to end for what came during the hold.
    SetConsoleCtrlHandler(NoteInterrupt, FALSE);
    if (interruptHold.End()) EndInterrupted();
  }

  bool InterruptWaiting() override { return interruptHold.Waiting(); }
};

void PutBackConsoleMode() {
  // A handler has no Win32Process at hand, so it makes its own calls object.
  Win32Calls calls;
  consoleMode.PutBack(calls);
}

// One object for standard input, error and output. The stream handles are asked for at each use
// and not kept.
class Win32Process final : public Process, public StandardOutput {
 public:
  // The console goes back to the mode it had, as the shell left it.
  ~Win32Process() override { consoleMode.PutBack(calls_); }

  OsResult<bool> IsPipe() override {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // The comparison is made here and passed as a flag, so StdinIsPipe needs no Win32 constant for
    // it.
    return win32::StdinIsPipe(calls_, input, input == INVALID_HANDLE_VALUE);
  }

  bool IsRedirectedFile() override {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    return input != INVALID_HANDLE_VALUE && input != nullptr && GetFileType(input) == FILE_TYPE_DISK;
  }

  OsResult<std::size_t> Read(char* buffer, std::size_t size) override {
    return win32::ReadInput(calls_, GetStdHandle(STD_INPUT_HANDLE), buffer, size);
  }

  // The code from WriteWhole is dropped: unlike WriteOutput, this gives its caller no sign of a
  // failed write.
  void Write(std::string_view bytes) override { WriteWhole(GetStdHandle(STD_ERROR_HANDLE), bytes); }
  bool IsTerminal() override {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which makes it the test. A Cygwin or MSYS2
    // pty is a pipe to the system and answers false.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  }
  bool TakesColorMarks() override {
    HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    std::optional<std::uint32_t> modeBefore;
    const bool marks = win32::ReadyForColorMarks(calls_, stream, modeBefore);
    if (modeBefore) {
      // Remembered before the handler is added, so the handler has a mode to put back from its
      // first event. Handlers run newest first, so a NoteInterrupt added by a later hold is asked
      // before this one.
      consoleMode.Remember(stream, *modeBefore);
      SetConsoleCtrlHandler(PutBackConsoleModeFirst, TRUE);
    }
    return marks;
  }
  OsError WriteOutput(std::string_view bytes) override {
    if (DWORD code = WriteWhole(GetStdHandle(STD_OUTPUT_HANDLE), bytes)) {
      return OsFailure{"write", win32::Reason(calls_, code)};
    }
    return std::nullopt;
  }

  LocalTime Now() override {
    FILETIME utc, local;
    GetSystemTimePreciseAsFileTime(&utc);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    auto ticks = [](const FILETIME& time) { return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; };
    // The current time zone and daylight-saving setting: right for "now".
    std::optional<std::uint64_t> localTicks;
    // If the conversion fails, localTicks stays empty and TimeOfDay is given the UTC ticks alone.
    if (FileTimeToLocalFileTime(&utc, &local)) localTicks = ticks(local);
    return win32::TimeOfDay(ticks(utc), localTicks);
  }

  PathStyle PathSyntax() const override { return PathStyle::kWindows; }

  std::optional<std::string> HomeDirectory() override {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      DWORD length = GetEnvironmentVariableW(L"USERPROFILE", value.data(), static_cast<DWORD>(value.size()));
      if (length == 0) return std::nullopt;  // unset or empty
      if (length < value.size()) return win32::Utf16ToUtf8(Utf16(value.data(), length));
      value.resize(length);  // too small: length is the size needed
    }
  }

  std::optional<std::string> Variable(std::string_view name) override {
    std::u16string wideName = win32::Utf8ToUtf16(name);
    std::wstring value(256, L'\0');
    for (;;) {
      // A length of 0 means either unset or empty, and only the last error tells which. It is
      // cleared so that an old ERROR_ENVVAR_NOT_FOUND cannot make an empty variable look unset.
      SetLastError(ERROR_SUCCESS);
      DWORD length = GetEnvironmentVariableW(Wide(wideName), value.data(), static_cast<DWORD>(value.size()));
      if (length == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (length < value.size()) return win32::Utf16ToUtf8(Utf16(value.data(), length));
      value.resize(length);  // too small: length is the size needed
    }
  }

  OsError AppendWorkingDirectory(std::string& out) override {
    std::wstring directory(MAX_PATH, L'\0');
    for (;;) {
      DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
      if (length == 0) return OsFailure{"GetCurrentDirectory", win32::Reason(calls_, GetLastError())};
      if (length < directory.size()) {
        // Appended only once the whole directory has been read, so a failure leaves out unchanged.
        out.append(win32::Utf16ToUtf8(Utf16(directory.data(), length)));
        return std::nullopt;
      }
      directory.resize(length);  // too small: length is the size needed
    }
  }

 private:
  // Writes all of bytes to standard error or output; answers ERROR_SUCCESS,
  // or the code it gave up on.
  DWORD WriteWhole(HANDLE stream, std::string_view bytes) {
    // A null handle means the process has no such stream.
    if (stream == INVALID_HANDLE_VALUE || stream == nullptr) return ERROR_INVALID_HANDLE;
    DWORD mode = 0;
    if (GetConsoleMode(stream, &mode)) {
      // A console takes characters, not bytes; its mode stays as it is.
      std::u16string text = win32::Utf8ToUtf16(bytes);
      // Points into text, which must stay unchanged until the loop ends.
      const wchar_t* at = Wide(text);
      std::size_t left = text.size();
      while (left > 0) {
        // Of 20000 units, 16384 go first; if the last of those is a high surrogate, 16383 go and
        // the pair opens the next write. The chunk < left test keeps a lone high surrogate at the
        // very end from shrinking its chunk to 0.
        DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
        // Never split a surrogate pair between two writes.
        if (chunk < left && at[chunk - 1] >= 0xD800 && at[chunk - 1] <= 0xDBFF) --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(stream, at, chunk, &written, nullptr)) return GetLastError();
        // Without this, a console that takes nothing and reports success would keep the loop
        // running for ever.
        if (written == 0) return ERROR_WRITE_FAULT;
        at += written;
        left -= written;
      }
      return ERROR_SUCCESS;
    }
    // A file or pipe gets the bytes as they are, with no conversion.
    return win32::WriteOutput(calls_, stream, bytes);
  }

  Win32Calls calls_;
};

// GetModuleFileNameW does not tell the size it needs, so the buffer doubles (260, 520, 1040) until
// the name fits with room to spare. A failure answers an empty string.
std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    // A full buffer means the name was cut off.
    if (length < path.size()) return win32::Utf16ToUtf8(Utf16(path.data(), length));
    path.resize(path.size() * 2);
  }
}

}  // namespace

// The narrow arguments are ignored, because their conversion to the process's code page can lose
// characters; the wide command line is split instead. ExecutablePath is passed as a function,
// leaving it to ProgramArguments whether to call it.
std::vector<std::string> CommandLineArguments(int, char**) {
  const wchar_t* line = GetCommandLineW();
  std::string commandLine = win32::Utf16ToUtf8(Utf16(line, line == nullptr ? 0 : std::wcslen(line)));
  return win32::ProgramArguments(commandLine, ExecutablePath);
}

namespace {

// Built on first use and destroyed at normal exit, when the destructor puts the console mode back.
// Both accessors below return this same object.
Win32Process& TheProcess() {
  static Win32Process process;
  return process;
}

}  // namespace

Process& SystemProcess() { return TheProcess(); }

StandardOutput& SystemStandardOutput() { return TheProcess(); }

FileSystem& SystemFileSystem() {
  // Declared before files, which is built on it: statics are destroyed in reverse order, so calls
  // outlives files.
  static Win32Calls calls;
  static win32::WindowsFileSystem files(calls);
  return files;
}

}  // namespace mklinks
