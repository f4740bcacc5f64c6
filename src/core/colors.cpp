/*
 * Chooses the colour marks that suit the log, and strips the marks in use from a finished message
 * by scanning it from the front.
 */
#include "core/colors.h"

namespace mklinks {

const Palette& PaletteFor(Environment& environment, ErrorOutput& log) {
  std::optional<std::string> noColor = environment.Variable("NO_COLOR");
  if ((noColor && !noColor->empty()) || !log.TakesColorMarks()) return kNoColours;
  return log.IsTerminal() ? kTerminalColours : kColours;
}

std::string WithoutColorMarks(std::string_view message) {
  const Palette& marks = palette_detail::inUse;
  std::string out;
  out.reserve(message.size());
  while (!message.empty()) {
    bool marked = false;
    for (std::string_view mark : {marks.source, marks.target, marks.error, marks.text}) {
      // An empty mark, as in kNoColours, would match any text and remove nothing, so the outer
      // loop would never end.
      if (!mark.empty() && message.substr(0, mark.size()) == mark) {
        message.remove_prefix(mark.size());
        marked = true;
        break;
      }
    }
    if (marked) continue;
    out.push_back(message.front());
    message.remove_prefix(1);
  }
  return out;
}

}  // namespace mklinks
