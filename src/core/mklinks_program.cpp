#include "core/mklinks_program.h"

#include "core/line_program.h"
#include "core/messages.h"
#include "core/placement.h"
#include "core/sources_directory.h"

namespace mklinks {

namespace {

// In the order of Placed.
const std::vector<std::string_view> kOutcomes = {"made", "replaced", "backed up", "already in place", "failed"};
const std::vector<RowWord> kRowWords = {{"made"}, {"replaced"}, {"backedup"}, {"same", false}, {"failed"}};

}  // namespace

int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files,
               Log& log) {
  // One order for the whole run: each line's target tells the next line's first step.
  PlacementOrder order;
  PlacementOptions placement;
  auto beforeLines = [&placement](const LineList& lines, const ProgramOptions& options, Process& environment) {
    // Only backups are told apart by the sources' directory: it costs a parse of every line.
    placement =
        PlacementOptionsOf(options, options.backup ? FindSourcesDirectory(lines, environment) : SourcesDirectory{});
  };
  auto placeLine = [&order, &placement](const LinkInstruction& instruction, const ProgramOptions&,
                                        FileSystem& lineFiles, Log& lineLog) -> LineOutcome {
    PlacementOutcome placed = processInstruction(instruction, placement, order, lineFiles, lineLog);
    return {static_cast<std::size_t>(placed.placed), std::move(placed.error), std::move(placed.backup)};
  };
  return RunLineProgram(
      {{"mklinks", kMklinksHelp, 1}, OptionSet::kPlacement, kOutcomes, kRowWords, placeLine, beforeLines}, arguments,
      process, output, files, log);
}

}  // namespace mklinks
