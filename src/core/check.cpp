#include "core/check.h"

#include <optional>

#include "core/driver.h"
#include "core/line_list.h"

namespace mklinks {
namespace {

// Output is handed on in pieces of about this size, not a write per line.
constexpr std::size_t kOutputPiece = std::size_t{1} << 16;

constexpr std::string_view kWords[kCheckVerdictCount] = {
    "ok", "missing", "noparent", "stale", "replace", "conflict", "nosource", "invalid",
};

}  // namespace

std::string_view CheckVerdictWord(CheckVerdict verdict) { return kWords[static_cast<std::size_t>(verdict)]; }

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

void AppendVerdictLine(std::string& out, CheckVerdict verdict, const LinkInstruction& instruction) {
  out.append(CheckVerdictWord(verdict));
  out.push_back('\t');
  out.append(instruction.Target);
  out.push_back('\t');
  out.append(instruction.Source);
  out.push_back('\n');
}

void AppendInvalidLine(std::string& out, std::string_view line) {
  out.append(CheckVerdictWord(CheckVerdict::kInvalid));
  out.push_back('\t');
  out.append(line);
  out.push_back('\n');
}

bool VerdictCounts::AnyNotOk() const {
  for (std::size_t at = 0; at < kCheckVerdictCount; ++at) {
    if (at != static_cast<std::size_t>(CheckVerdict::kOk) && counts_[at] != 0) return true;
  }
  return false;
}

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
  lines.ForEach([&](std::string_view line) {
    Result<LinkInstruction> instruction = parseLine(line, process);
    if (instruction.error) {
      counts.Add(CheckVerdict::kInvalid);
      AppendInvalidLine(pending, line);
    } else {
      CheckVerdict verdict = CheckInstruction(instruction.value, files);
      counts.Add(verdict);
      AppendVerdictLine(pending, verdict, instruction.value);
    }
    if (pending.size() >= kOutputPiece) {
      output.WriteOutput(pending);
      pending.clear();
    }
  });
  if (!pending.empty()) output.WriteOutput(pending);
  process.Write(counts.Summary());
  return counts.AnyNotOk() ? kCheckNotAllInPlace : kCheckAllInPlace;
}

}  // namespace mklinks
