// Looking for a target's backups beside it (backup_name.h): by the names of
// its directory, or, where the directory may be searched but not listed, by
// looking the backup names up one after another. mklinks, mklinks-check and
// mklinks-remove all find them this one way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/backup_name.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/messages.h"

namespace mklinks {

// Without a listing, names are looked up from the first on until this many
// in a row are missing after the last one found: a backup further away than
// that, past as many deleted ones, is not seen.
inline constexpr int kBackupProbeGap = 64;

// A backup name found taken where it was to be free (another run's backup)
// is passed for the next this many times.
inline constexpr int kBackupNameAttempts = 8;

struct BackupSearch {
  std::optional<std::string> latest;  // the highest backup number there, if any
  // The directory could not be examined: the reason, naming it. Nothing
  // else is then known.
  OsError failed;
};

BackupSearch FindBackups(std::string_view target, FileSystem& files);

// The backup names as they are tried in turn: the number to try next, the
// backup just below it (empty for none), and how many names were tried.
struct BackupNames {
  std::string number;
  std::string below;
  int attempts = 0;
};

// From the name after the latest backup the search found, or the name
// without a number when there is none.
BackupNames NextBackupNames(std::string_view target, const BackupSearch& search);

// Where taking the backup name after the entry below failed because the name
// cannot be had (too long), the failure that names that entry as the one in
// the way; nothing for any other failure, or with no entry below.
OsError BackupInTheWay(const OsFailure& failed, std::string_view below);

// Hands the backup names from names on to take (which answers its failure,
// or nothing once the name is had) until one is had; a name found taken
// (kEntryExists) is passed for the next, up to kBackupNameAttempts. Answers
// the name had, or the failure, naming the backup in the way where no name
// can be had. names is left at the name last tried.
template <typename Take>
OsResult<std::string> TakeBackupName(std::string_view target, BackupNames& names, Take take) {
  for (; names.attempts < kBackupNameAttempts; ++names.attempts) {
    std::string name = BackupName(target, names.number);
    OsError failed = take(std::string_view(name));
    if (!failed) return {std::move(name), std::nullopt};
    if (failed->cause != FailureCause::kEntryExists) {
      if (OsError inTheWay = BackupInTheWay(*failed, names.below)) failed = std::move(inTheWay);
      return {{}, std::move(failed)};
    }
    names.below = std::move(name);
    names.number = BackupNumberAfter(names.number);
  }
  return {{}, OsFailure{std::nullopt, BackupInTheWayReason(names.below)}};
}

// The name the next backup of target would take, looked up to be free, or
// why there is none, as MoveToBackup would meet it.
OsResult<std::string> FreeBackupName(std::string_view target, FileSystem& files);

}  // namespace mklinks
