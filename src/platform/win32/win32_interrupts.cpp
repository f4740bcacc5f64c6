// The console control handler's answers, and the hold they depend on.
#include "platform/win32/win32_interrupts.h"

namespace mklinks::win32 {

// Decides what a console event does from its kind and whether a hold is on, and keeps that hold
// and its one noted-event flag under a lock from Hold through Note to End.
ConsoleEventAnswer AnswerConsoleEvent(std::uint32_t event, bool held) {
  switch (event) {
    case kCtrlCEvent:
    case kCtrlBreakEvent: return held ? ConsoleEventAnswer::kNote : ConsoleEventAnswer::kEndNow;
    case kCtrlCloseEvent:
    case kCtrlLogoffEvent:
    case kCtrlShutdownEvent: return held ? ConsoleEventAnswer::kNoteAndWait : ConsoleEventAnswer::kEndNow;
    default: return ConsoleEventAnswer::kPass;
  }
}

void InterruptHold::Hold() {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = true;
  waiting_ = false;
}

ConsoleEventAnswer InterruptHold::Note(std::uint32_t event) {
  std::lock_guard<std::mutex> hold(lock_);
  // Answered under the same lock that sets the flag: an End in between would miss an event already
  // answered as noted.
  const ConsoleEventAnswer answer = AnswerConsoleEvent(event, held_);
  if (answer == ConsoleEventAnswer::kNote || answer == ConsoleEventAnswer::kNoteAndWait) waiting_ = true;
  return answer;
}

bool InterruptHold::Waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_;
}

bool InterruptHold::End() {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = false;
  // Copied before the reset, so a second End with no new event returns false.
  const bool waited = waiting_;
  waiting_ = false;
  return waited;
}

}  // namespace mklinks::win32
