#include "core/driver.h"

#include "core/colors.h"
#include "core/instruction.h"
#include "core/line_list.h"
#include "core/line_reader.h"
#include "core/placement.h"

namespace mklinks {
namespace {

// Fills inputs; the answer is an exit status when the run must stop here.
std::optional<int> GatherInputs(const std::vector<std::string>& arguments, Platform& platform,
                                Log& log, LineList& inputs) {
  if (arguments.size() >= 2) {
    for (std::size_t i = 1; i < arguments.size(); ++i) inputs.Append(arguments[i]);
    return std::nullopt;
  }
  OsResult<bool> isPipe = platform.StdinIsPipe();
  if (isPipe.error) {
    log.Print("Failed to stat stdin: %s%+v%s",
              {ErrorColor, DescribeFailure(*isPipe.error, "/dev/stdin"), TextColor});
    return 1;
  }
  if (!isPipe.value) return std::nullopt;
  if (Error failed = ReadStdinLines(platform, inputs)) {
    log.Print("Error reading from stdin: %s%+v%s", {ErrorColor, *failed, TextColor});
    return 1;
  }
  return std::nullopt;
}

}  // namespace

int RunMklinks(const std::vector<std::string>& arguments, Platform& platform, Log& log) {
  log.SetTimeHeader();
  LineList inputs;
  if (std::optional<int> status = GatherInputs(arguments, platform, log, inputs)) return *status;
  if (inputs.empty()) {
    log.Print("No input provided", {});
    log.Print("Supply input as either arguments (source,target,force?)", {});
    log.Print("or via stdin (cat <file> | %s)", {arguments.empty() ? std::string_view() : arguments[0]});
    return 1;
  }
  inputs.ForEach([&](std::string_view line) {
    Result<LinkInstruction> instruction = parseLine(line, platform);
    if (instruction.error) {
      log.Print("Error parsing line: %s'%s'%s, error: %s%+v%s",
                {SourceColor, line, TextColor, ErrorColor, *instruction.error, TextColor});
      return;
    }
    std::string rendering = InstructionToString(instruction.value);
    log.Print("Processing: %s", {rendering});
    if (Error failed = processInstruction(instruction.value, platform, log)) {
      log.Print("Failed parsing instruction %s%s%s due to %s%+v%s",
                {SourceColor, rendering, TextColor, ErrorColor, *failed, TextColor});
    }
  });
  return 0;
}

}  // namespace mklinks
