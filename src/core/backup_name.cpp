/*
 * Builds, recognises and orders backup names purely as text; the FileSystem passed in is asked
 * only to compare names. NumberOf does the recognising in both directions: against a known entry
 * name with the file system's comparison, or from the backup name alone with an exact one. Numbers
 * stay digit strings throughout, so they cannot overflow, and their ordering relies on NumberOf
 * refusing leading zeros.
 */
#include "core/backup_name.h"

#include <functional>

namespace mklinks {
namespace {

constexpr std::string_view kSuffix = ".mklinks-backup";

// The number of name as a backup of entryName, names compared by same.
template <typename Same>
std::optional<std::string_view> NumberOf(std::string_view name, std::string_view entryName, Same same) {
  // The size test comes first, since substr throws when its start lies past the end.
  if (name.size() < entryName.size() + kSuffix.size() || !same(name.substr(0, entryName.size()), entryName) ||
      !same(name.substr(entryName.size(), kSuffix.size()), kSuffix)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(entryName.size() + kSuffix.size());
  // An empty number is still a match, unlike nullopt: the name ends right after the suffix.
  if (rest.empty()) return rest;
  // Refuses a bare ".", ".0" and ".07", so that each number has one spelling.
  if (rest.size() < 2 || rest[0] != '.' || rest[1] == '0') return std::nullopt;
  for (char digit : rest.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
  }
  return rest.substr(1);
}

}  // namespace

std::string BackupName(std::string_view target, std::string_view number) {
  std::string name(target);
  name.append(kSuffix);
  if (!number.empty()) {
    name.push_back('.');
    name.append(number);
  }
  return name;
}

std::optional<std::string_view> BackupNumberOf(std::string_view name, std::string_view entryName, FileSystem& files) {
  return NumberOf(name, entryName,
                  [&files](std::string_view lhs, std::string_view rhs) { return files.SameName(lhs, rhs); });
}

std::optional<std::string_view> BackedUpEntryName(std::string_view name) {
  // The entry's name is the name's own beginning: its letters are alike.
  const std::size_t suffix = name.rfind(kSuffix);
  // The last suffix counts: "x.mklinks-backup.mklinks-backup.2" is a backup of "x.mklinks-backup".
  // One at the very start would leave the entry without a name.
  if (suffix == std::string_view::npos || suffix == 0 ||
      !NumberOf(name, name.substr(0, suffix), std::equal_to<std::string_view>())) {
    return std::nullopt;
  }
  return name.substr(0, suffix);
}

bool IsBackupName(std::string_view name) { return BackedUpEntryName(name).has_value(); }

bool BackupNumberBefore(std::string_view earlier, std::string_view later) {
  // Without leading zeros, the shorter number is the smaller one.
  if (earlier.size() != later.size()) return earlier.size() < later.size();
  return earlier < later;
}

std::string BackupNumberAfter(std::string_view number) {
  std::string after(number);
  // Carries from the last digit: "199" becomes "190", "100", then "200".
  for (auto digit = after.rbegin(); digit != after.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return after;
    }
    *digit = '0';
  }
  // Reached when every digit was 9 or there was none: "99" is now "00" and becomes "100".
  after.insert(after.begin(), '1');
  return after;
}

std::optional<std::string> LatestBackupNumber(const std::vector<std::string>& names, std::string_view entryName,
                                              FileSystem& files) {
  std::optional<std::string_view> latest;
  for (const std::string& name : names) {
    std::optional<std::string_view> number = BackupNumberOf(name, entryName, files);
    if (number && (!latest || BackupNumberBefore(*latest, *number))) latest = number;
  }
  if (!latest) return std::nullopt;
  // Copied because the view points into names, which the caller owns.
  return std::string(*latest);
}

}  // namespace mklinks
