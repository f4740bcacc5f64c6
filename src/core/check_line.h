// One line of mklinks-check judged on the state the lines before it leave
// (planned_changes.h): its row, the replacements' leftovers beside its
// target, its field warnings, and what mklinks would change for it,
// planned for the lines after it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/check_program.h"
#include "core/decision.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/planned_changes.h"
#include "core/process.h"

namespace mklinks {

// Reports the temporary entries of replacements in each directory a target
// is in, once per directory however many targets it holds.
class LeftoverFinder {
 public:
  // The rows of the entries beside instruction's target, on disk as files
  // finds them, appended to out and counted, the first time its directory
  // is met.
  void Look(const LinkInstruction& instruction, FileSystem& files, VerdictCounts& counts, std::string& out);

 private:
  std::set<std::string, std::less<>> looked_;
};

// What mklinks would change for a line: the directories --parents makes,
// what is at the target moved to its backup name, and the new link.
struct PlannedStep {
  bool link = false;  // nothing is changed without one
  std::vector<std::string> directories;
  std::string backup;  // empty for none
  std::string target;
  std::string content;
  bool directoryLink = false;
};

// Plans step on planned; a backup may take the working directory along,
// which is followed from where environment finds it.
void PlanStep(const PlannedStep& step, Environment& environment, PlannedChanges& planned);

// Judges one parsed line on planned: its row, and the leftovers found
// beside its target on the disk files shows, appended to out and counted;
// its field warnings, each a line, appended to warnings. Its step is
// planned before this answers it.
PlannedStep JudgeLine(std::string_view line, const LinkInstruction& instruction, const PlacementOptions& decision,
                      Environment& environment, FileSystem& files, PlannedChanges& planned, VerdictCounts& counts,
                      LeftoverFinder& leftovers, std::string& out, std::string& warnings);

}  // namespace mklinks
