#include "core/planned_changes.h"

#include <set>
#include <utility>

#include "core/messages.h"
#include "core/path_rules.h"

namespace mklinks {
namespace {

// The volume of the identities planned entries get: no file system hands
// it out.
constexpr std::uint64_t kPlannedVolume = ~std::uint64_t{0};

// As many links as Linux follows on one path.
constexpr int kMostLinksFollowed = 40;

char SeparatorOf(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

std::string Join(PathStyle style, std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && !IsSeparatorOf(style, path.back())) path.push_back(SeparatorOf(style));
  path.append(name);
  return path;
}

// The length of an absolute path's root: "/", "C:\", "\\host\share\".
std::size_t RootLength(PathStyle style, std::string_view path) {
  if (style == PathStyle::kPosix) return !path.empty() && path[0] == '/' ? 1 : 0;
  const std::size_t volume = WindowsVolumeNameLength(path);
  return volume < path.size() && IsWindowsSeparator(path[volume]) ? volume + 1 : volume;
}

// Pushes the elements of path on pending, the first last, so that they come
// before what is there; empty and "." elements name nothing and are left out.
void PushElements(PathStyle style, std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> elements;
  std::size_t begin = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && !IsSeparatorOf(style, path[at])) continue;
    std::string_view element = path.substr(begin, at - begin);
    if (!element.empty() && element != ".") elements.emplace_back(element);
    begin = at + 1;
  }
  pending.insert(pending.end(), elements.rbegin(), elements.rend());
}

// at and the elements still pending after it, as one path.
std::string WithRest(PathStyle style, std::string at, const std::vector<std::string>& pending) {
  for (auto element = pending.rbegin(); element != pending.rend(); ++element) at = Join(style, at, *element);
  return at;
}

OsFailure Refused() { return OsFailure{std::nullopt, std::string(kPlannedChangeReason), FailureCause::kUnsupported}; }

}  // namespace

std::string PlannedChanges::KeyOf(const EntryInfo& info, std::string_view path) {
  std::string key;
  if (info.fileIndex == 0 && info.fileIndexHigh == 0) {
    key.push_back('p');
    key.append(path);
    return key;
  }
  key.push_back('i');
  for (std::uint64_t part : {info.volume, info.fileIndex, info.fileIndexHigh}) {
    key.append(std::to_string(part));
    key.push_back(':');
  }
  return key;
}

EntryInfo PlannedChanges::NewIdentity() {
  EntryInfo info;
  info.volume = kPlannedVolume;
  info.fileIndex = ++lastIdentity_;
  return info;
}

OsResult<EntryInfo> PlannedChanges::CachedEntry(const std::string& path) {
  auto seen = seenEntries_.find(path);
  if (seen == seenEntries_.end()) seen = seenEntries_.emplace(path, real_.QueryEntry(path)).first;
  return seen->second;
}

OsResult<std::string> PlannedChanges::CachedLink(const std::string& path) {
  auto seen = seenLinks_.find(path);
  if (seen == seenLinks_.end()) seen = seenLinks_.emplace(path, real_.ReadLink(path)).first;
  return seen->second;
}

std::string_view PlannedChanges::AskedPath(const Place& place, std::string_view path) {
  return place.throughPlan ? std::string_view(place.path) : path;
}

