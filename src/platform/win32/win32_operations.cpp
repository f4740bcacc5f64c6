#include "platform/win32/win32_operations.h"

#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// The ordinary form of a path holds fewer than MAX_PATH (260) UTF-16 units,
// and a directory 12 fewer; from this length on the extended form is used.
constexpr std::size_t kLongPathLength = 248;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Whether the part of a path after its volume can be taken literally: the
// extended form skips the system's own cleaning. Only the last element may
// be empty (a trailing separator).
bool ElementsAreClean(std::string_view rest) {
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view element = rest.substr(start, end - start);
    if (element == "." || element == "..") return false;
    if (element.empty() && end < rest.size()) return false;
    start = end + 1;
  }
  return true;
}

std::string WithBackslashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

OsFailure Failure(SystemCalls& calls, const char* operation, std::uint32_t code) {
  OsFailure failure{operation, Reason(calls, code)};
  if (code == kErrorFileExists || code == kErrorAlreadyExists) failure.cause = FailureCause::kEntryExists;
  return failure;
}

OsFailure InvalidArgument(const char* operation) { return OsFailure{operation, std::string(kInvalidArgument)}; }

class HandleCloser {
 public:
  HandleCloser(SystemCalls& calls, SystemCalls::Handle handle) : calls_(calls), handle_(handle) {}
  ~HandleCloser() { calls_.CloseHandle(handle_); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  SystemCalls& calls_;
  SystemCalls::Handle handle_;
};

EntryInfo InfoFromBits(std::uint32_t bits) {
  EntryInfo info;
  info.isSymlink = (bits & kTypeSymlink) != 0;
  info.isDirectory = (bits & kTypeDirectory) != 0;
  // A record whose identity its query could not read (a pipe, a device, an
  // entry seen only through FindFirstFileW) keeps an all-zero one, which
  // is the same as nothing.
  return info;
}

// A file open elsewhere without sharing can still be described from its
// directory entry, unless that entry is a reparse point standing for
// something else.
OsResult<EntryInfo> QueryThroughDirectory(SystemCalls& calls, const std::u16string& path,
                                          std::uint32_t openError) {
  std::uint32_t attributes = 0, tag = 0;
  if (std::uint32_t code = calls.FindEntry(path, attributes, tag)) return {{}, Failure(calls, "FindFirstFile", code)};
  if (attributes & kAttributeReparsePoint) return {{}, Failure(calls, "CreateFile", openError)};
  return {InfoFromBits(EntryTypeBits(kFileTypeDisk, attributes, 0)), std::nullopt};
}

}  // namespace

std::string SystemPath(std::string_view path) {
  if (Utf8ToUtf16(path).size() < kLongPathLength) return std::string(path);
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[3]) &&
      ((IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.')) || (path[1] == '?' && path[2] == '?'))) {
    return std::string(path);  // already a device or extended path
  }
  bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
               IsSeparator(path[2]);
  if (drive) {
    if (!ElementsAreClean(path.substr(3))) return std::string(path);
    return "\\\\?\\" + WithBackslashes(path);
  }
  bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (unc) {
    if (!ElementsAreClean(path.substr(2))) return std::string(path);
    return "\\\\?\\UNC\\" + WithBackslashes(path.substr(2));
  }
  return std::string(path);
}

bool EntryQueryFollows(std::string_view path) { return !path.empty() && IsSeparator(path.back()); }

std::uint32_t EntryTypeBits(std::uint32_t fileType, std::uint32_t attributes, std::uint32_t reparseTag) {
  bool reparse = (attributes & kAttributeReparsePoint) != 0;
  // Links, junctions and mount points stand for another entry: they are
  // links and nothing else, not even directories.
  if (reparse && (reparseTag == kReparseTagSymlink || reparseTag == kReparseTagMountPoint)) return kTypeSymlink;
  std::uint32_t bits = 0;
  if (attributes & kAttributeDirectory) bits |= kTypeDirectory;
  switch (fileType & ~kFileTypeRemote) {
    case kFileTypePipe:
      bits |= kTypeNamedPipe;
      break;
    case kFileTypeChar:
      bits |= kTypeDevice | kTypeCharDevice;
      break;
    default:
      break;
  }
  // A deduplicated file reads like any other file.
  if (reparse && bits == 0 && reparseTag != kReparseTagDedup) bits |= kTypeIrregular;
  return bits;
}

std::vector<std::uint32_t> SymlinkAttempts(bool directory) {
  std::uint32_t kind = directory ? kSymlinkFlagDirectory : 0;
  return {kind | kSymlinkFlagAllowUnprivilegedCreate, kind};
}

std::string Reason(SystemCalls& calls, std::uint32_t code) {
  return ReasonText(code, [&calls](std::uint32_t c, std::uint32_t language) { return calls.SystemMessage(c, language); });
}

OsResult<bool> StdinPipeAnswer(bool invalidHandle, std::uint32_t fileType, std::uint32_t lastError,
                               SystemCalls& calls) {
  // No standard input stream at all: there is no call to name.
  if (invalidHandle) return {false, OsFailure{std::nullopt, std::string(kInvalidArgument)}};
  if (fileType == kFileTypeUnknown) {
    // An unknown type with no error code is a handle of a kind nobody knows.
    if (lastError == kErrorSuccess) return {false, InvalidArgument("GetFileType")};
    return {false, Failure(calls, "GetFileType", lastError)};
  }
  return {(fileType & ~kFileTypeRemote) == kFileTypePipe, std::nullopt};
}

