// The loop that mklinks and mklinks-remove share: a lone --help or
// --version answered, the lines gathered, the usage text when there are
// none, and then each instruction parsed, announced and carried out in
// turn, every failure logged and the next line taken.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/log.h"
#include "core/process.h"
#include "core/standard_arguments.h"

namespace mklinks {

// Carries out one parsed instruction: its notes go to the log, its failure
// comes back as the finished text.
using CarryOut = Error (*)(const LinkInstruction& instruction, FileSystem& files, Log& log);

// Runs the program and answers its exit status: 0 when every instruction
// was carried out (blank and comment lines are skipped), 1 when any line
// failed to parse or to be carried out, after every line was tried; 1 for
// the usage text or unreadable input.
int RunLineProgram(const ProgramDescription& program, CarryOut carryOut, const std::vector<std::string>& arguments,
                   Process& process, StandardOutput& output, FileSystem& files, Log& log);

}  // namespace mklinks
