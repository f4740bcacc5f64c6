/*
 * Finds the highest backup number beside a target and works out the name its next backup takes.
 * FindBackups uses the directory listing, or probes names in turn when listing fails;
 * NextBackupNames turns its result into the starting point for TakeBackupName. FreeBackupName runs
 * that whole chain with a lookup as the taking step, so it creates nothing. Callers must check the
 * search's failed first, because NextBackupNames does not look at it.
 */
#include "core/backup_search.h"

#include <vector>

namespace mklinks {
namespace {

OsFailure Unexamined(std::string_view directory, const OsFailure& failed, std::string_view subject) {
  return OsFailure{std::nullopt, BackupsUnexaminedReason(directory, DescribeFailure(failed, subject))};
}

}  // namespace

BackupSearch FindBackups(std::string_view target, FileSystem& files) {
  const PathStyle style = files.PathSyntax();
  const std::string_view directory = ParentDirectory(style, target);
  BackupSearch search;
  OsResult<std::vector<std::string>> names = files.ListNames(directory);
  if (!names.error) {
    search.latest = LatestBackupNumber(names.value, LastElement(style, target), files);
    return search;
  }
  if (names.error->cause == FailureCause::kNotFound) return search;  // no directory, no backups
  // A directory that may be searched but not read (mode 0300).
  std::string number;
  // Each find restarts the count: if "5" is the last backup, the probe gives up after "6" to "69"
  // are missing.
  for (int missing = 0; missing < kBackupProbeGap; number = BackupNumberAfter(number)) {
    const std::string name = BackupName(target, number);
    OsResult<EntryInfo> there = files.QueryEntry(name);
    if (!there.error) {
      search.latest = number;
      missing = 0;
    } else if (there.error->cause == FailureCause::kNotFound) {
      ++missing;
    } else if (there.error->cause == FailureCause::kUnusableName) {
      // Not a failure of the search: the latest number found so far stands.
      break;  // the names after it are longer still
    } else {
      // Whether this name is taken stays unknown, so no number can be relied on.
      search.failed = Unexamined(directory, *there.error, name);
      return search;
    }
  }
  return search;
}

BackupNames NextBackupNames(std::string_view target, const BackupSearch& search) {
  if (!search.latest) return BackupNames{};
  // With latest "3", the next number is "4" and the name ending in ".3" is the one below.
  return BackupNames{BackupNumberAfter(*search.latest), BackupName(target, *search.latest)};
}

OsError BackupInTheWay(const OsFailure& failed, std::string_view below) {
  // Nothing here means that TakeBackupName keeps the original failure.
  if (failed.cause != FailureCause::kUnusableName || below.empty()) return std::nullopt;
  return OsFailure{std::nullopt, BackupInTheWayReason(below)};
}

OsResult<std::string> FreeBackupName(std::string_view target, FileSystem& files) {
  BackupSearch search = FindBackups(target, files);
  if (search.failed) return {{}, search.failed};
  BackupNames names = NextBackupNames(target, search);
  return TakeBackupName(target, names, [&files](std::string_view name) -> OsError {
    OsResult<EntryInfo> there = files.QueryEntry(name);
    // An existing entry becomes kEntryExists, which makes TakeBackupName try the next number; it
    // drops the text, so that stays empty.
    if (!there.error) return OsFailure{std::nullopt, "", FailureCause::kEntryExists};
    // Free at the moment of the lookup only; nothing reserves the name.
    if (there.error->cause == FailureCause::kNotFound) return std::nullopt;
    // The cause is passed on so that BackupInTheWay can recognise an unusable name.
    return OsFailure{std::nullopt, DescribeFailure(*there.error, name), there.error->cause};
  });
}

}  // namespace mklinks
