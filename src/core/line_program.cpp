#include "core/line_program.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/colors.h"
#include "core/field_warnings.h"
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
// instructions given where its lines were wanted. Answers whether it said so.
bool HintAtInstructionFile(std::string_view line, const std::vector<std::string>& arguments, FileSystem& files,
                           Log& log) {
  OsResult<EntryInfo> named = files.QueryObject(line);
  if (named.error || named.value.isDirectory) return false;
  log.Write(InstructionFileHint(line, ProgramName(arguments)));
  return true;
}

// Where a quiet run's notes go: nowhere.
class DiscardedOutput : public ErrorOutput {
 public:
  void Write(std::string_view) override {}
  bool IsTerminal() override { return false; }
};

void LogSummary(const LineProgram& program, const ProgramOptions& options, bool changed,
                const std::vector<std::uint64_t>& counts, const std::vector<std::uint64_t>& hinted, Process& process,
                Log& log) {
  const bool failed = counts.back() > 0;
  if (options.quiet) {
    // For a script's log, to a terminal, a file or a pipe alike; a run that
    // had nothing to do writes nothing.
    if (changed || failed) log.Write(SummaryEntry(program.outcomes, counts));
    return;
  }
  if (!process.IsTerminal()) return;
  log.Write(SummaryEntry(program.outcomes, counts));
  for (std::size_t at = 0; at < hinted.size(); ++at) {
    if (hinted[at] > 0) log.Write(SummaryHintEntry(hinted[at], program.hints[at]));
  }
}

}  // namespace

int RunLineProgram(const LineProgram& program, const std::vector<std::string>& arguments, Process& process,
                   StandardOutput& output, FileSystem& files, Log& log) {
  // Before the first message is built: each keeps the marks it was built with.
  UsePalette(PaletteFor(process, process));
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
  // The warnings, Processing entries and notes; a quiet run logs only the
  // failures and the summary.
  DiscardedOutput discarded;
  Log quietNotes(discarded, process);
  Log& notes = leading.options.quiet ? quietNotes : log;
  const bool mistypedOption = fromArguments && IsMistypedOption(arguments, leading);
  bool firstLine = true;
  bool changed = false;
  const std::size_t failedOutcome = program.outcomes.size() - 1;
  std::vector<std::uint64_t> counts(program.outcomes.size());
  std::vector<std::uint64_t> hinted(program.hints.size());
  inputs.ForEach([&](std::string_view line) {
    const bool first = std::exchange(firstLine, false);
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> parsed = ParseLineUnderOptions(line, leading.options, process);
    if (parsed.error) {
      log.Write(ParseErrorEntry(line, *parsed.error));
      // A file of that name is what it more likely was.
      const bool namesFile = fromArguments && HintAtInstructionFile(line, arguments, files, log);
      if (first && mistypedOption && !namesFile) log.Write(NotAnOptionHint(program.description.name));
      ++counts[failedOutcome];
      return;
    }
    for (const OddField& odd : OddFields(line)) notes.Write(FieldWarning(odd));
    notes.WriteComposed([&parsed](std::string& entry) { AppendProcessingEntry(entry, parsed.value); });
    LineOutcome outcome = program.carryOut(parsed.value, leading.options, files, notes);
    if (outcome.error) log.Write(FailedInstructionEntry(InstructionToString(parsed.value), *outcome.error));
    ++counts[outcome.error ? failedOutcome : outcome.outcome];
    if (outcome.error && outcome.hint < hinted.size()) ++hinted[outcome.hint];
    changed |= outcome.changed;
    // An interrupt during a replacement or removal ends the run only now,
    // with the line's outcome told.
    files.DeliverHeldInterrupts();
  });
  LogSummary(program, leading.options, changed, counts, hinted, process, log);
  return counts[failedOutcome] > 0 ? 1 : 0;
}

}  // namespace mklinks
