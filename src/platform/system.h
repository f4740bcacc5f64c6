// The running system behind the core's ports. Each platform folder
// implements these; CMake picks the folder, and main wires them together.
#pragma once

#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/process.h"

namespace mklinks {

// The program's arguments as UTF-8 texts, program name first.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

Process& SystemProcess();
// Standard output, for the programs that report on it.
StandardOutput& SystemStandardOutput();
FileSystem& SystemFileSystem();

}  // namespace mklinks
