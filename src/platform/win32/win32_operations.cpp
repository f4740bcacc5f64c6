#include "platform/win32/win32_operations.h"

#include <algorithm>

#include "core/path_rules.h"
#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// The ordinary form of a path holds fewer than MAX_PATH (260) UTF-16 units,
// and one that CreateDirectoryW takes 12 fewer. One threshold serves every
// call, the lower: below it the ordinary form works for each of them.
constexpr std::size_t kLongPathLength = 248;

// ReadFile and WriteFile take a 32-bit size; a gigabyte at a time is plenty.
constexpr std::uint32_t kLargestTransfer = std::uint32_t{1} << 30;
// The longest wait between two reads of an empty non-blocking pipe, or two
// writes to a full one, in milliseconds; the waits double up to it from 1.
constexpr std::uint32_t kLongestPipeWait = 64;

// The extended-form prefix, which GetFinalPathNameByHandleW's answers carry.
constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";

bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Whether the elements of a path after its root can be taken literally. The
// extended form skips the system's own cleaning, which resolves "." and
// "..", folds empty elements and drops a trailing "." or " " of an element;
// only a last empty element (a trailing separator) means the same in both.
bool ElementsAreClean(std::string_view elements) {
  std::size_t start = 0;
  while (start <= elements.size()) {
    std::size_t end = start;
    while (end < elements.size() && !IsWindowsSeparator(elements[end])) ++end;
    std::string_view element = elements.substr(start, end - start);
    if (element.empty() ? end < elements.size() : (element.back() == '.' || element.back() == ' ')) return false;
    start = end + 1;
  }
  return true;
}

