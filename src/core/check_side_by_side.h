// -j for mklinks-check: the lines judged side by side, each group of
// side_by_side_lines.h in input order on one thread, over a plan of its
// own. No line of a group depends on what another group's lines would
// change, so every verdict is the one judging every line in order gives;
// the rows and warnings are handed on in input order.
#pragma once

#include <functional>
#include <string_view>

#include "core/check_program.h"
#include "core/decision.h"
#include "core/file_system.h"
#include "core/line_list.h"
#include "core/options.h"
#include "core/planned_changes.h"
#include "core/process.h"

namespace mklinks {

// Takes the rows of one or more lines, in input order; false ends the run.
using TakeRows = std::function<bool(std::string_view rows)>;

// Judges every line of inputs with the threads options.jobs asks for:
// each line's warnings written to process, then its rows handed to take,
// line after line, its verdicts counted. With --prune, what every line
// would change is planned on planned too, in input order, for the look for
// stale links after the lines. Answers false, having judged nothing and
// written nothing, where the lines are to be judged in order.
bool JudgeSideBySide(const ProgramOptions& options, const PlacementOptions& decision, const LineList& inputs,
                     Process& process, FileSystem& files, PlannedChanges& planned, VerdictCounts& counts,
                     const TakeRows& take);

}  // namespace mklinks
