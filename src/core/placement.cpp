#include "core/placement.h"

#include <string>

#include "core/colors.h"
#include "core/format.h"
#include "core/temporary_name.h"

namespace mklinks {
namespace {

std::string CreationError(const LinkInstruction& instruction, const OsFailure& failure) {
  std::string subject = instruction.Source + " " + instruction.Target;
  return Format("failed creating symlink between %s%s%s and %s%s%s with error %s%+v%s",
                {SourceColor, instruction.Source, TextColor, TargetColor, instruction.Target,
                 TextColor, ErrorColor, DescribeFailure(failure, subject), TextColor});
}

std::string DeletionError(std::string_view target, std::string_view errorText) {
  return Format("failed deleting %s%s%s due to %s%+v%s",
                {TargetColor, target, TextColor, ErrorColor, errorText, TextColor});
}

std::string RealEntryError(std::string_view target) {
  return Format("refusing to delte actual (non symlink) file %s%s%s", {TargetColor, target, TextColor});
}

std::string LinkProbeError(std::string_view target, std::string_view probeError) {
  return Format("could not determine whether %s%s%s is a sym link or not, stopping; err: %s%+v%s",
                {TargetColor, target, TextColor, ErrorColor, probeError, TextColor});
}

// The replacement worked; only the cleaning up after it did not.
std::string OldLinkLeftError(std::string_view target, std::string_view left, const OsFailure& failure) {
  return Format("the new link is in place at %s%s%s, but the old one could not be removed: it is left at %s%s%s (%s%+v%s)",
                {TargetColor, target, TextColor, TargetColor, left, TextColor, ErrorColor,
                 DescribeFailure(failure, left), TextColor});
}

// Appends to error where an entry that should have gone is left, and why.
void AppendLeftBehind(std::string& error, std::string_view what, std::string_view path,
                      const OsFailure& failure) {
  AppendFormatted(error, "; %s is left at %s%s%s (%s%+v%s)",
                  {what, TargetColor, path, TextColor, ErrorColor, DescribeFailure(failure, path), TextColor});
}

// Takes the entry at name away, but only when a query of it made now shows
// a link: the new link this run made, or the old one it examined. Anything
// else stays where it is. Appends to error what is left there, and why.
void RemoveIfLink(std::string_view name, std::string_view what, FileSystem& files, std::string& error) {
  OsResult<EntryInfo> entry = files.QueryEntry(name);
  if (entry.error) {
    if (entry.error->cause != FailureCause::kNotFound) AppendLeftBehind(error, what, name, *entry.error);
    return;
  }
  if (!entry.value.isSymlink) {
    AppendFormatted(error, "; the entry that arrived at the target is left at %s%s%s", {TargetColor, name, TextColor});
    return;
  }
  if (OsError removed = files.RemoveEntry(name)) AppendLeftBehind(error, what, name, *removed);
}

// The new link is made under a temporary name and exchanged with the old
// one, so the target always holds one of the two. What comes out of the
// target is removed only when it is a link: a real entry that arrived in the
// meantime goes back by a second exchange, and what that brings out is
// looked at again, since another save may have come in the meantime. Sets
// noExchange, having changed nothing, where the file system cannot exchange.
Error ReplaceByExchange(const LinkInstruction& instruction, bool newLinkIsDirectory, FileSystem& files,
                        bool& noExchange) {
  const std::string& target = instruction.Target;
  std::string temporary;
  OsError failed = UnderTemporaryName(target, files, temporary, [&] {
    return files.CreateSymlink(instruction.Source, temporary, newLinkIsDirectory);
  });
  if (failed) return CreationError(instruction, *failed);

  if (OsError moved = files.MoveEntry(temporary, target, MoveMode::kExchange)) {
    std::string left;
    RemoveIfLink(temporary, "the new link", files, left);
    if (moved->cause == FailureCause::kUnsupported && left.empty()) {
      noExchange = true;  // the old link is to be moved aside instead
      return std::nullopt;
    }
    return DeletionError(target, DescribeFailure(*moved, target)) + left;
  }

  OsResult<EntryInfo> outgoing = files.QueryEntry(temporary);
  if (outgoing.error) {
    if (outgoing.error->cause == FailureCause::kNotFound) return std::nullopt;  // someone took it away
    return OldLinkLeftError(target, temporary, *outgoing.error);
  }
  if (outgoing.value.isSymlink) {
    if (OsError removed = files.RemoveEntry(temporary)) return OldLinkLeftError(target, temporary, *removed);
    return std::nullopt;
  }
  std::string error = RealEntryError(target);
  if (OsError back = files.MoveEntry(temporary, target, MoveMode::kExchange)) {
    AppendLeftBehind(error, "the entry that arrived at the target", temporary, *back);
    return error;
  }
  RemoveIfLink(temporary, "the new link", files, error);
  return error;
}

// The old link is moved aside, checked to be a link, and only then replaced
// by a new link made with a call that never replaces: whatever arrives at
// the target meantime stays, and the old link goes back if it can.
Error ReplaceByMovingAside(const LinkInstruction& instruction, bool newLinkIsDirectory, FileSystem& files) {
  const std::string& target = instruction.Target;
  std::string aside;
  OsError failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (failed) return DeletionError(target, DescribeFailure(*failed, target));

  // Only the link that was examined may go: anything else is put back.
  OsResult<EntryInfo> movedAside = files.QueryEntry(aside);
  if (movedAside.error || !movedAside.value.isSymlink) {
    std::string error = movedAside.error ? LinkProbeError(target, DescribeFailure(*movedAside.error, aside))
                                         : RealEntryError(target);
    if (OsError back = MoveBack(aside, target, files)) {
      AppendLeftBehind(error, "the entry that was at the target", aside, *back);
    }
    return error;
  }
  if (OsError created = files.CreateSymlink(instruction.Source, target, newLinkIsDirectory)) {
    std::string error = CreationError(instruction, *created);
    if (OsError back = MoveBack(aside, target, files)) AppendLeftBehind(error, "the old link", aside, *back);
    return error;
  }
  if (OsError removed = files.RemoveEntry(aside)) return OldLinkLeftError(target, aside, *removed);
  return std::nullopt;
}

// The facts mklinks acts on, asking no more than the verdict needs. Creation
// never replaces, so for an unforced line whose target leads nowhere making
// the link is itself the test of a free target: the target's entry is looked
// at only when that fails.
Error Examine(const LinkInstruction& instruction, FileSystem& files, Examination& facts, bool& created) {
  ExamineSource(instruction.Source, files, facts);
  if (facts.source == Examination::Source::kMissing) return std::nullopt;
  ExamineTargetObject(instruction.Target, files, facts);
  if (facts.targetObject == Examination::TargetObject::kSame) return std::nullopt;
  if (instruction.Force || facts.targetObject == Examination::TargetObject::kOther) {
    if (instruction.Force) ExamineTargetEntry(instruction.Target, files, facts);
    ExamineTargetAgainstSource(instruction, files, facts);
    return std::nullopt;
  }
  OsError failed = files.CreateSymlink(instruction.Source, instruction.Target, facts.sourceObject.isDirectory);
  if (!failed) {
    created = true;
    return std::nullopt;
  }
  ExamineTargetEntry(instruction.Target, files, facts);
  ExamineTargetAgainstSource(instruction, files, facts);
  // Still nothing there: the creation's own failure is the answer.
  if (Decide(facts, instruction.Force) == Verdict::kCreate) return CreationError(instruction, *failed);
  // Another run may have just made the very link asked for.
  if (failed->cause == FailureCause::kEntryExists) ExamineTargetObject(instruction.Target, files, facts);
  return std::nullopt;
}

Error ReplaceLink(const LinkInstruction& instruction, const Examination& facts, FileSystem& files, Log& log) {
  // Held until the line's outcome is logged, so this entry is always
  // followed by it.
  files.HoldInterrupts();
  log.Print("Removing symlink at %s%s%s", {TargetColor, instruction.Target, TextColor});
  ReplacementScope replacement(files, ParentDirectory(files.PathSyntax(), instruction.Target));
  bool newLinkIsDirectory = facts.sourceObject.isDirectory;
  if (files.LinkReplacementWay() == LinkReplacement::kExchangeNewWithOld) {
    bool noExchange = false;
    Error failed = ReplaceByExchange(instruction, newLinkIsDirectory, files, noExchange);
    if (!noExchange || failed) return failed;
  }
  return ReplaceByMovingAside(instruction, newLinkIsDirectory, files);
}

}  // namespace

Error processInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log) {
  const std::string& source = instruction.Source;
  const std::string& target = instruction.Target;
  Examination facts;
  bool created = false;
  if (Error failed = Examine(instruction, files, facts, created)) return failed;
  if (created) return std::nullopt;
  switch (Decide(facts, instruction.Force)) {
    case Verdict::kSourceMissing:
      return Format("instruction source %s%s%s does not exist", {SourceColor, source, TextColor});
    case Verdict::kSame:
      log.Print("Source %s%s%s and target %s%s%s are the same, nothing to do...",
                {SourceColor, source, TextColor, TargetColor, target, TextColor});
      return std::nullopt;
    case Verdict::kCreate:
      if (OsError failed = files.CreateSymlink(source, target, facts.sourceObject.isDirectory)) {
        return CreationError(instruction, *failed);
      }
      return std::nullopt;
    case Verdict::kTargetIsSource:
      return Format("refusing to replace %s%s%s: it is the source itself", {TargetColor, target, TextColor});
    case Verdict::kOccupied:
      return Format("target %s%s%s exists - handle manually or set the 'forced' flag (3rd field)",
                    {TargetColor, target, TextColor});
    case Verdict::kUndetermined:
      return LinkProbeError(target, facts.targetProbeError);
    case Verdict::kRealEntry:
      return RealEntryError(target);
    case Verdict::kReplaceLink:
      return ReplaceLink(instruction, facts, files, log);
  }
  return std::nullopt;
}

}  // namespace mklinks
