// What a link holds for its source: the source's own absolute path, or with
// --relative the way from the target's directory to the source, both
// directories taken where the file system finally has them, so that the
// link leads to the source however those directories are reached.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_system.h"

namespace mklinks {

// Where directory finally is (FileSystem::RealPath); for one not there yet
// (--parents makes it), where the deepest directory above it finally is,
// with the rest of its path after that.
OsResult<std::string> ResolvedDirectory(std::string_view directory, FileSystem& files);

// The relative content of a link at target that leads to source: the
// source's path, its directory resolved and its name as it is, from the
// target's resolved directory. The error is why there is none, as a plain
// text: another volume, or a directory that could not be resolved.
Result<std::string> RelativeContentFor(std::string_view source, std::string_view target, FileSystem& files);

// Whether content, read from the link at linkPath, is what mklinks writes
// for source: its text (IsContentFor), or the relative content that leads
// there from linkPath's directory.
bool HoldsContentFor(std::string_view content, std::string_view linkPath, std::string_view source, FileSystem& files);

}  // namespace mklinks