PlannedChanges::Place PlannedChanges::Walk(std::string_view path, bool follow) {
  const PathStyle style = real_.PathSyntax();
  struct Directory {
    std::string path;  // on disk, or where a planned one would be made
    std::string key;
    bool planned = false;
    std::string shown;  // as the system would name it once the plan is carried out
  };
  std::vector<Directory> way;        // the directories walked through, the root first
  std::vector<std::string> pending;  // the elements still to walk, the next one last
  Place place;
  int linksFollowed = 0;
  // Starts again at the root of an absolute path, with its elements first.
  auto startAt = [&](std::string_view absolute) {
    const std::string root(absolute.substr(0, RootLength(style, absolute)));
    OsResult<EntryInfo> info = CachedEntry(root);
    way.assign(1, Directory{root, KeyOf(info.error ? EntryInfo{} : info.value, root), false, root});
    PushElements(style, absolute.substr(root.size()), pending);
  };
  // Goes on with a link's content, from the link's own directory when it is
  // relative; not one rooted without its volume, or the other way round.
  auto goThrough = [&](std::string_view content) {
    if (IsAbsolutePath(style, content)) {
      startAt(content);
    } else if (RootLength(style, content) == 0) {
      PushElements(style, content, pending);
    } else {
      return false;
    }
    return true;
  };
  // The rest is for the real file system to answer.
  auto handOver = [&](std::string at) {
    place.path = WithRest(style, std::move(at), pending);
    return place;
  };
  startAt(path);
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      if (way.size() > 1) way.pop_back();
      continue;
    }
    const bool last = pending.empty();
    const Directory here = way.back();
    auto planned = entries_.find(here.key + '\0' + NameKey(name));
    const Entry* moved = nullptr;
    if (planned != entries_.end()) {
      place.throughPlan = true;
      const Entry& entry = planned->second;
      if (entry.kind == Entry::Kind::kLink && (!last || follow)) {
        if (++linksFollowed > kMostLinksFollowed) {
          place.failed = OsFailure{std::nullopt, std::string(kPlannedLinkLoopReason), FailureCause::kOther};
          return place;
        }
        if (!goThrough(entry.content)) return handOver(Join(style, here.path, name));
        continue;
      }
      if (entry.kind != Entry::Kind::kMoved) {
        if (last) {
          place.planned = &entry;
          place.directoryKey = here.key;
          place.name = name;
          place.objectKey = entry.kind == Entry::Kind::kDirectory ? KeyOf(entry.info, entry.path) : std::string();
          place.shown = Join(style, here.shown, name);
          return place;
        }
        way.push_back(Directory{entry.path, KeyOf(entry.info, entry.path), true, Join(style, here.shown, name)});
        continue;
      }
      moved = &entry;  // on disk under the name it has there
    } else if (here.planned) {
      // A planned directory holds nothing else.
      if (last) {
        place.directoryKey = here.key;
        place.name = name;
        place.shown = Join(style, here.shown, name);
      }
      return handOver(Join(style, here.path, name));
    }
    std::string at = moved != nullptr ? moved->path : Join(style, here.path, name);
    if (last && !follow) {
      place.directoryKey = here.key;
      place.name = name;
      place.path = std::move(at);
      place.shown = Join(style, here.shown, name);
      return place;
    }
    const OsResult<EntryInfo> info =
        moved != nullptr ? OsResult<EntryInfo>{moved->info, std::nullopt} : CachedEntry(at);
    if (info.error) return handOver(std::move(at));
    if (info.value.isSymlink) {
      const OsResult<std::string> content = CachedLink(at);
      if (content.error || ++linksFollowed > kMostLinksFollowed || !goThrough(content.value)) {
        return handOver(std::move(at));
      }
      continue;
    }
    if (last) {
      place.directoryKey = here.key;
      place.name = name;
      place.objectKey = info.value.isDirectory ? KeyOf(info.value, at) : std::string();
      place.path = std::move(at);
      place.shown = Join(style, here.shown, name);
      return place;
    }
    way.push_back(Directory{at, KeyOf(info.value, at), false, Join(style, here.shown, name)});
  }
  // Ended at a directory of the way: a root, or after "..".
  place.path = way.back().path;
  place.objectKey = way.back().key;
  place.shown = way.back().shown;
  return place;
}

void PlannedChanges::Plan(std::string_view path, Entry entry) {
  const Place place = Walk(path, false);
  if (place.failed || place.directoryKey.empty()) return;
  entry.name = place.name;
  if (entry.kind == Entry::Kind::kDirectory) entry.path = std::string(AskedPath(place, path));
  entries_.insert_or_assign(place.directoryKey + '\0' + NameKey(place.name), std::move(entry));
}

void PlannedChanges::PlanDirectory(std::string_view path) {
  Entry directory;
  directory.kind = Entry::Kind::kDirectory;
  directory.info = NewIdentity();
  directory.info.isDirectory = true;
  Plan(path, std::move(directory));
}

void PlannedChanges::PlanLink(std::string_view target, std::string_view content, bool directoryLink) {
  Entry link;
  link.kind = Entry::Kind::kLink;
  link.info = NewIdentity();
  link.info.isSymlink = true;
  link.info.isDirectoryLink = directoryLink;
  link.content = std::string(content);
  Plan(target, std::move(link));
}

void PlannedChanges::PlanBackup(std::string_view target, std::string_view backup) {
  const Place from = Walk(target, false);
  if (from.failed) return;
  Entry entry;
  if (from.planned != nullptr) {
    entry = *from.planned;  // its identity goes with it, and so do the entries below it
  } else {
    // Named without the links on its way: the backup name keeps naming it
    // once they are replaced.
    const std::string_view at = from.path;
    OsResult<EntryInfo> info = real_.QueryEntry(at);
    if (info.error) return;
    entry.kind = Entry::Kind::kMoved;
    entry.info = info.value;
    entry.path = std::string(at);
  }
  MoveWorkingDirectory(entry.info, backup);
  Plan(backup, std::move(entry));
}

