// The paths handed to the Win32 calls: the extended form where a path is
// too long for the ordinary one, and the entries of a replacement's
// directory named in the final path it had when the replacement began.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win32_calls.h"

namespace mklinks::win32 {

// The UTF-16 form of path to hand to the system: the extended-length form
// (\\?\D:\... or \\?\UNC\host\share\...) when path is too long for the
// ordinary form; path itself otherwise, or when the extended form could
// name another entry (a relative or device path, an element ".", ".." or
// empty, or one ending in "." or " ": the ordinary form's cleaning drops
// those, the extended form keeps them).
std::u16string SystemPath(std::string_view path);

// The directory of a replacement, resolved once when it begins: path as the
// caller names it, and finalPath, the extended form of where it then led
// (GetFinalPathNameByHandleW).
struct HeldDirectory {
  std::string path;
  std::u16string finalPath;
};

// As SystemPath, except that an entry directly in the held directory is
// named in its final path, so that the entry stays where it was when a link
// that the directory's own path runs through is moved or replaced. A name
// that the ordinary form would clean (".", "..", a trailing "." or " ")
// keeps the path as written.
std::u16string SystemPath(std::string_view path, const HeldDirectory* held);

// The query that does not follow links still follows through a path that
// ends in a separator (a bare volume root, after normalisation).
bool EntryQueryFollows(std::string_view path);

// The final path of directory, where it can be opened and asked.
std::optional<HeldDirectory> ResolveDirectory(SystemCalls& calls, std::string_view directory);

// The final path of directory (GetFinalPathNameByHandleW) in the Win32
// form, D:\... or \\host\share\..., not the extended form the system
// answers with. Failures carry the step's word ("CreateFile",
// "GetFinalPathNameByHandle").
OsResult<std::string> FinalDirectoryPath(SystemCalls& calls, std::string_view directory);

}  // namespace mklinks::win32