// Takes prefix off the front of text when text begins with it.
bool Take(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes the run of characters that pass test off the front of text; false
// when the run is empty.
template <typename Test>
bool TakeRun(std::string_view& text, Test test) {
  std::size_t length = 0;
  while (length < text.size() && test(text[length])) ++length;
  text.remove_prefix(length);
  return length > 0;
}

// A name the extended form takes as the ordinary form would: not "." or
// "..", and not ending in "." or " ", which the ordinary form drops.
bool IsLiteralName(std::string_view name) {
  return !name.empty() && name.back() != '.' && name.back() != ' ';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

OsFailure Failure(SystemCalls& calls, const char* operation, std::uint32_t code) {
  OsFailure failure{operation, Reason(calls, code)};
  if (code == kErrorFileExists || code == kErrorAlreadyExists) failure.cause = FailureCause::kEntryExists;
  if (code == kErrorFileNotFound || code == kErrorPathNotFound) failure.cause = FailureCause::kNotFound;
  return failure;
}

OsFailure InvalidArgument(const char* operation) { return OsFailure{operation, std::string(kInvalidArgument)}; }

// GetFileType answered FILE_TYPE_UNKNOWN: with no error code, the handle is
// of a kind nobody knows.
OsFailure UnknownFileType(SystemCalls& calls, std::uint32_t lastError) {
  if (lastError == kErrorSuccess) return InvalidArgument("GetFileType");
  return Failure(calls, "GetFileType", lastError);
}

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

// FileIdInfo's 128-bit id where the file system gives one (on ReFS the
// 64-bit index is not unique), else the volume serial and 64-bit index.
void SetIdentity(SystemCalls& calls, SystemCalls::Handle handle, const HandleInformation& information,
                 EntryInfo& info) {
  FileIdInformation id;
  if (calls.QueryFileId(handle, id) == kErrorSuccess && (id.idLow != 0 || id.idHigh != 0)) {
    info.volume = id.volumeSerial;
    info.fileIndex = id.idLow;
    info.fileIndexHigh = id.idHigh;
    return;
  }
  info.volume = information.volumeSerial;
  info.fileIndex = (std::uint64_t{information.fileIndexHigh} << 32) | information.fileIndexLow;
}

// A file open elsewhere without sharing can still be described from its
// directory entry, unless that entry is a reparse point standing for
// something else. The record keeps an all-zero identity, which is the same
// as nothing.
OsResult<EntryInfo> QueryThroughDirectory(SystemCalls& calls, const std::u16string& path,
                                          std::uint32_t openError) {
  std::uint32_t attributes = 0, tag = 0;
  if (std::uint32_t code = calls.FindEntry(path, attributes, tag)) return {{}, Failure(calls, "FindFirstFile", code)};
  if (attributes & kAttributeReparsePoint) return {{}, Failure(calls, "CreateFile", openError)};
  EntryInfo info;
  SetEntryType(info, attributes, 0);
  return {info, std::nullopt};
}

}  // namespace

std::u16string SystemPath(std::string_view path) {
  std::u16string units = Utf8ToUtf16(path);
  if (units.size() < kLongPathLength) return units;
  const std::size_t volume = WindowsVolumeNameLength(path);
  if (volume == 0 || volume >= path.size() || !IsWindowsSeparator(path[volume])) return units;
  if (!ElementsAreClean(path.substr(volume + 1))) return units;

  std::u16string extended;
  if (path[1] == ':') {
    extended = u"\\\\?\\" + units;  // D:\...
  } else if (IsWindowsSeparator(path[1]) && path[2] != '?' && path[2] != '.') {
    extended = u"\\\\?\\UNC\\" + units.substr(2);  // \\host\share\...
  } else {
    return units;  // a device path (\\?\, \\.\, \??\): as written
  }
  std::replace(extended.begin(), extended.end(), u'/', u'\\');
  return extended;
}

std::u16string SystemPath(std::string_view path, const HeldDirectory* held) {
  if (held == nullptr || held->finalPath.empty() || ParentDirectory(PathStyle::kWindows, path) != held->path) {
    return SystemPath(path);
  }
  std::string_view name = path.substr(held->path.size());
  if (!name.empty() && IsWindowsSeparator(name.front())) name.remove_prefix(1);
  if (!IsLiteralName(name)) return SystemPath(path);
  std::u16string inDirectory = held->finalPath;
  if (inDirectory.back() != u'\\') inDirectory.push_back(u'\\');
  return inDirectory + Utf8ToUtf16(name);
}

bool EntryQueryFollows(std::string_view path) { return !path.empty() && IsWindowsSeparator(path.back()); }

void SetEntryType(EntryInfo& info, std::uint32_t attributes, std::uint32_t reparseTag) {
  const bool directory = (attributes & kAttributeDirectory) != 0;
  // Links, junctions and mount points stand for another entry: they are
  // links and nothing else, not even directories. Other reparse points
  // (deduplicated files, cloud files) read as what they hold.
  info.isSymlink = (attributes & kAttributeReparsePoint) != 0 &&
                   (reparseTag == kReparseTagSymlink || reparseTag == kReparseTagMountPoint);
  info.isDirectory = directory && !info.isSymlink;
  // A directory link or junction is a directory entry to the system.
  info.isDirectoryLink = directory && info.isSymlink;
}

std::vector<std::uint32_t> SymlinkAttempts(bool directory) {
  std::uint32_t kind = directory ? kSymlinkFlagDirectory : 0;
  return {kind | kSymlinkFlagAllowUnprivilegedCreate, kind};
}

bool MayBeContentLength(std::uint32_t code) {
  return code == kErrorFilenameExcedRange || code == kErrorInvalidName || code == kErrorPathNotFound ||
         code == kErrorInvalidParameter;
}

bool IsPtyPipeName(std::string_view name) {
  if (!Take(name, "\\msys-") && !Take(name, "\\cygwin-")) return false;
  if (!TakeRun(name, IsHexDigit) || !Take(name, "-pty") || !TakeRun(name, IsDigit)) return false;
  if (!Take(name, "-from-master") && !Take(name, "-to-master")) return false;
  return name.empty() || name.front() == '-';
}

std::string Reason(SystemCalls& calls, std::uint32_t code) {
  return ReasonText(code, [&calls](std::uint32_t c, std::uint32_t language) { return calls.SystemMessage(c, language); });
}

OsResult<bool> StdinIsPipe(SystemCalls& calls, SystemCalls::Handle input, bool invalidHandle) {
  // No standard input stream at all: there is no call to name.
  if (invalidHandle) return {false, OsFailure{std::nullopt, std::string(kInvalidArgument)}};
  std::uint32_t lastError = 0;
  std::uint32_t fileType = calls.QueryFileType(input, lastError);
  if (fileType == kFileTypeUnknown) return {false, UnknownFileType(calls, lastError)};
  if ((fileType & ~kFileTypeRemote) != kFileTypePipe) return {false, std::nullopt};
  // A pipe whose name cannot be read is an ordinary one.
  std::u16string name;
  if (calls.QueryFileName(input, name) == kErrorSuccess && IsPtyPipeName(Utf16ToUtf8(name))) {
    return {false, std::nullopt};
  }
  return {true, std::nullopt};
}

OsResult<std::size_t> ReadInput(SystemCalls& calls, SystemCalls::Handle input, char* buffer, std::size_t size) {
  const std::uint32_t chunk = size > kLargestTransfer ? kLargestTransfer : static_cast<std::uint32_t>(size);
  std::uint32_t wait = 1;
  for (;;) {
    std::uint32_t got = 0;
    switch (std::uint32_t code = calls.ReadFrom(input, buffer, chunk, got)) {
      case kErrorSuccess:
      case kErrorMoreData:  // part of a longer message; the next read has the rest
        return {got, std::nullopt};
      case kErrorBrokenPipe:  // the writer closed the pipe
        return {0, std::nullopt};
      case kErrorNoData:  // a non-blocking pipe, empty for now
        calls.Pause(wait);
        wait = std::min(wait * 2, kLongestPipeWait);
        break;
      default:
        return {0, Failure(calls, "read", code)};
    }
  }
}

std::uint32_t WriteOutput(SystemCalls& calls, SystemCalls::Handle output, std::string_view bytes) {
  std::uint32_t wait = 1;
  while (!bytes.empty()) {
    const std::uint32_t chunk =
        bytes.size() > kLargestTransfer ? kLargestTransfer : static_cast<std::uint32_t>(bytes.size());
    std::uint32_t written = 0;
    // ERROR_NO_DATA and ERROR_BROKEN_PIPE: the reader has gone. Any other
    // failure will not pass either.
    if (std::uint32_t code = calls.WriteTo(output, bytes.data(), chunk, written)) return code;
    if (written == 0) {
      // A non-blocking pipe (the MSYS2 runtime makes them) full for now.
      calls.Pause(wait);
      wait = std::min(wait * 2, kLongestPipeWait);
      continue;
    }
    wait = 1;
    bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
  }
  return kErrorSuccess;
}

OsResult<EntryInfo> QueryPath(SystemCalls& calls, std::string_view path, bool follow,
                              std::optional<SystemCalls::Handle>* keep, const HeldDirectory* held) {
  const char* pathWord = follow ? "Stat" : "Lstat";
  if (path.empty()) return {{}, Failure(calls, pathWord, kErrorPathNotFound)};
  if (HoldsNul(path)) return {{}, InvalidArgument(pathWord)};

  bool openReparsePoint = !follow && !EntryQueryFollows(path);
  std::u16string systemPath = SystemPath(path, held);
  SystemCalls::Handle handle = nullptr;
  if (std::uint32_t code = calls.OpenForMetadata(systemPath, openReparsePoint, handle)) {
    if (code == kErrorSharingViolation) return QueryThroughDirectory(calls, systemPath, code);
    return {{}, Failure(calls, "CreateFile", code)};
  }
  HandleCloser closer(calls, handle);

  std::uint32_t lastError = 0;
  std::uint32_t fileType = calls.QueryFileType(handle, lastError);
  if (fileType == kFileTypeUnknown) return {{}, UnknownFileType(calls, lastError)};
  std::uint32_t plainType = fileType & ~kFileTypeRemote;
  // A pipe or device has no identity to read: its record keeps an all-zero
  // one, which is the same as nothing.
  if (plainType == kFileTypePipe || plainType == kFileTypeChar) return {EntryInfo{}, std::nullopt};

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
  EntryInfo info;
  SetEntryType(info, attributes, tag);
  SetIdentity(calls, handle, information, info);
  if (keep) *keep = closer.Release();
  return {info, std::nullopt};
}

OsError RemovePath(SystemCalls& calls, std::string_view path, const HeldDirectory* held) {
  if (HoldsNul(path)) return InvalidArgument("remove");
  std::u16string systemPath = SystemPath(path, held);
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

OsError CreateLink(SystemCalls& calls, std::string_view content, std::string_view linkPath, bool directory,
                   const HeldDirectory* held) {
  if (HoldsNul(content) || HoldsNul(linkPath)) return InvalidArgument("symlink");
  // The content is stored as written where the system takes it: readers of
  // the link see the source the user gave. Where long paths are not
  // enabled, content too long for the ordinary form is refused; then, and
  // only where the extended form names the same entry, that form is stored.
  std::u16string systemContent = Utf8ToUtf16(content);
  std::u16string extendedContent = SystemPath(content);
  bool extendable = extendedContent != systemContent;
  std::u16string systemLink = SystemPath(linkPath, held);
  std::uint32_t code = kErrorSuccess;
  for (std::uint32_t flags : SymlinkAttempts(directory)) {
    code = calls.MakeSymbolicLink(systemLink, systemContent, flags);
    if (code != kErrorSuccess && extendable && MayBeContentLength(code)) {
      systemContent = extendedContent;
      extendable = false;
      code = calls.MakeSymbolicLink(systemLink, systemContent, flags);
    }
    if (code == kErrorSuccess) return std::nullopt;
  }
  return Failure(calls, "symlink", code);
}

OsError MovePath(SystemCalls& calls, std::string_view from, std::string_view to, MoveMode mode,
                 const HeldDirectory* held) {
  if (HoldsNul(from) || HoldsNul(to)) return InvalidArgument("rename");
  if (mode == MoveMode::kExchange) {
    // Windows has no exchange of two entries.
    OsFailure failure = InvalidArgument("rename");
    failure.cause = FailureCause::kUnsupported;
    return failure;
  }
  // Only a rename that is to replace may: without the flag, what is at the
  // new name always stays.
  const bool replace = mode == MoveMode::kReplaceExisting;
  const std::uint32_t flags = replace ? kMoveFlagReplaceExisting : 0;
  const std::u16string systemFrom = SystemPath(from, held), systemTo = SystemPath(to, held);
  std::uint32_t code = calls.MoveTo(systemFrom, systemTo, flags);
  if (code == kErrorSuccess) return std::nullopt;
  if (code != kErrorAccessDenied) return Failure(calls, "rename", code);

  // A read-only entry cannot be replaced, and a read-only link may refuse
  // to be moved: the entry this move takes away (the one replaced, or the
  // one moved) loses the attribute for one more try. A moved entry gets it
  // back at its new name, and an entry that stays keeps it.
  const std::u16string& away = replace ? systemTo : systemFrom;
  std::uint32_t attributes = 0;
  if (calls.ReadAttributes(away, attributes) != kErrorSuccess || !(attributes & kAttributeReadOnly) ||
      calls.WriteAttributes(away, attributes & ~kAttributeReadOnly) != kErrorSuccess) {
    return Failure(calls, "rename", code);
  }
  code = calls.MoveTo(systemFrom, systemTo, flags);
  if (code != kErrorSuccess) {
    calls.WriteAttributes(away, attributes);
    return Failure(calls, "rename", code);
  }
  if (!replace) calls.WriteAttributes(systemTo, attributes);
  return std::nullopt;
}

std::optional<HeldDirectory> ResolveDirectory(SystemCalls& calls, std::string_view directory) {
  if (directory.empty() || HoldsNul(directory)) return std::nullopt;
  SystemCalls::Handle handle = nullptr;
  if (calls.OpenForMetadata(SystemPath(directory), /*openReparsePoint=*/false, handle) != kErrorSuccess) {
    return std::nullopt;
  }
  HandleCloser closer(calls, handle);
  HeldDirectory held{std::string(directory), {}};
  // Only an answer in the extended form can take a name as it is.
  if (calls.QueryFinalPath(handle, held.finalPath) != kErrorSuccess ||
      held.finalPath.size() <= kExtendedPrefix.size() ||
      std::u16string_view(held.finalPath).substr(0, kExtendedPrefix.size()) != kExtendedPrefix) {
    return std::nullopt;
  }
  return held;
}

OsResult<EntryInfo> WindowsFileSystem::QueryEntry(std::string_view path) {
  Release();
  return QueryPath(calls_, path, /*follow=*/false, nullptr, Held());
}

OsResult<EntryInfo> WindowsFileSystem::QueryObject(std::string_view path) {
  std::optional<SystemCalls::Handle> opened;
  OsResult<EntryInfo> info = QueryPath(calls_, path, /*follow=*/true, &opened, Held());
  Release();  // only now that this object's identity is read
  held_ = opened;
  return info;
}

OsError WindowsFileSystem::RemoveEntry(std::string_view path) {
  Release();
  return RemovePath(calls_, path, Held());
}

OsError WindowsFileSystem::CreateSymlink(std::string_view content, std::string_view linkPath,
                                         bool contentIsDirectory) {
  Release();
  return CreateLink(calls_, content, linkPath, contentIsDirectory, Held());
}

OsError WindowsFileSystem::MoveEntry(std::string_view from, std::string_view to, MoveMode mode) {
  Release();
  return MovePath(calls_, from, to, mode, Held());
}

LinkReplacement WindowsFileSystem::ReplacementFor(const EntryInfo&, bool) const {
  // Windows cannot exchange two entries, and renaming over the target would
  // destroy whatever arrived there after it was examined: every link is
  // moved aside, checked before it goes and moved back when the new one
  // cannot be made.
  return LinkReplacement::kMoveOldAside;
}

void WindowsFileSystem::BeginReplacement(std::string_view directory) {
  Release();
  if (!interruptsHeld_) calls_.HoldInterrupts();
  interruptsHeld_ = true;
  directory_ = ResolveDirectory(calls_, directory);
}

void WindowsFileSystem::EndReplacement() {
  Release();
  directory_.reset();
}

void WindowsFileSystem::DeliverHeldInterrupts() {
  if (!interruptsHeld_) return;
  interruptsHeld_ = false;
  calls_.ReleaseInterrupts();
}

OsError WindowsFileSystem::LinkEntry(std::string_view, std::string_view) {
  // Never needed: MoveFileExW can always refuse to replace.
  return OsFailure{std::nullopt, std::string("not supported"), FailureCause::kUnsupported};
}

void WindowsFileSystem::Release() {
  if (held_) calls_.CloseHandle(*held_);
  held_.reset();
}

OsError WindowsFileSystem::CheckCanChange(std::string_view) { return std::nullopt; }

OsResult<std::vector<std::string>> WindowsFileSystem::ListNames(std::string_view directory) {
  Release();
  std::string pattern(directory);
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern.push_back('\\');
  pattern.push_back('*');
  std::vector<std::u16string> found;
  if (std::uint32_t code = calls_.ListDirectory(SystemPath(pattern), found)) {
    return {{}, Failure(calls_, "FindFirstFile", code)};
  }
  OsResult<std::vector<std::string>> names;
  for (const std::u16string& name : found) {
    if (name != u"." && name != u"..") names.value.push_back(Utf16ToUtf8(name));
  }
  return names;
}

}  // namespace mklinks::win32
