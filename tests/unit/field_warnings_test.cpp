// The oddities of a line's path fields that the log would not show: a blank
// at either end of a field, and " #" inside one.
#include <gtest/gtest.h>

#include "core/field_warnings.h"
#include "core/messages.h"
#include "expected_text.h"

namespace mklinks {
namespace {

TEST(FieldWarnings, BlanksAtEitherEndAndACommentInsideAreOdd) {
  namespace entry = test::entry;
  struct Case {
    std::string line;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"zshrc,~/.zshrc", {}},
      {"zshrc,~/.zshrc ", {entry::EndsInBlank("target", "~/.zshrc ")}},
      {"zshrc,~/.zshrc\t", {entry::EndsInBlank("target", "~/.zshrc\t")}},
      {"zshrc, ~/.zshrc", {entry::BeginsWithBlank("target", " ~/.zshrc")}},
      {"\tzshrc,~/.zshrc", {entry::BeginsWithBlank("source", "\tzshrc")}},
      {"inputrc,~/.inputrc   # readline", {entry::HoldsComment("target", "~/.inputrc   # readline")}},
      {" a ,b #c,true",
       {entry::BeginsWithBlank("source", " a "), entry::EndsInBlank("source", " a "),
        entry::HoldsComment("target", "b #c")}},
      {"a, ", {entry::BeginsWithBlank("target", " "), entry::EndsInBlank("target", " ")}},
      // Only the two path fields count; the force field and later ones do not.
      {"a,b, true # forced", {}},
      {"a,b,true,  # notes", {}},
      // Not odd: a "#" without a blank before it, a blank inside, no comma at all.
      {"a#b,~/my files/x#1", {}},
      {" no comma ", {}},
      {",", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    for (const OddField& odd : OddFields(c.line)) warnings.push_back(FieldWarning(odd));
    EXPECT_EQ(warnings, c.warnings) << "[" << c.line << "]";
  }
}

}  // namespace
}  // namespace mklinks
