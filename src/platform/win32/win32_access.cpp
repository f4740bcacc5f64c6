// The access questions of mklinks-check.
#include "platform/win32/win32_access.h"

namespace mklinks::win32 {
namespace {

// Where the handle's volume is mounted read-only.
bool OnReadOnlyVolume(SystemCalls& calls, SystemCalls::Handle handle) {
  std::uint32_t flags = 0;
  // A volume that cannot be asked counts as writable, so a failed query alone refuses nothing.
  return calls.QueryVolumeFlags(handle, flags) == kErrorSuccess && (flags & kFileReadOnlyVolume) != 0;
}

// CallFailure builds the failure from code, then the caller's cause replaces the one it chose.
OsFailure Refusal(SystemCalls& calls, std::uint32_t code, FailureCause cause) {
  OsFailure failure = CallFailure(calls, "CreateFile", code);
  failure.cause = cause;
  return failure;
}

}  // namespace

OsError DirectoryChangeRefusal(SystemCalls& calls, std::string_view directory, const HeldDirectory* held) {
  if (directory.empty() || HoldsNul(directory)) return InvalidArgument("CreateFile");
  const std::u16string systemPath = SystemPath(directory, held);
  SystemCalls::Handle handle = nullptr;
  const std::uint32_t code = calls.OpenForAdding(systemPath, handle);
  if (code == kErrorSuccess) {
    HandleCloser closer(calls, handle);
    // Some file systems grant the open and refuse every change later.
    if (OnReadOnlyVolume(calls, handle)) return Refusal(calls, kErrorWriteProtect, FailureCause::kReadOnly);
    return std::nullopt;
  }
  if (code == kErrorWriteProtect) return Refusal(calls, code, FailureCause::kReadOnly);
  // Other codes, such as 3 for a missing path, keep the cause CallFailure gives them.
  if (code != kErrorAccessDenied) return CallFailure(calls, "CreateFile", code);
  // Read-only media (a DVD, say) refuse with the code of a refused user.
  if (calls.OpenForMetadata(systemPath, /*openReparsePoint=*/false, handle) == kErrorSuccess) {
    HandleCloser closer(calls, handle);
    // Reports 19 instead of the 5 that came back, so the reason text agrees with the kReadOnly
    // cause.
    if (OnReadOnlyVolume(calls, handle)) return Refusal(calls, kErrorWriteProtect, FailureCause::kReadOnly);
  }
  // Reached with code 5 when the volume is writable, its flags cannot be read or even the metadata
  // open fails.
  return Refusal(calls, code, FailureCause::kDenied);
}

OsError EntryRemovalRefusal(SystemCalls& calls, std::string_view path, const HeldDirectory* held) {
  // Unlike in DirectoryChangeRefusal, a path no call could take counts as no refusal here.
  if (path.empty() || HoldsNul(path)) return std::nullopt;
  SystemCalls::Handle handle = nullptr;
  const std::uint32_t code = calls.OpenForDeleting(SystemPath(path, held), handle);
  if (code == kErrorSuccess) {
    calls.CloseHandle(handle);
    return std::nullopt;
  }
  if (code == kErrorAccessDenied) return Refusal(calls, code, FailureCause::kDenied);
  if (code == kErrorSharingViolation) return Refusal(calls, code, FailureCause::kInUse);
  return std::nullopt;
}

OsError LinkRightRefusal(SystemCalls& calls) {
  if (calls.RunsOnWine()) return std::nullopt;
  bool holds = false;
  if (calls.HoldsLinkPrivilege(holds) != kErrorSuccess || holds) return std::nullopt;
  std::uint32_t developerMode = 0;
  const std::uint32_t code = calls.ReadDeveloperMode(developerMode);
  // With the value read, only 0 goes on to the refusal. With a failed read, only code 2 does,
  // since a value never set means the mode is off; code 5, say, leaves the question open and
  // refuses nothing.
  if (code == kErrorSuccess ? developerMode != 0 : code != kErrorFileNotFound) return std::nullopt;
  return OsFailure{std::nullopt, std::string(kNoLinkRight), FailureCause::kDenied};
}

}  // namespace mklinks::win32
