#include "core/colors.h"

namespace mklinks {

const Palette& PaletteFor(Environment& environment, ErrorOutput& log) {
  std::optional<std::string> noColor = environment.Variable("NO_COLOR");
  if ((noColor && !noColor->empty()) || !log.TakesColorMarks()) return kNoColours;
  return log.IsTerminal() ? kTerminalColours : kColours;
}

}  // namespace mklinks
