// The hold of the signals that would end the process. The fault signals
// are never blocked: a fault the process raises on itself must end it at
// once, and POSIX leaves a fault whose signal is blocked undefined. They are
// caught instead, from the first hold on, and a handler tells a signal sent
// by another process (kept while held) from the process's own (raised again
// under the action from before, at once).
#include "platform/posix/posix_interrupts.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>

namespace mklinks::posix {
namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
constexpr std::size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

enum FaultState : sig_atomic_t { kUnchecked, kCaught, kIgnored };

// Shared with the handler, so plain globals of async-signal-safe types.
struct sigaction faultActionsBefore[kFaultCount];
volatile sig_atomic_t faultStates[kFaultCount];
volatile sig_atomic_t holdingFaults = 0;
volatile sig_atomic_t keptFault = 0;  // the first one sent meanwhile, or 0

std::size_t FaultIndex(int sig) {
  std::size_t at = 0;
  while (at + 1 < kFaultCount && kFaults[at] != sig) ++at;
  return at;
}

// Puts back the action sig had before it was caught, and raises it under
// that action: the default ends the process. Async-signal-safe.
void RaiseAsBefore(int sig) {
  const std::size_t at = FaultIndex(sig);
  sigaction(sig, &faultActionsBefore[at], nullptr);
  faultStates[at] = kUnchecked;
  raise(sig);
}

bool SentByAnotherProcess(const siginfo_t* info) {
  bool sent = info->si_code == SI_USER || info->si_code == SI_QUEUE;
#ifdef SI_TKILL
  sent = sent || info->si_code == SI_TKILL;
#endif
  return sent && info->si_pid != getpid();
}

void CatchFault(int sig, siginfo_t* info, void*) {
  if (holdingFaults != 0 && SentByAnotherProcess(info)) {
    if (keptFault == 0) keptFault = sig;
    return;
  }
  // Raised while blocked in this handler, it comes as soon as the handler
  // returns, in the context of the fault.
  RaiseAsBefore(sig);
}

// Catches every fault signal not caught yet, except those the process was
// started with ignored: they end nothing.
void CatchFaults() {
  for (std::size_t at = 0; at < kFaultCount; ++at) {
    if (faultStates[at] != kUnchecked) continue;
    struct sigaction current;
    sigaction(kFaults[at], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
      faultStates[at] = kIgnored;
      continue;
    }
    faultActionsBefore[at] = current;
    struct sigaction catching = {};
    catching.sa_sigaction = CatchFault;
    catching.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&catching.sa_mask);
    faultStates[at] = kCaught;
    sigaction(kFaults[at], &catching, nullptr);
  }
}

// A fault signal kept meanwhile, raised now.
void RaiseKeptFault() {
  holdingFaults = 0;
  if (const int kept = keptFault) {
    keptFault = 0;
    RaiseAsBefore(kept);
  }
}

bool PollUntilReady(struct pollfd& waiting) {
  for (;;) {
    const int ready = poll(&waiting, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

void InterruptHold::Hold() {
  if (held_) return;
  CatchFaults();
  sigfillset(&blocked_);
  for (int fault : kFaults) sigdelset(&blocked_, fault);
  sigprocmask(SIG_BLOCK, &blocked_, &before_);
  holdingFaults = 1;
  held_ = true;
}

namespace {

// Whether sig, delivered now, ends the process: its action is the default,
// and that ends it (not one that ignores it, or stops the process).
bool EndsProcess(int sig) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return false;
  switch (sig) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return false;
    default: return true;
  }
}

}  // namespace

void InterruptHold::HoldThroughout() {
  Hold();
  // Threads started later inherit the mask blocked here.
  throughout_ = true;
  ending_.clear();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&blocked_, sig) == 1 && sigismember(&before_, sig) != 1 && EndsProcess(sig)) {
      ending_.push_back(sig);
    }
  }
}

bool InterruptHold::Waiting() const {
  if (!throughout_) return false;
  if (keptFault != 0) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig : ending_) {
    if (sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

void InterruptHold::Deliver() {
  if (!held_) return;
  held_ = false;
  throughout_ = false;
  RaiseKeptFault();
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

bool InterruptHold::WaitUntilReady(int fd, short events) {
  struct pollfd waiting = {fd, events, 0};
  if (!WaitsLetThrough()) return PollUntilReady(waiting);
  // Ready now: no wait, so nothing to let through.
  const int ready = poll(&waiting, 1, 0);
  if (ready > 0) return true;
  if (ready < 0 && errno != EINTR) return false;
  // A signal that came during the hold, or comes during the wait, ends the
  // process here, as its default says.
  RaiseKeptFault();
  sigprocmask(SIG_SETMASK, &before_, nullptr);
  const bool readyNow = PollUntilReady(waiting);
  const int code = errno;
  sigprocmask(SIG_BLOCK, &blocked_, nullptr);
  holdingFaults = 1;
  errno = code;
  return readyNow;
}

InterruptHold& TheInterruptHold() {
  static InterruptHold hold;
  return hold;
}

}  // namespace mklinks::posix
