// The seam between the Windows platform's decisions and the Win32 calls:
// SystemCalls, one virtual per call, and the SDK's constants with their
// documented values, so that nothing above it includes a Windows header and
// every host compiles and tests the decisions. Also the few pieces every
// operation shares: failures from a code, and a handle closed on scope exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"

namespace mklinks::win32 {

// Error codes (winerror.h).
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorWriteProtect = 19;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorBrokenPipe = 109;
inline constexpr std::uint32_t kErrorCallNotImplemented = 120;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;
inline constexpr std::uint32_t kErrorNoData = 232;
inline constexpr std::uint32_t kErrorMoreData = 234;
inline constexpr std::uint32_t kErrorNotAReparsePoint = 4390;

// File attributes (winnt.h).
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// File system flags (winnt.h), as GetVolumeInformationByHandleW gives them.
inline constexpr std::uint32_t kFileReadOnlyVolume = 0x00080000;

// GetFileType answers (winbase.h).
inline constexpr std::uint32_t kFileTypeUnknown = 0x0;
inline constexpr std::uint32_t kFileTypeChar = 0x2;
inline constexpr std::uint32_t kFileTypePipe = 0x3;
inline constexpr std::uint32_t kFileTypeRemote = 0x8000;

// Reparse tags (winnt.h).
inline constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003;
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;
inline constexpr std::uint32_t kReparseTagLxSymlink = 0xA000001D;  // WSL's and Cygwin's links

// CreateSymbolicLinkW flags (winbase.h).
inline constexpr std::uint32_t kSymlinkFlagDirectory = 0x1;
inline constexpr std::uint32_t kSymlinkFlagAllowUnprivilegedCreate = 0x2;

// MoveFileExW flags (winbase.h). MOVEFILE_COPY_ALLOWED (0x2) is never
// passed: its copy would follow a link and copy what it leads to.
inline constexpr std::uint32_t kMoveFlagReplaceExisting = 0x1;

// The reason text where the system has no code to describe the failure.
inline constexpr std::string_view kInvalidArgument = "invalid argument";

// What GetFileInformationByHandle tells.
struct HandleInformation {
  std::uint32_t attributes = 0;
  std::uint32_t volumeSerial = 0;
  std::uint32_t fileIndexHigh = 0;
  std::uint32_t fileIndexLow = 0;
};

// What GetFileInformationByHandleEx(FileIdInfo) tells: the 64-bit volume
// serial and the 128-bit file id (its bytes 0-7 and 8-15, little-endian).
struct FileIdInformation {
  std::uint64_t volumeSerial = 0;
  std::uint64_t idLow = 0;
  std::uint64_t idHigh = 0;
};

// One Win32 call per function, each answering the system's error code (0 on
// success). Paths come already in the form to hand to the system.
class SystemCalls {
 public:
  using Handle = void*;
  virtual ~SystemCalls() = default;

  virtual std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t language) = 0;

