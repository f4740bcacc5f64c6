// The console control handler's answers, on every host. The documented
// event numbers are spelled out, so a wrong constant fails too.
#include <gtest/gtest.h>

#include "platform/win32/win32_interrupts.h"

namespace mklinks::win32 {
namespace {

TEST(Win32Interrupts, EveryEventWaitsForAHeldChangeAndTheClosingOnesAreWaitedOut) {
  using Answer = ConsoleEventAnswer;
  const struct {
    const char* name;
    std::uint32_t event;
    Answer held, free;
  } cases[] = {
      {"Ctrl+C", 0, Answer::kNote, Answer::kEndNow},
      {"Ctrl+Break", 1, Answer::kNote, Answer::kEndNow},
      // The process ends when the handler returns: it waits instead.
      {"the console window closing", 2, Answer::kNoteAndWait, Answer::kEndNow},
      {"logoff", 5, Answer::kNoteAndWait, Answer::kEndNow},
      {"shutdown", 6, Answer::kNoteAndWait, Answer::kEndNow},
      {"an event nobody defines", 3, Answer::kPass, Answer::kPass},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerConsoleEvent(c.event, true), c.held) << c.name;
    EXPECT_EQ(AnswerConsoleEvent(c.event, false), c.free) << c.name;
  }
  // Within the 5 seconds the system gives before it ends the process.
  EXPECT_LT(kClosingWaitMilliseconds, 5000u);
  EXPECT_GE(kClosingWaitMilliseconds, 1000u);
}

}  // namespace
}  // namespace mklinks::win32
