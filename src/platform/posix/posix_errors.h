// What an errno means to mklinks: the failure of a call, with strerror's
// reason (made only when a message shows it) and the cause where the logic
// decides by it.
#pragma once

#include "core/error.h"
#include "core/file_system.h"

namespace mklinks::posix {

// The failure of operation with errno code: EEXIST is an entry that exists,
// ENOENT nothing found, ENAMETOOLONG a name the system cannot take; every
// other code has no cause of its own.
OsFailure FailureFromErrno(const char* operation, int code);

// The failure of operation whose path could not be prepared (AtPath::Open):
// as FailureFromErrno, and EINVAL, a NUL byte in the path, is a name the
// system cannot take too.
OsFailure PathFailure(const char* operation, int code);

// faccessat's failure: EACCES and EPERM deny the change, EROFS is a
// read-only file system.
OsFailure AccessFailure(int code);

// A rename's failure: one in a mode other than a plain replacing rename
// that the file system or the kernel does not have (EINVAL, ENOSYS,
// ENOTSUP) is unsupported, so that another way may be tried.
OsFailure RenameFailure(int code, MoveMode mode);

}  // namespace mklinks::posix
