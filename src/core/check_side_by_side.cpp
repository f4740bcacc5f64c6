/*
 * Judges groups of lines on several threads, then replays the results in input order on the
 * calling thread. Each group has its own plan and collects its rows, warnings and steps back to
 * back, while LineEnds records where each line's share stops. The second phase starts only after
 * the pool has finished; it cuts those texts up again line by line, hands them on, and applies the
 * kept steps to the caller's plan.
 */
#include "core/check_side_by_side.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/check_line.h"
#include "core/job_pool.h"
#include "core/side_by_side_lines.h"

namespace mklinks {
namespace {

// What one group's lines came to, back to back in the order of its lines.
struct GroupVerdicts {
  std::string rows;
  std::string warnings;
  // With --prune: what each line of the group would change, by line.
  std::vector<std::pair<std::uint32_t, PlannedStep>> steps;
};

// Where each line's rows and warnings end in its group's texts.
struct LineEnds {
  std::size_t rows = 0;
  std::size_t warnings = 0;
};

}  // namespace

bool JudgeSideBySide(const ProgramOptions& options, const PlacementOptions& decision, const LineList& inputs,
                     Process& process, FileSystem& files, PlannedChanges& planned, VerdictCounts& counts,
                     const TakeRows& take) {
  std::optional<SideBySideLines> ready = PrepareSideBySide(options, inputs, process, files);
  if (!ready) return false;
  const ParsedLines& parsed = ready->parsed;

  std::vector<GroupVerdicts> groups(ready->groups);
  // One slot per line, as groups has one per group and threadCounts one per thread. Tasks write to
  // different elements of vectors that no longer grow, so they need no lock.
  std::vector<LineEnds> ends(parsed.size());
  std::vector<VerdictCounts> threadCounts(ready->threadFiles.size());
  JobPool pool(ready->threadFiles.size());
  pool.Run(ready->groups, [&](std::size_t group, std::size_t thread) {
    FileSystem& own = *ready->threadFiles[thread];
    // Made anew for each group, so nothing carries over from the group this thread ran before.
    PlannedChanges groupPlanned(own);
    LeftoverFinder leftovers;
    GroupVerdicts& verdicts = groups[group];
    LinkInstruction instruction;
    for (std::uint32_t line = ready->first[group]; line != kEndOfGroup; line = ready->next[line]) {
      parsed.InstructionInto(line, instruction);
      PlannedStep step = JudgeLine(parsed.Text(line), instruction, decision, process, own, groupPlanned,
                                   threadCounts[thread], leftovers, verdicts.rows, verdicts.warnings);
      ends[line] = {verdicts.rows.size(), verdicts.warnings.size()};
      if (options.prune && step.link) verdicts.steps.emplace_back(line, std::move(step));
    }
  });
  // Counts are only sums, so it does not matter which thread judged which line.
  for (const VerdictCounts& each : threadCounts) counts.Add(each);

  // In input order: each group's texts taken from where its last line taken ended.
  std::vector<std::uint32_t> groupOf(parsed.size());
  for (std::size_t group = 0; group < ready->groups; ++group) {
    for (std::uint32_t line = ready->first[group]; line != kEndOfGroup; line = ready->next[line]) {
      groupOf[line] = static_cast<std::uint32_t>(group);
    }
  }
  std::vector<LineEnds> taken(ready->groups);
  std::vector<std::size_t> stepsTaken(ready->groups);
  std::string invalid;
  bool taking = true;  // until output fails
  ForEachInInputOrder(
      *ready,
      [&](const UnparsedLine& line) {
        // Lines that did not parse belong to no group, so they are counted and given their row
        // here.
        if (!taking) return;
        counts.Add(CheckVerdict::kInvalid);
        invalid.clear();
        AppendInvalidLine(invalid, line.text);
        taking = take(invalid);
      },
      [&](std::size_t line) {
        if (!taking) return;
        const std::uint32_t group = groupOf[line];
        GroupVerdicts& verdicts = groups[group];
        LineEnds& from = taken[group];
        if (ends[line].warnings != from.warnings) {
          process.Write(std::string_view(verdicts.warnings).substr(from.warnings, ends[line].warnings - from.warnings));
        }
        // A line's share runs from the end of the group's previous line to its own end: with ends
        // at 40 and 95, the second line gets 55 bytes from offset 40.
        taking = take(std::string_view(verdicts.rows).substr(from.rows, ends[line].rows - from.rows));
        from = ends[line];
        // Lines that change nothing have no step, so the next step waits until its own line comes
        // up. Without --prune the list is empty and planned stays untouched.
        if (std::size_t& step = stepsTaken[group]; step < verdicts.steps.size() && verdicts.steps[step].first == line) {
          PlanStep(verdicts.steps[step].second, process, planned);
          ++step;
        }
      });
  return true;
}

}  // namespace mklinks
