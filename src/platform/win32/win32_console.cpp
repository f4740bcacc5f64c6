// Readying the console for the colour marks.
#include "platform/win32/win32_console.h"

namespace mklinks::win32 {

bool ReadyForColorMarks(SystemCalls& calls, SystemCalls::Handle stream, std::optional<std::uint32_t>& modeBefore) {
  std::uint32_t mode = 0;
  if (calls.QueryConsoleMode(stream, mode) != kErrorSuccess) return true;  // a file or pipe
  if (mode & kEnableVirtualTerminalProcessing) return true;
  if (calls.WriteConsoleMode(stream, mode | kEnableVirtualTerminalProcessing) != kErrorSuccess) return false;
  modeBefore = mode;
  return true;
}

}  // namespace mklinks::win32
