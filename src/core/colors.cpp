#include "core/colors.h"

namespace mklinks {

bool ColorsWanted(Environment& environment) {
  std::optional<std::string> noColor = environment.Variable("NO_COLOR");
  return !noColor || noColor->empty();
}

}  // namespace mklinks
