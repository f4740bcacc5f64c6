// What is odd about a line's path fields and invisible in the log: a blank
// at either end (an editor's trailing blank), or " #" (a comment written
// after an instruction). Such a line is still carried out as written; the
// programs only warn of it.
#pragma once

#include <string_view>
#include <vector>

namespace mklinks {

enum class FieldOddity {
  kBeginsWithBlank,  // a space or tab
  kEndsInBlank,
  kHoldsComment,  // " #"
};

struct OddField {
  bool isSource = false;  // else the target
  std::string_view field;
  FieldOddity oddity = FieldOddity::kBeginsWithBlank;
};

// The oddities of a line's source and target fields as written, the
// source's first, each field's in the order of FieldOddity; none for a line
// without a comma.
std::vector<OddField> OddFields(std::string_view line);

}  // namespace mklinks
