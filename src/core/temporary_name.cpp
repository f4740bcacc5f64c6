#include "core/temporary_name.h"

#include <cstdint>
#include <random>

namespace mklinks {

std::string TemporaryNameBeside(std::string_view path, PathStyle style) {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  char name[] = ".mklinks-0000000000000000.tmp";
  for (int at = 0; at < 16; ++at) name[9 + at] = kDigits[(bits >> (4 * at)) & 0xF];
  return SiblingPath(style, path, name);
}

OsError MoveAside(std::string_view from, std::string_view aside, FileSystem& files) {
  OsError moved = files.MoveEntry(from, aside, MoveMode::kKeepExisting);
  if (moved && moved->cause == FailureCause::kUnsupported) moved = files.MoveEntry(from, aside, MoveMode::kReplaceExisting);
  return moved;
}

OsError MoveBack(std::string_view aside, std::string_view target, FileSystem& files) {
  OsError moved = files.MoveEntry(aside, target, MoveMode::kKeepExisting);
  if (!moved || moved->cause != FailureCause::kUnsupported) return moved;
  if (OsError linked = files.LinkEntry(aside, target)) return linked;
  // The entry is at the target now; the name aside is only a second one.
  return files.RemoveEntry(aside);
}

}  // namespace mklinks
