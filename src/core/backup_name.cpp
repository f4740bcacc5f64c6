#include "core/backup_name.h"

namespace mklinks {
namespace {

constexpr std::string_view kSuffix = ".mklinks-backup";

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

std::optional<std::string_view> BackupNumberOf(std::string_view name, std::string_view entryName) {
  if (name.size() < entryName.size() + kSuffix.size() || name.substr(0, entryName.size()) != entryName ||
      name.substr(entryName.size(), kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(entryName.size() + kSuffix.size());
  if (rest.empty()) return rest;
  if (rest.size() < 2 || rest[0] != '.' || rest[1] == '0') return std::nullopt;
  for (char digit : rest.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
  }
  return rest.substr(1);
}

bool IsBackupName(std::string_view name) {
  const std::size_t suffix = name.rfind(kSuffix);
  return suffix != std::string_view::npos && suffix > 0 && BackupNumberOf(name, name.substr(0, suffix)).has_value();
}

bool BackupNumberBefore(std::string_view earlier, std::string_view later) {
  // Without leading zeros, the shorter number is the smaller one.
  if (earlier.size() != later.size()) return earlier.size() < later.size();
  return earlier < later;
}

std::string BackupNumberAfter(std::string_view number) {
  std::string after(number);
  for (auto digit = after.rbegin(); digit != after.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return after;
    }
    *digit = '0';
  }
  after.insert(after.begin(), '1');
  return after;
}

std::optional<std::string> LatestBackupNumber(const std::vector<std::string>& names, std::string_view entryName) {
  std::optional<std::string_view> latest;
  for (const std::string& name : names) {
    std::optional<std::string_view> number = BackupNumberOf(name, entryName);
    if (number && (!latest || BackupNumberBefore(*latest, *number))) latest = number;
  }
  if (!latest) return std::nullopt;
  return std::string(*latest);
}

}  // namespace mklinks
