#include "core/mklinks_program.h"

#include "core/line_program.h"
#include "core/messages.h"
#include "core/placement.h"

namespace mklinks {

namespace {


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
  return RunLineProgram({{"mklinks", kMklinksHelp, 1}, OptionSet::kPlacement, kOutcomes, PlaceLine}, arguments, process,
                        output, files, log);
}

}  // namespace mklinks
