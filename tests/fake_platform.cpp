/*
 * Answers the platform calls from memory, with a map from exact path text to entry in place of a
 * disk. The five path operations first ask Injected for a scripted failure, so a call that fails
 * that way leaves the map as it was; otherwise they read or edit the map. Paths are compared as
 * text, so two spellings of one path are two entries. Standard input is served from a byte string
 * through an offset that only moves forward.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstring>

namespace mklinks::testing {
namespace {

OsFailure Missing(const char* operation) { return OsFailure{operation, "no such file or directory"}; }

}  // namespace

std::optional<std::string> FakePlatform::LinkContent(const std::string& path) const {
  auto found = entries_.find(path);
  if (found == entries_.end() || found->second.kind != Kind::kSymlink) return std::nullopt;
  return found->second.content;
}

OsError FakePlatform::Injected(Op op, std::string_view path) {
  auto found = failures_.find({op, std::string(path)});
  if (found == failures_.end()) return std::nullopt;
  // The words stand in the order of Op's enumerators, because the enumerator's value is the index;
  // a new Op needs its word at the same place.
  static const char* const kWords[] = {"lstat", "stat", "remove", "symlink", "rename"};
  OsFailure failure{kWords[static_cast<int>(op)], found->second.first};
  // The reason is already copied into failure, so a one-time entry can go.
  if (!found->second.second) failures_.erase(found);
  return failure;
}

EntryInfo FakePlatform::Info(const Entry& entry) {
  EntryInfo info;
  info.isSymlink = entry.kind == Kind::kSymlink;
  info.isDirectory = entry.kind == Kind::kDirectory;
  // The volume is the same for all entries, so identity rests on the id alone; a hard link copies
  // the id and thus compares as the same object.
  info.volume = 7;
  info.fileIndex = entry.id;
  return info;
}

OsResult<bool> FakePlatform::StdinIsPipe() {
  if (stdinFailure) return {false, stdinFailure};
  return {stdinIsPipe, std::nullopt};
}

OsResult<std::size_t> FakePlatform::ReadStdin(char* buffer, std::size_t size) {
  std::size_t left = stdinBytes.size() - stdinOffset_;
  // A read failure waits until the bytes are used up; without one, a count of 0 marks the end of
  // input.
  if (left == 0 && readFailure) return {0, readFailure};
  // With readChunk 7, ten bytes and a large buffer, the reads give 7, 3 and then 0.
  std::size_t count = std::min({size, readChunk, left});
  std::memcpy(buffer, stdinBytes.data() + stdinOffset_, count);
  stdinOffset_ += count;
  return {count, std::nullopt};
}

OsResult<EntryInfo> FakePlatform::QueryEntry(std::string_view path) {
  if (OsError failed = Injected(Op::kQueryEntry, path)) return {{}, failed};
  auto found = entries_.find(std::string(path));
  if (found == entries_.end()) return {{}, Missing("lstat")};
  return {Info(found->second), std::nullopt};
}

OsResult<EntryInfo> FakePlatform::QueryObject(std::string_view path) {
  if (OsError failed = Injected(Op::kQueryObject, path)) return {{}, failed};
  std::string at(path);
  // The limit ends a cycle of links, which would otherwise loop for ever.
  for (int hops = 0; hops < 40; ++hops) {
    auto found = entries_.find(at);
    if (found == entries_.end()) return {{}, Missing("stat")};
    if (found->second.kind != Kind::kSymlink) return {Info(found->second), std::nullopt};
    // The link's text is the next key as it stands; a relative text is not joined to the link's
    // directory.
    at = found->second.content;
  }
  return {{}, OsFailure{"stat", "too many levels of symbolic links"}};
}

OsError FakePlatform::RemoveEntry(std::string_view path) {
  if (OsError failed = Injected(Op::kRemove, path)) return failed;
  if (entries_.erase(std::string(path)) == 0) return Missing("remove");
  return std::nullopt;
}

OsError FakePlatform::CreateSymlink(std::string_view content, std::string_view linkPath) {
  if (OsError failed = Injected(Op::kCreate, linkPath)) return failed;
  auto [at, inserted] = entries_.try_emplace(std::string(linkPath), Entry{Kind::kSymlink, std::string(content), nextId_});
  if (!inserted) return OsFailure{"symlink", "file exists"};
  ++nextId_;
  return std::nullopt;
}

OsError FakePlatform::MoveEntry(std::string_view from, std::string_view to, bool replace) {
  if (OsError failed = Injected(Op::kMove, from)) return failed;
  auto source = entries_.find(std::string(from));
  if (source == entries_.end()) return Missing("rename");
  if (!replace && entries_.count(std::string(to)) != 0) return OsFailure{"rename", "file exists"};
  // Copied before the erase, which destroys the entry that source points to.
  Entry moved = source->second;
  entries_.erase(source);
  entries_[std::string(to)] = moved;
  return std::nullopt;
}

}  // namespace mklinks::testing
