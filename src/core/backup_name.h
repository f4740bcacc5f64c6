// The names a target's backups get, beside it: "T.mklinks-backup", or where
// that is taken "T.mklinks-backup.1", ".2", ...: the first that is free. The
// highest number is the most recent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mklinks {

// Names are tried up to this number before a backup is given up.
inline constexpr unsigned kLastBackupNumber = 9999;

// number 0 is the name without a number.
std::string BackupName(std::string_view target, unsigned number);

// The number of name as a backup of the entry called entryName in the same
// directory (0 for the name without a number); nothing for any other name.
std::optional<unsigned> BackupNumber(std::string_view name, std::string_view entryName);

}  // namespace mklinks
