#include "core/guard.h"

#include <algorithm>

#include "core/messages.h"

namespace mklinks {

void ReportUnexpectedError(ErrorOutput& errors, std::string_view program, std::string_view what) noexcept {
  // Built in a fixed buffer: after a failed allocation a string may not grow.
  char message[512];
  std::size_t used = 0;
  for (std::string_view piece : {program, kStoppedByUnexpectedError, what}) {
    std::size_t take = std::min(piece.size(), sizeof message - 1 - used);
    piece.copy(message + used, take);
    used += take;
  }
  message[used++] = '\n';
  errors.Write(std::string_view(message, used));
}

}  // namespace mklinks
