#include "core/instruction.h"

#include "core/colors.h"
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

Result<LinkInstruction> parseLine(std::string_view line, Environment& environment) {
  std::size_t firstComma = line.find(',');
  if (firstComma == std::string_view::npos) return {LinkInstruction{}, std::string(kNotEnoughFields)};
  std::string_view source = line.substr(0, firstComma);
  std::string_view rest = line.substr(firstComma + 1);
  std::size_t secondComma = rest.find(',');
  std::string_view target = rest.substr(0, secondComma);

  LinkInstruction instruction;
  if (secondComma != std::string_view::npos) {
    std::string_view force = rest.substr(secondComma + 1);
    force = force.substr(0, force.find(','));
    instruction.Force = MatchesForcePattern(force);
  }
  // The home directory failing to resolve is not a parse error: the field
  // then keeps its "~" as an ordinary character.
  std::string expandedSource;
  std::string expandedTarget;
  if (HasHomeMarker(source)) source = expandedSource = ConvertHome(source, environment).value;
  if (HasHomeMarker(target)) target = expandedTarget = ConvertHome(target, environment).value;
  Result<std::string> normalizedSource = NormalizePath(source, environment);
  if (normalizedSource.error) return {LinkInstruction{}, std::move(normalizedSource.error)};
  Result<std::string> normalizedTarget = NormalizePath(target, environment);
  if (normalizedTarget.error) return {LinkInstruction{}, std::move(normalizedTarget.error)};
  instruction.Source = std::move(normalizedSource.value);
  instruction.Target = std::move(normalizedTarget.value);
  return {std::move(instruction), std::nullopt};
}

std::string InstructionToString(const LinkInstruction& instruction) {
  std::string rendering;
  rendering.reserve(instruction.Source.size() + instruction.Target.size() + 27);
  rendering.append(SourceColor).append(instruction.Source).append(TextColor).append(",");
  rendering.append(TargetColor).append(instruction.Target).append(TextColor).append(",");
  rendering.append(instruction.Force ? "true" : "false");
  return rendering;
}

}  // namespace mklinks
