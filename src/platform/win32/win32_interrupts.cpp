// The console control handler's answers.
#include "platform/win32/win32_interrupts.h"

namespace mklinks::win32 {

// Only picks the answer from its two arguments and changes no state; noting, waiting and ending
// are left to the caller.
ConsoleEventAnswer AnswerConsoleEvent(std::uint32_t event, bool held) {
  switch (event) {
    case kCtrlCEvent:
    case kCtrlBreakEvent: return held ? ConsoleEventAnswer::kNote : ConsoleEventAnswer::kEndNow;
    case kCtrlCloseEvent:
    case kCtrlLogoffEvent:
    case kCtrlShutdownEvent: return held ? ConsoleEventAnswer::kNoteAndWait : ConsoleEventAnswer::kEndNow;
    // Codes outside the five, such as 3 or 4, pass on even while held.
    default: return ConsoleEventAnswer::kPass;
  }
}

}  // namespace mklinks::win32
