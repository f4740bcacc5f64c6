// Moving, removing and making entries on Windows: MoveFileExW's modes,
// removal as a file or directory, each past a read-only attribute, and a new
// directory.
#pragma once

#include <string_view>

#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_paths.h"

namespace mklinks::win32 {

// MoveFileExW, which moves a link itself, never what it leads to, and
// replaces what is at the new name only under MoveMode::kReplaceExisting;
// Windows cannot exchange two entries (FailureCause::kUnsupported). A move
// refused for the read-only attribute of the entry it takes away is tried
// once more without it.
OsError MovePath(SystemCalls& calls, std::string_view from, std::string_view to, MoveMode mode,
                 const HeldDirectory* held = nullptr);

// Removes the entry at path: as a file, else as a directory, else once more
// with its read-only attribute cleared.
OsError RemovePath(SystemCalls& calls, std::string_view path, const HeldDirectory* held = nullptr);

// CreateDirectoryW, which never replaces what is at path.
OsError MakeDirectoryPath(SystemCalls& calls, std::string_view path, const HeldDirectory* held = nullptr);

}  // namespace mklinks::win32
