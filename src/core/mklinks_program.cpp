#include "core/mklinks_program.h"

#include "core/line_program.h"
#include "core/placement.h"

namespace mklinks {

namespace {

// What --help writes on standard output; "%s" is the name the program was
// started by.
constexpr std::string_view kHelp =
    "Supply input as either arguments (source,target,force?)\n"
    "or via stdin (cat <file> | %s)\n";

}  // namespace

int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output,
               FileSystem& files, Log& log) {
  return RunLineProgram({"mklinks", kHelp, 1}, processInstruction, arguments, process, output, files, log);
}

}  // namespace mklinks
