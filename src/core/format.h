// Message formatting with exactly two placeholders: "%s" inserts a text and
// "%+v" an error's message text, both unchanged. Inserted texts are never
// read as formats, so "%" signs and escape bytes in paths survive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mklinks {

// Copies text to out, which must have room for it, and answers the end of
// the copy. Short texts (the colour marks, most literals) are copied inline.
inline char* WriteText(char* out, std::string_view text) {
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n > 16) {
    std::memcpy(out, from, n);
  } else if (n >= 8) {
    // Two overlapping words cover 8 to 16 bytes.
    char head[8], tail[8];
    std::memcpy(head, from, 8);
    std::memcpy(tail, from + n - 8, 8);
    std::memcpy(out, head, 8);
    std::memcpy(out + n - 8, tail, 8);
  } else if (n >= 4) {
    char head[4], tail[4];
    std::memcpy(head, from, 4);
    std::memcpy(tail, from + n - 4, 4);
    std::memcpy(out, head, 4);
    std::memcpy(out + n - 4, tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = from[i];
  }
  return out + n;
}

// Where the placeholders of a stretch of a format are, so that a format
// used again and again is searched only once.
struct FormatPlan {
  static constexpr std::size_t kMaxPlaceholders = 16;
  std::size_t count = 0;
  std::size_t start[kMaxPlaceholders] = {};        // where each placeholder begins
  unsigned char length[kMaxPlaceholders] = {};     // 2 for "%s", 3 for "%+v"
  std::size_t end = 0;  // the stretch ends here: the format's end, or after the last placeholder
};

// Plans the stretch of format from from on: up to kMaxPlaceholders
// placeholders, and to the end of the format when it has no more.
void PlanFormat(std::string_view format, std::size_t from, FormatPlan& plan);

// Writes the stretch of format from from on that plan describes, taking
// its arguments from next on (none once next reaches end).
char* WritePlanned(char* out, std::string_view format, std::size_t from, const FormatPlan& plan,
                   const std::string_view*& next, const std::string_view* end);

// The most bytes a formatted message can take: the format's and every
// argument's together.
inline std::size_t FormattedSizeBound(std::string_view format, std::initializer_list<std::string_view> args) {
  std::size_t size = format.size();
  for (std::string_view arg : args) size += arg.size();
  return size;
}

// Writes the formatted message from out on, which must have room for
// FormattedSizeBound bytes, and answers where it ends. Placeholders beyond
// the arguments are dropped; any other byte of the format is copied.
char* WriteFormatted(char* out, std::string_view format, std::initializer_list<std::string_view> args);

// Appends the formatted message to out, as WriteFormatted writes it.
void AppendFormatted(std::string& out, std::string_view format,
                     std::initializer_list<std::string_view> args);

std::string Format(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace mklinks
