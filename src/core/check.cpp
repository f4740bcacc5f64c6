/*
 * Turns instruction lines into a report of verdicts and an exit code. RunCheck gathers the lines,
 * parses each one and has CheckInstruction examine it; the verdict is counted and its line added
 * to a pending text, which goes to the output in pieces. After the last piece the counts go to
 * process and decide the exit code. A failed write ends the report early, without counts.
 */
#include "core/check.h"

#include <optional>

#include "core/driver.h"
#include "core/line_list.h"
#include "core/standard_arguments.h"

namespace mklinks {
namespace {

// Output is handed on in pieces of about this size, not a write per line.
constexpr std::size_t kOutputPiece = std::size_t{1} << 16;

// Indexed by the numeric value of a CheckVerdict, so the words must stand in the order of its
// enumerators.
constexpr std::string_view kWords[kCheckVerdictCount] = {
    "ok", "missing", "noparent", "stale", "replace", "conflict", "nosource", "invalid",
};

}  // namespace

std::string_view CheckVerdictWord(CheckVerdict verdict) { return kWords[static_cast<std::size_t>(verdict)]; }

// Decide settles the case, and two of its answers are split further: kCreate by whether the parent
// is a directory, kOccupied by whether a link or something else is in the way. The last return
// serves only a value outside the cases.
CheckVerdict CheckVerdictOf(const Examination& facts, bool force) {
  switch (Decide(facts, force)) {
    case Verdict::kSame:
      return CheckVerdict::kOk;
    case Verdict::kSourceMissing:
      return CheckVerdict::kNoSource;
    case Verdict::kCreate:
      return facts.parent == Examination::Parent::kDirectory ? CheckVerdict::kMissing : CheckVerdict::kNoParent;
    case Verdict::kOccupied:
      return facts.targetEntry == Examination::TargetEntry::kLink ? CheckVerdict::kStale : CheckVerdict::kConflict;
    case Verdict::kReplaceLink:
      return CheckVerdict::kReplace;
    case Verdict::kRealEntry:
    case Verdict::kUndetermined:
      return CheckVerdict::kConflict;
  }
  return CheckVerdict::kConflict;
}

CheckVerdict CheckInstruction(const LinkInstruction& instruction, FileSystem& files) {
  return CheckVerdictOf(ExamineInstruction(instruction, files), instruction.Force);
}

// Keeps a field in its column and on its line: a tab inside it becomes "\t" and the byte 0x1b
// becomes "\x1b". The backslash is doubled so that escapes can be told from plain text. Bytes from
// 0x80 up pass unchanged, which leaves UTF-8 names readable.
void AppendOutputField(std::string& out, std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // where the stretch that needs no escape began
  for (std::size_t at = 0; at < field.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(field[at]);
    if (byte >= 0x20 && byte != 0x7f && byte != '\\') continue;
    out.append(field.substr(plain, at - plain));
    out.push_back('\\');
    switch (byte) {
      case '\\':
        out.push_back('\\');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      default:
        out.push_back('x');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
    }
    plain = at + 1;
  }
  out.append(field.substr(plain));
}

void AppendVerdictLine(std::string& out, CheckVerdict verdict, const LinkInstruction& instruction) {
  out.append(CheckVerdictWord(verdict));
  out.push_back('\t');
  AppendOutputField(out, instruction.Target);
  out.push_back('\t');
  AppendOutputField(out, instruction.Source);
  out.push_back('\n');
}

void AppendInvalidLine(std::string& out, std::string_view line) {
  out.append(CheckVerdictWord(CheckVerdict::kInvalid));
  out.push_back('\t');
  AppendOutputField(out, line);
  out.push_back('\n');
}

bool VerdictCounts::AnyNotOk() const {
  for (std::size_t at = 0; at < kCheckVerdictCount; ++at) {
    if (at != static_cast<std::size_t>(CheckVerdict::kOk) && counts_[at] != 0) return true;
  }
  return false;
}

// Follows the order of kWords and leaves out zero counts, as in "3 ok, 1 stale"; with nothing
// counted the text is empty, without a line feed.
std::string VerdictCounts::Summary() const {
  std::string out;
  for (std::size_t at = 0; at < kCheckVerdictCount; ++at) {
    if (counts_[at] == 0) continue;
    if (!out.empty()) out.append(", ");
    out.append(std::to_string(counts_[at]));
    out.push_back(' ');
    out.append(kWords[at]);
  }
  if (!out.empty()) out.push_back('\n');
  return out;
}

int RunCheck(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files) {
  if (std::optional<int> answered = AnswerStandardArguments(
          arguments, {"mklinks-check", kCheckUsage, kCheckOutputFailed}, output, process)) {
    return *answered;
  }
  LineList lines;
  if (std::optional<InputError> failed = GatherInstructionLines(arguments, process, lines)) {
    std::string message = failed->whileReading ? "mklinks-check: cannot read standard input: "
                                               : "mklinks-check: cannot examine standard input: ";
    message.append(failed->text);
    message.push_back('\n');
    process.Write(message);
    return kCheckNoInput;
  }
  if (lines.empty()) {
    process.Write(kCheckUsage);
    return kCheckNoInput;
  }

  VerdictCounts counts;
  std::string pending;
  OsError outputFailed;
  lines.ForEach([&](std::string_view line) {
    // The walk itself goes on after a failed write, so the lines still to come are passed over
    // here, neither examined nor counted.
    if (outputFailed || IsBlankOrComment(line)) return;
    Result<LinkInstruction> instruction = parseLine(line, process);
    if (instruction.error) {
      counts.Add(CheckVerdict::kInvalid);
      AppendInvalidLine(pending, line);
    } else {
      CheckVerdict verdict = CheckInstruction(instruction.value, files);
      counts.Add(verdict);
      AppendVerdictLine(pending, verdict, instruction.value);
    }
    // Tested only after a whole line was added, so a piece ends at a line's end and may run
    // somewhat over the size.
    if (pending.size() >= kOutputPiece) {
      outputFailed = output.WriteOutput(pending);
      pending.clear();
    }
  });
  if (!outputFailed && !pending.empty()) outputFailed = output.WriteOutput(pending);
  if (outputFailed) {
    process.Write(OutputFailureMessage("mklinks-check", *outputFailed));
    return kCheckOutputFailed;
  }
  process.Write(counts.Summary());
  // Input of nothing but blank lines and comments leaves every count at zero and so ends as all in
  // place, unlike input without lines, which was answered with the usage text above.
  return counts.AnyNotOk() ? kCheckNotAllInPlace : kCheckAllInPlace;
}

}  // namespace mklinks
