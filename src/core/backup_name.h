// The names a target's backups get, beside it: "T.mklinks-backup", then
// "T.mklinks-backup.1", ".2", ... without end: each new one numbered above
// every backup there is, so that the highest number is always the most
// recent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"

namespace mklinks {

// A backup's number is its decimal digits, without leading zeros, as long
// as they come; the empty number is the name without one, before "1".
std::string BackupName(std::string_view target, std::string_view number);

// The number of name as a backup of the entry called entryName in the same
// directory; nothing for any other name. Names compare as the file system
// compares them (FileSystem::SameName), so that on Windows
// .VimRC.mklinks-backup.3 is a backup of .vimrc.
std::optional<std::string_view> BackupNumberOf(std::string_view name, std::string_view entryName, FileSystem& files);

// Whether backup number earlier comes before later.
bool BackupNumberBefore(std::string_view earlier, std::string_view later);

// The number after number: "" -> "1", "9" -> "10".
std::string BackupNumberAfter(std::string_view number);

// Whether name is a backup name of some entry ("x.mklinks-backup",
// "x.mklinks-backup.3").
bool IsBackupName(std::string_view name);

// The name of the entry that name is a backup of ("x" for
// "x.mklinks-backup.2"); nothing for a name that is no backup's.
std::optional<std::string_view> BackedUpEntryName(std::string_view name);

// Among the names of a directory, the highest backup number of the entry
// called entryName; nothing when it has no backup there.
std::optional<std::string> LatestBackupNumber(const std::vector<std::string>& names, std::string_view entryName,
                                              FileSystem& files);

}  // namespace mklinks