  // CreateFileW for metadata: FILE_READ_ATTRIBUTES, every sharing mode,
  // OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, and FILE_FLAG_OPEN_REPARSE_POINT
  // when asked.
  virtual std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) = 0;
  virtual void CloseHandle(Handle handle) = 0;
  // GetFileType: the type, and GetLastError() when the type is unknown.
  virtual std::uint32_t QueryFileType(Handle handle, std::uint32_t& lastError) = 0;
  virtual std::uint32_t QueryInformation(Handle handle, HandleInformation& information) = 0;
  // GetFileInformationByHandleEx(FileAttributeTagInfo).
  virtual std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& attributes, std::uint32_t& tag) = 0;
  // GetFileInformationByHandleEx(FileIdInfo); file systems without it fail.
  virtual std::uint32_t QueryFileId(Handle handle, FileIdInformation& information) = 0;
  // GetFileInformationByHandleEx(FileNameInfo): the name without its volume.
  virtual std::uint32_t QueryFileName(Handle handle, std::u16string& name) = 0;
  // FindFirstFileW (and FindClose): the entry's attributes and, for a
  // reparse point, its tag.
  virtual std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& attributes, std::uint32_t& tag) = 0;
  // FindFirstFileW (and FindClose): the entry's own name (cFileName) and
  // its 8.3 short name (cAlternateFileName, empty where it has none).
  virtual std::uint32_t FindEntryNames(const std::u16string& path, std::u16string& name, std::u16string& shortName) = 0;
  // DeviceIoControl(FSCTL_GET_REPARSE_POINT): the reparse data buffer of
  // the entry, as many bytes as the system answered.
  virtual std::uint32_t QueryReparsePoint(Handle handle, std::vector<unsigned char>& data) = 0;

  virtual std::uint32_t DeleteAsFile(const std::u16string& path) = 0;
  virtual std::uint32_t RemoveAsDirectory(const std::u16string& path) = 0;
  virtual std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& attributes) = 0;
  virtual std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t attributes) = 0;
  virtual std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                         std::uint32_t flags) = 0;
  virtual std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) = 0;
  // CreateDirectoryW with the default security.
  virtual std::uint32_t MakeDirectory(const std::u16string& path) = 0;

  // CreateFileW of a directory for adding entries to it (FILE_ADD_FILE |
  // FILE_ADD_SUBDIRECTORY), every sharing mode, OPEN_EXISTING,
  // FILE_FLAG_BACKUP_SEMANTICS: the system's access check, which changes
  // nothing.
  virtual std::uint32_t OpenForAdding(const std::u16string& path, Handle& handle) = 0;
  // CreateFileW of an entry itself for taking it away (DELETE), every
  // sharing mode, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT |
  // FILE_FLAG_BACKUP_SEMANTICS: the system's access check for a move or a
  // removal, which changes nothing.
  virtual std::uint32_t OpenForDeleting(const std::u16string& path, Handle& handle) = 0;
  // GetVolumeInformationByHandleW: the file system flags of the handle's
  // volume.
  virtual std::uint32_t QueryVolumeFlags(Handle handle, std::uint32_t& flags) = 0;
  // Whether the process token holds SeCreateSymbolicLinkPrivilege, enabled
  // or not (CreateSymbolicLinkW enables it for the call): OpenProcessToken
  // and GetTokenInformation(TokenPrivileges).
  virtual std::uint32_t HoldsLinkPrivilege(bool& holds) = 0;
  // RegGetValueW of the DWORD AllowDevelopmentWithoutDevLicense under
  // HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\AppModelUnlock: 1
  // when Developer Mode is on. Fails with ERROR_FILE_NOT_FOUND where it was
  // never set.
  virtual std::uint32_t ReadDeveloperMode(std::uint32_t& value) = 0;
  // Whether this is Wine (ntdll exports wine_get_version), which differs
  // from Windows where the callers say.
  virtual bool RunsOnWine() = 0;

  // LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE): name in upper
  // case by the file system's casing rules (the default, without
  // LCMAP_LINGUISTIC_CASING), as CompareStringOrdinal ignoring case folds.
  virtual std::uint32_t UpcaseName(const std::u16string& name, std::u16string& upper) = 0;

  // GetFinalPathNameByHandleW(FILE_NAME_NORMALIZED | VOLUME_NAME_DOS): the
  // path the handle's object has now, in the extended form.
  virtual std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) = 0;

  // GetConsoleMode: fails (ERROR_INVALID_HANDLE) for anything but a console.
  virtual std::uint32_t QueryConsoleMode(Handle handle, std::uint32_t& mode) = 0;
  // SetConsoleMode.
  virtual std::uint32_t WriteConsoleMode(Handle handle, std::uint32_t mode) = 0;

  // ReadFile of at most size bytes into buffer, synchronous.
  virtual std::uint32_t ReadFrom(Handle handle, char* buffer, std::uint32_t size, std::uint32_t& got) = 0;
  // WriteFile of size bytes, synchronous; a full non-blocking pipe answers
  // success with none written.
  virtual std::uint32_t WriteTo(Handle handle, const char* bytes, std::uint32_t size, std::uint32_t& written) = 0;
  virtual void Pause(std::uint32_t milliseconds) = 0;
  // Console interrupts wait from HoldInterrupts until DeliverHeldInterrupts,
  // which ends the process for one that came meanwhile. The hold is the
  // process's: it covers every thread.
  virtual void HoldInterrupts() = 0;
  virtual void DeliverHeldInterrupts() = 0;
  // Whether an interrupt came while held and waits for the end of the hold;
  // any thread may ask.
  virtual bool InterruptWaiting() = 0;

  // FindFirstFileW, FindNextFileW and FindClose over the pattern: the name
  // of every entry found. Fakes that never list answer that they cannot.
  virtual std::uint32_t ListDirectory(const std::u16string& pattern, std::vector<std::u16string>& names) {
    (void)pattern;
    (void)names;
    return kErrorCallNotImplemented;
  }
};

// The reason text for a code, from the calls' message lookup.
std::string Reason(SystemCalls& calls, std::uint32_t code);

// A failure of operation with the system's code: its reason text, and the
// cause where the logic decides by it (an entry exists, nothing is found).
OsFailure CallFailure(SystemCalls& calls, const char* operation, std::uint32_t code);

// A failure with no system code behind it (a NUL byte in a path, say).
OsFailure InvalidArgument(const char* operation);

// GetFileType answered FILE_TYPE_UNKNOWN: with no error code, the handle is
// of a kind nobody knows.
OsFailure UnknownFileType(SystemCalls& calls, std::uint32_t lastError);

// No Win32 call takes a path with a NUL byte: it would end the path early.
inline bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Closes a handle when it goes out of scope, unless released to the caller.
class HandleCloser {
 public:
  HandleCloser(SystemCalls& calls, SystemCalls::Handle handle) : calls_(calls), handle_(handle) {}
  ~HandleCloser() {
    if (handle_) calls_.CloseHandle(*handle_);
  }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

  // The handle, which the caller closes from now on.
  SystemCalls::Handle Release() {
    SystemCalls::Handle handle = *handle_;
    handle_.reset();
    return handle;
  }

 private:
  SystemCalls& calls_;
  std::optional<SystemCalls::Handle> handle_;
};

}  // namespace mklinks::win32
