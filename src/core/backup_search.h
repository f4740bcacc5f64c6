// Looking for a target's backups beside it (backup_name.h): by the names of
// its directory, or, where the directory may be searched but not listed, by
// looking the backup names up one after another. mklinks, mklinks-check and
// mklinks-remove all find them this one way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_system.h"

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

// The number the next backup takes: the one after the latest, or the name
// without a number when there is none.
std::string NextBackupNumber(const BackupSearch& search);

// Where taking the backup name after the entry below failed because the name
// cannot be had (too long), the failure that names that entry as the one in
// the way; nothing for any other failure, or with no entry below.
OsError BackupInTheWay(const OsFailure& failed, std::string_view below);

// The name the next backup of target would take, looked up to be free, or
// why there is none, as MoveToBackup would meet it.
OsResult<std::string> FreeBackupName(std::string_view target, FileSystem& files);

}  // namespace mklinks
