#include "core/line_program.h"

#include <optional>

#include "core/colors.h"
#include "core/input.h"
#include "core/line_list.h"

namespace mklinks {

int RunLineProgram(const ProgramDescription& program, CarryOut carryOut, const std::vector<std::string>& arguments,
                   Process& process, StandardOutput& output, FileSystem& files, Log& log) {
  // Before the first message is built: each keeps the marks it was built with.
  SetColorsEnabled(ColorsWanted(process));
  if (std::optional<int> answered = AnswerStandardArguments(arguments, program, output, process)) return *answered;
  log.SetTimeHeader();
  LineList inputs;
  if (std::optional<InputError> failed = GatherInstructionLines(arguments, process, inputs)) {
    log.Print(failed->whileReading ? "Error reading from stdin: %s%+v%s" : "Failed to stat stdin: %s%+v%s",
              {ErrorColor, failed->text, TextColor});
    return 1;
  }
  if (inputs.empty()) {
    log.Print("No input provided", {});
    log.Print("Supply input as either arguments (source,target,force?)", {});
    log.Print("or via stdin (cat <file> | %s)", {arguments.empty() ? std::string_view() : arguments[0]});
    return 1;
  }
  bool anyFailed = false;
  inputs.ForEach([&](std::string_view line) {
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> parsed = parseLine(line, process);
    if (parsed.error) {
      log.Print("Error parsing line: %s'%s'%s, error: %s%+v%s",
                {SourceColor, line, TextColor, ErrorColor, *parsed.error, TextColor});
      anyFailed = true;
      return;
    }
    std::string rendering = InstructionToString(parsed.value);
    log.Print("Processing: %s", {rendering});
    if (Error failed = carryOut(parsed.value, files, log)) {
      log.Print("Failed parsing instruction %s%s%s due to %s%+v%s",
                {SourceColor, rendering, TextColor, ErrorColor, *failed, TextColor});
      anyFailed = true;
    }
    // An interrupt during a replacement or removal ends the run only now,
    // with the line's outcome told.
    files.DeliverHeldInterrupts();
  });
  return anyFailed ? 1 : 0;
}

}  // namespace mklinks
