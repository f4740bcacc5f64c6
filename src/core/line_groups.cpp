#include "core/line_groups.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/backup_name.h"
#include "core/temporary_name.h"

namespace mklinks {
namespace {

// Groups tied together: each points at one it was tied to, up to the one
// that stands for them all.
class Ties {
 public:
  std::uint32_t Add() {
    above_.push_back(static_cast<std::uint32_t>(above_.size()));
    return above_.back();
  }
  std::uint32_t Top(std::uint32_t group) {
    while (above_[group] != group) {
      above_[group] = above_[above_[group]];
      group = above_[group];
    }
    return group;
  }
  void Tie(std::uint32_t lhs, std::uint32_t rhs) {
    lhs = Top(lhs);
    rhs = Top(rhs);
    if (lhs != rhs) above_[std::max(lhs, rhs)] = std::min(lhs, rhs);
  }
  std::size_t size() const { return above_.size(); }

 private:
  std::vector<std::uint32_t> above_;
};

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The group of each target, by its hash, in one table of open addressing
// twice the lines' number: no allocation a line.
class TargetTable {
 public:
  void Reserve(std::size_t count) {
    std::size_t slots = 16;
    for (shift_ = 60; slots < 2 * count; slots *= 2) --shift_;
    slots_.assign(slots, Slot{0, kNone});
  }
  // The group of hash, else kNone.
  std::uint32_t Find(std::uint64_t hash) const {
    for (std::size_t at = Index(hash);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].group == kNone || slots_[at].hash == hash) return slots_[at].group;
    }
  }
  // Gives hash the group, unless it has one already: answers that one, or kNone.
  std::uint32_t Insert(std::uint64_t hash, std::uint32_t group) {
    for (std::size_t at = Index(hash);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].group == kNone) {
        slots_[at] = {hash, group};
        return kNone;
      }
      if (slots_[at].hash == hash) return slots_[at].group;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash;
    std::uint32_t group;
  };
  // The top bits of the hash times an odd constant, which every bit of the hash moves.
  std::size_t Index(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  std::vector<Slot> slots_;
  unsigned shift_ = 60;
};

// What one look at a directory on a way found.
enum class WayEntry { kDirectory, kMissing, kUndecided };

class Grouping {
 public:
  Grouping(PathStyle style, bool parents, const LookAtEntry& look) : style_(style), parents_(parents), look_(look) {}

  LineGroups Run(const std::vector<GroupedPaths>& lines, const std::vector<GroupedHashes>& hashes) {
    LineGroups groups;
    groups.groupOf.resize(lines.size());
    // The lines of one directory mostly come one after another.
    for (std::size_t at = 0; at < lines.size(); ++at) {
      groups.groupOf[at] = at > 0 && hashes[at].targetDirectory == hashes[at - 1].targetDirectory
                               ? groups.groupOf[at - 1]
                               : GroupOfDirectory(Directory(lines[at].target), hashes[at].targetDirectory);
    }
    targets_.Reserve(lines.size());
    for (std::size_t at = 0; at < lines.size(); ++at) {
      // Two targets of one hash in two directories: a collision only ties more.
      const std::uint32_t earlier = targets_.Insert(hashes[at].target, groups.groupOf[at]);
      if (earlier != kNone) ties_.Tie(earlier, groups.groupOf[at]);
    }
    // A way found clear stays clear: the next line on the same way is passed over.
    std::optional<std::uint64_t> clearSourceWay;
    std::optional<std::uint64_t> clearTargetWay;
    for (std::size_t at = 0; at < lines.size() && !inOrder_; ++at) {
      const GroupedPaths& line = lines[at];
      const GroupedHashes& hash = hashes[at];
      TieToTarget(line.source, hash.source, groups.groupOf[at]);
      const std::string_view sourceDirectory = Directory(line.source);
      if (sourceDirectory.size() != line.source.size() && clearSourceWay != hash.sourceDirectory) {
        if (TargetOnWay(sourceDirectory, hash.sourceDirectory, groups.groupOf[at])) inOrder_ = true;
        LookAtWay(sourceDirectory, hash.sourceDirectory);
        clearSourceWay = hash.sourceDirectory;
      }
      if (clearTargetWay != hash.targetDirectory) {
        if (TargetOnWay(Directory(line.target), hash.targetDirectory, groups.groupOf[at])) inOrder_ = true;
        clearTargetWay = hash.targetDirectory;
      }
    }
    for (std::size_t group = 0; group < directories_.size() && !inOrder_; ++group) {
      LookAtTargetDirectory(directories_[group], static_cast<std::uint32_t>(group));
    }
    // A source at or below a directory that another line's --parents makes.
    if (!makerOfMissing_.empty()) {
      for (std::size_t at = 0; at < lines.size(); ++at) TieToMakersOnWay(lines[at].source, groups.groupOf[at]);
    }
    groups.inOrder = inOrder_;
    // Numbered again by the first line of each tied set.
    std::vector<std::uint32_t> number(ties_.size(), kNone);
    for (std::uint32_t& group : groups.groupOf) {
      std::uint32_t& top = number[ties_.Top(group)];
      if (top == kNone) top = static_cast<std::uint32_t>(groups.count++);
      group = top;
    }
    return groups;
  }

