/*
 * Joins the failed call's name, the caller's subject and the reason into one text.
 */
#include "core/error.h"

namespace mklinks {

std::string DescribeFailure(const OsFailure& failure, std::string_view subject) {
  std::string reason = failure.reason.Text();
  if (!failure.operation) return reason;
  std::string text;
  // The 3 is the space and the two bytes of ": ".
  text.reserve(failure.operation->size() + subject.size() + reason.size() + 3);
  text += *failure.operation;
  text += ' ';
  text += subject;
  text += ": ";
  text += reason;
  return text;
}

}  // namespace mklinks
