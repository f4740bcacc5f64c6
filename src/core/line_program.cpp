#include "core/line_program.h"

#include <cstdint>
#include <optional>

#include "core/colors.h"
#include "core/input.h"
#include "core/line_list.h"
#include "core/messages.h"

namespace mklinks {
namespace {

std::string_view ProgramName(const std::vector<std::string>& arguments) {
  return arguments.empty() ? std::string_view() : std::string_view(arguments[0]);
}

void LogUsage(const std::vector<std::string>& arguments, bool fromArguments, Process& process, Log& log) {
  log.Write(kNoInputLine);
  log.Write(kSupplyInputLine);
  log.Write(ViaStdinLine(ProgramName(arguments)));
  // A file redirected into standard input is not read: say how it would be.
  if (!fromArguments && process.IsRedirectedFile()) log.Write(RedirectedFileHint(ProgramName(arguments)));
}

// An argument without a comma that names a file is most likely a file of
// instructions given where its lines were wanted.
void HintAtInstructionFile(std::string_view line, const std::vector<std::string>& arguments, FileSystem& files,
                           Log& log) {
  OsResult<EntryInfo> named = files.QueryObject(line);
  if (!named.error && !named.value.isDirectory) log.Write(InstructionFileHint(line, ProgramName(arguments)));
}

}  // namespace

int RunLineProgram(const LineProgram& program, const std::vector<std::string>& arguments, Process& process,
                   StandardOutput& output, FileSystem& files, Log& log) {
  // Before the first message is built: each keeps the marks it was built with.
  SetColorsEnabled(ColorsWanted(process, process));
  if (std::optional<int> answered = AnswerStandardArguments(arguments, program.description, output, process)) {
    return *answered;
  }
  log.SetTimeHeader();
  const LeadingOptions leading = ParseLeadingOptions(arguments, program.options);
  const bool fromArguments = arguments.size() > leading.firstInstruction;
  LineList inputs;
  if (std::optional<InputError> failed = GatherInstructionLines(arguments, leading.firstInstruction, process, inputs)) {
    log.Write(failed->whileReading ? StdinReadError(failed->text) : StdinStatError(failed->text));
    return 1;
  }
  if (inputs.empty()) {
    LogUsage(arguments, fromArguments, process, log);
    return 1;
  }
  if (program.beforeLines) program.beforeLines(inputs, leading.options, process);
  const std::size_t failedOutcome = program.outcomes.size() - 1;
  std::vector<std::uint64_t> counts(program.outcomes.size());
  inputs.ForEach([&](std::string_view line) {
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> parsed = parseLine(line, process);
    if (parsed.error) {
      log.Write(ParseErrorEntry(line, *parsed.error));
      if (fromArguments) HintAtInstructionFile(line, arguments, files, log);
      ++counts[failedOutcome];
      return;
    }
    if (leading.options.force) parsed.value.Force = true;
    log.WriteComposed([&parsed](std::string& entry) { AppendProcessingEntry(entry, parsed.value); });
    LineOutcome outcome = program.carryOut(parsed.value, leading.options, files, log);
    if (outcome.error) log.Write(FailedInstructionEntry(InstructionToString(parsed.value), *outcome.error));
    ++counts[outcome.error ? failedOutcome : outcome.outcome];
    // An interrupt during a replacement or removal ends the run only now,
    // with the line's outcome told.
    files.DeliverHeldInterrupts();
  });
  if (process.IsTerminal()) log.Write(SummaryEntry(program.outcomes, counts));
  return counts[failedOutcome] > 0 ? 1 : 0;
}

}  // namespace mklinks
