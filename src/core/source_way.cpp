#include "core/source_way.h"

#include <string>
#include <vector>

#include "core/path_rules.h"

namespace mklinks {
namespace {

// As many links as the kernels follow on one way before they give up.
constexpr int kMostLinksFollowed = 40;

bool IsSeparator(PathStyle style, char c) { return style == PathStyle::kWindows ? IsWindowsSeparator(c) : c == '/'; }

// The root a path begins at ("/", "C:\", "\\host\share\"), empty for a
// relative path.
std::string_view RootOf(PathStyle style, std::string_view path) {
  if (style != PathStyle::kWindows) return path.substr(0, !path.empty() && path[0] == '/' ? 1 : 0);
  std::size_t length = WindowsVolumeNameLength(path);
  if (length == 0 && (path.empty() || !IsWindowsSeparator(path[0]))) return {};
  if (length < path.size() && IsWindowsSeparator(path[length])) ++length;
  return path.substr(0, length);
}

// Pushes the elements of the relative text onto the stack of elements still
// to walk, so that the first is on top.
void PushElements(PathStyle style, std::string_view text, std::vector<std::string>& pending) {
  std::size_t end = text.size();
  for (std::size_t at = text.size(); at > 0; --at) {
    if (!IsSeparator(style, text[at - 1])) continue;
    if (at < end) pending.emplace_back(text.substr(at, end - at));
    end = at - 1;
  }
  if (end > 0) pending.emplace_back(text.substr(0, end));
}

std::string ChildPath(PathStyle style, std::string_view directory, std::string_view name) {
  std::string child(directory);
  if (!child.empty() && !IsSeparator(style, child.back())) child.push_back(style == PathStyle::kWindows ? '\\' : '/');
  child.append(name);
  return child;
}

}  // namespace

bool PathRunsThrough(std::string_view path, const EntryInfo& entry, FileSystem& files) {
  if (entry.fileIndex == 0 && entry.fileIndexHigh == 0) return false;
  const PathStyle style = files.PathSyntax();
  std::string resolved(RootOf(style, path));
  if (resolved.empty()) return false;
  std::vector<std::string> pending;
  PushElements(style, path.substr(resolved.size()), pending);
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string element = std::move(pending.back());
    pending.pop_back();
    if (element == ".") continue;
    if (element == "..") {
      resolved = std::string(ParentDirectory(style, resolved));
      continue;
    }
    std::string next = ChildPath(style, resolved, element);
    OsResult<EntryInfo> met = files.QueryEntry(next);
    if (met.error) return false;
    if (SameObject(met.value, entry)) return true;
    if (!met.value.isSymlink) {
      resolved = std::move(next);
      continue;
    }
    if (++linksFollowed > kMostLinksFollowed) return false;
    OsResult<std::string> content = files.ReadLink(next);
    if (content.error) return false;
    // A relative content goes on from the link's own directory.
    const std::string_view root = RootOf(style, content.value);
    if (!root.empty()) resolved = std::string(root);
    PushElements(style, std::string_view(content.value).substr(root.size()), pending);
  }
  return false;
}

}  // namespace mklinks
