#include "core/utf8.h"

namespace mklinks {

std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
  if (text.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms; surrogates (ED A0..BF) pass
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  // Two encoded halves of a pair are not the pair's form: taking both would
  // give one name two spellings.
  if (value >= 0xD800 && value <= 0xDBFF && text.size() >= 6 && byte(3) == 0xED && byte(4) >= 0xB0 && byte(4) <= 0xBF &&
      (byte(5) & 0xC0) == 0x80) {
    return 0;
  }
  code = value;
  return length;
}

std::optional<std::size_t> FirstInvalidUtf8Byte(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Most fields are ASCII: no decoding for them.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(text.substr(at), code);
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

}  // namespace mklinks
