#include "core/entry_moves.h"

#include "core/backup_name.h"

namespace mklinks {
namespace {

OsFailure NoFreeBackupName(std::string_view target) {
  return OsFailure{std::nullopt, "every name from " + BackupName(target, 0) + " to " +
                                     BackupName(target, kLastBackupNumber) + " is taken"};
}

// Without a rename that refuses to replace: the entry goes aside under a
// fresh name, then to the first backup name that a second name can take.
BackupMove MoveToBackupByWayOfAside(std::string_view target, unsigned first, FileSystem& files) {
  BackupMove move;
  std::string aside;
  move.failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (move.failed) return move;
  move.failed = NoFreeBackupName(target);
  for (unsigned number = first; number <= kLastBackupNumber; ++number) {
    std::string backup = BackupName(target, number);
    move.failed = MoveBack(aside, backup, files);
    if (!move.failed) {
      move.backup = std::move(backup);
      return move;
    }
    if (move.failed->cause != FailureCause::kEntryExists) break;
  }
  if (MoveBack(aside, target, files)) move.leftAside = std::move(aside);
  return move;
}

}  // namespace

OsError MoveAside(std::string_view from, std::string_view aside, FileSystem& files) {
  OsError moved = files.MoveEntry(from, aside, MoveMode::kKeepExisting);
  if (moved && moved->cause == FailureCause::kUnsupported)
    moved = files.MoveEntry(from, aside, MoveMode::kReplaceExisting);
  return moved;
}

OsError MoveBack(std::string_view aside, std::string_view target, FileSystem& files) {
  OsError moved = files.MoveEntry(aside, target, MoveMode::kKeepExisting);
  if (!moved || moved->cause != FailureCause::kUnsupported) return moved;
  if (OsError linked = files.LinkEntry(aside, target)) return linked;
  // The entry is at the target now; the name aside is only a second one.
  return files.RemoveEntry(aside);
}

unsigned NextBackupNumber(std::string_view target, FileSystem& files) {
  const PathStyle style = files.PathSyntax();
  OsResult<std::vector<std::string>> names = files.ListNames(ParentDirectory(style, target));
  if (names.error) return 0;
  std::optional<unsigned> latest = LatestBackupNumber(names.value, LastElement(style, target), files);
  return latest ? *latest + 1 : 0;
}

BackupMove MoveToBackup(std::string_view target, FileSystem& files) {
  BackupMove move;
  // A name taken meanwhile (another run's backup) is passed for the next.
  const unsigned first = NextBackupNumber(target, files);
  for (unsigned number = first; number <= kLastBackupNumber; ++number) {
    std::string backup = BackupName(target, number);
    move.failed = files.MoveEntry(target, backup, MoveMode::kKeepExisting);
    if (!move.failed) {
      move.backup = std::move(backup);
      return move;
    }
    if (move.failed->cause == FailureCause::kUnsupported) return MoveToBackupByWayOfAside(target, number, files);
    if (move.failed->cause != FailureCause::kEntryExists) return move;
  }
  move.failed = NoFreeBackupName(target);
  return move;
}

}  // namespace mklinks
