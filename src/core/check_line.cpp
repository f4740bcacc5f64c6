/*
 * Judges one parsed instruction against a plan of what the earlier lines would have changed, and
 * reports it as a row. JudgeLine examines the target on the plan, settles the verdict, turns it
 * into a PlannedStep and applies that step to the same plan, so the next line sees its effect.
 * Leftovers are looked for on the real files instead. The plan, the counts and the finder carry
 * state from one call to the next, so lines that share them must come in input order.
 */
#include "core/check_line.h"

#include <algorithm>

#include "core/field_warnings.h"
#include "core/messages.h"
#include "core/path_rules.h"
#include "core/temporary_name.h"

namespace mklinks {

void LeftoverFinder::Look(const LinkInstruction& instruction, FileSystem& files, VerdictCounts& counts,
                          std::string& out) {
  const PathStyle style = files.PathSyntax();
  // The directory is recorded before it is listed, so one that cannot be listed is not tried again
  // for a later target.
  if (!looked_.emplace(ParentDirectory(style, instruction.Target)).second) return;
  OsResult<std::vector<std::string>> names = files.ListNames(ParentDirectory(style, instruction.Target));
  if (names.error) return;  // no directory there: nothing can be left in it
  // Sorting makes the order of the rows independent of the order in which the file system lists
  // names.
  std::sort(names.value.begin(), names.value.end());
  for (const std::string& name : names.value) {
    if (!IsReplacementTemporaryName(name)) continue;
    counts.Add(CheckVerdict::kLeftover);
    AppendLeftoverLine(out, SiblingPath(style, instruction.Target, name));
  }
}

void PlanStep(const PlannedStep& step, Environment& environment, PlannedChanges& planned) {
  if (!step.link) return;
  for (const std::string& directory : step.directories) planned.PlanDirectory(directory);
  if (!step.backup.empty()) {
    // Asked before the move is planned, and only until one lookup succeeds. If it fails, the
    // backup is planned all the same and the next backup asks again.
    if (std::string working; !planned.WorkingDirectory() && !environment.AppendWorkingDirectory(working)) {
      planned.FollowWorkingDirectory(std::move(working));
    }
    planned.PlanBackup(step.target, step.backup);
  }
  planned.PlanLink(step.target, step.content, step.directoryLink);
}

namespace {

// What mklinks does for a line with this verdict.
PlannedStep StepOf(const LinkInstruction& instruction, const Examination& facts, CheckVerdict verdict,
                   std::string_view backup, PlannedChanges& planned) {
  PlannedStep step;
  switch (verdict) {
    case CheckVerdict::kMissing:
      if (facts.parent == Examination::Parent::kMakeable) {
        for (std::string_view directory : FindMissingParents(instruction.Target, planned).directories) {
          step.directories.emplace_back(directory);
        }
      }
      break;
    case CheckVerdict::kBackup: step.backup = backup; break;
    case CheckVerdict::kReplace: break;
    // The step still has link false here, so PlanStep leaves the plan untouched for every verdict
    // that changes nothing.
    default: return step;
  }
  step.link = true;
  step.target = instruction.Target;
  step.content = NewLinkContent(instruction, facts);
  step.directoryLink = NewLinkIsDirectory(facts);
  return step;
}

}  // namespace

PlannedStep JudgeLine(std::string_view line, const LinkInstruction& instruction, const PlacementOptions& decision,
                      Environment& environment, FileSystem& files, PlannedChanges& planned, VerdictCounts& counts,
                      LeftoverFinder& leftovers, std::string& out, std::string& warnings) {
  for (const OddField& odd : OddFields(line)) {
    warnings.append(FieldWarning(odd));
    warnings.push_back('\n');
  }
  const Examination facts = ExamineInstruction(instruction, planned, decision);
  CheckVerdict verdict = CheckVerdictOf(facts, instruction.Force, decision);
  std::string detail = CheckDetailOf(facts, verdict);
  if (verdict == CheckVerdict::kBackup) {
    // The name it would take, or the reason there is none, as mklinks would meet it.
    OsResult<std::string> backup = PredictBackupName(instruction.Target, planned);
    verdict = backup.error ? CheckVerdict::kConflict : CheckVerdict::kBackup;
    detail = backup.error ? NoBackupDetail(backup.error->reason.Text()) : std::move(backup.value);
  }
  counts.Add(verdict);
  AppendVerdictLine(out, verdict, instruction, detail);
  // StepOf reads detail as a backup name only under kBackup. A failed name search has already
  // turned the verdict into kConflict, so its error text cannot end up as a name.
  PlannedStep step = StepOf(instruction, facts, verdict, detail, planned);
  PlanStep(step, environment, planned);
  // What is on disk now is what may be left behind.
  leftovers.Look(instruction, files, counts, out);
  return step;
}

}  // namespace mklinks
