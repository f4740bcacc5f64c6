#include "core/entry_moves.h"

#include "core/backup_name.h"
#include "core/backup_search.h"
#include "core/messages.h"

namespace mklinks {
namespace {

// The backup name after below is taken: the next one, or, past the
// attempts, the failure naming the last one taken.
struct BackupNames {
  std::string number;
  std::string below;  // the backup just before number; empty for none
  int attempts = 0;
};

// Takes name for an entry of the kind of entry: an empty directory, or a
// link whose content leads back to it, so that it is never followed.
OsError Reserve(std::string_view name, const EntryInfo& entry, FileSystem& files) {
  return entry.isDirectory ? files.CreateDirectory(name) : files.CreateSymlink(name, name, false);
}

// Takes the reservation at name away again, only while it is the very one
// made there.
OsError Unreserve(std::string_view name, const EntryInfo& reserved, FileSystem& files) {
  OsResult<EntryInfo> there = files.QueryEntry(name);
  if (there.error) return there.error->cause == FailureCause::kNotFound ? std::nullopt : there.error;
  if (!SameObject(there.value, reserved)) return std::nullopt;  // not ours any more
  return files.RemoveEntry(name);
}

// Without a rename that refuses to replace: the entry at from, of the kind
// of entry, goes to to by a rename over a reservation made there, which
// fails with kEntryExists where to is taken. A from no longer of that kind
// makes the rename fail, and nothing moves.
OsError MoveOverReservation(std::string_view from, std::string_view to, const EntryInfo& entry, FileSystem& files) {
  if (OsError reserved = Reserve(to, entry, files)) return reserved;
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

// Without a rename that refuses to replace: each backup name in turn is
// reserved for the entry, which is then renamed over its reservation.
BackupMove MoveToReservedBackup(std::string_view target, BackupNames names, FileSystem& files) {
  BackupMove move;
  OsResult<EntryInfo> entry = files.QueryEntry(target);
  if (entry.error) {
    move.failed = entry.error;
    return move;
  }
  for (; names.attempts < kBackupNameAttempts; ++names.attempts) {
    std::string backup = BackupName(target, names.number);
    move.failed = MoveOverReservation(target, backup, entry.value, files);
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
    return MoveOverReservation(aside, target, entry.value, files);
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
    if (move.failed->cause == FailureCause::kUnsupported) return MoveToReservedBackup(target, names, files);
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
