/*
 * Decides colouring from the environment first; a non-empty NO_COLOR leaves the log unasked.
 */
#include "core/colors.h"

namespace mklinks {

bool ColorsWanted(Environment& environment, ErrorOutput& log) {
  std::optional<std::string> noColor = environment.Variable("NO_COLOR");
  return (!noColor || noColor->empty()) && log.TakesColorMarks();
}

}  // namespace mklinks
