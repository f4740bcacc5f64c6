// The way a path takes through the file system: every entry met while
// resolving it, each directory on the way and each link, with the links'
// contents followed in turn. Taking any of those entries away takes the
// path's object with it, whatever the path's text says.
#pragma once

#include <string_view>

#include "core/file_system.h"

namespace mklinks {

// Whether resolving the clean absolute path meets the entry described by
// entry (by identity), its own last element included. An entry without an
// identity is never met; the walk ends quietly where a query fails or after
// too many links.
bool PathRunsThrough(std::string_view path, const EntryInfo& entry, FileSystem& files);

}  // namespace mklinks
