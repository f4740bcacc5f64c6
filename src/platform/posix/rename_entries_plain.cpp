// Other POSIX systems: only the plain rename, which replaces.
#include <errno.h>
#include <stdio.h>

#include "platform/posix/rename_entries.h"

namespace mklinks {

int RenameEntries(int fromDirectory, const char* from, int toDirectory, const char* to, MoveMode mode) {
  if (mode != MoveMode::kReplaceExisting) return ENOTSUP;
  return renameat(fromDirectory, from, toDirectory, to) == 0 ? 0 : errno;
}

}  // namespace mklinks
