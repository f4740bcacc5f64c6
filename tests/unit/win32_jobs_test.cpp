// mklinks -j 8 over the Windows file system (WindowsFileSystem), whose calls
// go to the in-memory tree of CountingCalls one at a time, on every host:
// each thread's instance of its own, and a console interrupt that comes
// while eight folders' forced lines are placed side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/mklinks_program.h"
#include "expected_text.h"
#include "fakes/fake_process.h"
#include "fakes/fake_system_calls.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_interrupts.h"

namespace mklinks::win32 {
namespace {

using test::CountingCalls;
using Kind = CountingCalls::Kind;

// The interrupt comes while a link is aside; it waits until every thread's
// line under way is done and logged, and then ends the process, with no
// change after. Each thread takes no more lines once it sees it waiting.
TEST(Win32Jobs, AnInterruptEndsTheRunOnceEveryThreadsLineUnderWayIsLogged) {
  constexpr int kFolders = 8;
  constexpr int kLinesEach = 40;
  // The move aside it comes after: the first, before the other threads'
  // first changes, and one well into the run.
  for (int interruptAt : {1, 60}) {
    SCOPED_TRACE("after move " + std::to_string(interruptAt));
    CountingCalls tree;
    tree.Add("C:\\w", Kind::kDirectory);
    tree.Add("C:\\w\\src", Kind::kFile);
    tree.Add("C:\\w\\old", Kind::kFile);
    const std::string source = "C:\\w\\src";
    std::vector<std::string> arguments{"mklinks", "-j", "8"};
    std::vector<std::string> targets;
    for (int folder = 0; folder < kFolders; ++folder) {
      const std::string directory = "C:\\w\\d" + std::to_string(folder);
      tree.Add(directory, Kind::kDirectory);
      for (int line = 0; line < kLinesEach; ++line) {
        targets.push_back(directory + "\\t" + std::to_string(line));
        tree.Add(targets.back(), Kind::kLink, "C:\\w\\old");
      }
    }
    // Interleaved, so that in order every folder would see a line early.
    for (int line = 0; line < kLinesEach; ++line) {
      for (int folder = 0; folder < kFolders; ++folder) {
        arguments.push_back(source + "," + targets[folder * kLinesEach + line] + ",true");
      }
    }

    test::OneCallAtATime calls(tree);
    int movedAtEnd = -1, asideAtEnd = -1;
    // On a worker thread: the test's checks are made after the run.
    ConsoleEventAnswer answer = ConsoleEventAnswer::kPass;
    calls.afterMove = [&](int moves) {
      if (moves == interruptAt) answer = calls.Interrupt(kCtrlCEvent);
    };
    calls.onEnd = [&] {
      movedAtEnd = tree.counts["MoveFileEx"];
      asideAtEnd = 0;
      for (const auto& [path, node] : tree.nodes) asideAtEnd += path.find("\\.mklinks-") != std::string::npos;
    };
    WindowsFileSystem files(calls);
    test::FakeProcess process{PathStyle::kWindows};
    test::FakeOutput output;
    Log log(process, process);
    RunMklinks(arguments, process, output, files, log);

    EXPECT_EQ(answer, ConsoleEventAnswer::kNote) << "the interrupt came while nothing was held";
    ASSERT_TRUE(calls.Ended()) << "the interrupt never ended the run";
    EXPECT_GT(calls.Threads(), 1u) << "the lines were placed on one thread";
    EXPECT_EQ(calls.changesAfterEnd, 0);
    EXPECT_EQ(asideAtEnd, 0) << "a link was still aside when the interrupt ended the run";
    int placed = 0;
    for (const std::string& target : targets) {
      const bool told = process.stderrBytes.find(test::entry::Processing(source, target, true)) != std::string::npos;
      const CountingCalls::Node& node = tree.nodes.at(target);
      if (told) {
        ++placed;
        EXPECT_EQ(node.content, source) << target;
        EXPECT_NE(process.stderrBytes.find(test::entry::Removing(target)), std::string::npos) << target;
      } else {
        EXPECT_EQ(node.content, "C:\\w\\old") << target;
      }
    }
    EXPECT_EQ(placed, movedAtEnd) << "each line told is one link moved aside and replaced";
    // The line of each other thread under way, and none after.
    EXPECT_GE(placed, interruptAt);
    EXPECT_LE(placed, interruptAt + 7);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace mklinks::win32
