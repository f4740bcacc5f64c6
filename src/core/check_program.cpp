/*
 * Runs the whole check: it reads the options, gathers the lines, has each judged, and writes one
 * row per finding before the summary and exit status. CheckVerdictOf maps the shared decision to a
 * verdict and CheckDetailOf explains it, both from the same Examination. RunCheck first offers the
 * lines to JudgeSideBySide and judges them one after another if that declines. Either way the rows
 * pass through one buffer, and the counts and the plan are shared with the prune pass, which must
 * come after the last line.
 */
#include "core/check_program.h"

#include <optional>

#include "core/backup_search.h"
#include "core/check_line.h"
#include "core/check_side_by_side.h"
#include "core/input.h"
#include "core/line_list.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/planned_changes.h"
#include "core/sources_directory.h"
#include "core/stale_links.h"
#include "core/standard_arguments.h"

namespace mklinks {
namespace {

// Output is handed on in pieces of about this size, not a write per line.
constexpr std::size_t kOutputPiece = std::size_t{1} << 16;

// Indexed by the value of CheckVerdict, so the words must keep the order of its enumerators. A
// word left out would leave an empty string at the end rather than fail to compile.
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

}  // namespace

std::string_view CheckVerdictWord(CheckVerdict verdict) { return kWords[static_cast<std::size_t>(verdict)]; }

// Names and link contents that can never work are settled before Decide is asked, so neither force
// nor --backup can turn them into a replacement. The remaining cases split one Verdict further by
// what the parent directory and the link rights allow.
CheckVerdict CheckVerdictOf(const Examination& facts, bool force, const PlacementOptions& options) {
  if (facts.namesDataStream || facts.namesDevice || !facts.shortNamePath.empty() || !facts.linkContentProblem.empty()) {
    return CheckVerdict::kConflict;
  }
  switch (Decide(facts, force, options.backup)) {
    case Verdict::kSame: return CheckVerdict::kOk;
    case Verdict::kSourceMissing: return CheckVerdict::kNoSource;
    case Verdict::kCreate:
      // The order picks which obstacle is reported when several apply. A refusing parent comes
      // before a missing one, but a missing parent comes before the process's own lack of link
      // rights: with no parent and linkRightRefusal set, the answer is kNoParent, not kDenied.
      if (HasUnusableName(facts)) return CheckVerdict::kConflict;
      if (ParentRefuses(facts)) return CheckVerdict::kDenied;
      if (facts.parent != Examination::Parent::kDirectory && facts.parent != Examination::Parent::kMakeable) {
        return CheckVerdict::kNoParent;
      }
      return MayNotMakeLinks(facts) ? CheckVerdict::kDenied : CheckVerdict::kMissing;
    case Verdict::kOccupied:
      return facts.targetEntry == Examination::TargetEntry::kLink ? CheckVerdict::kStale : CheckVerdict::kConflict;
    case Verdict::kReplaceLink:
      // An entry in use is a conflict even when links may not be made either; CheckDetailOf then
      // supplies the in-use text.
      if (facts.parentAccess == Examination::ParentAccess::kInUse) return CheckVerdict::kConflict;
      return MayNotMakeLinks(facts) ? CheckVerdict::kDenied : CheckVerdict::kReplace;
    case Verdict::kBackUp:
      if (facts.parentAccess == Examination::ParentAccess::kInUse) return CheckVerdict::kConflict;
      return MayNotMakeLinks(facts) ? CheckVerdict::kDenied : CheckVerdict::kBackup;
    case Verdict::kTargetIsSource:
    case Verdict::kRealEntry:
    case Verdict::kUndetermined: return CheckVerdict::kConflict;
  }
  // The switch has no default, so a compiler that checks enum switches can point out a Verdict
  // added later. A value outside the listed ones counts as a conflict.
  return CheckVerdict::kConflict;
}

// The first cause that fits is the one told, so the order of the tests matters: a target that
// names a data stream and is also in use gets the data stream text. Each test includes the
// verdict, because the same facts can be present under a verdict that needs no explanation.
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
  // A denial that comes from the parent directory alone matches nothing here and ends with an
  // empty detail.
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

// Which names count as taken depends on the files passed in. JudgeLine passes its plan, so names
// that earlier lines would use up are seen as well.
OsResult<std::string> PredictBackupName(std::string_view target, FileSystem& files) {
  return FreeBackupName(target, files);
}

// Unlike JudgeLine, this does not look for a free backup name, so it can answer kBackup where
// JudgeLine would report a conflict.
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

// Leftovers and prunable links count too: a run whose links are all ok but which finds one
// leftover answers true, and RunCheck then exits with 1.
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
    // The separator goes before every entry but the first, so skipped verdicts leave no stray
    // commas.
    if (!out.empty()) out.append(", ");
    out.append(std::to_string(counts_[at]));
    out.push_back(' ');
    out.append(kWords[at]);
  }
  if (!out.empty()) out.push_back('\n');
  return out;
}

