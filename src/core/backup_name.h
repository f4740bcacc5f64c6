// The names a target's backups get, beside it: "T.mklinks-backup", then
// "T.mklinks-backup.1", ".2", ...: each new one numbered above every backup
// there is, so that the highest number is always the most recent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"

namespace mklinks {

// Names are tried up to this number before a backup is given up.
inline constexpr unsigned kLastBackupNumber = 9999;

// number 0 is the name without a number.
std::string BackupName(std::string_view target, unsigned number);

// The number of name as a backup of the entry called entryName in the same
// directory (0 for the name without a number); nothing for any other name.
// Names compare as the file system compares them (FileSystem::SameName), so
// that on Windows .VimRC.mklinks-backup.3 is a backup of .vimrc.
std::optional<unsigned> BackupNumber(std::string_view name, std::string_view entryName, FileSystem& files);

// Among the names of a directory, the highest backup number of the entry
// called entryName; nothing when it has no backup there.
std::optional<unsigned> LatestBackupNumber(const std::vector<std::string>& names, std::string_view entryName,
                                           FileSystem& files);

}  // namespace mklinks
