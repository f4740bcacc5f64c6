// The two lexical path rule sets, Windows and POSIX: pure text functions that
// never touch the file system. Every build compiles both; a platform uses
// the set that its PathStyle names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mklinks {

// Which of the two rule sets a system's file names follow.
enum class PathStyle { kWindows, kPosix };

// Both "\" and "/" separate the elements of a Windows path.
inline bool IsWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// A separator of the style's paths: "/", and on Windows "\" as well.
bool IsSeparatorOf(PathStyle style, char c);

// Length of the volume name at the front of path ("D:", "\\host\share",
// "\\?\D:", ...), 0 when it has none. Both "\" and "/" count as separators.
std::size_t WindowsVolumeNameLength(std::string_view path);
bool IsAbsoluteWindowsPath(std::string_view path);
// Cleans a path that begins with a volume name, a separator or both: "\" as
// the only separator, no empty, "." or ".." elements, no trailing separator
// except a bare root.
std::string CleanWindowsPath(std::string_view path);

bool IsAbsolutePosixPath(std::string_view path);
// Lexical cleaning: single "/" separators, no "." elements, ".." resolved
// (and dropped at the root), no trailing "/" except the root itself.
std::string CleanPosixPath(std::string path);

bool IsAbsolutePath(PathStyle style, std::string_view path);
std::string CleanPath(PathStyle style, std::string path);

// The directory that holds the entry a clean absolute path names: "/a" for
// "/a/b", "/" for "/a", "C:\\" for "C:\\a"; a root is its own directory.
std::string_view ParentDirectory(PathStyle style, std::string_view path);

// Whether the clean absolute path lies below ancestor, which is then one of
// the directories its way runs through (on Windows, letter case aside).
bool IsBelow(PathStyle style, std::string_view path, std::string_view ancestor);

// Whether two clean absolute paths name the same place, as IsBelow compares
// them.
bool IsSamePath(PathStyle style, std::string_view lhs, std::string_view rhs);

// The form in which IsSamePath compares a clean path, for keys: on Windows
// its letters in upper case and every separator "\\".
std::string ComparisonKey(PathStyle style, std::string_view path);

// A hash of a clean absolute path, equal for paths IsSamePath takes as the
// same.
std::uint64_t PathHash(PathStyle style, std::string_view path);

// The deepest directory that holds both clean absolute paths, or is one of
// them: "/a" for "/a/b" and "/a/c/d", "/a/b" for "/a/b" and "/a/b/c"; empty
// when they share no volume.
std::string_view CommonDirectory(PathStyle style, std::string_view lhs, std::string_view rhs);

// A Windows path in its extended-length form (\\?\D:\..., \\?\UNC\host\...)
// in the usual one (D:\..., \\host\...); any other path as it is.
std::string PlainWindowsForm(PathStyle style, std::string_view path);

// The name of the entry that a clean absolute path names, without its
// directory: "b" for "/a/b"; empty for a root.
std::string_view LastElement(PathStyle style, std::string_view path);

// Whether path names a data stream rather than an entry: on Windows, a ':'
// anywhere after its volume name ("D:\\x\\file:stream", which NTFS takes as
// an alternate data stream of file, and "D:\\x\\C:bar" likewise). Never on
// POSIX, where ':' is a character like any other.
bool NamesDataStream(PathStyle style, std::string_view path);

// Whether the last element of path names a device on Windows, by the rules
// of Windows 10: CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (also
// with a superscript 1, 2 or 3), in any letter case, with or without an
// extension, and with trailing dots and blanks ("nul.txt", "Com1 .log",
// "aux."). Never on POSIX.
bool NamesDevice(PathStyle style, std::string_view path);

// The path that leads from the directory from to the entry to, both clean
// absolute paths: "../b/c" from "/a/x" to "/a/b/c", "c" from "/a" to "/a/c",
// "." from a directory to itself. Nothing when they share no volume (on
// Windows, two drives or shares), where no relative path leads across.
std::optional<std::string> RelativePath(PathStyle style, std::string_view from, std::string_view to);

// path joined to the directory that holds it, then cleaned: where a link at
// a path in directory leads when its content is relative.
std::string ResolveAgainst(PathStyle style, std::string_view directory, std::string_view path);

// The path of name beside the entry that path names, in the same directory.
std::string SiblingPath(PathStyle style, std::string_view path, std::string_view name);

}  // namespace mklinks
