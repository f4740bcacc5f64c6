#include "core/instruction.h"

#include "core/colors.h"
#include "core/messages.h"
#include "core/normalize.h"
#include "core/utf8.h"

namespace mklinks {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The first byte alone can decide, so "t" and "tomorrow" both match; " TRUE" matches by its tail,
// but " true " does not, as its last four bytes are "rue ".
bool MatchesForcePattern(std::string_view field) {
  if (!field.empty() && LowerAscii(field.front()) == 't') return true;
  // Without this the offset below would wrap around and substr would throw.
  if (field.size() < 4) return false;
  std::string_view tail = field.substr(field.size() - 4);
  return LowerAscii(tail[0]) == 't' && LowerAscii(tail[1]) == 'r' && LowerAscii(tail[2]) == 'u' &&
         LowerAscii(tail[3]) == 'e';
}

bool IsBlankOrComment(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

std::optional<WrittenPaths> SplitPathFields(std::string_view line) {
  std::size_t firstComma = line.find(',');
  if (firstComma == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(firstComma + 1);
  std::size_t secondComma = rest.find(',');
  WrittenPaths fields{line.substr(0, firstComma), rest.substr(0, secondComma), {}};
  if (secondComma != std::string_view::npos) fields.rest = rest.substr(secondComma + 1);
  return fields;
}

Result<LinkInstruction> parseLine(std::string_view line, Environment& environment) {
  std::optional<WrittenPaths> fields = SplitPathFields(line);
  if (!fields) return {{}, std::string(kNotEnoughFields)};
  std::string_view source = fields->source;
  std::string_view target = fields->target;

  const bool force = MatchesForcePattern(fields->rest.substr(0, fields->rest.find(',')));
  // Windows names are UTF-16: a byte that is no UTF-8 would become U+FFFD
  // in the name made. POSIX names are bytes, and any bytes are a name.
  if (environment.PathSyntax() == PathStyle::kWindows) {
    const std::string_view paths = line.substr(0, source.size() + 1 + target.size());
    if (std::optional<std::size_t> bad = FirstInvalidUtf8Byte(paths)) {
      return {{}, NotUtf8Error(*bad, static_cast<unsigned char>(paths[*bad]))};
    }
  }
  // The home directory failing to resolve is not a parse error: the field
  // then keeps its "~" as an ordinary character.
  std::string expandedSource;
  std::string expandedTarget;
  if (HasHomeMarker(source)) source = expandedSource = ConvertHome(source, environment).value;
  if (HasHomeMarker(target)) target = expandedTarget = ConvertHome(target, environment).value;
  Result<std::string> normalizedSource = NormalizePath(source, environment);
  if (normalizedSource.error) return {{}, std::move(normalizedSource.error)};
  Result<std::string> normalizedTarget = NormalizePath(target, environment);
  if (normalizedTarget.error) return {{}, std::move(normalizedTarget.error)};
  return {LinkInstruction{std::move(normalizedSource.value), std::move(normalizedTarget.value), force}, std::nullopt};
}

std::string InstructionToString(const LinkInstruction& instruction) {
  std::string rendering;
  AppendInstruction(rendering, instruction);
  return rendering;
}

void AppendInstruction(std::string& out, const LinkInstruction& instruction) {
  // The nine pieces of "%s%s%s%s%s%s%s%s%s".
  AppendPieces(out, {SourceColor(), instruction.Source, TextColor(), ",", TargetColor(), instruction.Target,
                     TextColor(), ",", instruction.Force ? "true" : "false"});
}

}  // namespace mklinks
