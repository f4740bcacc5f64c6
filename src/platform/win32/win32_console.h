// The console as the log's reader: whether the colour marks reach it as
// colours, and readying it for them.
#pragma once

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

}  // namespace mklinks::win32
