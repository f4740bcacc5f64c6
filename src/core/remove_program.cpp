#include "core/remove_program.h"

#include <optional>

#include <vector>

#include "core/backup_name.h"
#include "core/entry_moves.h"
#include "core/line_program.h"
#include "core/messages.h"

namespace mklinks {
namespace {

// In the order of Removal.
const std::vector<std::string_view> kRemovalOutcomes = {"removed", "restored", "kept", "nothing to remove", "failed"};
const std::vector<RowWord> kRemovalRowWords = {
    {"removed"}, {"restored"}, {"kept", false}, {"nothing", false}, {"failed"}};

LineOutcome RemoveLine(const LinkInstruction& instruction, const ProgramOptions& options, FileSystem& files, Log& log) {
  RemovalOutcome removed = RemoveInstruction(instruction, RemovalOptions{options.restore}, files, log);
  return {static_cast<std::size_t>(removed.removal), std::move(removed.error), std::move(removed.restored)};
}

// The entry for a target that stays, by why it stays.
void LogKept(RemovalVerdict verdict, std::string_view target, Log& log) {
  switch (verdict) {
    case RemovalVerdict::kAbsent: log.Write(NothingToRemoveNote(target)); return;
    case RemovalVerdict::kNotALink: log.Write(KeptNotALinkNote(target)); return;
    case RemovalVerdict::kLeadsElsewhere: log.Write(KeptLinksElsewhereNote(target)); return;
    case RemovalVerdict::kIsSource: log.Write(KeptIsSourceNote(target)); return;
    case RemovalVerdict::kRemove:
    case RemovalVerdict::kUndetermined: return;
  }
}

// Whether the entry now at aside is the link that was examined at the
// target: a link with the content read there, and the same entry (where a
// rename keeps a link's identity), or one that holds the line's own text.
// A link swapped in meanwhile may have the old one's identity (a file system
// that reuses a deleted entry's inode), but not its content.
bool IsTheExaminedLink(const LinkInstruction& instruction, const RemovalFacts& facts, std::string_view aside,
                       const EntryInfo& moved, FileSystem& files) {
  if (!moved.isSymlink) return false;
  OsResult<std::string> content = files.ReadLink(aside);
  if (content.error || content.value != facts.linkContent) return false;
  return SameObject(facts.link.targetInfo, moved) || !files.LinksKeepIdentityWhenRenamed() ||
         IsContentFor(content.value, instruction.Source, files);
}

// Moves the link aside, checks that it is the one examined, and removes it
// there; whatever else was moved aside goes back to the target.
RemovalOutcome RemoveLink(const LinkInstruction& instruction, const RemovalFacts& facts, FileSystem& files, Log& log) {
  const std::string& target = instruction.Target;
  ReplacementScope removal(files, ParentDirectory(files.PathSyntax(), target));
  std::string aside;
  OsError failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (failed) return {Removal::kFailed, DeletionError(target, DescribeFailure(*failed, target))};

  OsResult<EntryInfo> moved = files.QueryEntry(aside);
  if (!moved.error && IsTheExaminedLink(instruction, facts, aside, moved.value, files)) {
    log.Write(RemovingNote(target));
    OsError removed = files.RemoveEntry(aside);
    if (!removed) return {Removal::kRemoved, std::nullopt};
    std::string error = DeletionError(target, DescribeFailure(*removed, target));
    if (OsError back = MoveBack(aside, target, files)) {
      AppendLeftBehind(error, "the link", aside, DescribeFailure(*back, aside));
    }
    return {Removal::kFailed, std::move(error)};
  }

  // Something else arrived at the target between the examination and the
  // move: it goes back, as if it had been there first.
  OsError back = MoveBack(aside, target, files);
  if (moved.error) {
    std::string error = LinkProbeError(target, DescribeFailure(*moved.error, aside));
    // Nothing to name when nothing is there any more.
    if (back && back->cause != FailureCause::kNotFound) {
      AppendLeftBehind(error, "the entry that arrived at the target", aside, DescribeFailure(*back, aside));
    }
    return {Removal::kFailed, std::move(error)};
  }
  if (back) {
    std::string error = ChangedBeforeRemovalError(target);
    AppendLeftBehind(error, "the entry that arrived at the target", aside, DescribeFailure(*back, aside));
    return {Removal::kFailed, std::move(error)};
  }
  LogKept(moved.value.isSymlink ? RemovalVerdict::kLeadsElsewhere : RemovalVerdict::kNotALink, target, log);
  return {Removal::kKept, std::nullopt};
}

// The most recent backup beside target, if any: the highest number, else
// the name without one.
std::optional<std::string> LatestBackup(std::string_view target, FileSystem& files) {
  const PathStyle style = files.PathSyntax();
  OsResult<std::vector<std::string>> names = files.ListNames(ParentDirectory(style, target));
  if (names.error) return std::nullopt;
  std::optional<unsigned> latest = LatestBackupNumber(names.value, LastElement(style, target), files);
  if (!latest) return std::nullopt;
  return BackupName(target, *latest);
}

// Puts the most recent backup back at the now free target, never replacing
// what may have arrived there.
RemovalOutcome Restore(const LinkInstruction& instruction, Removal before, FileSystem& files, Log& log) {
  const std::string& target = instruction.Target;
  std::optional<std::string> backup = LatestBackup(target, files);
  if (!backup) return {before, std::nullopt};
  files.HoldInterrupts();  // until the line's outcome is logged
  log.Write(RestoringNote(*backup, target));
  if (OsError moved = MoveBack(*backup, target, files)) {
    return {Removal::kFailed, RestoreError(*backup, target, DescribeFailure(*moved, *backup))};
  }
  return {Removal::kRestored, std::nullopt, std::move(*backup)};
}

}  // namespace

RemovalVerdict DecideRemoval(const RemovalFacts& facts) {
  using Entry = Examination::TargetEntry;
  switch (facts.link.targetEntry) {
    case Entry::kNotAsked: return RemovalVerdict::kUndetermined;
    case Entry::kQueryFailed:
      return facts.link.targetProbeCause == FailureCause::kNotFound ? RemovalVerdict::kAbsent
                                                                    : RemovalVerdict::kUndetermined;
    case Entry::kRealEntry:
    case Entry::kLink: break;
  }
  if (facts.targetIsSource) return RemovalVerdict::kIsSource;
  if (facts.link.targetEntry == Entry::kRealEntry) return RemovalVerdict::kNotALink;
  // Its content is what the removal checks the link by once it is aside.
  if (facts.content == RemovalFacts::Content::kUnreadable) return RemovalVerdict::kUndetermined;
  if (facts.link.targetObject == Examination::TargetObject::kSame) return RemovalVerdict::kRemove;
  switch (facts.content) {
    case RemovalFacts::Content::kOurs: return RemovalVerdict::kRemove;
    case RemovalFacts::Content::kUnreadable:
    case RemovalFacts::Content::kNotAsked: return RemovalVerdict::kUndetermined;
    case RemovalFacts::Content::kOther: break;
  }
  return RemovalVerdict::kLeadsElsewhere;
}

RemovalFacts ExamineRemoval(const LinkInstruction& instruction, FileSystem& files) {
  RemovalFacts facts;
  ExamineTargetEntry(instruction.Target, files, facts.link);
  if (facts.link.targetEntry != Examination::TargetEntry::kLink) {
    // A real entry is never removed; the path alone tells whether it is the
    // source (a hard link of it is an entry of its own).
    facts.targetIsSource = instruction.Target == instruction.Source;
    return facts;
  }
  // A link is the source's own entry when the source names it, by this path
  // or through a directory link on the way.
  OsResult<EntryInfo> sourceEntry = files.QueryEntry(instruction.Source);
  facts.targetIsSource = instruction.Target == instruction.Source ||
                         (!sourceEntry.error && SameObject(sourceEntry.value, facts.link.targetInfo));
  if (facts.targetIsSource) return facts;
  ExamineSource(instruction.Source, files, facts.link);
  ExamineTargetObject(instruction.Target, files, facts.link);
  OsResult<std::string> content = files.ReadLink(instruction.Target);
  if (content.error) {
    // What is there may have changed since it was a link (an editor saving
    // there): then it is judged as what it is now.
    Examination now;
    ExamineTargetEntry(instruction.Target, files, now);
    if (now.targetEntry != Examination::TargetEntry::kLink) {
      facts.link = now;
      return facts;
    }
    facts.content = RemovalFacts::Content::kUnreadable;
    facts.contentError = DescribeFailure(*content.error, instruction.Target);
    return facts;
  }
  facts.linkContent = std::move(content.value);
  facts.content = IsContentFor(facts.linkContent, instruction.Source, files) ? RemovalFacts::Content::kOurs
                                                                             : RemovalFacts::Content::kOther;
  return facts;
}

RemovalOutcome RemoveInstruction(const LinkInstruction& instruction, const RemovalOptions& options, FileSystem& files,
                                 Log& log) {
  if (std::string_view device = DeviceNamePath(instruction, files.PathSyntax()); !device.empty()) {
    return {Removal::kFailed, DeviceNameError(device, device == instruction.Source)};
  }
  if (ShortNamed shortNamed = ShortNamedPath(instruction, files); !shortNamed.path.empty()) {
    return {Removal::kFailed,
            ShortNameError(shortNamed.path, shortNamed.path.data() == instruction.Source.data(), shortNamed.longName)};
  }
  RemovalFacts facts = ExamineRemoval(instruction, files);
  RemovalVerdict verdict = DecideRemoval(facts);
  switch (verdict) {
    case RemovalVerdict::kRemove: {
      files.HoldInterrupts();  // until the line's outcome is logged
      RemovalOutcome removed = RemoveLink(instruction, facts, files, log);
      if (removed.removal != Removal::kRemoved || !options.restore) return removed;
      return Restore(instruction, Removal::kRemoved, files, log);
    }
    case RemovalVerdict::kUndetermined:
      if (facts.content == RemovalFacts::Content::kUnreadable) {
        return {Removal::kFailed, ContentError(instruction.Target, facts.contentError)};
      }
      return {Removal::kFailed, LinkProbeError(instruction.Target, facts.link.targetProbeError)};
    case RemovalVerdict::kAbsent:
      LogKept(verdict, instruction.Target, log);
      return options.restore ? Restore(instruction, Removal::kAbsent, files, log)
                             : RemovalOutcome{Removal::kAbsent, std::nullopt};
    case RemovalVerdict::kNotALink:
      if (facts.link.targetInfo.isForeignLink) {
        log.Write(KeptForeignLinkNote(instruction.Target));
        return {Removal::kKept, std::nullopt};
      }
      [[fallthrough]];
    case RemovalVerdict::kLeadsElsewhere:
    case RemovalVerdict::kIsSource: LogKept(verdict, instruction.Target, log); return {Removal::kKept, std::nullopt};
  }
  return {Removal::kKept, std::nullopt};
}

Error RemoveInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log) {
  return RemoveInstruction(instruction, RemovalOptions{}, files, log).error;
}

int RunRemove(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files,
              Log& log) {
  return RunLineProgram({{"mklinks-remove", kRemoveHelp, 1},
                         OptionSet::kRemoval,
                         kRemovalOutcomes,
                         kRemovalRowWords,
                         RemoveLine,
                         nullptr},
                        arguments, process, output, files, log);
}

}  // namespace mklinks
