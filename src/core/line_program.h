// The loop that mklinks and mklinks-remove share: a lone --help or
// --version answered, the leading options taken, the lines gathered, the
// usage text when there are none, and then each instruction parsed,
// announced and carried out in turn, every failure logged and the next line
// taken; on a terminal, a summary at the end. With --tsv, a row per line on
// standard output as well. With --quiet, only the failures and, where
// anything changed or failed, the summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/line_list.h"
#include "core/log.h"
#include "core/options.h"
#include "core/process.h"
#include "core/standard_arguments.h"

namespace mklinks {

// What carrying out one line came to: which of the program's outcomes (an
// index into LineProgram::outcomes), its failure as the finished text, and
// what its row tells beside the outcome (the name a backup went to, or the
// backup put back), if anything.
struct LineOutcome {
  static constexpr std::size_t kNoHint = static_cast<std::size_t>(-1);
  std::size_t outcome = 0;
  Error error;
  std::string detail;
  // A failed line: the index into LineProgram::hints of what would have
  // helped, or kNoHint.
  std::size_t hint = kNoHint;
};

using CarryOut = std::function<LineOutcome(const LinkInstruction& instruction, const ProgramOptions& options,
                                           FileSystem& files, Log& log)>;

// An outcome's word on a --tsv row, and whether a line with that outcome may
// have changed something (a failed one may have).
struct RowWord {
  std::string_view word;
  bool mayHaveChanged = true;
};

struct LineProgram {
  ProgramDescription description;
  OptionSet options;
  // The words the summary counts each outcome by, in its order; the last is
  // the one for a failed line ("failed").
  std::vector<std::string_view> outcomes;
  // The word of each outcome on a --tsv row, in the same order.
  std::vector<RowWord> rowWords;
  CarryOut carryOut;
  // Called once with every line gathered, before the first is carried out;
  // an error (a finished text) ends the run there, with status 1.
  std::function<Error(const LineList& lines, const ProgramOptions& options, Process& process)> beforeLines = {};
  // Called once after the last line, before the summary, with tell: each of
  // its outcomes (an index into outcomes, a failure as the failed one) is
  // counted, and with --tsv written as a row of subject and detail.
  using Tell = std::function<void(std::size_t outcome, std::string_view subject, std::string_view detail)>;
  std::function<void(const LineList& lines, const ProgramOptions& options, Process& process, FileSystem& files,
                     Log& log, const Tell& tell)>
      afterLines = {};
  // Under --restore the lines are taken last first, so that what the last
  // line did is undone first.
  bool restoreLastLineFirst = false;
  // What would have helped a failed line, each told after the summary on a
  // terminal with its count (SummaryHintEntry).
  std::vector<std::string_view> hints = {};
  // For -j: a carry-out of its own for each thread of a run whose lines are
  // placed side by side; none where the program's lines always run in order.
  std::function<CarryOut()> carryOutForThread = {};
};

// One parsed line, given as line: its warnings and its Processing entry
// among the notes, carried out (its notes there too), its failure logged.
LineOutcome CarryOutLine(std::string_view line, const LinkInstruction& instruction, const CarryOut& carryOut,
                         const ProgramOptions& options, FileSystem& files, Log& notes, Log& log);

// What one line came to, for the counts and its --tsv row.
struct LineResult {
  bool parsed = true;
  std::string_view subject;  // the target; for a line that did not parse, the line
  std::size_t counted = 0;   // the index of its outcome, failedOutcome for a failure
  // The row's detail: the failure as logged, for a line that did not parse
  // or failed, or the outcome's detail.
  std::string_view detail;
  std::size_t hint = LineOutcome::kNoHint;  // a failed line's, as LineOutcome's
};

// Runs the program and answers its exit status, the same with --quiet: 0
// when every instruction was carried out (blank and comment lines are
// skipped), 1 when any line failed to parse or to be carried out, after
// every line was tried; 1 for the usage text or unreadable input.
//
// With --tsv each line's row goes to output: "WORD<TAB>TARGET[<TAB>DETAIL]"
// (output_rows.h), for a failure the error without colour marks as the
// detail, for a line that did not parse "invalid<TAB>LINE<TAB>ERROR". A row
// of a line that changed something is written before the next line is
// taken, the others with it or in pieces. When output cannot be written the
// run ends there, no further line carried out, with the output failure in
// the log and the description's output failure status; with -j lines
// placed side by side, the rows are written in input order once every line
// is placed (see parallel_lines.h).
int RunLineProgram(const LineProgram& program, const std::vector<std::string>& arguments, Process& process,
                   StandardOutput& output, FileSystem& files, Log& log);

}  // namespace mklinks
