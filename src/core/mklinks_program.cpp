#include "core/mklinks_program.h"

#include "core/line_program.h"
#include "core/placement.h"

namespace mklinks {

namespace {

// What --help writes on standard output; "%s" is the name the program was
// started by.
constexpr std::string_view kHelp =
    "Supply input as either arguments (source,target,force?)\n"
    "or via stdin (cat <file> | %s)\n"
    "\n"
    "Options, only before the instructions (short ones combine: -pbf):\n"
    "  -p, --parents  make a target's missing parent directories first\n"
    "  -b, --backup   move whatever is at a target to TARGET.mklinks-backup\n"
    "                 (or .1, .2, ...: the first free) and link it then\n"
    "  -f, --force    every line counts as forced (real files still stay)\n"
    "  --             ends the options\n"
    "\n"
    "mklinks-check tells what mklinks would do; mklinks-remove takes the links\n"
    "away again (--restore puts the backups back). See mklinks(1),\n"
    "mklinks-check(1) and mklinks-remove(1).\n";

// In the order of Placed.
const std::vector<std::string_view> kOutcomes = {"made", "replaced", "backed up", "already in place", "failed"};

LineOutcome PlaceLine(const LinkInstruction& instruction, const ProgramOptions& options, FileSystem& files,
                      Log& log) {
  PlacementOutcome placed = processInstruction(instruction, {options.parents, options.backup}, files, log);
  return {static_cast<std::size_t>(placed.placed), std::move(placed.error)};
}

}  // namespace

int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output,
               FileSystem& files, Log& log) {
  return RunLineProgram({{"mklinks", kHelp, 1}, OptionSet::kPlacement, kOutcomes, PlaceLine}, arguments, process,
                        output, files, log);
}

}  // namespace mklinks
