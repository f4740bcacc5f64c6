/*
 * Reads the options standing before the first instruction and applies the force option to lines as
 * they are parsed. ParseLeadingOptions tries each argument as a long option, then as a group of
 * short ones, and stops at the first that is neither. Its firstInstruction marks where the
 * instructions begin, and IsMistypedOption later examines the argument at that same place.
 */
#include "core/options.h"

#include <string_view>

namespace mklinks {
namespace {

// Answers false, with options untouched, for a word the accepted set lacks. --quiet is tested
// before the sets part because both take it.
bool SetLong(std::string_view word, OptionSet accepted, ProgramOptions& options) {
  if (word == "--quiet") {
    options.quiet = true;
    return true;
  }
  if (accepted == OptionSet::kRemoval) {
    if (word != "--restore") return false;
    options.restore = true;
    return true;
  }
  if (word == "--parents")
    options.parents = true;
  else if (word == "--backup")
    options.backup = true;
  else if (word == "--force")
    options.force = true;
  else if (word == "--prune")
    options.prune = true;
  else if (word == "--relative")
    options.relative = true;
  else
    return false;
  return true;
}

// "-p", "-b", "-f", "-r" (placement), "-q" (every set) and their
// combinations; nothing is set unless every letter is one.
bool SetShort(std::string_view word, OptionSet accepted, ProgramOptions& options) {
  // A lone "-" is no option, and a "--" word that SetLong refused must not be read letter by
  // letter.
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  const bool placement = accepted == OptionSet::kPlacement;
  // Working on a copy keeps a refused group from leaving traces: -pbx fails at x with parents and
  // backup still as they were.
  ProgramOptions set = options;
  for (char letter : word.substr(1)) {
    if (letter == 'q') {
      set.quiet = true;
      continue;
    }
    if (!placement) return false;
    switch (letter) {
      case 'p': set.parents = true; break;
      case 'b': set.backup = true; break;
      case 'f': set.force = true; break;
      case 'r': set.relative = true; break;
      default: return false;
    }
  }
  options = set;
  return true;
}

}  // namespace

LeadingOptions ParseLeadingOptions(const std::vector<std::string>& arguments, OptionSet accepted, ResultRows rows) {
  LeadingOptions parsed;
  for (; parsed.firstInstruction < arguments.size(); ++parsed.firstInstruction) {
    const std::string_view argument = arguments[parsed.firstInstruction];
    // A comma makes the argument an instruction even behind a dash, so "-a,b" ends the options
    // here.
    if (argument.find(',') != std::string_view::npos) break;
    if (argument == "--") {
      // Steps past the "--" itself, so firstInstruction may now equal arguments.size().
      ++parsed.firstInstruction;
      parsed.endedByDoubleDash = true;
      break;
    }
    if (rows == ResultRows::kOnRequest && argument == "--tsv") {
      parsed.options.tsv = true;
      continue;
    }
    if (SetLong(argument, accepted, parsed.options) || SetShort(argument, accepted, parsed.options)) continue;
    // The refused argument is tried on the other set, with the settings thrown away, so that
    // --prune under kRemoval lands in notTaken instead of passing for an unknown word.
    const OptionSet other = accepted == OptionSet::kPlacement ? OptionSet::kRemoval : OptionSet::kPlacement;
    ProgramOptions ignored;
    if (SetLong(argument, other, ignored) || SetShort(argument, other, ignored)) parsed.notTaken = argument;
    break;
  }
  return parsed;
}

bool IsMistypedOption(const std::vector<std::string>& arguments, const LeadingOptions& leading) {
  if (leading.endedByDoubleDash || leading.firstInstruction >= arguments.size()) return false;
  const std::string_view argument = arguments[leading.firstInstruction];
  // The empty check must precede argument[0]; an empty argument is not a mistyped option.
  return !argument.empty() && argument[0] == '-' && argument.find(',') == std::string_view::npos;
}

Result<LinkInstruction> ParseLineUnderOptions(std::string_view line, const ProgramOptions& options,
                                              Environment& environment) {
  Result<LinkInstruction> parsed = parseLine(line, environment);
  // Force is only ever switched on here, so a line that asks for it itself keeps it without the
  // option.
  if (!parsed.error && options.force) parsed.value.Force = true;
  return parsed;
}

}  // namespace mklinks
