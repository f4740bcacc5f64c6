#include "core/options.h"

#include <string_view>

namespace mklinks {
namespace {

bool SetLong(std::string_view word, OptionSet accepted, ProgramOptions& options) {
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

// "-p", "-b", "-f", "-r" and their combinations; nothing is set unless every
// letter is one.
bool SetShort(std::string_view word, OptionSet accepted, ProgramOptions& options) {
  if (accepted != OptionSet::kPlacement || word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  ProgramOptions set = options;
  for (char letter : word.substr(1)) {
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
    if (argument.find(',') != std::string_view::npos) break;
    if (argument == "--") {
      ++parsed.firstInstruction;
      break;
    }
    if (rows == ResultRows::kOnRequest && argument == "--tsv") {
      parsed.options.tsv = true;
      continue;
    }
    if (SetLong(argument, accepted, parsed.options) || SetShort(argument, accepted, parsed.options)) continue;
    const OptionSet other = accepted == OptionSet::kPlacement ? OptionSet::kRemoval : OptionSet::kPlacement;
    ProgramOptions ignored;
    if (SetLong(argument, other, ignored) || SetShort(argument, other, ignored)) parsed.notTaken = argument;
    break;
  }
  return parsed;
}

Result<LinkInstruction> ParseLineUnderOptions(std::string_view line, const ProgramOptions& options,
                                              Environment& environment) {
  Result<LinkInstruction> parsed = parseLine(line, environment);
  if (!parsed.error && options.force) parsed.value.Force = true;
  return parsed;
}

}  // namespace mklinks
