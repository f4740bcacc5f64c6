#include "core/entry_moves.h"

#include "core/backup_name.h"
#include "core/backup_search.h"
#include "core/messages.h"

namespace mklinks {
namespace {

// The backup names as they are tried in turn: the number to try next, the
// backup just below it, and how many names were tried.
struct BackupNames {
  std::string number;
  std::string below;  // the backup just before number; empty for none
  int attempts = 0;
};

// Takes the reservation at name away again, only while it is the very
// empty directory made there.
OsError Unreserve(std::string_view name, const EntryInfo& reserved, FileSystem& files) {
  OsResult<EntryInfo> there = files.QueryEntry(name);
  if (there.error) return there.error->cause == FailureCause::kNotFound ? std::nullopt : there.error;
  if (!SameObject(there.value, reserved)) return std::nullopt;  // not ours any more
  return files.RemoveEntry(name);
}

// Without a rename that refuses to replace: the directory at from goes to
// to by a rename over an empty directory made there, which fails with
// kEntryExists where to is taken. A from that is no longer a directory
// makes the rename fail, and nothing moves.
OsError MoveDirectoryOverReservation(std::string_view from, std::string_view to, FileSystem& files) {
  if (OsError reserved = files.CreateDirectory(to)) return reserved;
  OsResult<EntryInfo> reservation = files.QueryEntry(to);
  if (reservation.error) return reservation.error;
  OsError moved = files.MoveEntry(from, to, MoveMode::kReplaceExisting);
  if (!moved) return std::nullopt;
  if (OsError left = Unreserve(to, reservation.value, files)) {
    return OsFailure{std::nullopt,
                     ReservationLeftReason(DescribeFailure(*moved, from), to, DescribeFailure(*left, to))};
  }
  return moved;
}

// Without a rename that refuses to replace, a directory: each backup name
// in turn is reserved for it, and it is renamed over its reservation.
BackupMove MoveDirectoryToReservedBackup(std::string_view target, BackupNames names, FileSystem& files) {
  BackupMove move;
  for (; names.attempts < kBackupNameAttempts; ++names.attempts) {
    std::string backup = BackupName(target, names.number);
    move.failed = MoveDirectoryOverReservation(target, backup, files);
    if (!move.failed) {
      move.backup = std::move(backup);
      return move;
    }
    if (move.failed->cause != FailureCause::kEntryExists) {
      if (OsError inTheWay = BackupInTheWay(*move.failed, names.below)) move.failed = std::move(inTheWay);
      return move;
    }
    names.below = std::move(backup);
    names.number = BackupNumberAfter(names.number);
  }
  move.failed = OsFailure{std::nullopt, BackupInTheWayReason(names.below)};
  return move;
}

// Without a rename that refuses to replace, anything but a directory: it
// goes aside under a fresh name, then to the first backup name that a
// second name can take. Should that fail, it goes back to the target; where
// it cannot, the failure says where it is.
BackupMove MoveToBackupByWayOfAside(std::string_view target, BackupNames names, FileSystem& files) {
  BackupMove move;
  std::string aside;
  move.failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (move.failed) return move;
  OsResult<EntryInfo> moved = files.QueryEntry(aside);
  // A directory that took the target's place meanwhile is parked nowhere.
  if (!moved.error && moved.value.isDirectory) {
    move.failed = OsFailure{std::nullopt, std::string(kBecameDirectoryReason)};
  }
  for (; !move.failed || move.failed->cause == FailureCause::kEntryExists; ++names.attempts) {
    if (names.attempts == kBackupNameAttempts) {
      move.failed = OsFailure{std::nullopt, BackupInTheWayReason(names.below)};
      break;
    }
    std::string backup = BackupName(target, names.number);
    move.failed = MoveBack(aside, backup, files);
    if (!move.failed) {
      move.backup = std::move(backup);
      return move;
    }
    if (OsError inTheWay = BackupInTheWay(*move.failed, names.below)) move.failed = std::move(inTheWay);
    names.below = std::move(backup);
    names.number = BackupNumberAfter(names.number);
  }
  if (OsError back = MoveBack(aside, target, files)) {
    move.failed = OsFailure{
        std::nullopt, LeftAsideReason(DescribeFailure(*move.failed, target), aside, DescribeFailure(*back, aside))};
  }
  return move;
}

// Without a rename that refuses to replace.
BackupMove MoveToBackupWithoutNoReplace(std::string_view target, BackupNames names, FileSystem& files) {
  OsResult<EntryInfo> entry = files.QueryEntry(target);
  if (entry.error) return BackupMove{{}, entry.error, {}};
  if (entry.value.isDirectory) return MoveDirectoryToReservedBackup(target, std::move(names), files);
  return MoveToBackupByWayOfAside(target, std::move(names), files);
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
  // A directory can have no second name.
  if (OsResult<EntryInfo> entry = files.QueryEntry(aside); !entry.error && entry.value.isDirectory) {
    return MoveDirectoryOverReservation(aside, target, files);
  }
  if (OsError linked = files.LinkEntry(aside, target)) return linked;
  // The entry is at the target now; the name aside is only a second one.
  return files.RemoveEntry(aside);
}

BackupMove MoveToBackup(std::string_view target, FileSystem& files) {
  BackupMove move;
  BackupSearch search = FindBackups(target, files);
  if (search.failed) {
    move.failed = std::move(search.failed);
    return move;
  }
  BackupNames names{NextBackupNumber(search), search.latest ? BackupName(target, *search.latest) : std::string()};
  // A name taken meanwhile (another run's backup) is passed for the next.
  for (; names.attempts < kBackupNameAttempts; ++names.attempts) {
    std::string backup = BackupName(target, names.number);
    move.failed = files.MoveEntry(target, backup, MoveMode::kKeepExisting);
    if (!move.failed) {
      move.backup = std::move(backup);
      return move;
    }
    if (move.failed->cause == FailureCause::kUnsupported) return MoveToBackupWithoutNoReplace(target, names, files);
    if (move.failed->cause != FailureCause::kEntryExists) {
      if (OsError inTheWay = BackupInTheWay(*move.failed, names.below)) move.failed = std::move(inTheWay);
      return move;
    }
    names.below = std::move(backup);
    names.number = BackupNumberAfter(names.number);
  }
  move.failed = OsFailure{std::nullopt, BackupInTheWayReason(names.below)};
  return move;
}

}  // namespace mklinks
