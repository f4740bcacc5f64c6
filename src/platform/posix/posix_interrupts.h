// The signals that would end the process, held while a line's change and
// its outcome's entry are under way, and let through wherever the process
// only waits with nothing half done.
#pragma once

#include <signal.h>

#include <vector>

namespace mklinks::posix {

class InterruptHold {
 public:
  // From Hold until Deliver every signal whose default ends the process
  // waits: those that can be blocked are blocked, and the fault signals
  // (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT) are caught,
  // kept when another process sent them and passed on at once when the
  // process raised them itself. Holding again while held does nothing.
  void Hold();
  // Holds as Hold does, for the threads the caller starts from now on too,
  // and lets no wait through until Deliver: those threads change entries
  // whenever they like.
  void HoldThroughout();
  // Ends the hold: a fault signal kept meanwhile is raised, then the others
  // are unblocked, so whatever came ends the process now.
  void Deliver();

  // A change that must not be cut off (an entry moved aside, a new link
  // under a temporary name) runs between these; a wait within it keeps the
  // signals held.
  void BeginChange() { changing_ = true; }
  void EndChange() { changing_ = false; }

  // Whether a wait now lets the held signals through: held, and no change
  // under way.
  bool WaitsLetThrough() const { return held_ && !changing_ && !throughout_; }

  // Under HoldThroughout: whether a held signal that ends the process waits
  // for Deliver. Safe from any thread.
  bool Waiting() const;

  // Waits until fd is ready for events; false, with errno set, when it never
  // will be. Where WaitsLetThrough, the held signals come through while it
  // waits, so one of them can end the process there.
  bool WaitUntilReady(int fd, short events);

 private:
  bool held_ = false;
  bool changing_ = false;
  bool throughout_ = false;
  sigset_t blocked_;         // what Hold blocks
  sigset_t before_;          // the mask from before
  std::vector<int> ending_;  // HoldThroughout: the signals held that end the process
};

// The process's one hold, shared by its file system and its output.
InterruptHold& TheInterruptHold();

}  // namespace mklinks::posix
