#include "core/mklinks_program.h"

#include "core/line_program.h"
#include "core/messages.h"
#include "core/placement.h"
#include "core/sources_directory.h"
#include "core/stale_links.h"

namespace mklinks {

namespace {

// In the order of Placed, and the stale links --prune removed before the
// failed lines (Placed::kFailed always comes with its error).
const std::vector<std::string_view> kOutcomes = {"made",   "replaced", "backed up", "already in place",
                                                 "pruned", "failed"};
const std::vector<RowWord> kRowWords = {{"made"}, {"replaced"}, {"backedup"}, {"same", false}, {"pruned"}, {"failed"}};
constexpr std::size_t kPrunedOutcome = 4;

// In the order of Remedy, after kNone.
const std::vector<std::string_view> kHints = {kInTheWayHint, kNoParentHint, kLinkElsewhereHint};

std::size_t HintOf(Remedy remedy) {
  return remedy == Remedy::kNone ? LineOutcome::kNoHint : static_cast<std::size_t>(remedy) - 1;
}

// One line placed, as the loop counts it.
LineOutcome PlaceLine(const LinkInstruction& instruction, const PlacementOptions& placement, PlacementOrder& order,
                      FileSystem& files, Log& log) {
  PlacementOutcome placed = processInstruction(instruction, placement, order, files, log);
  LineOutcome outcome{static_cast<std::size_t>(placed.placed), std::move(placed.error), std::move(placed.backup)};
  outcome.hint = HintOf(placed.remedy);
  return outcome;
}

}  // namespace

int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files,
               Log& log) {
  // One order for the whole run: each line's target tells the next line's first step.
  PlacementOrder order;
  PlacementOptions placement;
  SourcesDirectory sources;
  auto beforeLines = [&placement, &sources, &files](const LineList& lines, const ProgramOptions& options,
                                                    Process& environment) -> Error {
    // Only backups and --prune need the sources' directory: it costs a parse of every line.
    if (options.backup || options.prune) sources = FindSourcesDirectory(lines, environment);
    placement = PlacementOptionsOf(options, options.backup ? sources : SourcesDirectory{}, files);
    if (options.prune && sources.tooWide) return PruneRefusal(sources.path);
    return std::nullopt;
  };
  auto afterLines = [&sources](const LineList& lines, const ProgramOptions& options, Process& environment,
                               FileSystem& lineFiles, Log& lineLog, const LineProgram::Tell& tell) {
    if (!options.prune || sources.path.empty()) return;
    PruneStaleLinks(lines, sources.path, environment, lineFiles, lineLog,
                    [&tell](Pruned pruned, std::string_view path, std::string_view detail) {
                      const bool removed = pruned == Pruned::kRemoved;
                      tell(removed ? kPrunedOutcome : kOutcomes.size() - 1, path,
                           removed ? std::string(detail) : WithoutColorMarks(detail));
                    });
  };
  auto placeLine = [&order, &placement](const LinkInstruction& instruction, const ProgramOptions&,
                                        FileSystem& lineFiles, Log& lineLog) -> LineOutcome {
    return PlaceLine(instruction, placement, order, lineFiles, lineLog);
  };
  // Each thread keeps an order of its own, learnt from its own lines.
  auto placeLineForThread = [&placement]() -> CarryOut {
    return [&placement, order = PlacementOrder{}](const LinkInstruction& instruction, const ProgramOptions&,
                                                  FileSystem& lineFiles, Log& lineLog) mutable -> LineOutcome {
      return PlaceLine(instruction, placement, order, lineFiles, lineLog);
    };
  };
  return RunLineProgram({.description = {.name = "mklinks", .usage = kMklinksHelp, .outputFailureStatus = 1},
                         .options = OptionSet::kPlacement,
                         .outcomes = kOutcomes,
                         .rowWords = kRowWords,
                         .carryOut = placeLine,
                         .beforeLines = beforeLines,
                         .afterLines = afterLines,
                         .hints = kHints,
                         .carryOutForThread = placeLineForThread},
                        arguments, process, output, files, log);
}

}  // namespace mklinks
