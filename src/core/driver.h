// The program: gathers instruction lines from the arguments or a pipe on
// standard input, and places the link of each line in turn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/line_list.h"
#include "core/log.h"
#include "core/process.h"

namespace mklinks {

// Why standard input gave no lines.
struct InputError {
  bool whileReading = false;  // false: it could not even be examined
  std::string text;           // "operation /dev/stdin: reason", or the line-length text
};

// Fills lines from the arguments after the program name or, without any,
// from standard input when it is a pipe.
std::optional<InputError> GatherInstructionLines(const std::vector<std::string>& arguments,
                                                 StandardInput& input, LineList& lines);

// Whether the log is to be coloured: unless NO_COLOR is set and not empty.
bool ColorsWanted(Environment& environment);

// Runs the whole program and answers its exit status: 0 when every
// instruction was placed or already in place (blank and comment lines are
// skipped), 1 when any line failed to parse or to be placed, after every
// line was tried; 1 for the usage text or unreadable input. A lone --help
// or --version is answered on output.
int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output,
               FileSystem& files, Log& log);

}  // namespace mklinks
