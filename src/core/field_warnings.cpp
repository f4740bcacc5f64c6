#include "core/field_warnings.h"

#include <optional>

#include "core/instruction.h"

namespace mklinks {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void AddOddities(bool isSource, std::string_view field, std::vector<OddField>& odd) {
  if (field.empty()) return;
  if (IsBlank(field.front())) odd.push_back({isSource, field, FieldOddity::kBeginsWithBlank});
  if (IsBlank(field.back())) odd.push_back({isSource, field, FieldOddity::kEndsInBlank});
  if (field.find(" #") != std::string_view::npos) odd.push_back({isSource, field, FieldOddity::kHoldsComment});
}

}  // namespace

std::vector<OddField> OddFields(std::string_view line) {
  std::vector<OddField> odd;
  std::optional<WrittenPaths> fields = SplitPathFields(line);
  if (!fields) return odd;
  AddOddities(true, fields->source, odd);
  AddOddities(false, fields->target, odd);
  return odd;
}

}  // namespace mklinks
