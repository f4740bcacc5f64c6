// mklinks: gathers instruction lines from the arguments or a pipe on
// standard input, and places the link of each line in turn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/input.h"
#include "core/line_list.h"
#include "core/log.h"
#include "core/process.h"

namespace mklinks {

// Runs the whole program and answers its exit status: 0 when every
// instruction was placed or already in place (blank and comment lines are
// skipped), 1 when any line failed to parse or to be placed, after every
// line was tried; 1 for the usage text or unreadable input. A lone --help
// or --version is answered on output.
int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output,
               FileSystem& files, Log& log);

}  // namespace mklinks