OsResult<std::size_t> ReadAnswer(bool succeeded, std::uint32_t bytesRead, std::uint32_t error, SystemCalls& calls) {
  if (succeeded) return {bytesRead, std::nullopt};
  if (error == kErrorBrokenPipe) return {0, std::nullopt};  // the writer closed the pipe
  return {0, Failure(calls, "read", error)};
}

OsResult<EntryInfo> QueryPath(SystemCalls& calls, std::string_view path, bool follow) {
  const char* pathWord = follow ? "Stat" : "Lstat";
  if (path.empty()) return {{}, Failure(calls, pathWord, kErrorPathNotFound)};
  if (HoldsNul(path)) return {{}, InvalidArgument(pathWord)};

  bool openReparsePoint = !follow && !EntryQueryFollows(path);
  std::u16string systemPath = Utf8ToUtf16(SystemPath(path));
  SystemCalls::Handle handle = nullptr;
  if (std::uint32_t code = calls.OpenForMetadata(systemPath, openReparsePoint, handle)) {
    if (code == kErrorSharingViolation) return QueryThroughDirectory(calls, systemPath, code);
    return {{}, Failure(calls, "CreateFile", code)};
  }
  HandleCloser closer(calls, handle);

  std::uint32_t lastError = 0;
  std::uint32_t fileType = calls.QueryFileType(handle, lastError);
  if (fileType == kFileTypeUnknown) {
    if (lastError == kErrorSuccess) return {{}, InvalidArgument("GetFileType")};
    return {{}, Failure(calls, "GetFileType", lastError)};
  }
  std::uint32_t plainType = fileType & ~kFileTypeRemote;
  if (plainType == kFileTypePipe || plainType == kFileTypeChar) {
    return {InfoFromBits(EntryTypeBits(fileType, 0, 0)), std::nullopt};
  }

  HandleInformation information;
  if (std::uint32_t code = calls.QueryInformation(handle, information)) {
    return {{}, Failure(calls, "GetFileInformationByHandle", code)};
  }
  std::uint32_t attributes = information.attributes;
  std::uint32_t tag = 0;
  if (attributes & kAttributeReparsePoint) {
    if (std::uint32_t code = calls.QueryAttributeTag(handle, attributes, tag)) {
      return {{}, Failure(calls, "GetFileInformationByHandleEx", code)};
    }
  }
  std::uint32_t bits = EntryTypeBits(fileType, attributes, tag);
  EntryInfo info;
  info.isSymlink = (bits & kTypeSymlink) != 0;
  info.isDirectory = (bits & kTypeDirectory) != 0;
  // A directory link or junction is a directory entry to the system.
  info.isDirectoryLink = info.isSymlink && (attributes & kAttributeDirectory) != 0;
  info.volume = information.volumeSerial;
  info.fileIndex = (std::uint64_t{information.fileIndexHigh} << 32) | information.fileIndexLow;
  return {info, std::nullopt};
}

OsError RemovePath(SystemCalls& calls, std::string_view path) {
  if (HoldsNul(path)) return InvalidArgument("remove");
  std::u16string systemPath = Utf8ToUtf16(SystemPath(path));
  std::uint32_t asFile = calls.DeleteAsFile(systemPath);
  if (asFile == kErrorSuccess) return std::nullopt;
  // Directory links and junctions are directories to the system.
  std::uint32_t asDirectory = calls.RemoveAsDirectory(systemPath);
  if (asDirectory == kErrorSuccess) return std::nullopt;

  // Both failed: the entry's attributes tell which failure is the one to
  // report, and whether a read-only attribute stood in the way.
  std::uint32_t attributes = 0;
  if (std::uint32_t code = calls.ReadAttributes(systemPath, attributes)) return Failure(calls, "remove", code);
  bool directory = (attributes & kAttributeDirectory) != 0;
  std::uint32_t failure = directory ? asDirectory : asFile;
  if ((attributes & kAttributeReadOnly) &&
      calls.WriteAttributes(systemPath, attributes & ~kAttributeReadOnly) == kErrorSuccess) {
    failure = directory ? calls.RemoveAsDirectory(systemPath) : calls.DeleteAsFile(systemPath);
    if (failure == kErrorSuccess) return std::nullopt;
    calls.WriteAttributes(systemPath, attributes);  // leave the entry as it was
  }
  return Failure(calls, "remove", failure);
}

OsError CreateLink(SystemCalls& calls, std::string_view content, std::string_view linkPath, bool directory) {
  if (HoldsNul(content) || HoldsNul(linkPath)) return InvalidArgument("symlink");
  std::u16string systemContent = Utf8ToUtf16(SystemPath(content));
  std::u16string systemLink = Utf8ToUtf16(SystemPath(linkPath));
  std::uint32_t code = kErrorSuccess;
  for (std::uint32_t flags : SymlinkAttempts(directory)) {
    code = calls.MakeSymbolicLink(systemLink, systemContent, flags);
    if (code == kErrorSuccess) return std::nullopt;
  }
  return Failure(calls, "symlink", code);
}

OsError MovePath(SystemCalls& calls, std::string_view from, std::string_view to, MoveMode mode) {
  if (HoldsNul(from) || HoldsNul(to)) return InvalidArgument("rename");
  if (mode == MoveMode::kExchange) {
    // Windows has no exchange of two entries.
    OsFailure failure = InvalidArgument("rename");
    failure.cause = FailureCause::kUnsupported;
    return failure;
  }
  bool replace = mode == MoveMode::kReplaceExisting;
  if (std::uint32_t code = calls.MoveTo(Utf8ToUtf16(SystemPath(from)), Utf8ToUtf16(SystemPath(to)), replace)) {
    return Failure(calls, "rename", code);
  }
  return std::nullopt;
}

}  // namespace mklinks::win32
