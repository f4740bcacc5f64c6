// Moves and removal.
#include "platform/win32/win32_moves.h"

namespace mklinks::win32 {

OsError MovePath(SystemCalls& calls, std::string_view from, std::string_view to, MoveMode mode,
                 const HeldDirectory* held) {
  if (HoldsNul(from) || HoldsNul(to)) return InvalidArgument("rename");
  if (mode == MoveMode::kExchange) {
    // Windows has no exchange of two entries.
    OsFailure failure = InvalidArgument("rename");
    failure.cause = FailureCause::kUnsupported;
    return failure;
  }
  // Only a rename that is to replace may: without the flag, what is at the
  // new name always stays.
  const bool replace = mode == MoveMode::kReplaceExisting;
  const std::uint32_t flags = replace ? kMoveFlagReplaceExisting : 0;
  const std::u16string systemFrom = SystemPath(from, held), systemTo = SystemPath(to, held);
  std::uint32_t code = calls.MoveTo(systemFrom, systemTo, flags);
  if (code == kErrorSuccess) return std::nullopt;
  if (code != kErrorAccessDenied) return CallFailure(calls, "rename", code);

  // A read-only entry cannot be replaced, and a read-only link may refuse
  // to be moved: the entry this move takes away (the one replaced, or the
  // one moved) loses the attribute for one more try. A moved entry gets it
  // back at its new name, and an entry that stays keeps it.
  const std::u16string& away = replace ? systemTo : systemFrom;
  std::uint32_t attributes = 0;
  if (calls.ReadAttributes(away, attributes) != kErrorSuccess || !(attributes & kAttributeReadOnly) ||
      calls.WriteAttributes(away, attributes & ~kAttributeReadOnly) != kErrorSuccess) {
    return CallFailure(calls, "rename", code);
  }
  code = calls.MoveTo(systemFrom, systemTo, flags);
  if (code != kErrorSuccess) {
    calls.WriteAttributes(away, attributes);
    return CallFailure(calls, "rename", code);
  }
  if (!replace) calls.WriteAttributes(systemTo, attributes);
  return std::nullopt;
}

OsError RemovePath(SystemCalls& calls, std::string_view path, const HeldDirectory* held) {
  if (HoldsNul(path)) return InvalidArgument("remove");
  std::u16string systemPath = SystemPath(path, held);
  std::uint32_t asFile = calls.DeleteAsFile(systemPath);
  if (asFile == kErrorSuccess) return std::nullopt;
  // Directory links and junctions are directories to the system.
  std::uint32_t asDirectory = calls.RemoveAsDirectory(systemPath);
  if (asDirectory == kErrorSuccess) return std::nullopt;

  // Both failed: the entry's attributes tell which failure is the one to
  // report, and whether a read-only attribute stood in the way.
  std::uint32_t attributes = 0;
  if (std::uint32_t code = calls.ReadAttributes(systemPath, attributes)) return CallFailure(calls, "remove", code);
  bool directory = (attributes & kAttributeDirectory) != 0;
  std::uint32_t failure = directory ? asDirectory : asFile;
  if ((attributes & kAttributeReadOnly) &&
      calls.WriteAttributes(systemPath, attributes & ~kAttributeReadOnly) == kErrorSuccess) {
    failure = directory ? calls.RemoveAsDirectory(systemPath) : calls.DeleteAsFile(systemPath);
    if (failure == kErrorSuccess) return std::nullopt;
    calls.WriteAttributes(systemPath, attributes);  // leave the entry as it was
  }
  return CallFailure(calls, "remove", failure);
}

OsError MakeDirectoryPath(SystemCalls& calls, std::string_view path, const HeldDirectory* held) {
  if (HoldsNul(path)) return InvalidArgument("mkdir");
  if (std::uint32_t code = calls.MakeDirectory(SystemPath(path, held))) return CallFailure(calls, "mkdir", code);
  return std::nullopt;
}

}  // namespace mklinks::win32
