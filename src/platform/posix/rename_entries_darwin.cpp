// macOS: renameatx_np has both flags.
#include <errno.h>
#include <stdio.h>

#include "platform/posix/rename_entries.h"

namespace mklinks {

// With neither flag set, the call renames as renameat does and replaces an entry at to. errno is
// read only after a failure.
int RenameEntries(int fromDirectory, const char* from, int toDirectory, const char* to, MoveMode mode) {
  unsigned flags = 0;
  if (mode == MoveMode::kKeepExisting) flags = RENAME_EXCL;
  if (mode == MoveMode::kExchange) flags = RENAME_SWAP;
  return renameatx_np(fromDirectory, from, toDirectory, to, flags) == 0 ? 0 : errno;
}

}  // namespace mklinks
