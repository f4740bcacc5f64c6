// mklinks: gathers instruction lines from the arguments or a pipe on
// standard input, and places the link of each line in turn.
#pragma once

#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/log.h"
#include "core/process.h"

namespace mklinks {

// Runs the whole program (the loop of line_program.h with placement, and
// mklinks' options) and answers its exit status, as RunLineProgram says.
int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files,
               Log& log);

}  // namespace mklinks
