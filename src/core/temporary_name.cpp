/*
 * Makes and recognises temporary names from the same constants, so a new prefix, digit count or
 * suffix reaches both functions.
 */
#include "core/temporary_name.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace mklinks {
namespace {

constexpr std::string_view kPrefix = ".mklinks-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kDigits = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string TemporaryNameBeside(std::string_view path, PathStyle style) {
  // One per thread: lines placed side by side each draw their own names.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t bits = generator();
  std::string name(kPrefix);
  // Lowest four bits first: bits ending in 0x2F begin the digits with "f2". Sixteen digits use up
  // all 64 bits.
  for (std::size_t at = 0; at < kDigits; ++at) name.push_back(kHexDigits[(bits >> (4 * at)) & 0xF]);
  name.append(kSuffix);
  return SiblingPath(style, path, name);
}

bool IsReplacementTemporaryName(std::string_view name) {
  // The exact length, 9 + 16 + 4 = 29, is settled first because the substr and iterator arithmetic
  // below would overrun a shorter name.
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end() - kSuffix.size(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace mklinks
