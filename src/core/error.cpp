#include "core/error.h"

namespace mklinks {

std::string DescribeFailure(const OsFailure& failure, std::string_view subject) {
  if (!failure.operation) return failure.reason;
  std::string text;
  text.reserve(failure.operation->size() + subject.size() + failure.reason.size() + 3);
  text += *failure.operation;
  text += ' ';
  text += subject;
  text += ": ";
  text += failure.reason;
  return text;
}

}  // namespace mklinks
