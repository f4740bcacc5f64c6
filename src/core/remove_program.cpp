#include "core/remove_program.h"

#include <optional>
#include <vector>

#include "core/backup_name.h"
#include "core/backup_search.h"
#include "core/entry_moves.h"
#include "core/entry_trust.h"
#include "core/line_program.h"
#include "core/link_content.h"
#include "core/link_removal.h"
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

// The line's own link, moved aside and checked before it goes.
RemovalOutcome RemoveLink(const LinkInstruction& instruction, const RemovalFacts& facts, FileSystem& files, Log& log) {
  const ExaminedLink link{instruction.Target, facts.linkContent, facts.link.targetInfo,
                          facts.content == RemovalFacts::Content::kOurs};
  LinkRemovalOutcome removed = RemoveExaminedLink(link, RemovingNote(instruction.Target), files, log);
  switch (removed.removal) {
    case LinkRemoval::kRemoved: return {Removal::kRemoved, std::nullopt};
    case LinkRemoval::kKept: return {Removal::kKept, std::nullopt};
    case LinkRemoval::kFailed: break;
  }
  return {Removal::kFailed, std::move(removed.error)};
}

// Whether the backup at backup may be put back: in a directory others may
// write to, only one of this user's or of the directory's owner.
Error CheckBackupTrusted(std::string_view backup, std::string_view target, FileSystem& files) {
  OsResult<EntryInfo> entry = files.QueryEntry(backup);
  if (entry.error) return std::nullopt;  // the move meets it, and says so
  const std::string_view directory = ParentDirectory(files.PathSyntax(), target);
  OsResult<EntryInfo> holder = files.QueryObject(directory);
  if (holder.error) {
    return NoRestoreError(target, BackupsUnexaminedReason(directory, DescribeFailure(*holder.error, directory)));
  }
  if (!IsTrustedEntry(entry.value, holder.value, files.ActingUser())) return UntrustedBackupError(backup, target);
  return std::nullopt;
}

// Puts the most recent backup (the highest number, else the name without
// one) back at the now free target, never replacing what may have arrived
// there.
RemovalOutcome Restore(const LinkInstruction& instruction, Removal before, FileSystem& files, Log& log) {
  const std::string& target = instruction.Target;
  BackupSearch search = FindBackups(target, files);
  if (search.failed) return {Removal::kFailed, NoRestoreError(target, search.failed->reason.Text())};
  if (!search.latest) return {before, std::nullopt};
  const std::string backup = BackupName(target, *search.latest);
  if (Error untrusted = CheckBackupTrusted(backup, target, files)) return {Removal::kFailed, std::move(untrusted)};
  files.HoldInterrupts();  // until the line's outcome is logged
  log.Write(RestoringNote(backup, target));
  if (OsError moved = MoveBack(backup, target, files)) {
    return {Removal::kFailed, RestoreError(backup, target, DescribeFailure(*moved, backup))};
  }
  return {Removal::kRestored, std::nullopt, backup};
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
  facts.content = HoldsContentFor(facts.linkContent, instruction.Target, instruction.Source, files)
                      ? RemovalFacts::Content::kOurs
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
  return RunLineProgram({.description = {.name = "mklinks-remove", .usage = kRemoveHelp, .outputFailureStatus = 1},
                         .options = OptionSet::kRemoval,
                         .outcomes = kRemovalOutcomes,
                         .rowWords = kRemovalRowWords,
                         .carryOut = RemoveLine,
                         .restoreLastLineFirst = true},
                        arguments, process, output, files, log);
}

}  // namespace mklinks
