// Taking one examined link away, as mklinks-remove and --prune do: the link
// is moved aside under a temporary name, checked there to be that very
// link, and only then deleted; whatever else was moved aside goes back to
// its name, and what cannot go back is named.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/file_system.h"
#include "core/log.h"

namespace mklinks {

// A link as it was examined.
struct ExaminedLink {
  std::string_view path;
  std::string_view content;  // as read then
  EntryInfo entry;           // its entry then
  // The content is one mklinks writes for the line: a link aside that holds
  // it is the one examined even where a rename kept its identity yet the
  // identities differ (a file system that reuses a deleted entry's inode
  // cannot give a link swapped in meanwhile this content too).
  bool contentIsOwn = false;
};

enum class LinkRemoval {
  kRemoved,
  kKept,  // something else was there by the time it was moved: it went back
  kFailed,
};

struct LinkRemovalOutcome {
  LinkRemoval removal = LinkRemoval::kFailed;
  Error error;  // kFailed: the finished text, its subject link.path
};

// Removes the link, holding interrupts from the first move until the
// caller's outcome is logged (FileSystem::DeliverHeldInterrupts). Writes
// note once the link aside has been found to be the one examined, and a
// "Keeping" note for what went back instead.
LinkRemovalOutcome RemoveExaminedLink(const ExaminedLink& link, std::string_view note, FileSystem& files, Log& log);

}  // namespace mklinks
