// The one call whose form differs between POSIX systems: a rename that can
// refuse to replace, or exchange two entries. CMake picks the file that
// implements it for the system at hand.
#pragma once

#include "core/file_system.h"

namespace mklinks {

// renameat with the mode's semantics; answers 0 or the errno (EINVAL or
// ENOTSUP where this system or file system cannot do the mode).
int RenameEntries(int fromDirectory, const char* from, int toDirectory, const char* to, MoveMode mode);

}  // namespace mklinks
