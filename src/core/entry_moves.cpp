#include "core/entry_moves.h"

#include "core/backup_name.h"
#include "core/backup_search.h"
#include "core/messages.h"

namespace mklinks {
namespace {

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

BackupMove AsBackupMove(OsResult<std::string> taken) { return BackupMove{std::move(taken.value), taken.error}; }

// Without a rename that refuses to replace, anything but a directory: it
// goes aside under a fresh name, then to the first backup name that a
// second name can take. Should that fail, it goes back to the target; where
// it cannot, the failure says where it is.
BackupMove MoveToBackupByWayOfAside(std::string_view target, BackupNames& names, FileSystem& files) {
  std::string aside;
  OsError failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (failed) return BackupMove{{}, failed};
  OsResult<EntryInfo> moved = files.QueryEntry(aside);
  BackupMove move;
  if (!moved.error && moved.value.isDirectory) {
    // A directory took the target's place meanwhile: it is parked nowhere.
    move.failed = OsFailure{std::nullopt, std::string(kBecameDirectoryReason)};
  } else {
    move = AsBackupMove(
        TakeBackupName(target, names, [&](std::string_view name) { return MoveBack(aside, name, files); }));
    if (!move.failed) return move;
  }
  if (OsError back = MoveBack(aside, target, files)) {
    move.failed = OsFailure{
        std::nullopt, LeftAsideReason(DescribeFailure(*move.failed, target), aside, DescribeFailure(*back, aside))};
  }
  return move;
}

// Without a rename that refuses to replace: a directory, which can have no
// second name, goes straight to its backup name over a reservation.
BackupMove MoveToBackupWithoutNoReplace(std::string_view target, BackupNames& names, FileSystem& files) {
  OsResult<EntryInfo> entry = files.QueryEntry(target);
  if (entry.error) return BackupMove{{}, entry.error};
  if (!entry.value.isDirectory) return MoveToBackupByWayOfAside(target, names, files);
  return AsBackupMove(TakeBackupName(
      target, names, [&](std::string_view name) { return MoveDirectoryOverReservation(target, name, files); }));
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
  BackupSearch search = FindBackups(target, files);
  if (search.failed) return BackupMove{{}, std::move(search.failed)};
  BackupNames names = NextBackupNames(target, search);
  // A name taken meanwhile (another run's backup) is passed for the next.
  OsResult<std::string> taken = TakeBackupName(
      target, names, [&](std::string_view name) { return files.MoveEntry(target, name, MoveMode::kKeepExisting); });
  if (taken.error && taken.error->cause == FailureCause::kUnsupported) {
    return MoveToBackupWithoutNoReplace(target, names, files);
  }
  return AsBackupMove(std::move(taken));
}

}  // namespace mklinks
