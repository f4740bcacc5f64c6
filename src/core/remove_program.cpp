#include "core/remove_program.h"

#include <optional>

#include "core/colors.h"
#include "core/input.h"
#include "core/format.h"
#include "core/line_list.h"
#include "core/line_program.h"
#include "core/temporary_name.h"

namespace mklinks {
namespace {

// What --help writes on standard output; "%s" is the name the program was
// started by.
constexpr std::string_view kRemoveHelp =
    "Supply input as either arguments (source,target,force?)\n"
    "or via stdin (cat <file> | %s)\n"
    "Removes the link mklinks placed at each instruction's target, and nothing else.\n";

std::string DeletionError(std::string_view target, std::string_view errorText) {
  return Format("failed deleting %s%s%s due to %s%+v%s",
                {TargetColor, target, TextColor, ErrorColor, errorText, TextColor});
}

std::string LinkProbeError(std::string_view target, std::string_view probeError) {
  return Format("could not determine whether %s%s%s is a sym link or not, stopping; err: %s%+v%s",
                {TargetColor, target, TextColor, ErrorColor, probeError, TextColor});
}

std::string ContentError(std::string_view target, std::string_view readError) {
  return Format("could not read the symlink at %s%s%s, stopping; err: %s%+v%s",
                {TargetColor, target, TextColor, ErrorColor, readError, TextColor});
}

// Appends to error where an entry that should be elsewhere is left, and why.
void AppendLeftBehind(std::string& error, std::string_view what, std::string_view path,
                      const OsFailure& failure) {
  AppendFormatted(error, "; %s is left at %s%s%s (%s%+v%s)",
                  {what, TargetColor, path, TextColor, ErrorColor, DescribeFailure(failure, path), TextColor});
}

// The entry for a target that stays, by why it stays.
void LogKept(RemovalVerdict verdict, std::string_view target, Log& log) {
  switch (verdict) {
    case RemovalVerdict::kAbsent:
      log.Print("Nothing to remove at %s%s%s", {TargetColor, target, TextColor});
      return;
    case RemovalVerdict::kNotALink:
      log.Print("Keeping %s%s%s: not a symlink", {TargetColor, target, TextColor});
      return;
    case RemovalVerdict::kLeadsElsewhere:
      log.Print("Keeping %s%s%s: it links to something else", {TargetColor, target, TextColor});
      return;
    case RemovalVerdict::kIsSource:
      log.Print("Keeping %s%s%s: it is the source itself", {TargetColor, target, TextColor});
      return;
    case RemovalVerdict::kRemove:
    case RemovalVerdict::kUndetermined:
      return;
  }
}

// Whether the entry now at aside is the link that was examined at the
// target: a link, and the same entry or one with the line's content.
bool IsTheExaminedLink(const LinkInstruction& instruction, const RemovalFacts& facts, std::string_view aside,
                       const EntryInfo& moved, FileSystem& files) {
  if (!moved.isSymlink) return false;
  if (SameObject(facts.link.targetInfo, moved)) return true;
  OsResult<std::string> content = files.ReadLink(aside);
  return !content.error && IsContentFor(content.value, instruction.Source, files.PathSyntax());
}

// Moves the link aside, checks that it is the one examined, and removes it
// there; whatever else was moved aside goes back to the target.
Error RemoveLink(const LinkInstruction& instruction, const RemovalFacts& facts, FileSystem& files, Log& log) {
  const std::string& target = instruction.Target;
  files.HoldInterrupts();  // until the line's outcome is logged
  ReplacementScope removal(files, ParentDirectory(files.PathSyntax(), target));
  std::string aside;
  OsError failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (failed) return DeletionError(target, DescribeFailure(*failed, target));

  OsResult<EntryInfo> moved = files.QueryEntry(aside);
  if (!moved.error && IsTheExaminedLink(instruction, facts, aside, moved.value, files)) {
    log.Print("Removing symlink at %s%s%s", {TargetColor, target, TextColor});
    OsError removed = files.RemoveEntry(aside);
    if (!removed) return std::nullopt;
    std::string error = DeletionError(target, DescribeFailure(*removed, target));
    if (OsError back = MoveBack(aside, target, files)) AppendLeftBehind(error, "the link", aside, *back);
    return error;
  }

  // Something else arrived at the target between the examination and the
  // move: it goes back, as if it had been there first.
  OsError back = MoveBack(aside, target, files);
  if (moved.error) {
    std::string error = LinkProbeError(target, DescribeFailure(*moved.error, aside));
    // Nothing to name when nothing is there any more.
    if (back && back->cause != FailureCause::kNotFound) {
      AppendLeftBehind(error, "the entry that arrived at the target", aside, *back);
    }
    return error;
  }
  if (back) {
    std::string error = Format("%s%s%s changed before its link could be removed", {TargetColor, target, TextColor});
    AppendLeftBehind(error, "the entry that arrived at the target", aside, *back);
    return error;
  }
  LogKept(moved.value.isSymlink ? RemovalVerdict::kLeadsElsewhere : RemovalVerdict::kNotALink, target, log);
  return std::nullopt;
}

}  // namespace

RemovalVerdict DecideRemoval(const RemovalFacts& facts) {
  using Entry = Examination::TargetEntry;
  switch (facts.link.targetEntry) {
    case Entry::kNotAsked:
      return RemovalVerdict::kUndetermined;
    case Entry::kQueryFailed:
      return facts.link.targetProbeCause == FailureCause::kNotFound ? RemovalVerdict::kAbsent
                                                                    : RemovalVerdict::kUndetermined;
    case Entry::kRealEntry:
    case Entry::kLink:
      break;
  }
  if (facts.targetIsSource) return RemovalVerdict::kIsSource;
  if (facts.link.targetEntry == Entry::kRealEntry) return RemovalVerdict::kNotALink;
  if (facts.link.targetObject == Examination::TargetObject::kSame) return RemovalVerdict::kRemove;
  switch (facts.content) {
    case RemovalFacts::Content::kOurs:
      return RemovalVerdict::kRemove;
    case RemovalFacts::Content::kUnreadable:
    case RemovalFacts::Content::kNotAsked:
      return RemovalVerdict::kUndetermined;
    case RemovalFacts::Content::kOther:
      break;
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
  if (facts.link.targetObject == Examination::TargetObject::kSame) return facts;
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
  } else {
    facts.content = IsContentFor(content.value, instruction.Source, files.PathSyntax())
                        ? RemovalFacts::Content::kOurs
                        : RemovalFacts::Content::kOther;
  }
  return facts;
}

Error RemoveInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log) {
  RemovalFacts facts = ExamineRemoval(instruction, files);
  RemovalVerdict verdict = DecideRemoval(facts);
  switch (verdict) {
    case RemovalVerdict::kRemove:
      return RemoveLink(instruction, facts, files, log);
    case RemovalVerdict::kUndetermined:
      if (facts.content == RemovalFacts::Content::kUnreadable) {
        return ContentError(instruction.Target, facts.contentError);
      }
      return LinkProbeError(instruction.Target, facts.link.targetProbeError);
    case RemovalVerdict::kAbsent:
    case RemovalVerdict::kNotALink:
    case RemovalVerdict::kLeadsElsewhere:
    case RemovalVerdict::kIsSource:
      LogKept(verdict, instruction.Target, log);
      return std::nullopt;
  }
  return std::nullopt;
}

int RunRemove(const std::vector<std::string>& arguments, Process& process, StandardOutput& output,
              FileSystem& files, Log& log) {
  return RunLineProgram({"mklinks-remove", kRemoveHelp, 1}, RemoveInstruction, arguments, process, output, files,
                        log);
}

}  // namespace mklinks
