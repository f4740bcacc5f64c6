#include "core/instruction.h"

#include "core/colors.h"
#include "core/format.h"
#include "core/normalize.h"

namespace mklinks {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool MatchesForcePattern(std::string_view field) {
  if (!field.empty() && LowerAscii(field.front()) == 't') return true;
  if (field.size() < 4) return false;
  std::string_view tail = field.substr(field.size() - 4);
  return LowerAscii(tail[0]) == 't' && LowerAscii(tail[1]) == 'r' && LowerAscii(tail[2]) == 'u' &&
         LowerAscii(tail[3]) == 'e';
}

bool IsBlankOrComment(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

Error parseLine(std::string_view line, Environment& environment, LinkInstruction& instruction) {
  instruction.Force = false;
  std::size_t firstComma = line.find(',');
  if (firstComma == std::string_view::npos) {
    instruction.Source.clear();
    instruction.Target.clear();
    return std::string(kNotEnoughFields);
  }
  std::string_view source = line.substr(0, firstComma);
  std::string_view rest = line.substr(firstComma + 1);
  std::size_t secondComma = rest.find(',');
  std::string_view target = rest.substr(0, secondComma);

  bool force = false;
  if (secondComma != std::string_view::npos) {
    std::string_view field = rest.substr(secondComma + 1);
    force = MatchesForcePattern(field.substr(0, field.find(',')));
  }
  // The home directory failing to resolve is not a parse error: the field
  // then keeps its "~" as an ordinary character.
  std::string expandedSource;
  std::string expandedTarget;
  if (HasHomeMarker(source)) source = expandedSource = ConvertHome(source, environment).value;
  if (HasHomeMarker(target)) target = expandedTarget = ConvertHome(target, environment).value;
  Error failed = NormalizePathInto(instruction.Source, source, environment);
  if (!failed) failed = NormalizePathInto(instruction.Target, target, environment);
  if (failed) {
    instruction.Source.clear();
    instruction.Target.clear();
    return failed;
  }
  instruction.Force = force;
  return std::nullopt;
}

Result<LinkInstruction> parseLine(std::string_view line, Environment& environment) {
  Result<LinkInstruction> parsed;
  parsed.error = parseLine(line, environment, parsed.value);
  return parsed;
}

void InstructionToString(const LinkInstruction& instruction, std::string& out) {
  const std::string_view force = instruction.Force ? "true" : "false";
  out.resize(SourceColor.size() + instruction.Source.size() + TargetColor.size() + instruction.Target.size() +
             2 * TextColor.size() + 2 + force.size());
  char* at = WriteText(out.data(), SourceColor);
  at = WriteText(at, instruction.Source);
  at = WriteText(at, TextColor);
  *at++ = ',';
  at = WriteText(at, TargetColor);
  at = WriteText(at, instruction.Target);
  at = WriteText(at, TextColor);
  *at++ = ',';
  WriteText(at, force);
}

std::string InstructionToString(const LinkInstruction& instruction) {
  std::string rendering;
  InstructionToString(instruction, rendering);
  return rendering;
}

}  // namespace mklinks
