#include "core/source_way.h"

#include <optional>
#include <string>
#include <vector>

#include "core/path_rules.h"

namespace mklinks {
namespace {

// As many links as the kernels follow on one way before they give up.
constexpr int kMostLinksFollowed = 40;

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
    if (!IsSeparatorOf(style, text[at - 1])) continue;
    if (at < end) pending.emplace_back(text.substr(at, end - at));
    end = at - 1;
  }
  if (end > 0) pending.emplace_back(text.substr(0, end));
}

std::string ChildPath(PathStyle style, std::string_view directory, std::string_view name) {
  std::string child(directory);
  if (!child.empty() && !IsSeparatorOf(style, child.back())) child.push_back(style == PathStyle::kWindows ? '\\' : '/');
  child.append(name);
  return child;
}

// A walk in progress: where it stands, and what is still to walk.
struct Walk {
  std::string resolved;
  std::vector<std::string> pending;  // the next element on top
  int linksFollowed = 0;
};

enum class Step { kMet, kWalked, kEnded };

// Walks until nothing is pending: kMet when an entry with entry's identity
// is met, kEnded where a query fails or links go on too long. Each entry met
// is added to met when it is given.
Step WalkOn(Walk& walk, const EntryInfo& entry, FileSystem& files, std::vector<EntryInfo>* met) {
  const PathStyle style = files.PathSyntax();
  while (!walk.pending.empty()) {
    const std::string element = std::move(walk.pending.back());
    walk.pending.pop_back();
    if (element == ".") continue;
    if (element == "..") {
      walk.resolved = std::string(ParentDirectory(style, walk.resolved));
      continue;
    }
    std::string next = ChildPath(style, walk.resolved, element);
    OsResult<EntryInfo> there = files.QueryEntry(next);
    if (there.error) return Step::kEnded;
    if (met != nullptr) met->push_back(there.value);
    if (SameObject(there.value, entry)) return Step::kMet;
    if (!there.value.isSymlink) {
      walk.resolved = std::move(next);
      continue;
    }
    if (++walk.linksFollowed > kMostLinksFollowed) return Step::kEnded;
    OsResult<std::string> content = files.ReadLink(next);
    if (content.error) return Step::kEnded;
    // A relative content goes on from the link's own directory.
    const std::string_view root = RootOf(style, content.value);
    if (!root.empty()) walk.resolved = std::string(root);
    PushElements(style, std::string_view(content.value).substr(root.size()), walk.pending);
  }
  return Step::kWalked;
}

// The walk of path from its root, or nothing for a relative path.
std::optional<Walk> WalkOf(PathStyle style, std::string_view path) {
  Walk walk;
  walk.resolved = std::string(RootOf(style, path));
  if (walk.resolved.empty()) return std::nullopt;
  PushElements(style, path.substr(walk.resolved.size()), walk.pending);
  return walk;
}

}  // namespace

bool PathRunsThrough(std::string_view path, const EntryInfo& entry, FileSystem& files, WayToDirectory* kept) {
  if (entry.fileIndex == 0 && entry.fileIndexHigh == 0) return false;
  const PathStyle style = files.PathSyntax();
  const std::string_view directory = ParentDirectory(style, path);
  if (kept == nullptr || directory.size() == path.size()) {
    std::optional<Walk> walk = WalkOf(style, path);
    return walk && WalkOn(*walk, entry, files, nullptr) == Step::kMet;
  }
  if (kept->directory != directory || kept->resolved.empty()) {
    // The way to the directory, walked whole and kept; an entry met on it is
    // looked for among what was kept, below.
    *kept = WayToDirectory{std::string(directory), {}, {}};
    std::optional<Walk> walk = WalkOf(style, directory);
    if (!walk) return false;
    const EntryInfo nothing;  // never the same as anything: the whole way is walked
    if (WalkOn(*walk, nothing, files, &kept->met) != Step::kWalked) {
      kept->directory.clear();
      return PathRunsThrough(path, entry, files, nullptr);
    }
    kept->resolved = std::move(walk->resolved);
  }
  for (const EntryInfo& met : kept->met) {
    if (SameObject(met, entry)) return true;
  }
  Walk last;
  last.resolved = kept->resolved;
  last.pending.emplace_back(LastElement(style, path));
  return WalkOn(last, entry, files, nullptr) == Step::kMet;
}

}  // namespace mklinks
