#include "core/entry_trust.h"

namespace mklinks {

bool IsTrustedEntry(const EntryInfo& entry, const EntryInfo& directory, std::optional<std::uint64_t> actingUser) {
  if (!directory.othersMayWrite || !entry.ownerKnown) return true;
  if (actingUser && entry.owner == *actingUser) return true;
  return directory.ownerKnown && entry.owner == directory.owner;
}

}  // namespace mklinks
