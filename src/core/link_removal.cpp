#include "core/link_removal.h"

#include <string>

#include "core/entry_moves.h"
#include "core/messages.h"

namespace mklinks {
namespace {

// Whether the entry now at aside is the link that was examined: a link with
// the content read then, and the same entry where a rename keeps a link's
// identity, unless that content is the line's own.
bool IsTheExaminedLink(const ExaminedLink& link, std::string_view aside, const EntryInfo& moved, FileSystem& files) {
  if (!moved.isSymlink) return false;
  OsResult<std::string> content = files.ReadLink(aside);
  if (content.error || content.value != link.content) return false;
  return SameObject(link.entry, moved) || !files.LinksKeepIdentityWhenRenamed() || link.contentIsOwn;
}

}  // namespace

LinkRemovalOutcome RemoveExaminedLink(const ExaminedLink& link, std::string_view note, FileSystem& files, Log& log) {
  const std::string_view target = link.path;
  files.HoldInterrupts();
  ReplacementScope removal(files, ParentDirectory(files.PathSyntax(), target));
  std::string aside;
  OsError failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (failed) return {LinkRemoval::kFailed, DeletionError(target, DescribeFailure(*failed, target))};

  OsResult<EntryInfo> moved = files.QueryEntry(aside);
  if (!moved.error && IsTheExaminedLink(link, aside, moved.value, files)) {
    log.Write(note);
    OsError removed = files.RemoveEntry(aside);
    if (!removed) return {LinkRemoval::kRemoved, std::nullopt};
    std::string error = DeletionError(target, DescribeFailure(*removed, target));
    if (OsError back = MoveBack(aside, target, files)) {
      AppendLeftBehind(error, "the link", aside, DescribeFailure(*back, aside));
    }
    return {LinkRemoval::kFailed, std::move(error)};
  }

  // Something else arrived between the examination and the move: it goes
  // back, as if it had been there first.
  OsError back = MoveBack(aside, target, files);
  if (moved.error) {
    std::string error = LinkProbeError(target, DescribeFailure(*moved.error, aside));
    // Nothing to name when nothing is there any more.
    if (back && back->cause != FailureCause::kNotFound) {
      AppendLeftBehind(error, "the entry that arrived at the target", aside, DescribeFailure(*back, aside));
    }
    return {LinkRemoval::kFailed, std::move(error)};
  }
  if (back) {
    std::string error = ChangedBeforeRemovalError(target);
    AppendLeftBehind(error, "the entry that arrived at the target", aside, DescribeFailure(*back, aside));
    return {LinkRemoval::kFailed, std::move(error)};
  }
  log.Write(moved.value.isSymlink ? KeptLinksElsewhereNote(target) : KeptNotALinkNote(target));
  return {LinkRemoval::kKept, std::nullopt};
}

}  // namespace mklinks
