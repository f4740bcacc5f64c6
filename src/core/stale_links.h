// The links --prune takes away: in each directory that holds a target of
// the run's lines (each directory once, nothing below it), the symbolic
// links that no line names as its target and whose content, read from the
// link's own directory when it is relative, leads into the sources'
// directory. Real entries, links elsewhere, every line's own target, the
// replacements' temporary entries and the backups are never among them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/line_list.h"
#include "core/log.h"
#include "core/process.h"

namespace mklinks {

struct StaleLink {
  std::string path;
  std::string content;  // as read
  EntryInfo entry;      // as examined
};

// A directory that could not be listed: nothing in it is a candidate.
struct UnlistedDirectory {
  std::string path;
  std::string failure;  // "operation directory: reason"
};

struct StaleLinks {
  std::vector<StaleLink> links;  // by directory in the order of the lines, then by name
  std::vector<UnlistedDirectory> unlisted;
};

// Looks, and changes nothing. sourcesDirectory is the run's
// (sources_directory.h), neither empty nor too wide.
StaleLinks FindStaleLinks(const LineList& lines, std::string_view sourcesDirectory, Environment& environment,
                          FileSystem& files);

// What became of a stale link: removed (detail: what it led to), or not
// (detail: the error, a finished text), which a directory not listed is too.
enum class Pruned { kRemoved, kFailed };
using PruneTold = std::function<void(Pruned pruned, std::string_view path, std::string_view detail)>;

// Removes each stale link as mklinks-remove removes a line's link
// (link_removal.h), each logged "Removing stale link at", every failure as
// a failed entry; one that changed since the look is kept, and not told.
void PruneStaleLinks(const LineList& lines, std::string_view sourcesDirectory, Environment& environment,
                     FileSystem& files, Log& log, const PruneTold& told);

}  // namespace mklinks
