// Building blocks for the exact log texts that tests expect. The colour marks
// are spelled out here rather than taken from the code, so a swapped or
// mistyped mark fails the comparison.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mklinks::testing {

inline constexpr std::string_view S = "\x1b[35m";  // before a source
inline constexpr std::string_view T = "\x1b[33m";  // before a target
inline constexpr std::string_view E = "\x1b[31m";  // before an error text
inline constexpr std::string_view W = "\x1b[37m";  // after each coloured span

inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace mklinks::testing
