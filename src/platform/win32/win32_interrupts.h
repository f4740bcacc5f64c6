// What the console's control handler does with each event (Ctrl+C, Ctrl+Break,
// the console closing, logoff, shutdown), by whether a change is under way,
// and the process's hold of those events.
#pragma once

#include <cstdint>
#include <mutex>

namespace mklinks::win32 {

// Control events (wincon.h).
inline constexpr std::uint32_t kCtrlCEvent = 0;
inline constexpr std::uint32_t kCtrlBreakEvent = 1;
inline constexpr std::uint32_t kCtrlCloseEvent = 2;
inline constexpr std::uint32_t kCtrlLogoffEvent = 5;
inline constexpr std::uint32_t kCtrlShutdownEvent = 6;

// STATUS_CONTROL_C_EXIT: the status of a console program ended by an event.
inline constexpr std::uint32_t kInterruptedStatus = 0xC000013A;

// How long the handler of a closing event waits for the change under way to
// be over and logged. The system ends the process once the handler returns,
// and on its own after 5 seconds (the hung-application and wait-to-kill
// timeouts' defaults): this stays within that.
inline constexpr std::uint32_t kClosingWaitMilliseconds = 4000;

enum class ConsoleEventAnswer {
  kEndNow,       // nothing is under way: end the process, as by default
  kNote,         // noted; the end of the hold ends the process
  kNoteAndWait,  // noted, and the handler waits (kClosingWaitMilliseconds)
                 // for the end of the hold, which ends the process
  kPass,         // not ours: the next handler's
};

// What the handler does with event while a change is held or not. Ctrl+C
// and Ctrl+Break are only noted, since the process goes on when the handler
// returns; the console closing, logoff and shutdown end the process when it
// returns, so their handler waits.
ConsoleEventAnswer AnswerConsoleEvent(std::uint32_t event, bool held);

// The hold of the process's console events. The handler runs on a thread
// of its own, and lines may be placed on several: the lock keeps the
// handler, the threads that ask and the end of the hold from missing each
// other.
class InterruptHold {
 public:
  // From now on events are only noted; one noted before is forgotten,
  // since nothing held it.
  void Hold();
  // The handler's answer to event, noted where it waits for the end.
  ConsoleEventAnswer Note(std::uint32_t event);
  // Whether a noted event waits for the end of the hold.
  bool Waiting() const;
  // Ends the hold; true when an event came meanwhile, which now ends the
  // process.
  bool End();

 private:
  mutable std::mutex lock_;
  bool held_ = false;
  bool waiting_ = false;
};

}  // namespace mklinks::win32
