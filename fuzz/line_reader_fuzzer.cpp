// The line reader over standard input served in chunks of random sizes. The
// input's first byte tells how many chunk sizes follow (two bytes each);
// in the rest, 0xFE c n stands for a run of 65,528 + n % 16 bytes "x" or
// "\r" (by c), so that short inputs reach the 65,535-byte limit.
// Properties: input that begins with a UTF-16 byte-order mark is refused
// before any line; else the reader fails exactly when a line is too long,
// after keeping the lines before it; else its lines, each ended by a line
// feed again (the last one only if the input ended so), give back the input
// less the dropped carriage returns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_list.h"
#include "core/line_reader.h"
#include "core/messages.h"
#include "fakes/fake_process.h"
#include "fuzz_check.h"

namespace {

std::string Expand(const std::uint8_t* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE && i + 2 < size) {
      out.append(65528 + data[i + 2] % 16, data[i + 1] % 2 == 0 ? 'x' : '\r');
      i += 2;
    } else {
      out.push_back(static_cast<char>(data[i]));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  mklinks::test::FakeProcess process(mklinks::PathStyle::kPosix);
  std::size_t at = 1;
  std::vector<std::size_t> chunks;
  for (std::size_t n = data[0] % 8; n > 0 && at + 1 < size; --n, at += 2)
    chunks.push_back(data[at] | (data[at + 1] << 8));
  process.stdinBytes = Expand(data + at, size - at);
  // Small reads, so that lines straddle them, or large ones up to the
  // reader's own buffer; small ones grow with the input to keep runs quick.
  const std::size_t small = process.stdinBytes.size() > 4096 ? 2048 : 64;
  process.readSizes.clear();
  for (std::size_t chunk : chunks) process.readSizes.push_back(chunk & 0x8000 ? chunk : 1 + chunk % small);
  const std::string& input = process.stdinBytes;

  mklinks::LineList lines;
  mklinks::Error error = mklinks::ReadStdinLines(process, lines);
  std::vector<std::string> got;
  lines.ForEach([&](std::string_view line) { got.emplace_back(line); });
  FUZZ_CHECK(got.size() == lines.size());

  if (input.rfind("\xFF\xFE", 0) == 0 || input.rfind("\xFE\xFF", 0) == 0) {
    FUZZ_CHECK(error == std::string(mklinks::kUtf16Input));
    FUZZ_CHECK(got.empty());
    return 0;
  }

  // The lines of the input read afresh, and the first one that is too long.
  std::vector<std::string> expected;
  bool tooLong = false;
  for (std::size_t start = 0; start < input.size() && !tooLong;) {
    std::size_t end = input.find('\n', start);
    std::size_t stop = end == std::string::npos ? input.size() : end;
    std::string line = input.substr(start, stop - start);
    if (line.size() > mklinks::kMaxLineLength) {
      tooLong = true;
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    expected.push_back(line);
    start = stop + 1;
  }

  if (tooLong) {
    FUZZ_CHECK(error == std::string(mklinks::kLineTooLong));
    // Lines are kept as they complete, so those before the long one are there.
    FUZZ_CHECK(got == expected);
    return 0;
  }
  FUZZ_CHECK(!error);
  FUZZ_CHECK(got == expected);

  std::string joined;
  for (std::size_t i = 0; i < got.size(); ++i) {
    FUZZ_CHECK(got[i].size() <= mklinks::kMaxLineLength);
    FUZZ_CHECK(got[i].find('\n') == std::string::npos);
    joined += got[i];
    if (i + 1 < got.size() || (!input.empty() && input.back() == '\n')) joined.push_back('\n');
  }
  // The input with one carriage return dropped before each line feed, and
  // one at the very end.
  // (Searched for rather than walked byte by byte: inputs run to 64 KiB.)
  std::string lessDropped;
  for (std::size_t i = 0; i < input.size();) {
    std::size_t cr = input.find('\r', i);
    if (cr == std::string::npos) {
      lessDropped.append(input, i, std::string::npos);
      break;
    }
    lessDropped.append(input, i, cr - i);
    if (cr + 1 < input.size() && input[cr + 1] != '\n') lessDropped.push_back('\r');
    i = cr + 1;
  }
  FUZZ_CHECK(joined == lessDropped);
  return 0;
}
