// Entry types, metadata queries and identities.
#include "platform/win32/win32_entries.h"

namespace mklinks::win32 {
namespace {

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
OsResult<EntryInfo> QueryThroughDirectory(SystemCalls& calls, const std::u16string& path, std::uint32_t openError) {
  std::uint32_t attributes = 0, tag = 0;
  if (std::uint32_t code = calls.FindEntry(path, attributes, tag))
    return {{}, CallFailure(calls, "FindFirstFile", code)};
  if (attributes & kAttributeReparsePoint) return {{}, CallFailure(calls, "CreateFile", openError)};
  EntryInfo info;
  SetEntryType(info, attributes, 0);
  return {info, std::nullopt};
}

// Whether the entry at path, whose object info describes, is a link of the
// other kind than that object. Its directory entry tells without another
// open; where it cannot be read, nothing is claimed.
void SetLinkOfOtherKind(SystemCalls& calls, const std::u16string& path, EntryInfo& info) {
  std::uint32_t attributes = 0, tag = 0;
  if (calls.FindEntry(path, attributes, tag) != kErrorSuccess) return;
  EntryInfo entry;
  SetEntryType(entry, attributes, tag);
  info.linkOfOtherKind = entry.isSymlink && entry.isDirectoryLink != info.isDirectory;
}

}  // namespace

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
  // WSL's links are resolved by WSL alone: Windows opens them as they are.
  info.isForeignLink = (attributes & kAttributeReparsePoint) != 0 && reparseTag == kReparseTagLxSymlink;
}

OsResult<EntryInfo> QueryPath(SystemCalls& calls, std::string_view path, bool follow,
                              std::optional<SystemCalls::Handle>* keep, const HeldDirectory* held) {
  const char* pathWord = follow ? "Stat" : "Lstat";
  if (path.empty()) return {{}, CallFailure(calls, pathWord, kErrorPathNotFound)};
  if (HoldsNul(path)) return {{}, InvalidArgument(pathWord)};

  bool openReparsePoint = !follow && !EntryQueryFollows(path);
  std::u16string systemPath = SystemPath(path, held);
  SystemCalls::Handle handle = nullptr;
  if (std::uint32_t code = calls.OpenForMetadata(systemPath, openReparsePoint, handle)) {
    if (code == kErrorSharingViolation) return QueryThroughDirectory(calls, systemPath, code);
    return {{}, CallFailure(calls, "CreateFile", code)};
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
    return {{}, CallFailure(calls, "GetFileInformationByHandle", code)};
  }
  std::uint32_t attributes = information.attributes;
  std::uint32_t tag = 0;
  if (attributes & kAttributeReparsePoint) {
    if (std::uint32_t code = calls.QueryAttributeTag(handle, attributes, tag)) {
      return {{}, CallFailure(calls, "GetFileInformationByHandleEx", code)};
    }
  }
  EntryInfo info;
  SetEntryType(info, attributes, tag);
  SetIdentity(calls, handle, information, info);
  if (follow && !EntryQueryFollows(path)) SetLinkOfOtherKind(calls, systemPath, info);
  if (keep) *keep = closer.Release();
  return {info, std::nullopt};
}

}  // namespace mklinks::win32
