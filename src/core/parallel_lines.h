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
#include "core/line_list.h"
#include "core/line_program.h"
#include "core/log.h"
#include "core/options.h"
#include "core/process.h"

namespace mklinks {

// Logs a line that does not parse, with its error.
using ReportParseError = std::function<void(std::string_view line, std::string_view error)>;
// Counts what a line came to, and writes its row.
using RecordLine = std::function<void(const LineResult& result)>;

// Places every line of inputs with the threads options.jobs asks for, its
// parse errors logged first, then records what each line came to, in input
// order, once every line is placed.
// Answers false, having changed nothing and logged nothing, where the lines
// are to run in order: one job, a tie or path the groups could not decide,
// or a file system that serves one thread only. An interrupt waits for
// every thread's line under way, and its outcome's entry; the lines placed
// are recorded, and the interrupt ends the process before this returns.
bool PlaceSideBySide(const LineProgram& program, const ProgramOptions& options, const LineList& inputs,
                     Environment& environment, FileSystem& files, Log& log, const ReportParseError& parseFailed,
                     const RecordLine& record);

}  // namespace mklinks
