#include "core/input.h"

#include <new>
#include <string>

#include "core/line_reader.h"
#include "core/messages.h"

namespace mklinks {
namespace {

std::optional<InputError> GatherInto(const std::vector<std::string>& arguments, std::size_t firstLine,
                                     StandardInput& input, LineList& lines) {
  if (arguments.size() > firstLine) {
    for (std::size_t i = firstLine; i < arguments.size(); ++i) lines.Append(arguments[i]);
    return std::nullopt;
  }
  OsResult<bool> isPipe = input.IsPipe();
  if (isPipe.error) return InputError{false, DescribeFailure(*isPipe.error, "/dev/stdin")};
  // Not a pipe is no error: lines stays empty, which RunLineProgram answers with the usage text.
  if (!isPipe.value) return std::nullopt;
  if (Error failed = ReadStdinLines(input, lines)) return InputError{true, std::move(*failed)};
  return std::nullopt;
}

}  // namespace

std::optional<InputError> GatherInstructionLines(const std::vector<std::string>& arguments, std::size_t firstLine,
                                                 StandardInput& input, LineList& lines) {
  try {
    return GatherInto(arguments, firstLine, input, lines);
  } catch (const std::bad_alloc&) {
    // Input without end: every line is held before the first is handled.
    std::size_t read = lines.size();
    lines = LineList();
    return InputError{true, InputTooLargeError(read)};
  }
}

}  // namespace mklinks
