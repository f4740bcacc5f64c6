#include "core/backup_name.h"

namespace mklinks {
namespace {

constexpr std::string_view kSuffix = ".mklinks-backup";

}  // namespace

std::string BackupName(std::string_view target, unsigned number) {
  std::string name(target);
  name.append(kSuffix);
  if (number > 0) {
    name.push_back('.');
    name.append(std::to_string(number));
  }
  return name;
}

std::optional<unsigned> BackupNumber(std::string_view name, std::string_view entryName, FileSystem& files) {
  if (name.size() < entryName.size() + kSuffix.size() || !files.SameName(name.substr(0, entryName.size()), entryName) ||
      !files.SameName(name.substr(entryName.size(), kSuffix.size()), kSuffix)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(entryName.size() + kSuffix.size());
  if (rest.empty()) return 0u;
  if (rest.size() < 2 || rest[0] != '.' || rest[1] == '0' || rest.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (char digit : rest.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  return number;
}

std::optional<unsigned> LatestBackupNumber(const std::vector<std::string>& names, std::string_view entryName,
                                           FileSystem& files) {
  std::optional<unsigned> latest;
  for (const std::string& name : names) {
    std::optional<unsigned> number = BackupNumber(name, entryName, files);
    if (number && (!latest || *number > *latest)) latest = number;
  }
  return latest;
}

}  // namespace mklinks
