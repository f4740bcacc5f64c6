// Splits a byte stream into lines: at every line feed, dropping one carriage
// return before it, keeping empty lines, and refusing lines over 65535 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/line_list.h"
#include "core/process.h"

namespace mklinks {

inline constexpr std::size_t kMaxLineLength = 65535;

class LineReader {
 public:
  explicit LineReader(LineList& lines) : lines_(lines) {}

  // Takes the next piece of the stream; false once a line has grown too long.
  bool Feed(std::string_view bytes);
  // Ends the stream: the bytes after the last line feed form one more line.
  void Finish();

 private:
  bool AppendLine(std::string_view line);

  LineList& lines_;
  std::string partial_;  // the start of a line that the last piece cut off
};

// Reads standard input to its end into lines. The error is the finished text
// for the log: the read failure, kLineTooLong, or kUtf16Input (messages.h),
// told before any line is taken. Input that begins with a UTF-16 byte-order
// mark (FF FE or FE FF), as Windows PowerShell 5.1's ">" and Out-File write,
// holds a NUL byte in every other place: no line of it could be meant.
Error ReadStdinLines(StandardInput& input, LineList& lines);

}  // namespace mklinks
