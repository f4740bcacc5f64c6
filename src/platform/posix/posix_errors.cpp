// The errno-to-failure mapping of the POSIX calls.
#include "platform/posix/posix_errors.h"

#include <errno.h>

#include <cstring>

namespace mklinks::posix {

// Turns an errno into an OsFailure in two layers. The general mapping sets the causes that mean
// the same for every call; the path, access and rename variants run it first, then overwrite the
// cause for codes whose meaning depends on the call. A code matched nowhere keeps the cause an
// OsFailure starts with.
OsFailure FailureFromErrno(const char* operation, int code) {
  OsFailure failure{operation, FailureReason(code, [](int c) -> const char* { return std::strerror(c); })};
  if (code == EEXIST) failure.cause = FailureCause::kEntryExists;
  if (code == ENOENT) failure.cause = FailureCause::kNotFound;
  if (code == ENAMETOOLONG) failure.cause = FailureCause::kUnusableName;
  return failure;
}

OsFailure PathFailure(const char* operation, int code) {
  OsFailure failure = FailureFromErrno(operation, code);
  if (code == EINVAL) failure.cause = FailureCause::kUnusableName;
  return failure;
}

OsFailure AccessFailure(int code) {
  OsFailure failure = FailureFromErrno("faccessat", code);
  if (code == EACCES || code == EPERM) failure.cause = FailureCause::kDenied;
  if (code == EROFS) failure.cause = FailureCause::kReadOnly;
  return failure;
}

OsFailure RenameFailure(int code, MoveMode mode) {
  OsFailure failure = FailureFromErrno("rename", code);
  // The file system or the kernel has no such rename; another way may do.
  if (mode != MoveMode::kReplaceExisting && (code == EINVAL || code == ENOSYS || code == ENOTSUP)) {
    // EINVAL from a kReplaceExisting rename never gets here and keeps its starting cause.
    failure.cause = FailureCause::kUnsupported;
  }
  return failure;
}

}  // namespace mklinks::posix
