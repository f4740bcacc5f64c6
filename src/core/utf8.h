// UTF-8 as the programs read it: one decoder, so that the text rules of
// every platform agree on what a valid sequence is.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace mklinks {

// Length of the sequence at the front of text and its code point; 0 when
// the first byte does not start one. No overlong forms and nothing above
// U+10FFFF; the three-byte form of a surrogate (ED A0 80 to ED BF BF) is
// taken, as WTF-8 does, since Windows names may hold an unpaired one, but
// not a high one followed by a low one (a pair has its four-byte form).
std::size_t DecodeUtf8(std::string_view text, char32_t& code);

// The offset of the first byte of text that belongs to no valid sequence,
// or nothing when all of it is UTF-8 as DecodeUtf8 reads it.
std::optional<std::size_t> FirstInvalidUtf8Byte(std::string_view text);

}  // namespace mklinks
