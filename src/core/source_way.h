// The way a path takes through the file system: every entry met while
// resolving it, each directory on the way and each link, with the links'
// contents followed in turn. Taking any of those entries away takes the
// path's object with it, whatever the path's text says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"

namespace mklinks {

// The walk to one directory, kept for the next path in it: the sources of a
// run mostly share their directories, so each such line then looks only at
// its own last element. What the walk remembers may be outdated by a change
// of another program meanwhile; placement checks again once the new link is
// in place, whatever this found.
struct WayToDirectory {
  std::string directory;       // the directory as written; empty: nothing kept
  std::vector<EntryInfo> met;  // every entry met on the way to it
  std::string resolved;        // where the way led: a path without links
};

// Whether resolving the clean absolute path meets the entry described by
// entry (by identity), its own last element included. An entry without an
// identity is never met; the walk ends quietly where a query fails or after
// too many links. With kept, the walk to path's directory is taken from it
// when it is that directory's, and kept in it otherwise.
bool PathRunsThrough(std::string_view path, const EntryInfo& entry, FileSystem& files, WayToDirectory* kept = nullptr);

}  // namespace mklinks
