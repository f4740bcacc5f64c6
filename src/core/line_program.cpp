#include "core/line_program.h"

#include <cstdint>
#include <optional>

#include "core/colors.h"
#include "core/field_warnings.h"
#include "core/input.h"
#include "core/line_list.h"
#include "core/messages.h"
#include "core/output_rows.h"
#include "core/parallel_lines.h"
#include "core/side_by_side_lines.h"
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
// instructions given where its lines were wanted. Answers whether it said so.
bool HintAtInstructionFile(std::string_view line, const std::vector<std::string>& arguments, FileSystem& files,
                           Log& log) {
  OsResult<EntryInfo> named = files.QueryObject(line);
  if (named.error || named.value.isDirectory) return false;
  log.Write(InstructionFileHint(line, ProgramName(arguments)));
  return true;
}

// anythingHappened: a line changed something, or may have, or failed.
void LogSummary(const LineProgram& program, const ProgramOptions& options, bool anythingHappened,
                const std::vector<std::uint64_t>& counts, const std::vector<std::uint64_t>& hinted, Process& process,
                Log& log) {
  if (options.quiet) {
    // For a script's log, to a terminal, a file or a pipe alike; a run that
    // had nothing to do writes nothing.
    if (anythingHappened) log.Write(SummaryEntry(program.outcomes, counts));
    return;
  }
  if (!process.IsTerminal()) return;
  log.Write(SummaryEntry(program.outcomes, counts));
  for (std::size_t at = 0; at < hinted.size(); ++at) {
    if (hinted[at] > 0) log.Write(SummaryHintEntry(hinted[at], program.hints[at]));
  }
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

LineOutcome CarryOutLine(std::string_view line, const LinkInstruction& instruction, const CarryOut& carryOut,
                         const ProgramOptions& options, FileSystem& files, Log& notes, Log& log) {
  for (const OddField& odd : OddFields(line)) notes.Write(FieldWarning(odd));
  notes.WriteComposed([&instruction](std::string& entry) { AppendProcessingEntry(entry, instruction); });
  LineOutcome outcome = carryOut(instruction, options, files, notes);
  if (outcome.error) log.Write(FailedInstructionEntry(InstructionToString(instruction), *outcome.error));
  return outcome;
}

int RunLineProgram(const LineProgram& program, const std::vector<std::string>& arguments, Process& process,
                   StandardOutput& output, FileSystem& files, Log& log) {
  // Before the first message is built: each keeps the marks it was built with.
  UsePalette(PaletteFor(process, process));
  if (std::optional<int> answered = AnswerStandardArguments(arguments, program.description, output, process)) {
    return *answered;
  }
  log.SetTimeHeader();
  const LeadingOptions leading = ParseLeadingOptions(arguments, program.options, ResultRows::kOnRequest);
  if (!leading.notTaken.empty()) {
    log.Write(OptionNotTakenError(program.description.name, leading.notTaken));
    return 1;
  }
  if (leading.badJobs) {
    log.Write(JobsValueError(leading.jobsOption, leading.jobsValue, leading.firstInstruction + 1 < arguments.size()));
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
  // The warnings, Processing entries and notes; a quiet run logs only the
  // failures and the summary.
  DiscardedOutput discarded;
  Log quietNotes(discarded, process);
  Log& notes = leading.options.quiet ? quietNotes : log;
  // The first argument's line, told by where its text is, whatever the order
  // the lines are taken in: where it looks like a mistyped option.
  const char* mistypedOption = nullptr;
  if (fromArguments && IsMistypedOption(arguments, leading)) {
    inputs.ForEach([&mistypedOption](std::string_view line) {
      if (!mistypedOption) mistypedOption = line.data();
    });
  }
  bool changed = false;
  const std::size_t failedOutcome = program.outcomes.size() - 1;
  std::vector<std::uint64_t> counts(program.outcomes.size());
  std::vector<std::uint64_t> hinted(program.hints.size());
  const bool rows = leading.options.tsv;
  ResultRowWriter written(output);
  auto reportParseError = [&](std::string_view line, std::string_view error) {
    log.Write(ParseErrorEntry(line, error));
    // A file of that name is what it more likely was.
    const bool namesFile = fromArguments && HintAtInstructionFile(line, arguments, files, log);
    if (line.data() == mistypedOption && !namesFile) log.Write(NotAnOptionHint(program.description.name));
  };
  auto record = [&](const LineResult& result) {
    ++counts[result.counted];
    if (!result.parsed) {
      if (rows) written.Add(kInvalidRowWord, result.subject, WithoutColorMarks(result.detail), false);
      return;
    }
    const bool failed = result.counted == failedOutcome;
    if (failed && result.hint < hinted.size()) ++hinted[result.hint];
    const RowWord& row = program.rowWords[result.counted];
    changed |= row.mayHaveChanged;
    if (rows) {
      // A failed line may still have changed its target: its row goes at once too.
      written.Add(row.word, result.subject, failed ? WithoutColorMarks(result.detail) : std::string(result.detail),
                  row.mayHaveChanged);
    }
  };
  auto carryOutParsed = [&](std::string_view line, const LinkInstruction& instruction) {
    LineOutcome outcome = CarryOutLine(line, instruction, program.carryOut, leading.options, files, notes, log);
    record({true, instruction.Target, outcome.error ? failedOutcome : outcome.outcome,
            outcome.error ? std::string_view(*outcome.error) : std::string_view(outcome.detail), outcome.hint});
    // An interrupt during a replacement or removal ends the run only now,
    // with the line's outcome told.
    files.DeliverHeldInterrupts();
  };
  auto carryOutLine = [&](std::string_view line) {
    if (IsBlankOrComment(line) || written.failed()) return;
    Result<LinkInstruction> parsed = ParseLineUnderOptions(line, leading.options, process);
    if (parsed.error) {
      reportParseError(line, *parsed.error);
      record({false, line, failedOutcome, *parsed.error});
      return;
    }
    carryOutParsed(line, parsed.value);
  };
  // With -j, every line is parsed once, before any is taken; those the
  // groups let run side by side are placed by the threads, the others taken
  // here in order, as parsed.
  std::optional<SideBySideLines> prepared;
  if (leading.options.jobs != 1 && program.carryOutForThread)
    prepared = PrepareLines(leading.options, inputs, process, files);
  if (prepared && !prepared->inOrder) {
    PlaceSideBySide(program, leading.options, *prepared, files, log, reportParseError, record);
  } else if (prepared) {
    const ParsedLines& parsed = prepared->parsed;
    LinkInstruction instruction;
    auto unparsed = [&](const UnparsedLine& line) {
      if (written.failed()) return;
      reportParseError(line.text, line.error);
      record({false, line.text, failedOutcome, line.error});
    };
    ForEachInInputOrder(*prepared, unparsed, [&](std::size_t line) {
      if (written.failed()) return;
      parsed.InstructionInto(line, instruction);
      carryOutParsed(parsed.Text(line), instruction);
    });
  } else if (program.restoreLastLineFirst && leading.options.restore) {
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
                         const RowWord& row = program.rowWords[outcome];
                         changed |= row.mayHaveChanged;
                         if (rows) written.Add(row.word, subject, detail, row.mayHaveChanged);
                       });
  }
  written.Flush();
  if (written.failed()) {
    log.Write(OutputFailureMessage(program.description.name, *written.failed()));
    return program.description.outputFailureStatus;
  }
  LogSummary(program, leading.options, changed || counts[failedOutcome] > 0, counts, hinted, process, log);
  return counts[failedOutcome] > 0 ? 1 : 0;
}

}  // namespace mklinks
