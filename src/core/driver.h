// The program: gathers instruction lines from the arguments or a pipe on
// standard input, and places the link of each line in turn.
#pragma once

#include <string>
#include <vector>

#include "core/log.h"
#include "platform/platform.h"

namespace mklinks {

// Runs the whole program and answers its exit status: 0 after the loop,
// however many lines failed; 1 for the usage text or unreadable input.
int RunMklinks(const std::vector<std::string>& arguments, Platform& platform, Log& log);

}  // namespace mklinks
