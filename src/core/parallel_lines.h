// -j: the lines of a run placed side by side, each group of line_groups.h in
// input order on one thread, where that gives what placing every line in
// order gives: the same entries on disk, the same outcome of every line.
// Each line's entries keep their order; those of different groups may
// interleave.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/line_program.h"
#include "core/log.h"
#include "core/options.h"
#include "core/process.h"
#include "core/side_by_side_lines.h"

namespace mklinks {

// Logs a line that does not parse, with its error.
using ReportParseError = std::function<void(std::string_view line, std::string_view error)>;
// Counts what a line came to, and writes its row.
using RecordLine = std::function<void(const LineResult& result)>;

// Places every line of ready (PrepareLines, not to be taken in order) on
// its threads, the parse errors logged first, then records what each line
// came to, in input order, once every line is placed. An interrupt waits
// for every thread's line under way, and its outcome's entry; the lines
// placed are recorded, and the interrupt ends the process before this
// returns.
void PlaceSideBySide(const LineProgram& program, const ProgramOptions& options, SideBySideLines& ready,
                     FileSystem& files, Log& log, const ReportParseError& parseFailed, const RecordLine& record);

}  // namespace mklinks
