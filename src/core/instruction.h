// Instruction lines "source,target,force?": the record, the parser and the
// coloured rendering for the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/process.h"

namespace mklinks {

struct LinkInstruction {
  std::string Source;
  std::string Target;
  bool Force = false;
};

// True when the field starts with "t" or ends with "true", in either case.
bool MatchesForcePattern(std::string_view field);

// A line that every program skips without a word: empty, only spaces and
// tabs, or its first byte other than those a "#".
bool IsBlankOrComment(std::string_view line);

// The path fields of a line as written, before any expansion: the text up
// to the first comma, and from there to the next comma or the end. Nothing
// when the line has no comma.
struct WrittenPaths {
  std::string_view source;
  std::string_view target;
  std::string_view rest;  // after the target's comma: the force field and beyond
};
std::optional<WrittenPaths> SplitPathFields(std::string_view line);

// Splits at every comma (no quoting, no trimming); fields after the third
// are ignored. Both paths are expanded and normalised against the home and
// working directory. The errors: fewer than two fields, a relative path
// without a working directory to resolve it against, and on Windows a path
// field that is not UTF-8.
Result<LinkInstruction> parseLine(std::string_view line, Environment& environment);

// source,target,force with the paths coloured; no line end.
std::string InstructionToString(const LinkInstruction& instruction);
// The same, appended to out.
void AppendInstruction(std::string& out, const LinkInstruction& instruction);

}  // namespace mklinks
