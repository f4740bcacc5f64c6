#include "core/stale_links.h"

#include <algorithm>
#include <set>

#include "core/backup_name.h"
#include "core/instruction.h"
#include "core/link_removal.h"
#include "core/messages.h"
#include "core/path_rules.h"
#include "core/temporary_name.h"

namespace mklinks {
namespace {

// The targets of the lines, and the directories that hold them in the order
// the lines first name them.
struct LineTargets {
  std::set<std::string> targets;  // comparison keys
  std::vector<std::string> directories;
};

LineTargets TargetsOf(const LineList& lines, Environment& environment, PathStyle style) {
  LineTargets found;
  std::set<std::string> seen;
  lines.ForEach([&](std::string_view line) {
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> parsed = parseLine(line, environment);
    if (parsed.error) return;
    found.targets.insert(ComparisonKey(style, parsed.value.Target));
    const std::string_view directory = ParentDirectory(style, parsed.value.Target);
    if (seen.insert(ComparisonKey(style, directory)).second) found.directories.emplace_back(directory);
  });
  return found;
}

// The sources' directory as named and where it finally is.
class SourcesPlace {
 public:
  SourcesPlace(std::string_view named, FileSystem& files) : style_(files.PathSyntax()), named_(named) {
    OsResult<std::string> real = files.RealPath(named);
    if (!real.error) real_ = std::move(real.value);
  }
  bool Holds(std::string_view path) const {
    return IsBelow(style_, path, named_) || (!real_.empty() && IsBelow(style_, path, real_));
  }
  bool HoldsOrIs(std::string_view path) const {
    return Holds(path) || IsSamePath(style_, path, named_) || (!real_.empty() && IsSamePath(style_, path, real_));
  }

 private:
  PathStyle style_;
  std::string named_;
  std::string real_;
};

void LookInDirectory(const std::string& directory, const LineTargets& lines, const SourcesPlace& sources,
                     FileSystem& files, StaleLinks& found) {
  const PathStyle style = files.PathSyntax();
  OsResult<std::vector<std::string>> names = files.ListNames(directory);
  if (names.error) {
    // A directory that is not there holds no links.
    if (names.error->cause != FailureCause::kNotFound) {
      found.unlisted.push_back({directory, DescribeFailure(*names.error, directory)});
    }
    return;
  }
  OsResult<std::string> real = files.RealPath(directory);
  const std::string_view from = real.error ? std::string_view(directory) : std::string_view(real.value);
  // Reached through a link into the sources' directory, this is the
  // repository itself, whose own links are no one's stale ones.
  if (sources.HoldsOrIs(directory) || sources.HoldsOrIs(from)) return;
  std::sort(names.value.begin(), names.value.end());
  for (const std::string& name : names.value) {
    if (IsReplacementTemporaryName(name) || IsBackupName(name)) continue;
    std::string path = ResolveAgainst(style, directory, name);
    if (lines.targets.count(ComparisonKey(style, path)) != 0) continue;
    OsResult<EntryInfo> entry = files.QueryEntry(path);
    if (entry.error || !entry.value.isSymlink) continue;
    OsResult<std::string> content = files.ReadLink(path);
    if (content.error || !sources.Holds(ResolveAgainst(style, from, PlainWindowsForm(style, content.value)))) continue;
    found.links.push_back({std::move(path), std::move(content.value), entry.value});
  }
}

}  // namespace

StaleLinks FindStaleLinks(const LineList& lines, std::string_view sourcesDirectory, Environment& environment,
                          FileSystem& files) {
  const LineTargets targets = TargetsOf(lines, environment, files.PathSyntax());
  const SourcesPlace sources(sourcesDirectory, files);
  StaleLinks found;
  for (const std::string& directory : targets.directories) LookInDirectory(directory, targets, sources, files, found);
  return found;
}

PruneCounts PruneStaleLinks(const LineList& lines, std::string_view sourcesDirectory, Environment& environment,
                            FileSystem& files, Log& log) {
  PruneCounts counts;
  const StaleLinks found = FindStaleLinks(lines, sourcesDirectory, environment, files);
  for (const UnlistedDirectory& directory : found.unlisted) {
    log.Write(UnlistedDirectoryEntry(directory.path, directory.failure));
    ++counts.failed;
  }
  for (const StaleLink& stale : found.links) {
    const ExaminedLink link{stale.path, stale.content, stale.entry, false};
    LinkRemovalOutcome removed = RemoveExaminedLink(link, StaleLinkNote(stale.path, stale.content), files, log);
    if (removed.removal == LinkRemoval::kRemoved) ++counts.removed;
    if (removed.removal == LinkRemoval::kFailed) {
      log.Write(StaleLinkFailedEntry(stale.path, *removed.error));
      ++counts.failed;
    }
    // An interrupt during the removal ends the run only now, with it told.
    files.DeliverHeldInterrupts();
  }
  return counts;
}

}  // namespace mklinks
