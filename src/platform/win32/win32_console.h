// The console as the log's reader: whether the colour marks reach it as
// colours, and readying it for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/win32/win32_calls.h"

namespace mklinks::win32 {

// The console mode flag that makes a console act on escape sequences
// (wincon.h); Windows 10's classic console starts without it.
inline constexpr std::uint32_t kEnableVirtualTerminalProcessing = 0x0004;

// Readies stream for the colour marks and answers whether they are to be
// written to it: a file or pipe takes them as bytes; a console acts on them
// only with virtual terminal processing, which is turned on here where it
// is off, the console's other mode bits kept. A console that refuses it
// (before Windows 10) gets no marks. Where the mode was changed, modeBefore
// holds the mode to put back.
bool ReadyForColorMarks(SystemCalls& calls, SystemCalls::Handle stream, std::optional<std::uint32_t>& modeBefore);

// The console mode to put back on every way out of the process: the end of
// the program, an interrupt that ends it by ExitProcess, and the system's own
// handler of Ctrl+C and Ctrl+Break, which ends it by ExitProcess too, where
// no destructor runs. Whichever comes first puts the mode back, once; the
// others find nothing to do, from whichever thread they run on.
class ConsoleModeRestorer {
 public:
  // The stream whose mode was changed, and the mode it had.
  void Remember(SystemCalls::Handle stream, std::uint32_t mode);
  // Puts the remembered mode back, unless that was done already.
  void PutBack(SystemCalls& calls);

 private:
  std::atomic<bool> pending_{false};
  SystemCalls::Handle stream_ = nullptr;
  std::uint32_t mode_ = 0;
};

}  // namespace mklinks::win32
