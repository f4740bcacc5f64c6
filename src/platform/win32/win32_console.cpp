// Readying the console for the colour marks.
#include "platform/win32/win32_console.h"

namespace mklinks::win32 {

bool ReadyForColorMarks(SystemCalls& calls, SystemCalls::Handle stream, std::optional<std::uint32_t>& modeBefore) {
  std::uint32_t mode = 0;
  if (calls.QueryConsoleMode(stream, mode) != kErrorSuccess) return true;  // a file or pipe
  if (mode & kEnableVirtualTerminalProcessing) return true;
  if (calls.WriteConsoleMode(stream, mode | kEnableVirtualTerminalProcessing) != kErrorSuccess) return false;
  // Set only after the write succeeded, so an unchanged console leaves nothing to put back.
  modeBefore = mode;
  return true;
}

void ConsoleModeRestorer::Remember(SystemCalls::Handle stream, std::uint32_t mode) {
  stream_ = stream;
  mode_ = mode;
  // Stored last, with release order, so a PutBack that sees true also sees both fields.
  pending_.store(true, std::memory_order_release);
}

void ConsoleModeRestorer::PutBack(SystemCalls& calls) {
  // The exchange hands the flag to one caller; later ones, or one before Remember, return here.
  if (!pending_.exchange(false, std::memory_order_acq_rel)) return;
  calls.WriteConsoleMode(stream_, mode_);
}

}  // namespace mklinks::win32
