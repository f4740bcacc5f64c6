// The extended form, and the held directory's naming.
#include "platform/win32/win32_paths.h"

#include <algorithm>

#include "core/path_rules.h"
#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// The ordinary form of a path holds fewer than MAX_PATH (260) UTF-16 units,
// and one that CreateDirectoryW takes 12 fewer. One threshold serves every
// call, the lower: below it the ordinary form works for each of them.
constexpr std::size_t kLongPathLength = 248;

// The extended-form prefix, which GetFinalPathNameByHandleW's answers carry.
constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";

// Whether the elements of a path after its root can be taken literally. The
// extended form skips the system's own cleaning, which resolves "." and
// "..", folds empty elements and drops a trailing "." or " " of an element;
// only a last empty element (a trailing separator) means the same in both.
bool ElementsAreClean(std::string_view elements) {
  std::size_t start = 0;
  while (start <= elements.size()) {
    std::size_t end = start;
    while (end < elements.size() && !IsWindowsSeparator(elements[end])) ++end;
    std::string_view element = elements.substr(start, end - start);
    if (element.empty() ? end < elements.size() : (element.back() == '.' || element.back() == ' ')) return false;
    start = end + 1;
  }
  return true;
}

// A name the extended form takes as the ordinary form would: not "." or
// "..", and not ending in "." or " ", which the ordinary form drops.
bool IsLiteralName(std::string_view name) { return !name.empty() && name.back() != '.' && name.back() != ' '; }

}  // namespace

std::u16string SystemPath(std::string_view path) {
  std::u16string units = Utf8ToUtf16(path);
  if (units.size() < kLongPathLength) return units;
  const std::size_t volume = WindowsVolumeNameLength(path);
  if (volume == 0 || volume >= path.size() || !IsWindowsSeparator(path[volume])) return units;
  if (!ElementsAreClean(path.substr(volume + 1))) return units;

  std::u16string extended;
  if (path[1] == ':') {
    extended = u"\\\\?\\" + units;  // D:\...
  } else if (IsWindowsSeparator(path[1]) && path[2] != '?' && path[2] != '.') {
    extended = u"\\\\?\\UNC\\" + units.substr(2);  // \\host\share\...
  } else {
    return units;  // a device path (\\?\, \\.\, \??\): as written
  }
  std::replace(extended.begin(), extended.end(), u'/', u'\\');
  return extended;
}

std::u16string SystemPath(std::string_view path, const HeldDirectory* held) {
  if (held == nullptr || held->finalPath.empty() || ParentDirectory(PathStyle::kWindows, path) != held->path) {
    return SystemPath(path);
  }
  std::string_view name = path.substr(held->path.size());
  if (!name.empty() && IsWindowsSeparator(name.front())) name.remove_prefix(1);
  if (!IsLiteralName(name)) return SystemPath(path);
  std::u16string inDirectory = held->finalPath;
  if (inDirectory.back() != u'\\') inDirectory.push_back(u'\\');
  return inDirectory + Utf8ToUtf16(name);
}

bool EntryQueryFollows(std::string_view path) { return !path.empty() && IsWindowsSeparator(path.back()); }

std::optional<HeldDirectory> ResolveDirectory(SystemCalls& calls, std::string_view directory) {
  if (directory.empty() || HoldsNul(directory)) return std::nullopt;
  SystemCalls::Handle handle = nullptr;
  if (calls.OpenForMetadata(SystemPath(directory), /*openReparsePoint=*/false, handle) != kErrorSuccess) {
    return std::nullopt;
  }
  HandleCloser closer(calls, handle);
  HeldDirectory held{std::string(directory), {}};
  // Only an answer in the extended form can take a name as it is.
  if (calls.QueryFinalPath(handle, held.finalPath) != kErrorSuccess ||
      held.finalPath.size() <= kExtendedPrefix.size() ||
      std::u16string_view(held.finalPath).substr(0, kExtendedPrefix.size()) != kExtendedPrefix) {
    return std::nullopt;
  }
  return held;
}

OsResult<std::string> FinalDirectoryPath(SystemCalls& calls, std::string_view directory) {
  if (directory.empty() || HoldsNul(directory)) return {{}, InvalidArgument("CreateFile")};
  SystemCalls::Handle handle = nullptr;
  if (std::uint32_t code = calls.OpenForMetadata(SystemPath(directory), /*openReparsePoint=*/false, handle)) {
    return {{}, CallFailure(calls, "CreateFile", code)};
  }
  HandleCloser closer(calls, handle);
  std::u16string found;
  if (std::uint32_t code = calls.QueryFinalPath(handle, found)) {
    return {{}, CallFailure(calls, "GetFinalPathNameByHandle", code)};
  }
  return {PlainWindowsForm(PathStyle::kWindows, Utf16ToUtf8(found)), std::nullopt};
}

}  // namespace mklinks::win32
