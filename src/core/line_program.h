// The loop that mklinks and mklinks-remove share: a lone --help or
// --version answered, the leading options taken, the lines gathered, the
// usage text when there are none, and then each instruction parsed,
// announced and carried out in turn, every failure logged and the next line
// taken; on a terminal, a summary at the end.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/line_list.h"
#include "core/log.h"
#include "core/options.h"
#include "core/process.h"
#include "core/standard_arguments.h"

namespace mklinks {

// What carrying out one line came to: which of the program's outcomes (an
// index into LineProgram::outcomes), and its failure as the finished text.
struct LineOutcome {
  std::size_t outcome = 0;
  Error error;
};

using CarryOut = std::function<LineOutcome(const LinkInstruction& instruction, const ProgramOptions& options,
                                           FileSystem& files, Log& log)>;

struct LineProgram {
  ProgramDescription description;
  OptionSet options;
  // The words the summary counts each outcome by, in its order; the last is
  // the one for a failed line ("failed").
  std::vector<std::string_view> outcomes;
  CarryOut carryOut;
  // Called once with every line gathered, before the first is carried out.
  std::function<void(const LineList& lines, const ProgramOptions& options, Process& process)> beforeLines;
};

// Runs the program and answers its exit status: 0 when every instruction
// was carried out (blank and comment lines are skipped), 1 when any line
// failed to parse or to be carried out, after every line was tried; 1 for
// the usage text or unreadable input.
int RunLineProgram(const LineProgram& program, const std::vector<std::string>& arguments, Process& process,
                   StandardOutput& output, FileSystem& files, Log& log);

}  // namespace mklinks