namespace {

// The rows of one instruction line, and its verdict counted. The line is
// read and judged on planned, the state the lines before it leave.
void CheckLine(std::string_view line, const ProgramOptions& options, const PlacementOptions& decision, Process& process,
               FileSystem& files, PlannedChanges& planned, VerdictCounts& counts, LeftoverFinder& leftovers,
               std::string& out) {
  PlannedEnvironment environment(process, planned);
  Result<LinkInstruction> instruction = ParseLineUnderOptions(line, options, environment);
  // An invalid line yields no step and no look for leftovers, so the plan stays as the previous
  // line left it.
  if (instruction.error) {
    counts.Add(CheckVerdict::kInvalid);
    AppendInvalidLine(out, line);
    return;
  }
  std::string warnings;
  // The process itself goes in here, not the planned environment, because PlanStep starts to
  // follow the working directory from where it really is.
  JudgeLine(line, instruction.value, decision, process, files, planned, counts, leftovers, out, warnings);
  if (!warnings.empty()) process.Write(warnings);
}

}  // namespace

// Each early return comes before any line is judged, so a refused or empty run writes no rows. The
// exit status follows from the first stage that fails, and otherwise from the counts and from
// directories the prune pass could not list.
int RunCheck(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files) {
  if (std::optional<int> answered = AnswerStandardArguments(
          arguments, {.name = "mklinks-check", .usage = kCheckHelp, .outputFailureStatus = kCheckOutputFailed}, output,
          process)) {
    return *answered;
  }
  const LeadingOptions leading = ParseLeadingOptions(arguments, OptionSet::kPlacement);
  if (!leading.notTaken.empty()) {
    process.Write(OptionNotTakenError("mklinks-check", leading.notTaken) + "\n");
    return kCheckRefused;
  }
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
    // The hint is given only when no instruction was passed as an argument and standard input is a
    // redirected file.
    if (arguments.size() <= leading.firstInstruction && process.IsRedirectedFile()) {
      process.Write(RedirectedFileHint(arguments.empty() ? std::string_view() : std::string_view(arguments[0])) + "\n");
    }
    return kCheckNoInput;
  }
  const bool needSources = leading.options.backup || leading.options.prune;
  const SourcesDirectory sources = needSources ? FindSourcesDirectory(lines, process) : SourcesDirectory{};
  // Refused before the lines are judged, so that no rows go out for a run whose prune part cannot
  // be done.
  if (leading.options.prune && sources.tooWide) {
    process.Write("mklinks-check: " + PruneRefusal(sources.path) + "\n");
    return kCheckRefused;
  }
  // With --prune alone the sources directory has been found, but the decision still gets an empty
  // one; only --backup lets it affect the verdicts.
  const PlacementOptions decision =
      PlacementOptionsOf(leading.options, leading.options.backup ? sources : SourcesDirectory{}, files);
  VerdictCounts counts;
  PlannedChanges planned(files);
  std::string pending;
  OsError outputFailed;
  // Rows are handed on in pieces, and none after output failed.
  const TakeRows take = [&](std::string_view rows) {
    pending.append(rows);
    // The size is tested after the rows are added, so a piece ends at a row boundary and may
    // exceed the limit: 65,000 bytes pending plus 600 new ones make 65,600, which is over 65,536
    // and is written at once.
    if (pending.size() >= kOutputPiece) {
      outputFailed = output.WriteOutput(pending);
      pending.clear();
    }
    return !outputFailed;
  };
  // A false answer means that nothing was judged or counted, so the loop below starts with an
  // untouched plan and zero counts.
  if (!JudgeSideBySide(leading.options, decision, lines, process, files, planned, counts, take)) {
    LeftoverFinder leftovers;
    std::string rows;
    lines.ForEach([&](std::string_view line) {
      // After a failed write the remaining lines are passed over without being judged.
      if (outputFailed || IsBlankOrComment(line)) return;
      rows.clear();
      CheckLine(line, leading.options, decision, process, files, planned, counts, leftovers, rows);
      take(rows);
    });
  }
  bool unlisted = false;
  if (!outputFailed && leading.options.prune && !sources.path.empty()) {
    // mklinks prunes once its lines are done: on the state they leave.
    PlannedEnvironment environment(process, planned);
    const StaleLinks stale = FindStaleLinks(lines, sources.path, environment, planned);
    // These rows go straight into the buffer, whatever its size, and leave with the final write
    // below.
    for (const StaleLink& link : stale.links) {
      counts.Add(CheckVerdict::kPrune);
      AppendPruneLine(pending, link.path, link.content);
    }
    for (const UnlistedDirectory& directory : stale.unlisted) {
      process.Write(CheckUnlistedError(directory.path, directory.failure));
      unlisted = true;
    }
  }
  // Writes what never reached the piece size; for a short run this is the only write.
  if (!outputFailed && !pending.empty()) outputFailed = output.WriteOutput(pending);
  // Tested before the summary, so a run whose rows were cut short reports the failure instead of
  // totals.
  if (outputFailed) {
    process.Write(OutputFailureMessage("mklinks-check", *outputFailed));
    return kCheckOutputFailed;
  }
  process.Write(counts.Summary());
  // A directory that could not be listed may hide stale links, so it rules out the all-in-place
  // status even when every count is ok.
  return counts.AnyNotOk() || unlisted ? kCheckNotAllInPlace : kCheckAllInPlace;
}

}  // namespace mklinks
