// What an entry is to Windows: its type from the attributes and reparse
// tag, and the metadata query (type and identity) through a handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_paths.h"

namespace mklinks::win32 {

// The type of a disk entry from its attributes and reparse tag (the tag
// counts only when the reparse-point attribute is set): isSymlink,
// isDirectory, isDirectoryLink and isForeignLink; the identity is left as
// it is.
void SetEntryType(EntryInfo& info, std::uint32_t attributes, std::uint32_t reparseTag);

// Metadata of path: with follow, of the object it finally leads to;
// without, of the entry itself. Failures carry the word of the step that
// failed ("CreateFile", "GetFileType", ..., "Lstat"/"Stat"). The identity
// is FileIdInfo's where the file system gives one, else the volume serial
// and 64-bit index. With keep, the handle of a disk entry stays open and is
// handed over there, for the caller to close. With follow, the entry's own
// directory entry (FindFirstFileW) tells whether it is a link of the other
// kind than its object (EntryInfo::linkOfOtherKind). Each of these calls
// names the entries of a held directory in its final path (SystemPath).
OsResult<EntryInfo> QueryPath(SystemCalls& calls, std::string_view path, bool follow,
                              std::optional<SystemCalls::Handle>* keep = nullptr, const HeldDirectory* held = nullptr);

}  // namespace mklinks::win32
