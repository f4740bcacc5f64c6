// What mklinks-check asks of Windows before anything is changed: whether
// this user may add entries to a directory, and whether this process may
// make symbolic links at all.
#pragma once

#include <string_view>

#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_paths.h"

namespace mklinks::win32 {

// The reason a process that may make no links is told.
inline constexpr std::string_view kNoLinkRight =
    "making symbolic links needs Developer Mode or the Create symbolic links right "
    "(SeCreateSymbolicLinkPrivilege), and this process has neither";

// Whether entries may be added to directory, by the system's own access
// check (an open for FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, which changes
// nothing) and the volume's read-only flag: nothing when they may; a
// failure with cause kDenied or kReadOnly when they may not; one with cause
// kOther when the question itself failed (nothing there, say).
OsError DirectoryChangeRefusal(SystemCalls& calls, std::string_view directory, const HeldDirectory* held = nullptr);

// Whether the entry at path may be taken out of its directory, by the
// system's own access check (an open of the entry itself for DELETE, with
// every sharing mode, which changes nothing): nothing when it may, or when
// the open fails otherwise (nothing there, say); a failure with cause
// kDenied when access is denied, kInUse when another program holds it open
// without sharing its deletion.
OsError EntryRemovalRefusal(SystemCalls& calls, std::string_view path, const HeldDirectory* held = nullptr);

// Whether this process may make symbolic links: nothing where its token
// holds the privilege, Developer Mode is on, either cannot be read, or on
// Wine, which makes links for everyone; else a failure with cause kDenied
// and kNoLinkRight as its reason.
OsError LinkRightRefusal(SystemCalls& calls);

}  // namespace mklinks::win32
