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
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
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

// CreateSymbolicLinkW flags (winbase.h).
inline constexpr std::uint32_t kSymlinkFlagDirectory = 0x1;
inline constexpr std::uint32_t kSymlinkFlagAllowUnprivilegedCreate = 0x2;

// MoveFileExW flags (winbase.h). MOVEFILE_COPY_ALLOWED (0x2) is never
// passed: its copy would follow a link and copy what it leads to.
inline constexpr std::uint32_t kMoveFlagReplaceExisting = 0x1;

// The reason text where the system has no code to describe the failure.
inline constexpr std::string_view kInvalidArgument = "invalid argument";

// ---- Paths ----

// The UTF-16 form of path to hand to the system: the extended-length form
// (\\?\D:\... or \\?\UNC\host\share\...) when path is too long for the
// ordinary form; path itself otherwise, or when the extended form could
// name another entry (a relative or device path, an element ".", ".." or
// empty, or one ending in "." or " ": the ordinary form's cleaning drops
// those, the extended form keeps them).
std::u16string SystemPath(std::string_view path);

// The directory of a replacement, resolved once when it begins: path as the
// caller names it, and finalPath, the extended form of where it then led
// (GetFinalPathNameByHandleW).
struct HeldDirectory {
  std::string path;
  std::u16string finalPath;
};

// As SystemPath, except that an entry directly in the held directory is
// named in its final path, so that the entry stays where it was when a link
// that the directory's own path runs through is moved or replaced. A name
// that the ordinary form would clean (".", "..", a trailing "." or " ")
// keeps the path as written.
std::u16string SystemPath(std::string_view path, const HeldDirectory* held);

// The query that does not follow links still follows through a path that
// ends in a separator (a bare volume root, after normalisation).
bool EntryQueryFollows(std::string_view path);

// ---- Entry types ----

// The type of a disk entry from its attributes and reparse tag (the tag
// counts only when the reparse-point attribute is set): isSymlink,
// isDirectory and isDirectoryLink; the identity is left as it is.
void SetEntryType(EntryInfo& info, std::uint32_t attributes, std::uint32_t reparseTag);

// ---- Link creation ----

// The flags of each CreateSymbolicLinkW attempt, in order: first with the
// unprivileged mode, then once more without it (older systems reject it).
std::vector<std::uint32_t> SymlinkAttempts(bool directory);

// Whether a CreateSymbolicLinkW failure can come from content too long for
// the ordinary form, where long paths are not enabled. Microsoft documents
// the MAX_PATH limit of the content but not the code it fails with; these
// are the codes of a path conversion that fails: too long, an invalid
// name, a path not found, and an invalid parameter.
bool MayBeContentLength(std::uint32_t code);

// ---- Standard input ----

// Whether a pipe's name (as GetFileInformationByHandleEx FileNameInfo gives
// it, UTF-8) is one of a Cygwin or MSYS2 pty (mintty, Git Bash):
// \msys-<hex>-pty<N>-from-master, \cygwin-<hex>-pty<N>-to-master, and the
// same with a further "-..." part.
bool IsPtyPipeName(std::string_view name);

// ---- The Win32 calls ----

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

  virtual std::uint32_t DeleteAsFile(const std::u16string& path) = 0;
  virtual std::uint32_t RemoveAsDirectory(const std::u16string& path) = 0;
  virtual std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& attributes) = 0;
  virtual std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t attributes) = 0;
  virtual std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                         std::uint32_t flags) = 0;
  virtual std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) = 0;

  // GetFinalPathNameByHandleW(FILE_NAME_NORMALIZED | VOLUME_NAME_DOS): the
  // path the handle's object has now, in the extended form.
  virtual std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) = 0;

  // ReadFile of at most size bytes into buffer, synchronous.
  virtual std::uint32_t ReadFrom(Handle handle, char* buffer, std::uint32_t size, std::uint32_t& got) = 0;
  // WriteFile of size bytes, synchronous; a full non-blocking pipe answers
  // success with none written.
  virtual std::uint32_t WriteTo(Handle handle, const char* bytes, std::uint32_t size, std::uint32_t& written) = 0;
  virtual void Pause(std::uint32_t milliseconds) = 0;
  // Holds console interrupts: while any hold lasts, they wait. Holds nest;
  // releasing the last one delivers an interrupt that came meanwhile.
  virtual void HoldInterrupts() = 0;
  virtual void ReleaseInterrupts() = 0;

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

// The pipe test of standard input: the invalid-handle value has no stream at
// all; an unknown file type fails; only a pipe is a pipe, and a Cygwin or
// MSYS2 pty, a pipe to the system, is a terminal to its user.
OsResult<bool> StdinIsPipe(SystemCalls& calls, SystemCalls::Handle input, bool invalidHandle);

