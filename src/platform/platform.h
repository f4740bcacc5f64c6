// The narrow interface between the program's logic and the operating system.
// Implementations return failures as values and never write to the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace mklinks {

// Which path rules the platform's file system speaks.
enum class PathStyle { kWindows, kPosix };

// How a link that is already at a target is swapped for a new one, so that
// the target is never left empty when the new link cannot be made.
enum class LinkReplacement {
  // Make the new link under a temporary name, then rename it over the old one.
  kRenameNewOverOld,
  // Move the old link aside, make the new one, then delete the old one (or
  // move it back when the new one could not be made).
  kMoveOldAside,
};

// Local wall-clock time of day.
struct LocalTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  long nanosecond = 0;
};

// What a metadata query tells about one file-system entry.
struct EntryInfo {
  // A symbolic link (on Windows also a junction or mount point). Such an
  // entry never has isDirectory set.
  bool isSymlink = false;
  bool isDirectory = false;
  // Identity of the object: device (volume serial) and inode (file index).
  std::uint64_t volume = 0;
  std::uint64_t fileIndex = 0;
};

inline bool SameObject(const EntryInfo& lhs, const EntryInfo& rhs) {
  return lhs.volume == rhs.volume && lhs.fileIndex == rhs.fileIndex;
}

class Platform {
 public:
  virtual ~Platform() = default;

  virtual PathStyle Paths() const = 0;
  virtual LinkReplacement Replacement() const = 0;

  // Standard input and error. StdinIsPipe fails when standard input cannot be
  // examined. ReadStdin answers 0 at the end of input. WriteStderr writes the
  // whole text or gives up silently.
  virtual OsResult<bool> StdinIsPipe() = 0;
  virtual OsResult<std::size_t> ReadStdin(char* buffer, std::size_t size) = 0;
  virtual void WriteStderr(std::string_view bytes) = 0;

  virtual LocalTime Now() = 0;
  virtual std::uint64_t ProcessId() = 0;

  // Nothing when unset, empty or unavailable.
  virtual std::optional<std::string> HomeDirectory() = 0;
  // Appends the working directory to out; false (out unchanged) when it
  // cannot be determined.
  virtual bool AppendWorkingDirectory(std::string& out) = 0;

  // Metadata of the entry at path itself (a final link is not followed).
  virtual OsResult<EntryInfo> QueryEntry(std::string_view path) = 0;
  // Metadata of the object that path finally leads to; fails for a dangling
  // link or a loop.
  virtual OsResult<EntryInfo> QueryObject(std::string_view path) = 0;
  // Removes the entry at path; a link is removed, never what it points at.
  virtual OsError RemoveEntry(std::string_view path) = 0;
  // Makes a new symbolic link at linkPath holding content; never replaces.
  virtual OsError CreateSymlink(std::string_view content, std::string_view linkPath) = 0;
  // Renames from to to. With replace, an entry at to is atomically replaced;
  // without it, an existing entry at to makes the call fail.
  virtual OsError MoveEntry(std::string_view from, std::string_view to, bool replace) = 0;
};

// The program's arguments as UTF-8 texts, program name first.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The platform of the running process.
Platform& SystemPlatform();

}  // namespace mklinks
