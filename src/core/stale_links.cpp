#include "core/stale_links.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/backup_name.h"
#include "core/instruction.h"
#include "core/link_removal.h"
#include "core/messages.h"
#include "core/path_rules.h"
#include "core/sources_directory.h"
#include "core/temporary_name.h"

namespace mklinks {
namespace {

// The directories that hold the lines' targets, in the order the lines
// first name them, each with where it finally is; and the targets, each by
// its path as written and by its name in that final directory, so that a
// target named through a link to its directory is still the line's.
struct LineTargets {
  std::set<std::string> targets;  // comparison keys
  struct Directory {
    std::string path;
    std::string real;  // the path itself where it cannot be resolved
  };
  std::vector<Directory> directories;
};

LineTargets TargetsOf(const LineList& lines, Environment& environment, FileSystem& files) {
  const PathStyle style = files.PathSyntax();
  std::vector<std::string> targets;
  lines.ForEach([&](std::string_view line) {
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> parsed = parseLine(line, environment);
    if (!parsed.error) targets.push_back(std::move(parsed.value.Target));
  });
  LineTargets found;
  std::map<std::string, std::size_t> directoryAt;  // by comparison key
  for (const std::string& target : targets) {
    const std::string_view directory = ParentDirectory(style, target);
    auto [at, added] = directoryAt.try_emplace(ComparisonKey(style, directory), found.directories.size());
    if (added) {
      OsResult<std::string> real = files.RealPath(directory);
      found.directories.push_back({std::string(directory), real.error ? std::string(directory) : real.value});
    }
    found.targets.insert(ComparisonKey(style, target));
    const std::string inReal = ResolveAgainst(style, found.directories[at->second].real, LastElement(style, target));
    found.targets.insert(ComparisonKey(style, inReal));
  }
  return found;
}

void LookInDirectory(const LineTargets::Directory& directory, const LineTargets& lines, const SourcesPlace& sources,
                     FileSystem& files, StaleLinks& found) {
  const PathStyle style = files.PathSyntax();
  // Reached through a link into the sources' directory, this is the
  // repository itself, whose own links are no one's stale ones.
  if (sources.HoldsOrIs(directory.path) || sources.HoldsOrIs(directory.real)) return;
  OsResult<std::vector<std::string>> names = files.ListNames(directory.path);
  if (names.error) {
    // A directory that is not there holds no links.
    if (names.error->cause != FailureCause::kNotFound) {
      found.unlisted.push_back({directory.path, DescribeFailure(*names.error, directory.path)});
    }
    return;
  }
  std::sort(names.value.begin(), names.value.end());
  for (const std::string& name : names.value) {
    if (IsReplacementTemporaryName(name) || IsBackupName(name)) continue;
    std::string path = ResolveAgainst(style, directory.path, name);
    if (lines.targets.count(ComparisonKey(style, path)) != 0 ||
        lines.targets.count(ComparisonKey(style, ResolveAgainst(style, directory.real, name))) != 0) {
      continue;
    }
    OsResult<EntryInfo> entry = files.QueryEntry(path);
    if (entry.error || !entry.value.isSymlink) continue;
    OsResult<std::string> content = files.ReadLink(path);
    if (content.error) continue;
    if (!sources.HoldsLinkContent(directory.real, content.value)) continue;
    found.links.push_back({std::move(path), std::move(content.value), entry.value});
  }
}

}  // namespace

StaleLinks FindStaleLinks(const LineList& lines, std::string_view sourcesDirectory, Environment& environment,
                          FileSystem& files) {
  const LineTargets targets = TargetsOf(lines, environment, files);
  const SourcesPlace sources(sourcesDirectory, files);
  StaleLinks found;
  for (const LineTargets::Directory& directory : targets.directories) {
    LookInDirectory(directory, targets, sources, files, found);
  }
  return found;
}

void PruneStaleLinks(const LineList& lines, std::string_view sourcesDirectory, Environment& environment,
                     FileSystem& files, Log& log, const PruneTold& told) {
  const StaleLinks found = FindStaleLinks(lines, sourcesDirectory, environment, files);
  for (const UnlistedDirectory& directory : found.unlisted) {
    log.Write(UnlistedDirectoryEntry(directory.path, directory.failure));
    told(Pruned::kFailed, directory.path, directory.failure);
  }
  for (const StaleLink& stale : found.links) {
    const ExaminedLink link{stale.path, stale.content, stale.entry, false};
    LinkRemovalOutcome removed = RemoveExaminedLink(link, StaleLinkNote(stale.path, stale.content), files, log);
    if (removed.removal == LinkRemoval::kRemoved) told(Pruned::kRemoved, stale.path, stale.content);
    if (removed.removal == LinkRemoval::kFailed) {
      log.Write(StaleLinkFailedEntry(stale.path, *removed.error));
      told(Pruned::kFailed, stale.path, *removed.error);
    }
    // An interrupt during the removal ends the run only now, with it told.
    files.DeliverHeldInterrupts();
  }
}

}  // namespace mklinks
