// The options a program takes, only as its leading arguments: each an exact
// word, short ones combinable ("-pbf"), until "--" or the first argument
// that is none. An argument that holds a comma is always an instruction, so
// no instruction line can be taken for an option.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/instruction.h"
#include "core/process.h"

namespace mklinks {

struct ProgramOptions {
  bool parents = false;   // -p, --parents: make a target's missing parent directories
  bool backup = false;    // -b, --backup: move what is at a target to a backup name
  bool force = false;     // -f, --force: every line counts as forced
  bool restore = false;   // --restore (mklinks-remove): put the latest backup back
  bool tsv = false;       // --tsv (mklinks, mklinks-remove): a row per line on standard output
  bool prune = false;     // --prune: remove the links of lines that left the file
  bool relative = false;  // -r, --relative: a link holds the source's path from its own directory
  bool quiet = false;     // -q, --quiet: the log holds only the failures and a summary
};

// Which options a program takes.
enum class OptionSet {
  kPlacement,  // mklinks and mklinks-check: -p, -b, -f, -r, --prune
  kRemoval,    // mklinks-remove: --restore
};
// Every set also takes -q, --quiet.

// Whether the program writes its results on standard output itself
// (mklinks-check), or takes --tsv for rows of them (mklinks, mklinks-remove).
enum class ResultRows {
  kAlways,
  kOnRequest,
};

struct LeadingOptions {
  ProgramOptions options;
  std::size_t firstInstruction = 1;  // the index of the first argument after them
  bool endedByDoubleDash = false;
  // An option of the other set, which this program does not take: it ends
  // the options and is refused, never read as an instruction.
  std::string notTaken;
};

// The options at the front of arguments, after the program's name.
LeadingOptions ParseLeadingOptions(const std::vector<std::string>& arguments, OptionSet accepted,
                                   ResultRows rows = ResultRows::kAlways);

// Whether the first instruction argument looks like an option and is none
// (a misspelt "--parnts"): it begins with "-", holds no comma, and no "--"
// came before it. It is still an instruction line.
bool IsMistypedOption(const std::vector<std::string>& arguments, const LeadingOptions& leading);

// parseLine, then the options that change a line: under --force every line
// is forced, whatever its own field says.
Result<LinkInstruction> ParseLineUnderOptions(std::string_view line, const ProgramOptions& options,
                                              Environment& environment);

}  // namespace mklinks
