// How the fakes fold letter case for names on Windows: ASCII, Latin-1 and
// Latin Extended-A, the letters the tests' names use. Windows itself folds
// by its own table (CompareStringOrdinal), which this stands in for.
#pragma once

#include <string>
#include <string_view>

#include "core/utf8.h"

namespace mklinks::test {

inline char32_t FakeUpper(char32_t code) {
  if (code >= 'a' && code <= 'z') return code - 0x20;
  if (code >= 0xE0 && code <= 0xFE && code != 0xF7) return code - 0x20;
  if (code == 0xFF) return 0x178;
  if (code >= 0x100 && code <= 0x17F && code != 0x130 && code != 0x131 && code != 0x138 && code != 0x149 &&
      code != 0x17F) {
    // Pairs, the capital first: even in 0x100-0x137 and 0x14A-0x177, odd in
    // 0x139-0x148 and 0x179-0x17E.
    const bool evenCapital = code < 0x138 || (code >= 0x14A && code <= 0x177);
    const bool small = evenCapital ? (code % 2 == 1) : (code % 2 == 0);
    return small ? code - 1 : code;
  }
  return code;
}

// name with every letter FakeUpper folds in upper case; invalid bytes as
// they are.
inline std::string FakeUpperName(std::string_view name) {
  std::string upper;
  while (!name.empty()) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(name, code);
    if (length == 0) {
      upper.push_back(name[0]);
      name.remove_prefix(1);
      continue;
    }
    code = FakeUpper(code);
    if (code < 0x80) {
      upper.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      upper.push_back(static_cast<char>(0xC0 | (code >> 6)));
      upper.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      upper.append(name.substr(0, length));  // no letter the fakes fold is wider
    }
    name.remove_prefix(length);
  }
  return upper;
}

// Whether two UTF-8 names are equal once folded; invalid bytes compare as
// they are.
inline bool FakeEqualIgnoringCase(std::string_view lhs, std::string_view rhs) {
  while (!lhs.empty() && !rhs.empty()) {
    char32_t left = 0, right = 0;
    std::size_t leftLength = DecodeUtf8(lhs, left), rightLength = DecodeUtf8(rhs, right);
    if (leftLength == 0) left = 0x110000 + static_cast<unsigned char>(lhs[0]), leftLength = 1;
    if (rightLength == 0) right = 0x110000 + static_cast<unsigned char>(rhs[0]), rightLength = 1;
    if (FakeUpper(left) != FakeUpper(right)) return false;
    lhs.remove_prefix(leftLength);
    rhs.remove_prefix(rightLength);
  }
  return lhs.empty() && rhs.empty();
}

}  // namespace mklinks::test