void PlannedChanges::MoveWorkingDirectory(const EntryInfo& moved, std::string_view backup) {
  if (!workingDirectory_) return;
  const PathStyle style = real_.PathSyntax();
  const std::string& working = *workingDirectory_;
  for (std::string_view directory = working;; directory = ParentDirectory(style, directory)) {
    const Place place = Walk(directory, false);
    const OsResult<EntryInfo> there = place.planned != nullptr ? OsResult<EntryInfo>{place.planned->info, std::nullopt}
                                                               : CachedEntry(std::string(AskedPath(place, directory)));
    if (!place.failed && !there.error && SameObject(there.value, moved)) {
      workingDirectory_ = Walk(backup, false).shown + working.substr(directory.size());
      return;
    }
    if (ParentDirectory(style, directory) == directory) return;
  }
}

OsResult<EntryInfo> PlannedChanges::Query(std::string_view path, bool follow) {
  auto ask = [&](std::string_view at) { return follow ? real_.QueryObject(at) : real_.QueryEntry(at); };
  if (entries_.empty()) return ask(path);
  const Place place = Walk(path, follow);
  if (place.failed) return {{}, place.failed};
  if (place.planned != nullptr) return {place.planned->info, std::nullopt};
  return ask(AskedPath(place, path));
}

OsResult<EntryInfo> PlannedChanges::QueryEntry(std::string_view path) { return Query(path, false); }

OsResult<EntryInfo> PlannedChanges::QueryObject(std::string_view path) { return Query(path, true); }

OsResult<std::string> PlannedChanges::ReadLink(std::string_view path) {
  if (entries_.empty()) return real_.ReadLink(path);
  const Place place = Walk(path, false);
  if (place.failed) return {{}, place.failed};
  if (place.planned != nullptr && place.planned->kind == Entry::Kind::kLink) {
    return {place.planned->content, std::nullopt};
  }
  // A planned directory is not on disk either: the real answer for its path fails too.
  return real_.ReadLink(place.planned != nullptr ? std::string_view(place.planned->path) : AskedPath(place, path));
}

OsResult<std::string> PlannedChanges::RealPath(std::string_view directory) {
  if (entries_.empty()) return real_.RealPath(directory);
  const Place place = Walk(directory, true);
  if (place.failed) return {{}, place.failed};
  if (!place.throughPlan) return real_.RealPath(directory);
  if (place.planned == nullptr) {
    // What is on disk there must be found; the real file system says why not.
    OsResult<std::string> onDisk = real_.RealPath(place.path);
    if (onDisk.error || place.shown.empty()) return onDisk;
  }
  return {place.shown, std::nullopt};
}

OsError PlannedChanges::CheckCanChange(std::string_view directory) {
  if (entries_.empty()) return real_.CheckCanChange(directory);
  const Place place = Walk(directory, true);
  if (place.failed) return place.failed;
  if (place.planned != nullptr) return std::nullopt;
  return real_.CheckCanChange(AskedPath(place, directory));
}

OsError PlannedChanges::CheckCanReplace(std::string_view path) {
  if (entries_.empty()) return real_.CheckCanReplace(path);
  const Place place = Walk(path, false);
  if (place.failed) return place.failed;
  if (place.planned != nullptr) return std::nullopt;
  return real_.CheckCanReplace(AskedPath(place, path));
}

OsResult<std::vector<std::string>> PlannedChanges::ListNames(std::string_view directory) {
  if (entries_.empty()) return real_.ListNames(directory);
  const Place place = Walk(directory, true);
  if (place.failed) return {{}, place.failed};
  OsResult<std::vector<std::string>> names;
  if (place.planned == nullptr) {
    names = real_.ListNames(AskedPath(place, directory));
    if (names.error) return names;
  }
  if (place.objectKey.empty()) return names;
  std::set<std::string> there;
  for (const std::string& name : names.value) there.insert(NameKey(name));
  const std::string prefix = place.objectKey + '\0';
  for (auto at = entries_.lower_bound(prefix); at != entries_.end() && at->first.compare(0, prefix.size(), prefix) == 0;
       ++at) {
    if (there.insert(NameKey(at->second.name)).second) names.value.push_back(at->second.name);
  }
  return names;
}

OsError PlannedChanges::RemoveEntry(std::string_view) { return Refused(); }
OsError PlannedChanges::CreateDirectory(std::string_view) { return Refused(); }
OsError PlannedChanges::CreateSymlink(std::string_view, std::string_view, bool) { return Refused(); }
OsError PlannedChanges::MoveEntry(std::string_view, std::string_view, MoveMode) { return Refused(); }
OsError PlannedChanges::LinkEntry(std::string_view, std::string_view) { return Refused(); }

OsError PlannedEnvironment::AppendWorkingDirectory(std::string& out) {
  if (planned_.WorkingDirectory()) {
    out.append(*planned_.WorkingDirectory());
    return std::nullopt;
  }
  return real_.AppendWorkingDirectory(out);
}

}  // namespace mklinks