 private:
  std::string_view Directory(std::string_view path) const { return ParentDirectory(style_, path); }
  std::uint64_t Hash(std::string_view path) const { return PathHash(style_, path); }

  std::uint32_t GroupOfDirectory(std::string_view directory, std::uint64_t hash) {
    auto [at, added] = groupOfDirectory_.emplace(hash, 0);
    if (added) {
      at->second = ties_.Add();
      directories_.push_back(directory);
    }
    return at->second;
  }

  // Ties group to the lines that may change the entry at path: the line
  // whose target it is, the line whose target's backup name it is, and the
  // lines whose replacements make temporary names beside it.
  bool TieToTarget(std::string_view path, std::uint64_t hash, std::uint32_t group) {
    bool found = false;
    if (const std::uint32_t target = targets_.Find(hash); target != kNone) {
      ties_.Tie(group, target);
      found = true;
    }
    const std::string_view name = LastElement(style_, path);
    if (IsReplacementTemporaryName(name)) {
      if (auto beside = groupOfDirectory_.find(Hash(Directory(path))); beside != groupOfDirectory_.end()) {
        ties_.Tie(group, beside->second);
        found = true;
      }
    } else if (std::optional<std::string_view> entry = BackedUpEntryName(name)) {
      const std::string backedUp = SiblingPath(style_, path, *entry);
      if (const std::uint32_t target = targets_.Find(Hash(backedUp)); target != kNone) {
        ties_.Tie(group, target);
        found = true;
      }
    }
    return found;
  }

  // Ties group to every line whose --parents makes path or a directory
  // above it. The ways known to hold none are remembered.
  void TieToMakersOnWay(std::string_view path, std::uint32_t group) {
    passed_.clear();
    bool found = false;
    for (std::string_view at = path;;) {
      const std::uint64_t hash = Hash(at);
      if (at != path && clearOfMakers_.count(hash) != 0) break;
      if (at != path) passed_.push_back(hash);
      if (auto maker = makerOfMissing_.find(hash); maker != makerOfMissing_.end()) {
        ties_.Tie(group, maker->second);
        found = true;
      }
      const std::string_view above = Directory(at);
      if (above.size() == at.size()) break;
      at = above;
    }
    if (!found) clearOfMakers_.insert(passed_.begin(), passed_.end());
  }

  // Whether another line's target is directory or one above it (or a name
  // beside it that its replacement or backup makes): the way then runs
  // through an entry the run changes, whose new link leads somewhere else
  // again, where lines of other groups may be at work. Ways known to hold
  // none are remembered, and passed over after.
  bool TargetOnWay(std::string_view directory, std::uint64_t hash, std::uint32_t group) {
    passed_.clear();
    bool found = false;
    for (std::string_view at = directory;;) {
      if (clearWays_.count(hash) != 0) break;
      passed_.push_back(hash);
      found = TieToTarget(at, hash, group) || found;
      const std::string_view above = Directory(at);
      if (above.size() == at.size()) break;
      at = above;
      hash = Hash(at);
    }
    if (!found) clearWays_.insert(passed_.begin(), passed_.end());
    return found;
  }