// Reads standard input: the end of the pipe is the end of input; a
// non-blocking pipe (the MSYS2 runtime makes them) that is empty for now is
// waited on; a message longer than the buffer comes in parts.
OsResult<std::size_t> ReadInput(SystemCalls& calls, SystemCalls::Handle input, char* buffer, std::size_t size);

// Writes all of bytes to a file or pipe: a non-blocking pipe that is full for
// now is waited on as ReadInput waits on an empty one. Gives up when the
// reader has gone or the write fails, answering the system's code (the
// caller decides whether that is told); kErrorSuccess when all is written.
std::uint32_t WriteOutput(SystemCalls& calls, SystemCalls::Handle output, std::string_view bytes);

// Metadata of path: with follow, of the object it finally leads to;
// without, of the entry itself. Failures carry the word of the step that
// failed ("CreateFile", "GetFileType", ..., "Lstat"/"Stat"). The identity
// is FileIdInfo's where the file system gives one, else the volume serial
// and 64-bit index. With keep, the handle of a disk entry stays open and is
// handed over there, for the caller to close. Each of these calls names the
// entries of a held directory in its final path (SystemPath).
OsResult<EntryInfo> QueryPath(SystemCalls& calls, std::string_view path, bool follow,
                              std::optional<SystemCalls::Handle>* keep = nullptr,
                              const HeldDirectory* held = nullptr);

// Removes the entry at path: as a file, else as a directory, else once more
// with its read-only attribute cleared.
OsError RemovePath(SystemCalls& calls, std::string_view path, const HeldDirectory* held = nullptr);

// A file or directory symbolic link, by what content led to when it was
// examined. The content is stored as written; only where the system refuses
// it for its length is it stored in the extended form.
OsError CreateLink(SystemCalls& calls, std::string_view content, std::string_view linkPath, bool directory,
                   const HeldDirectory* held = nullptr);

// MoveFileExW, which moves a link itself, never what it leads to, and
// replaces what is at the new name only under MoveMode::kReplaceExisting;
// Windows cannot exchange two entries (FailureCause::kUnsupported). A move
// refused for the read-only attribute of the entry it takes away is tried
// once more without it.
OsError MovePath(SystemCalls& calls, std::string_view from, std::string_view to, MoveMode mode,
                 const HeldDirectory* held = nullptr);

// The final path of directory, where it can be opened and asked.
std::optional<HeldDirectory> ResolveDirectory(SystemCalls& calls, std::string_view directory);

// The file system of Windows over the calls.
//
// Its object queries keep the handle of the newest one open until the next
// has read its identity, so that the two the same-object test compares
// were read while both objects were open: redirected drives hand out ids
// per open handle and give them again once it closes. At most one handle
// is held; every other call lets it go first.
class WindowsFileSystem final : public FileSystem {
 public:
  explicit WindowsFileSystem(SystemCalls& calls) : calls_(calls) {}
  ~WindowsFileSystem() override { Release(); }
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  PathStyle PathSyntax() const override { return PathStyle::kWindows; }
  OsResult<EntryInfo> QueryEntry(std::string_view path) override;
  OsResult<EntryInfo> QueryObject(std::string_view path) override;
  OsError RemoveEntry(std::string_view path) override;
  OsError CreateSymlink(std::string_view content, std::string_view linkPath, bool contentIsDirectory) override;
  OsError MoveEntry(std::string_view from, std::string_view to, MoveMode mode) override;
  OsError LinkEntry(std::string_view existing, std::string_view newName) override;
  // Every link is moved aside: Windows cannot exchange two entries, and a
  // rename over the old link would replace whatever had arrived at the
  // target in the meantime.
  LinkReplacement ReplacementFor(const EntryInfo& existing, bool newLinkIsDirectory) const override;
  // Console interrupts reach a console program on a thread of their own
  // and end it; they wait from a replacement's start until the driver lets
  // them through, once the line is logged. The directory
  // is resolved to its final path, in which the replacement's entries are
  // named until it ends.
  void BeginReplacement(std::string_view directory) override;
  void EndReplacement() override;
  void DeliverHeldInterrupts() override;
  // Whether a directory's ACL lets this user change it cannot be told
  // without opening it for that: the answer is always that it may.
  OsError CheckCanChange(std::string_view directory) override;
  OsResult<std::vector<std::string>> ListNames(std::string_view directory) override;

 private:
  void Release();
  const HeldDirectory* Held() const { return directory_ ? &*directory_ : nullptr; }

  SystemCalls& calls_;
  std::optional<SystemCalls::Handle> held_;
  bool interruptsHeld_ = false;
  std::optional<HeldDirectory> directory_;
};

}  // namespace mklinks::win32
