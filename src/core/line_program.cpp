#include "core/line_program.h"

#include <cstdint>
#include <optional>

#include "core/colors.h"
#include "core/input.h"
#include "core/line_list.h"
#include "core/messages.h"
#include "core/output_rows.h"
#include "core/standard_arguments.h"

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

// Rows are handed on in pieces of about this size, not a write per line.
constexpr std::size_t kRowPiece = std::size_t{1} << 16;

// The --tsv rows of a run, held until a row that tells of a change, or a
// piece, is complete. Once a write fails nothing more is written.
class ResultRowWriter {
 public:
  explicit ResultRowWriter(StandardOutput& output) : output_(output) {}

  void Add(std::string_view word, std::string_view subject, std::string_view detail, bool changed) {
    AppendOutputRow(pending_, word, subject, detail);
    if (changed || pending_.size() >= kRowPiece) Flush();
  }
  void Flush() {
    if (failed_ || pending_.empty()) return;
    failed_ = output_.WriteOutput(pending_);
    pending_.clear();
  }
  const OsError& failed() const { return failed_; }

 private:
  StandardOutput& output_;
  std::string pending_;
  OsError failed_;
};

}  // namespace

int RunLineProgram(const LineProgram& program, const std::vector<std::string>& arguments, Process& process,
                   StandardOutput& output, FileSystem& files, Log& log) {
  // Before the first message is built: each keeps the marks it was built with.
  SetColorsEnabled(ColorsWanted(process, process));
  if (std::optional<int> answered = AnswerStandardArguments(arguments, program.description, output, process)) {
    return *answered;
  }
  log.SetTimeHeader();
  const LeadingOptions leading = ParseLeadingOptions(arguments, program.options, ResultRows::kOnRequest);
  if (!leading.notTaken.empty()) {
    log.Write(OptionNotTakenError(program.description.name, leading.notTaken));
    return 1;
  }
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
  if (program.beforeLines) {
    if (Error refused = program.beforeLines(inputs, leading.options, process)) {
      log.Write(*refused);
      return 1;
    }
  }
  const std::size_t failedOutcome = program.outcomes.size() - 1;
  std::vector<std::uint64_t> counts(program.outcomes.size());
  const bool rows = leading.options.tsv;
  ResultRowWriter written(output);
  auto carryOutLine = [&](std::string_view line) {
    if (IsBlankOrComment(line) || written.failed()) return;
    Result<LinkInstruction> parsed = ParseLineUnderOptions(line, leading.options, process);
    if (parsed.error) {
      log.Write(ParseErrorEntry(line, *parsed.error));
      if (fromArguments) HintAtInstructionFile(line, arguments, files, log);
      if (rows) written.Add(kInvalidRowWord, line, WithoutColorMarks(*parsed.error), false);
      ++counts[failedOutcome];
      return;
    }
    log.WriteComposed([&parsed](std::string& entry) { AppendProcessingEntry(entry, parsed.value); });
    LineOutcome outcome = program.carryOut(parsed.value, leading.options, files, log);
    if (outcome.error) log.Write(FailedInstructionEntry(InstructionToString(parsed.value), *outcome.error));
    const std::size_t counted = outcome.error ? failedOutcome : outcome.outcome;
    ++counts[counted];
    if (rows) {
      // A failed line may still have changed its target: its row goes at once too.
      const RowWord& row = program.rowWords[counted];
      written.Add(row.word, parsed.value.Target, outcome.error ? WithoutColorMarks(*outcome.error) : outcome.detail,
                  row.mayHaveChanged);
    }
    // An interrupt during a replacement or removal ends the run only now,
    // with the line's outcome told.
    files.DeliverHeldInterrupts();
  };
  if (program.restoreLastLineFirst && leading.options.restore) {
    std::vector<std::string_view> lines;
    lines.reserve(inputs.size());
    inputs.ForEach([&lines](std::string_view line) { lines.push_back(line); });
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) carryOutLine(*line);
  } else {
    inputs.ForEach(carryOutLine);
  }
  if (program.afterLines && !written.failed()) {
    program.afterLines(inputs, leading.options, process, files, log,
                       [&](std::size_t outcome, std::string_view subject, std::string_view detail) {
                         ++counts[outcome];
                         if (!rows) return;
                         const RowWord& row = program.rowWords[outcome];
                         written.Add(row.word, subject, detail, row.mayHaveChanged);
                       });
  }
  written.Flush();
  if (written.failed()) {
    log.Write(OutputFailureMessage(program.description.name, *written.failed()));
    return program.description.outputFailureStatus;
  }
  if (process.IsTerminal()) log.Write(SummaryEntry(program.outcomes, counts));
  return counts[failedOutcome] > 0 ? 1 : 0;
}

}  // namespace mklinks
