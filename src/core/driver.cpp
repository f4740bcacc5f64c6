/*
 * Runs mklinks from start to exit status. Switches such as --help are answered first; otherwise
 * all lines are gathered before the first is handled, then each is parsed and placed in turn. A
 * line that fails is logged and remembered in one flag, and the run goes on to the next.
 */
#include "core/driver.h"

#include <new>
#include <string>

#include "core/colors.h"
#include "core/instruction.h"
#include "core/line_reader.h"
#include "core/placement.h"
#include "core/standard_arguments.h"

namespace mklinks {

namespace {

// The usage text's lines; the last is a format for the program's name.
constexpr std::string_view kSupplyInput = "Supply input as either arguments (source,target,force?)";
constexpr std::string_view kViaStdin = "or via stdin (cat <file> | %s)";
// The same for --help, on standard output.
constexpr std::string_view kHelp =
    "Supply input as either arguments (source,target,force?)\n"
    "or via stdin (cat <file> | %s)\n";

std::optional<InputError> GatherInto(const std::vector<std::string>& arguments, StandardInput& input,
                                     LineList& lines) {
  // The first argument is the program name, so two or more mean instructions were given, and
  // standard input is then not touched.
  if (arguments.size() >= 2) {
    for (std::size_t i = 1; i < arguments.size(); ++i) lines.Append(arguments[i]);
    return std::nullopt;
  }
  OsResult<bool> isPipe = input.IsPipe();
  if (isPipe.error) return InputError{false, DescribeFailure(*isPipe.error, "/dev/stdin")};
  // Without a pipe the list stays empty and no error is reported, which leads RunMklinks to print
  // the usage text rather than wait on a terminal.
  if (!isPipe.value) return std::nullopt;
  if (Error failed = ReadStdinLines(input, lines)) return InputError{true, std::move(*failed)};
  return std::nullopt;
}

}  // namespace

std::optional<InputError> GatherInstructionLines(const std::vector<std::string>& arguments,
                                                 StandardInput& input, LineList& lines) {
  try {
    return GatherInto(arguments, input, lines);
  } catch (const std::bad_alloc&) {
    // Input without end: every line is held before the first is handled.
    std::size_t read = lines.size();
    // The count is taken first because this drops the lines, freeing their memory before the
    // message below needs some.
    lines = LineList();
    return InputError{true, "out of memory after " + std::to_string(read) + " lines: the input is too large"};
  }
}

// An empty NO_COLOR counts as unset.
bool ColorsWanted(Environment& environment) {
  std::optional<std::string> noColor = environment.Variable("NO_COLOR");
  return !noColor || noColor->empty();
}

int RunMklinks(const std::vector<std::string>& arguments, Process& process, StandardOutput& output,
               FileSystem& files, Log& log) {
  // Before the first message is built: each keeps the marks it was built with.
  SetColorsEnabled(ColorsWanted(process));
  if (std::optional<int> answered =
          AnswerStandardArguments(arguments, {"mklinks", kHelp, 1}, output, process)) {
    return *answered;
  }
  log.SetTimeHeader();
  LineList inputs;
  // Ends the run before any link is placed, so lines read ahead of a failure are not acted on.
  if (std::optional<InputError> failed = GatherInstructionLines(arguments, process, inputs)) {
    log.Print(failed->whileReading ? "Error reading from stdin: %s%+v%s" : "Failed to stat stdin: %s%+v%s",
              {ErrorColor, failed->text, TextColor});
    return 1;
  }
  if (inputs.empty()) {
    log.Print("No input provided", {});
    log.Print(kSupplyInput, {});
    // The argument list may be empty, without even a program name, so the first element is not
    // taken unchecked.
    log.Print(kViaStdin, {arguments.empty() ? std::string_view() : arguments[0]});
    return 1;
  }
  bool anyFailed = false;
  inputs.ForEach([&](std::string_view line) {
    // Returning from the lambda only ends this line; ForEach carries on with the next.
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> parsed = parseLine(line, process);
    if (parsed.error) {
      log.Print("Error parsing line: %s'%s'%s, error: %s%+v%s",
                {SourceColor, line, TextColor, ErrorColor, *parsed.error, TextColor});
      anyFailed = true;
      return;
    }
    const LinkInstruction& instruction = parsed.value;
    // Kept in a variable because the failure message below shows the same text again.
    std::string rendering = InstructionToString(instruction);
    log.Print("Processing: %s", {rendering});
    if (Error failed = processInstruction(instruction, files, log)) {
      log.Print("Failed parsing instruction %s%s%s due to %s%+v%s",
                {SourceColor, rendering, TextColor, ErrorColor, *failed, TextColor});
      anyFailed = true;
    }
    // An interrupt during a replacement ends the run only now, with the
    // line's outcome told.
    files.DeliverHeldInterrupts();
  });
  // One failed line is enough for 1, even when every other link was placed.
  return anyFailed ? 1 : 0;
}

}  // namespace mklinks
