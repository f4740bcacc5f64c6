#include "core/check_program.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/backup_search.h"
#include "core/input.h"
#include "core/line_list.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/path_rules.h"
#include "core/planned_changes.h"
#include "core/sources_directory.h"
#include "core/stale_links.h"
#include "core/standard_arguments.h"
#include "core/temporary_name.h"

namespace mklinks {
namespace {

// Output is handed on in pieces of about this size, not a write per line.
constexpr std::size_t kOutputPiece = std::size_t{1} << 16;

constexpr std::string_view kWords[kCheckVerdictCount] = {
    "ok",     "missing",  "noparent", "denied",        "stale",    "replace",
    "backup", "conflict", "nosource", kInvalidRowWord, "leftover", "prune",
};

// A target the system cannot take as a name: a NUL byte in it, a name or
// a path too long.
bool HasUnusableName(const Examination& facts) {
  return facts.targetEntry == Examination::TargetEntry::kQueryFailed &&
         facts.targetProbeCause == FailureCause::kUnusableName;
}

bool ParentRefuses(const Examination& facts) {
  return facts.parentAccess == Examination::ParentAccess::kDenied ||
         facts.parentAccess == Examination::ParentAccess::kReadOnly;
}

// A new link could not be made: the directory refuses it, or this process
// may make no links at all.
bool MayNotMakeLinks(const Examination& facts) { return ParentRefuses(facts) || !facts.linkRightRefusal.empty(); }

// Reports the temporary entries of replacements in each directory a target
// is in, once per directory however many targets it holds.
class LeftoverFinder {
 public:
  void Look(const LinkInstruction& instruction, FileSystem& files, VerdictCounts& counts, std::string& out) {
    const PathStyle style = files.PathSyntax();
    if (!looked_.emplace(ParentDirectory(style, instruction.Target)).second) return;
    OsResult<std::vector<std::string>> names = files.ListNames(ParentDirectory(style, instruction.Target));
    if (names.error) return;  // no directory there: nothing can be left in it
    std::sort(names.value.begin(), names.value.end());
    for (const std::string& name : names.value) {
      if (!IsReplacementTemporaryName(name)) continue;
      counts.Add(CheckVerdict::kLeftover);
      AppendLeftoverLine(out, SiblingPath(style, instruction.Target, name));
    }
  }

