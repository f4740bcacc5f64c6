// Which lines of a run may be placed side by side: grouped by the directory
// of their target, and groups tied together wherever one line's outcome can
// depend on another group's changes. Every group is then placed in input
// order by one thread, and the result is that of placing every line in
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/path_rules.h"

namespace mklinks {

// One line's clean absolute paths.
struct GroupedPaths {
  std::string_view source;
  std::string_view target;
};

// What the grouping compares one line's paths by: their hashes (PathHash)
// and those of their directories, made ahead on any thread.
struct GroupedHashes {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint64_t sourceDirectory = 0;
  std::uint64_t targetDirectory = 0;
};
GroupedHashes HashesOf(PathStyle style, const GroupedPaths& line);

// A query of the entry at a path itself, as FileSystem::QueryEntry.
using LookAtEntry = std::function<OsResult<EntryInfo>(std::string_view path)>;

struct LineGroups {
  // A tie or a path that could not be examined leaves no safe way but to
  // place every line in order.
  bool inOrder = false;
  std::size_t count = 0;
  // For each line, its group, numbered from 0 in the order of each group's
  // first line.
  std::vector<std::uint32_t> groupOf;
};

// Groups lines by their target's directory (one directory under two names
// is one group), and ties two groups when a line of one has a source that is
// a target of the other (or that target's backup name, or a temporary name
// beside it), or (parents) a missing directory above its target, or its
// source, that a line of the other would make. A source or target whose way
// runs through another line's target (the run's own link then leads it
// elsewhere), and a way on disk that runs through a symbolic link or cannot
// be examined, put every line in order; every directory on the ways of the
// targets and sources is looked at once. Paths are compared by their
// hashes, so a collision only ties more.
LineGroups GroupLines(const std::vector<GroupedPaths>& lines, PathStyle style, bool parents, const LookAtEntry& look);
// The same, with each line's HashesOf made ahead.
LineGroups GroupLines(const std::vector<GroupedPaths>& lines, const std::vector<GroupedHashes>& hashes, PathStyle style,
                      bool parents, const LookAtEntry& look);

}  // namespace mklinks
