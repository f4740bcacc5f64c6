// What every program takes in: the instruction lines, from the arguments
// or a pipe on standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/line_list.h"
#include "core/process.h"

namespace mklinks {

// Why standard input gave no lines.
struct InputError {
  bool whileReading = false;  // false: it could not even be examined
  std::string text;           // "operation /dev/stdin: reason", or the line-length text
};

// Fills lines from the arguments from firstLine on (those after the
// program's name and its options) or, without any, from standard input when
// it is a pipe.
std::optional<InputError> GatherInstructionLines(const std::vector<std::string>& arguments, std::size_t firstLine,
                                                 StandardInput& input, LineList& lines);

}  // namespace mklinks
