// Whether an entry found in a directory may be taken as put there by this
// user or by the directory's owner, rather than by anyone else who may write
// there: the rule the kernel's protected links follow.
#pragma once

#include <cstdint>
#include <optional>

#include "core/file_system.h"

namespace mklinks {

// In a directory only its owner may write to, every entry is trusted; in
// one others may write to (world-writable or sticky), only an entry owned
// by actingUser or by the directory's owner. Where the system tells no
// owner, the entry is trusted.
bool IsTrustedEntry(const EntryInfo& entry, const EntryInfo& directory, std::optional<std::uint64_t> actingUser);

}  // namespace mklinks
