// Standard input, output and error over the calls.
#include "platform/win32/win32_streams.h"

#include <algorithm>

#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// ReadFile and WriteFile take a 32-bit size; a gigabyte at a time is plenty.
constexpr std::uint32_t kLargestTransfer = std::uint32_t{1} << 30;
// The longest wait between two reads of an empty non-blocking pipe, or two
// writes to a full one, in milliseconds; the waits double up to it from 1.
constexpr std::uint32_t kLongestPipeWait = 64;

// Takes prefix off the front of text when text begins with it.
bool Take(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes the run of characters that pass test off the front of text; false
// when the run is empty.
template <typename Test>
bool TakeRun(std::string_view& text, Test test) {
  std::size_t length = 0;
  while (length < text.size() && test(text[length])) ++length;
  text.remove_prefix(length);
  return length > 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool IsPtyPipeName(std::string_view name) {
  if (!Take(name, "\\msys-") && !Take(name, "\\cygwin-")) return false;
  if (!TakeRun(name, IsHexDigit) || !Take(name, "-pty") || !TakeRun(name, IsDigit)) return false;
  if (!Take(name, "-from-master") && !Take(name, "-to-master")) return false;
  return name.empty() || name.front() == '-';
}

OsResult<bool> StdinIsPipe(SystemCalls& calls, SystemCalls::Handle input, bool invalidHandle) {
  // No standard input stream at all: there is no call to name.
  if (invalidHandle) return {false, OsFailure{std::nullopt, std::string(kInvalidArgument)}};
  std::uint32_t lastError = 0;
  std::uint32_t fileType = calls.QueryFileType(input, lastError);
  if (fileType == kFileTypeUnknown) return {false, UnknownFileType(calls, lastError)};
  if ((fileType & ~kFileTypeRemote) != kFileTypePipe) return {false, std::nullopt};
  // A pipe whose name cannot be read is an ordinary one.
  std::u16string name;
  if (calls.QueryFileName(input, name) == kErrorSuccess && IsPtyPipeName(Utf16ToUtf8(name))) {
    return {false, std::nullopt};
  }
  return {true, std::nullopt};
}

OsResult<std::size_t> ReadInput(SystemCalls& calls, SystemCalls::Handle input, char* buffer, std::size_t size) {
  const std::uint32_t chunk = size > kLargestTransfer ? kLargestTransfer : static_cast<std::uint32_t>(size);
  std::uint32_t wait = 1;
  for (;;) {
    std::uint32_t got = 0;
    switch (std::uint32_t code = calls.ReadFrom(input, buffer, chunk, got)) {
      case kErrorSuccess:
      case kErrorMoreData:  // part of a longer message; the next read has the rest
        return {got, std::nullopt};
      case kErrorBrokenPipe:  // the writer closed the pipe
        return {0, std::nullopt};
      case kErrorNoData:  // a non-blocking pipe, empty for now
        calls.Pause(wait);
        wait = std::min(wait * 2, kLongestPipeWait);
        break;
      default: return {0, CallFailure(calls, "read", code)};
    }
  }
}

std::uint32_t WriteOutput(SystemCalls& calls, SystemCalls::Handle output, std::string_view bytes) {
  std::uint32_t wait = 1;
  while (!bytes.empty()) {
    const std::uint32_t chunk =
        bytes.size() > kLargestTransfer ? kLargestTransfer : static_cast<std::uint32_t>(bytes.size());
    std::uint32_t written = 0;
    // ERROR_NO_DATA and ERROR_BROKEN_PIPE: the reader has gone. Any other
    // failure will not pass either.
    if (std::uint32_t code = calls.WriteTo(output, bytes.data(), chunk, written)) return code;
    if (written == 0) {
      // A non-blocking pipe (the MSYS2 runtime makes them) full for now.
      calls.Pause(wait);
      wait = std::min(wait * 2, kLongestPipeWait);
      continue;
    }
    wait = 1;
    bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
  }
  return kErrorSuccess;
}

}  // namespace mklinks::win32
