// mklinks-check: the instructions of mklinks, examined and never carried
// out. Each line gets a verdict, from the very decision that mklinks acts
// on, and one tab-separated line on standard output; the exit status says
// whether every link is in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/decision.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/output_rows.h"
#include "core/process.h"

namespace mklinks {

// What an instruction's line comes to, in the order the summary counts them;
// and, last, what is found beside the targets.
enum class CheckVerdict {
  kOk,        // the target already leads to the source's object
  kMissing,   // nothing at the target; its parent directory is a directory
  kNoParent,  // nothing at the target; its parent is missing or no directory
  kDenied,    // a new link or a replacement the parent directory refuses
  kStale,     // a link to something else, force off
  kReplace,   // a link to something else, force on
  kBackup,    // with --backup: what is at the target goes to a backup name
  kConflict,  // a real entry, or one that could not be examined
  kNoSource,  // nothing at the source
  kInvalid,   // the line did not parse
  kLeftover,  // a replacement's temporary entry beside a target
  kPrune,     // with --prune: a stale link mklinks --prune would remove
};
inline constexpr std::size_t kCheckVerdictCount = 12;

// The word on the output line: "ok", "missing", "noparent", ...
std::string_view CheckVerdictWord(CheckVerdict verdict);

// What the facts of an instruction report, by the verdict mklinks would act
// on with those options. Asks nothing.
CheckVerdict CheckVerdictOf(const Examination& facts, bool force, const PlacementOptions& options = {});

// What a line's verdict leaves unsaid and its output line tells in a
// fourth field: why a target conflicts or is denied, for the causes the
// verdict word alone does not name, and the highest directory --parents
// would make; empty for every other line.
std::string CheckDetailOf(const Examination& facts, CheckVerdict verdict);

// The name --backup would move what is at target to, or why there is none
// (a name the system cannot take, say).
OsResult<std::string> PredictBackupName(std::string_view target, FileSystem& files);

// Decides as mklinks would, without changing anything, and reports.
CheckVerdict CheckInstruction(const LinkInstruction& instruction, FileSystem& files,
                              const PlacementOptions& options = {});

// "verdict<TAB>target<TAB>source<LF>", the paths as parsed and normalised,
// each an output field; with a detail, "<TAB>detail" before the line feed.
void AppendVerdictLine(std::string& out, CheckVerdict verdict, const LinkInstruction& instruction,
                       std::string_view detail = {});
// "invalid<TAB>line<LF>", the line as given, an output field.
void AppendInvalidLine(std::string& out, std::string_view line);
// "leftover<TAB>path<LF>", the path an output field.
void AppendLeftoverLine(std::string& out, std::string_view path);
// "prune<TAB>link<TAB>content<LF>", each an output field.
void AppendPruneLine(std::string& out, std::string_view link, std::string_view content);

class VerdictCounts {
 public:
  void Add(CheckVerdict verdict) { ++counts_[static_cast<std::size_t>(verdict)]; }
  void Add(const VerdictCounts& more) {
    for (std::size_t at = 0; at < kCheckVerdictCount; ++at) counts_[at] += more.counts_[at];
  }
  std::uint64_t Count(CheckVerdict verdict) const { return counts_[static_cast<std::size_t>(verdict)]; }
  // Whether any verdict other than ok was counted.
  bool AnyNotOk() const;
  // "3 ok, 1 missing<LF>": the verdicts that occur, in the order of
  // CheckVerdict; empty when nothing was counted.
  std::string Summary() const;

 private:
  std::array<std::uint64_t, kCheckVerdictCount> counts_{};
};

// The exit statuses.
inline constexpr int kCheckAllInPlace = 0;
inline constexpr int kCheckNotAllInPlace = 1;
inline constexpr int kCheckNoInput = 2;       // the usage text, or standard input unusable
inline constexpr int kCheckRefused = 2;       // an option not taken, or --prune refused
inline constexpr int kCheckOutputFailed = 2;  // standard output could not be written

// The whole program: answers a lone --help or --version; else gathers the
// lines as mklinks does (arguments, else a pipe on standard input), skips
// blank and comment lines, writes a line per instruction to output, and
// after the first instruction whose target is in a directory a line per
// replacement's temporary entry found there; with --prune, after them, a
// line per stale link (stale_links.h); the summary, the usage text,
// the input failure or the output failure (which ends the run) to the
// process's standard error; and answers the exit status.
int RunCheck(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files);

}  // namespace mklinks
