// The console control handler's answers and the hold they depend on, on
// every host. The documented event numbers are spelled out, so a wrong
// constant fails too.
#include <gtest/gtest.h>

#include <thread>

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

// An event that comes while held is noted until the end of the hold, which
// then ends the process; before and after the hold it ends the process at
// once, and a hold forgets nothing it did not hold.
TEST(Win32Interrupts, AHeldEventWaitsForTheEndOfTheHold) {
  using Answer = ConsoleEventAnswer;
  InterruptHold hold;
  EXPECT_EQ(hold.Note(kCtrlCEvent), Answer::kEndNow);
  EXPECT_FALSE(hold.Waiting());

  hold.Hold();
  EXPECT_FALSE(hold.Waiting());
  EXPECT_EQ(hold.Note(3), Answer::kPass);
  EXPECT_FALSE(hold.Waiting()) << "an event that is not ours waits for nothing";
  EXPECT_EQ(hold.Note(kCtrlCEvent), Answer::kNote);
  EXPECT_TRUE(hold.Waiting());
  hold.Hold();
  EXPECT_FALSE(hold.Waiting()) << "holding again starts a hold of its own";
  EXPECT_EQ(hold.Note(kCtrlCloseEvent), Answer::kNoteAndWait);
  EXPECT_TRUE(hold.End());
  EXPECT_FALSE(hold.Waiting());
  EXPECT_EQ(hold.Note(kCtrlBreakEvent), Answer::kEndNow);

  hold.Hold();
  EXPECT_FALSE(hold.End()) << "nothing came: the run goes on";
}

// The handler runs on a thread of its own: what it notes, every thread
// that places lines sees.
TEST(Win32Interrupts, AnEventNotedOnTheHandlersThreadIsSeenByEveryOther) {
  InterruptHold hold;
  hold.Hold();
  std::thread handler([&hold] { hold.Note(kCtrlCEvent); });
  handler.join();
  bool seen = false;
  std::thread worker([&hold, &seen] { seen = hold.Waiting(); });
  worker.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(hold.End());
}

}  // namespace
}  // namespace mklinks::win32
