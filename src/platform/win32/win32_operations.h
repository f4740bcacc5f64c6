// The decisions around the Win32 file and stream calls, kept apart from the
// calls themselves (which come in through the SystemCalls interface) so that
// every host compiles and tests them. Nothing here includes a Windows header:
// the constants below carry the SDK's documented values.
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
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorBrokenPipe = 109;

// File attributes (winnt.h).
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// GetFileType answers (winbase.h).
inline constexpr std::uint32_t kFileTypeUnknown = 0x0;
inline constexpr std::uint32_t kFileTypeDisk = 0x1;
inline constexpr std::uint32_t kFileTypeChar = 0x2;
inline constexpr std::uint32_t kFileTypePipe = 0x3;
inline constexpr std::uint32_t kFileTypeRemote = 0x8000;

// Reparse tags (winnt.h).
inline constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003;
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;
inline constexpr std::uint32_t kReparseTagDedup = 0x80000013;

// CreateSymbolicLinkW flags (winbase.h).
inline constexpr std::uint32_t kSymlinkFlagDirectory = 0x1;
inline constexpr std::uint32_t kSymlinkFlagAllowUnprivilegedCreate = 0x2;

// The reason text where the system has no code to describe the failure.
inline constexpr std::string_view kInvalidArgument = "invalid argument";

// ---- Paths ----

// The form of path to hand to the system: the extended-length form
// (\\?\D:\... or \\?\UNC\host\share\...) when path is too long for the
// ordinary form, path itself otherwise or when it cannot be made one
// (relative, or holding "." or ".." elements the system would not resolve).
std::string SystemPath(std::string_view path);

// The query that does not follow links still follows through a path that
// ends in a separator (a bare volume root, after normalisation).
bool EntryQueryFollows(std::string_view path);

// ---- Entry types ----

enum EntryTypeBit : std::uint32_t {
  kTypeSymlink = 1u << 0,
  kTypeDirectory = 1u << 1,
  kTypeNamedPipe = 1u << 2,
  kTypeDevice = 1u << 3,
  kTypeCharDevice = 1u << 4,
  kTypeIrregular = 1u << 5,
};

// The type bits of an entry from its file type, attributes and reparse tag
// (the tag is read only when the reparse-point attribute is set).
std::uint32_t EntryTypeBits(std::uint32_t fileType, std::uint32_t attributes, std::uint32_t reparseTag);

// ---- Link creation ----

// The flags of each CreateSymbolicLinkW attempt, in order: first with the
// unprivileged mode, then once more without it (older systems reject it).
std::vector<std::uint32_t> SymlinkAttempts(bool directory);

// ---- The Win32 calls ----

// What GetFileInformationByHandle tells.
struct HandleInformation {
  std::uint32_t attributes = 0;
  std::uint32_t volumeSerial = 0;
  std::uint32_t fileIndexHigh = 0;
  std::uint32_t fileIndexLow = 0;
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
  // FindFirstFileW (and FindClose): the entry's attributes and, for a
  // reparse point, its tag.
  virtual std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& attributes, std::uint32_t& tag) = 0;

  virtual std::uint32_t DeleteAsFile(const std::u16string& path) = 0;
  virtual std::uint32_t RemoveAsDirectory(const std::u16string& path) = 0;
  virtual std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& attributes) = 0;
  virtual std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t attributes) = 0;
  virtual std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                         std::uint32_t flags) = 0;
  // MoveFileExW, with MOVEFILE_REPLACE_EXISTING only when replace is set.
  virtual std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, bool replace) = 0;
};

// The reason text for a code, from the calls' message lookup.
std::string Reason(SystemCalls& calls, std::uint32_t code);

// The pipe test of standard input: the invalid-handle value has no stream at
// all; an unknown file type fails; only a pipe is a pipe.
OsResult<bool> StdinPipeAnswer(bool invalidHandle, std::uint32_t fileType, std::uint32_t lastError,
                               SystemCalls& calls);

// A ReadFile outcome: the end of the pipe is the end of input.
OsResult<std::size_t> ReadAnswer(bool succeeded, std::uint32_t bytesRead, std::uint32_t error,
                                 SystemCalls& calls);

// Metadata of path: with follow, of the object it finally leads to;
// without, of the entry itself. Failures carry the word of the step that
// failed ("CreateFile", "GetFileType", ..., "Lstat"/"Stat").
OsResult<EntryInfo> QueryPath(SystemCalls& calls, std::string_view path, bool follow);

// Removes the entry at path: as a file, else as a directory, else once more
// with its read-only attribute cleared.
OsError RemovePath(SystemCalls& calls, std::string_view path);

// A file or directory symbolic link, by what content led to when it was
// examined.
OsError CreateLink(SystemCalls& calls, std::string_view content, std::string_view linkPath, bool directory);

// MoveFileExW; Windows cannot exchange two entries (FailureCause::kUnsupported).
OsError MovePath(SystemCalls& calls, std::string_view from, std::string_view to, MoveMode mode);

}  // namespace mklinks::win32
