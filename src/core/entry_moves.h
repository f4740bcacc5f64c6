// Moving an entry beside its target and back: aside under a temporary name,
// back without ever replacing what may have arrived, and to a backup name.
// None of them ever replaces an entry it has not examined.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_system.h"
#include "core/temporary_name.h"

namespace mklinks {

// A name in use is skipped for another this many times.
inline constexpr int kTemporaryNameAttempts = 8;

// Makes an entry under a fresh temporary name beside target, held in name:
// make() is tried again with another name while the name is in use.
template <typename Make>
OsError UnderTemporaryName(std::string_view target, FileSystem& files, std::string& name, Make make) {
  OsError failed;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name = TemporaryNameBeside(target, files.PathSyntax());
    failed = make();
    if (!failed || failed->cause != FailureCause::kEntryExists) break;
  }
  return failed;
}

// Moves the entry at from to aside, a fresh name that nothing else uses.
OsError MoveAside(std::string_view from, std::string_view aside, FileSystem& files);

// Moves the entry at aside back to target without ever replacing what may
// have arrived there. Where the system cannot rename without replacing, the
// entry gets the target's name as a second name first; a directory, which
// cannot have one, is renamed over an empty directory made at the target.
OsError MoveBack(std::string_view aside, std::string_view target, FileSystem& files);

// Where MoveToBackup took an entry.
struct BackupMove {
  std::string backup;  // the backup name, when the move succeeded
  OsError failed;      // on failure, it names where the entry is when not at the target
};

// Moves the entry at target to the backup name above every backup of it
// there is (backup_search.h), never replacing one. Where the system cannot
// rename without replacing, a directory goes straight to its backup name,
// renamed over an empty directory made there; anything else goes aside
// first and from there to the backup name as MoveBack goes, and back to the
// target should that fail. Only where it cannot go back is it anywhere but
// at the target or its backup name, and the failure names where.
BackupMove MoveToBackup(std::string_view target, FileSystem& files);

}  // namespace mklinks
