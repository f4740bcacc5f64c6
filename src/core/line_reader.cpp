/*
 * Cuts standard input into lines for a LineList. ReadStdinLines hands each chunk to Feed, which
 * appends the complete lines and keeps an unfinished one in partial_ for the next chunk. Finish
 * must follow the last chunk, or a final line without a line feed would be lost.
 */
#include "core/line_reader.h"

#include <cstring>
#include <memory>

#include "core/messages.h"

namespace mklinks {

bool LineReader::AppendLine(std::string_view line) {
  // Measured before the carriage return goes, so that byte counts: 65535 bytes and a '\r' make
  // 65536 and are refused.
  if (line.size() > kMaxLineLength) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  lines_.Append(line);
  return true;
}

bool LineReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      if (partial_.size() + bytes.size() > kMaxLineLength) return false;
      partial_.append(bytes);
      return true;
    }
    std::size_t end = static_cast<const char*>(found) - bytes.data();
    bool ok;
    if (partial_.empty()) {
      ok = AppendLine(bytes.substr(0, end));
    } else {
      if (partial_.size() + end > kMaxLineLength) return false;
      partial_.append(bytes.substr(0, end));
      ok = AppendLine(partial_);
      partial_.clear();
    }
    if (!ok) return false;
    bytes.remove_prefix(end + 1);
  }
  return true;
}

void LineReader::Finish() {
  // The result can be dropped: Feed keeps partial_ within kMaxLineLength, so AppendLine does not
  // refuse it.
  if (!partial_.empty()) AppendLine(partial_);
  partial_.clear();
}

Error ReadStdinLines(StandardInput& input, LineList& lines) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  LineReader reader(lines);
  std::string start;  // the first two bytes, for a UTF-16 byte-order mark
  for (;;) {
    OsResult<std::size_t> got = input.Read(buffer.get(), kChunk);
    if (got.error) return DescribeFailure(*got.error, "/dev/stdin");
    if (got.value == 0) break;
    const std::string_view bytes(buffer.get(), got.value);
    // A read may bring a single byte, so the mark is gathered across chunks.
    if (start.size() < 2) {
      start.append(bytes.substr(0, 2 - start.size()));
      if (start == "\xFF\xFE" || start == "\xFE\xFF") return std::string(kUtf16Input);
    }
    if (!reader.Feed(bytes)) return std::string(kLineTooLong);
  }
  reader.Finish();
  return std::nullopt;
}

}  // namespace mklinks