 private:
  std::set<std::string, std::less<>> looked_;
};

}  // namespace

std::string_view CheckVerdictWord(CheckVerdict verdict) { return kWords[static_cast<std::size_t>(verdict)]; }

CheckVerdict CheckVerdictOf(const Examination& facts, bool force, const PlacementOptions& options) {
  if (facts.namesDataStream || facts.namesDevice || !facts.shortNamePath.empty() || !facts.linkContentProblem.empty()) {
    return CheckVerdict::kConflict;
  }
  switch (Decide(facts, force, options.backup)) {
    case Verdict::kSame: return CheckVerdict::kOk;
    case Verdict::kSourceMissing: return CheckVerdict::kNoSource;
    case Verdict::kCreate:
      if (HasUnusableName(facts)) return CheckVerdict::kConflict;
      if (ParentRefuses(facts)) return CheckVerdict::kDenied;
      if (facts.parent != Examination::Parent::kDirectory && facts.parent != Examination::Parent::kMakeable) {
        return CheckVerdict::kNoParent;
      }
      return MayNotMakeLinks(facts) ? CheckVerdict::kDenied : CheckVerdict::kMissing;
    case Verdict::kOccupied:
      return facts.targetEntry == Examination::TargetEntry::kLink ? CheckVerdict::kStale : CheckVerdict::kConflict;
    case Verdict::kReplaceLink:
      if (facts.parentAccess == Examination::ParentAccess::kInUse) return CheckVerdict::kConflict;
      return MayNotMakeLinks(facts) ? CheckVerdict::kDenied : CheckVerdict::kReplace;
    case Verdict::kBackUp:
      if (facts.parentAccess == Examination::ParentAccess::kInUse) return CheckVerdict::kConflict;
      return MayNotMakeLinks(facts) ? CheckVerdict::kDenied : CheckVerdict::kBackup;
    case Verdict::kTargetIsSource:
    case Verdict::kRealEntry:
    case Verdict::kUndetermined: return CheckVerdict::kConflict;
  }
  return CheckVerdict::kConflict;
}

std::string CheckDetailOf(const Examination& facts, CheckVerdict verdict) {
  if (verdict == CheckVerdict::kConflict && facts.namesDataStream) return std::string(kDataStreamDetail);
  if (verdict == CheckVerdict::kConflict && facts.namesDevice) return std::string(kDeviceNameDetail);
  if (verdict == CheckVerdict::kConflict && !facts.shortNamePath.empty()) return ShortNameDetail(facts.longName);
  if (verdict == CheckVerdict::kConflict && facts.parentAccess == Examination::ParentAccess::kInUse) {
    return std::string(kInUseDetail);
  }
  if (verdict == CheckVerdict::kConflict && facts.targetEntry == Examination::TargetEntry::kRealEntry &&
      facts.targetInfo.isForeignLink) {
    return std::string(kForeignLinkDetail);
  }
  if (verdict == CheckVerdict::kConflict && !facts.linkContentProblem.empty()) return facts.linkContentProblem;
  if (verdict == CheckVerdict::kDenied && !facts.linkRightRefusal.empty()) return facts.linkRightRefusal;
  if (verdict == CheckVerdict::kConflict && !facts.targetHoldsSource && facts.targetIsSourceEntry) {
    return std::string(kTargetIsSourceDetail);
  }
  if (verdict == CheckVerdict::kConflict && facts.sourceWithinTarget) return std::string(kSourceWithinTargetDetail);
  // The system's own words, as mklinks would report them.
  if (verdict == CheckVerdict::kConflict && HasUnusableName(facts)) return facts.targetProbeError;
  if (verdict == CheckVerdict::kMissing && facts.parent == Examination::Parent::kMakeable) {
    return ParentsMadeDetail(facts.firstMissingParent);
  }
  return std::string();
}

OsResult<std::string> PredictBackupName(std::string_view target, FileSystem& files) {
  return FreeBackupName(target, files);
}

CheckVerdict CheckInstruction(const LinkInstruction& instruction, FileSystem& files, const PlacementOptions& options) {
  return CheckVerdictOf(ExamineInstruction(instruction, files, options), instruction.Force, options);
}

void AppendVerdictLine(std::string& out, CheckVerdict verdict, const LinkInstruction& instruction,
                       std::string_view detail) {
  out.append(CheckVerdictWord(verdict));
  out.push_back('\t');
  AppendOutputField(out, instruction.Target);
  out.push_back('\t');
  AppendOutputField(out, instruction.Source);
  if (!detail.empty()) {
    out.push_back('\t');
    AppendOutputField(out, detail);
  }
  out.push_back('\n');
}

void AppendInvalidLine(std::string& out, std::string_view line) {
  AppendOutputRow(out, CheckVerdictWord(CheckVerdict::kInvalid), line);
}

void AppendLeftoverLine(std::string& out, std::string_view path) {
  AppendOutputRow(out, CheckVerdictWord(CheckVerdict::kLeftover), path);
}

void AppendPruneLine(std::string& out, std::string_view link, std::string_view content) {
  out.append(CheckVerdictWord(CheckVerdict::kPrune));
  out.push_back('\t');
  AppendOutputField(out, link);
  out.push_back('\t');
  AppendOutputField(out, content);
  out.push_back('\n');
}

bool VerdictCounts::AnyNotOk() const {
  for (std::size_t at = 0; at < kCheckVerdictCount; ++at) {
    if (at != static_cast<std::size_t>(CheckVerdict::kOk) && counts_[at] != 0) return true;
  }
  return false;
}

std::string VerdictCounts::Summary() const {
  std::string out;
  for (std::size_t at = 0; at < kCheckVerdictCount; ++at) {
    if (counts_[at] == 0) continue;
    if (!out.empty()) out.append(", ");
    out.append(std::to_string(counts_[at]));
    out.push_back(' ');
    out.append(kWords[at]);
  }
  if (!out.empty()) out.push_back('\n');
  return out;
}

namespace {

// What mklinks does for a line with this verdict, planned so that the lines
// after it are judged on the state it leaves: the directories --parents
// makes, what is at the target moved to its backup name, and the new link.
void PlanVerdict(const LinkInstruction& instruction, const Examination& facts, CheckVerdict verdict,
                 std::string_view backup, Environment& environment, PlannedChanges& planned) {
  switch (verdict) {
    case CheckVerdict::kMissing:
      if (facts.parent == Examination::Parent::kMakeable) {
        for (std::string_view directory : FindMissingParents(instruction.Target, planned).directories) {
          planned.PlanDirectory(directory);
        }
      }
      break;
    case CheckVerdict::kBackup:
      // A backup may take the working directory along.
      if (std::string working; !planned.WorkingDirectory() && !environment.AppendWorkingDirectory(working)) {
        planned.FollowWorkingDirectory(std::move(working));
      }
      planned.PlanBackup(instruction.Target, backup);
      break;
    case CheckVerdict::kReplace: break;
    default: return;
  }
  planned.PlanLink(instruction.Target, NewLinkContent(instruction, facts), NewLinkIsDirectory(facts));
}

// The output line of one instruction line, and its verdict counted. The
// line is read and judged on planned, the state the lines before it leave.
void CheckLine(std::string_view line, const ProgramOptions& options, const PlacementOptions& decision, Process& process,
               FileSystem& files, PlannedChanges& planned, VerdictCounts& counts, LeftoverFinder& leftovers,
               std::string& out) {
  PlannedEnvironment environment(process, planned);
  Result<LinkInstruction> instruction = ParseLineUnderOptions(line, options, environment);
  if (instruction.error) {
    counts.Add(CheckVerdict::kInvalid);
    AppendInvalidLine(out, line);
    return;
  }
  for (const OddField& odd : OddFields(line)) process.Write(FieldWarning(odd) + "\n");
  const Examination facts = ExamineInstruction(instruction.value, planned, decision);
  CheckVerdict verdict = CheckVerdictOf(facts, instruction.value.Force, decision);
  std::string detail = CheckDetailOf(facts, verdict);
  if (verdict == CheckVerdict::kBackup) {
    // The name it would take, or the reason there is none, as mklinks would meet it.
    OsResult<std::string> backup = PredictBackupName(instruction.value.Target, planned);
    verdict = backup.error ? CheckVerdict::kConflict : CheckVerdict::kBackup;
    detail = backup.error ? NoBackupDetail(backup.error->reason.Text()) : std::move(backup.value);
  }
  counts.Add(verdict);
  AppendVerdictLine(out, verdict, instruction.value, detail);
  PlanVerdict(instruction.value, facts, verdict, detail, process, planned);
  // What is on disk now is what may be left behind.
  leftovers.Look(instruction.value, files, counts, out);
}

}  // namespace

int RunCheck(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files) {
  if (std::optional<int> answered =
          AnswerStandardArguments(arguments, {"mklinks-check", kCheckHelp, kCheckOutputFailed}, output, process)) {
    return *answered;
  }
  const LeadingOptions leading = ParseLeadingOptions(arguments, OptionSet::kPlacement);
  if (!leading.notTaken.empty()) {
    process.Write(OptionNotTakenError("mklinks-check", leading.notTaken) + "\n");
    return kCheckRefused;
  }
  // Each line is judged on what the lines before it leave, so -j is taken,
  // and the lines still judged in order.
  if (leading.badJobs) {
    process.Write(
        CheckJobsValueError(leading.jobsOption, leading.jobsValue, leading.firstInstruction + 1 < arguments.size()));
    return kCheckRefused;
  }
  LineList lines;
  if (std::optional<InputError> failed = GatherInstructionLines(arguments, leading.firstInstruction, process, lines)) {
    process.Write(CheckInputError(failed->whileReading, failed->text));
    return kCheckNoInput;
  }
  if (lines.empty()) {
    process.Write(kCheckUsage);
    if (arguments.size() <= leading.firstInstruction && process.IsRedirectedFile()) {
      process.Write(RedirectedFileHint(arguments.empty() ? std::string_view() : std::string_view(arguments[0])) + "\n");
    }
    return kCheckNoInput;
  }
  const bool needSources = leading.options.backup || leading.options.prune;
  const SourcesDirectory sources = needSources ? FindSourcesDirectory(lines, process) : SourcesDirectory{};
  if (leading.options.prune && sources.tooWide) {
    process.Write("mklinks-check: " + PruneRefusal(sources.path) + "\n");
    return kCheckRefused;
  }
  const PlacementOptions decision =
      PlacementOptionsOf(leading.options, leading.options.backup ? sources : SourcesDirectory{}, files);
  VerdictCounts counts;
  LeftoverFinder leftovers;
  PlannedChanges planned(files);
  std::string pending;
  OsError outputFailed;
  lines.ForEach([&](std::string_view line) {
    if (outputFailed || IsBlankOrComment(line)) return;
    CheckLine(line, leading.options, decision, process, files, planned, counts, leftovers, pending);
    if (pending.size() >= kOutputPiece) {
      outputFailed = output.WriteOutput(pending);
      pending.clear();
    }
  });
  bool unlisted = false;
  if (!outputFailed && leading.options.prune && !sources.path.empty()) {
    // mklinks prunes once its lines are done: on the state they leave.
    PlannedEnvironment environment(process, planned);
    const StaleLinks stale = FindStaleLinks(lines, sources.path, environment, planned);
    for (const StaleLink& link : stale.links) {
      counts.Add(CheckVerdict::kPrune);
      AppendPruneLine(pending, link.path, link.content);
    }
    for (const UnlistedDirectory& directory : stale.unlisted) {
      process.Write(CheckUnlistedError(directory.path, directory.failure));
      unlisted = true;
    }
  }
  if (!outputFailed && !pending.empty()) outputFailed = output.WriteOutput(pending);
  if (outputFailed) {
    process.Write(OutputFailureMessage("mklinks-check", *outputFailed));
    return kCheckOutputFailed;
  }
  process.Write(counts.Summary());
  return counts.AnyNotOk() || unlisted ? kCheckNotAllInPlace : kCheckAllInPlace;
}

}  // namespace mklinks