  // What is at directory, from one look at it and at each directory above
  // it, each looked at once in the whole run. A link on the way, or a way
  // that cannot be examined, leaves the groups undecided.
  WayEntry LookAtWay(std::string_view directory, std::uint64_t hash) {
    std::vector<std::string_view> unseen;   // from directory upward
    WayEntry state = WayEntry::kDirectory;  // above the root
    for (std::string_view at = directory;;) {
      if (auto seen = ways_.find(hash); seen != ways_.end()) {
        state = seen->second;
        break;
      }
      unseen.push_back(at);
      const std::string_view above = Directory(at);
      if (above.size() == at.size()) break;
      at = above;
      hash = Hash(at);
    }
    for (std::size_t at = unseen.size(); at-- > 0;) {
      // Below a missing directory nothing is there to look at.
      if (state == WayEntry::kDirectory) state = Look(unseen[at]);
      ways_[Hash(unseen[at])] = state;
    }
    if (state == WayEntry::kUndecided) inOrder_ = true;
    return state;
  }

  WayEntry Look(std::string_view directory) {
    OsResult<EntryInfo> entry = look_(directory);
    if (entry.error) return entry.error->cause == FailureCause::kNotFound ? WayEntry::kMissing : WayEntry::kUndecided;
    if (entry.value.isSymlink) return WayEntry::kUndecided;
    identities_[Hash(directory)] = entry.value;
    return WayEntry::kDirectory;
  }

  // One directory under two names is one group; the missing directories
  // above a target that --parents makes tie the groups that make them.
  void LookAtTargetDirectory(std::string_view directory, std::uint32_t group) {
    const WayEntry way = LookAtWay(directory, Hash(directory));
    if (way == WayEntry::kDirectory) {
      const EntryInfo& info = identities_[Hash(directory)];
      // A collision only ties more.
      const std::uint64_t key = (info.volume * 1000003u) ^ info.fileIndex ^ (info.fileIndexHigh * 7919u);
      auto [same, added] = groupOfIdentity_.emplace(key, group);
      if (!added) ties_.Tie(group, same->second);
      return;
    }
    if (way != WayEntry::kMissing || !parents_) return;
    for (std::string_view missing = directory;;) {
      const std::uint64_t hash = Hash(missing);
      if (ways_[hash] != WayEntry::kMissing) return;
      auto [maker, added] = makerOfMissing_.emplace(hash, group);
      if (!added) ties_.Tie(group, maker->second);
      const std::string_view above = Directory(missing);
      if (above.size() == missing.size()) return;
      missing = above;
    }
  }

  const PathStyle style_;
  const bool parents_;
  const LookAtEntry& look_;
  bool inOrder_ = false;
  Ties ties_;
  std::vector<std::string_view> directories_;  // of each group, by number
  std::unordered_map<std::uint64_t, std::uint32_t> groupOfDirectory_;
  TargetTable targets_;
  std::unordered_set<std::uint64_t> clearWays_;  // directories with no target at or above them
  std::vector<std::uint64_t> passed_;
  std::unordered_map<std::uint64_t, WayEntry> ways_;
  std::unordered_map<std::uint64_t, EntryInfo> identities_;  // of the directories found
  std::unordered_map<std::uint64_t, std::uint32_t> groupOfIdentity_;
  std::unordered_map<std::uint64_t, std::uint32_t> makerOfMissing_;
  std::unordered_set<std::uint64_t> clearOfMakers_;  // directories with no maker at or above them
};

}  // namespace

GroupedHashes HashesOf(PathStyle style, const GroupedPaths& line) {
  return {PathHash(style, line.source), PathHash(style, line.target),
          PathHash(style, ParentDirectory(style, line.source)), PathHash(style, ParentDirectory(style, line.target))};
}

LineGroups GroupLines(const std::vector<GroupedPaths>& lines, PathStyle style, bool parents, const LookAtEntry& look) {
  std::vector<GroupedHashes> hashes;
  hashes.reserve(lines.size());
  for (const GroupedPaths& line : lines) hashes.push_back(HashesOf(style, line));
  return GroupLines(lines, hashes, style, parents, look);
}

LineGroups GroupLines(const std::vector<GroupedPaths>& lines, const std::vector<GroupedHashes>& hashes, PathStyle style,
                      bool parents, const LookAtEntry& look) {
  return Grouping(style, parents, look).Run(lines, hashes);
}

}  // namespace mklinks
