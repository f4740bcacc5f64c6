#include "core/parallel_lines.h"

#include <mutex>
#include <string>
#include <thread>

#include "core/instruction.h"
#include "core/job_pool.h"
#include "core/side_by_side_lines.h"

namespace mklinks {
namespace {

// A lock held for one write of an entry: a thread that finds it taken
// tries again for a while before it sleeps, since sleeping and being woken
// cost more than such a write; one held longer (a reader that waits) puts
// the others to sleep.
class EntryLock {
 public:
  void lock() {
    for (int tries = 0; tries < 200; ++tries) {
      if (lock_.try_lock()) return;
      std::this_thread::yield();
    }
    lock_.lock();
  }
  void unlock() { lock_.unlock(); }

 private:
  std::mutex lock_;
};

// The log's output and clock for several threads: one entry written at a
// time, whole, and the clock (which may keep what it converted) read by
// one thread at a time, under a lock of its own, so that a thread reading
// it never waits for another's write.
class SharedLogOutput final : public ErrorOutput, public Clock {
 public:
  SharedLogOutput(ErrorOutput& output, Clock& clock) : output_(output), clock_(clock) {}

  void Write(std::string_view bytes) override {
    std::lock_guard<EntryLock> hold(lock_);
    output_.Write(bytes);
  }
  bool IsTerminal() override {
    std::lock_guard<EntryLock> hold(lock_);
    return output_.IsTerminal();
  }
  LocalTime Now() override {
    std::lock_guard<EntryLock> hold(clockLock_);
    return clock_.Now();
  }

 private:
  ErrorOutput& output_;
  Clock& clock_;
  EntryLock lock_;
  EntryLock clockLock_;
};

}  // namespace

void PlaceSideBySide(const LineProgram& program, const ProgramOptions& options, SideBySideLines& ready,
                     FileSystem& files, Log& log, const ReportParseError& parseFailed, const RecordLine& record) {
  const ParsedLines& parsed = ready.parsed;
  const auto& unparsed = ready.unparsed;
  const std::vector<std::uint32_t>& first = ready.first;
  const std::vector<std::uint32_t>& next = ready.next;
  const std::size_t threads = ready.threadFiles.size();

  // Parse errors are logged first: they depend on nothing.
  const std::size_t failedOutcome = program.outcomes.size() - 1;
  for (const UnparsedLine& line : unparsed) parseFailed(line.text, line.error);

  // Each thread's log, and its notes' (nowhere under --quiet).
  SharedLogOutput shared(log.Output(), log.TimeSource());
  DiscardedOutput discarded;
  std::vector<Log> threadLogs;
  std::vector<Log> threadNotes;
  std::vector<CarryOut> threadCarryOuts;
  threadLogs.reserve(threads);
  threadNotes.reserve(threads);
  for (std::size_t thread = 0; thread < threads; ++thread) {
    threadLogs.emplace_back(shared, shared);
    threadNotes.emplace_back(options.quiet ? static_cast<ErrorOutput&>(discarded) : shared, shared);
    if (log.HasTimeHeader()) {
      threadLogs.back().SetTimeHeader();
      threadNotes.back().SetTimeHeader();
    }
    threadCarryOuts.push_back(program.carryOutForThread());
  }

  constexpr std::uint8_t kNotDone = 0xFF;
  std::vector<std::uint8_t> outcomes(parsed.size(), kNotDone);
  // What would have helped each failed line (LineOutcome::hint), kNotDone for nothing.
  std::vector<std::uint8_t> hints(parsed.size(), kNotDone);
  // What the rows tell beside the outcome: the failure, a backup's name.
  std::vector<std::string> details(options.tsv ? parsed.size() : 0);
  JobPool pool(threads);
  // A change may be half done on some thread at any time: interrupts wait
  // for the end, and a thread that sees one waiting takes no more lines.
  files.HoldInterruptsThroughout();
  pool.Run(ready.groups, [&](std::size_t group, std::size_t thread) {
    FileSystem& own = *ready.threadFiles[thread];
    LinkInstruction instruction;
    for (std::uint32_t line = first[group]; line != kEndOfGroup && !pool.Stopping(); line = next[line]) {
      parsed.InstructionInto(line, instruction);
      LineOutcome outcome = CarryOutLine(parsed.Text(line), instruction, threadCarryOuts[thread], options, own,
                                         threadNotes[thread], threadLogs[thread]);
      outcomes[line] = static_cast<std::uint8_t>(outcome.error ? failedOutcome : outcome.outcome);
      if (outcome.error && outcome.hint < kNotDone) hints[line] = static_cast<std::uint8_t>(outcome.hint);
      if (!details.empty()) details[line] = outcome.error ? std::move(*outcome.error) : std::move(outcome.detail);
      if (own.InterruptsWaiting()) pool.Stop();
    }
  });
  // In input order, each line placed; an interrupt ends the process after.
  ForEachInInputOrder(
      ready,
      [&](const UnparsedLine& line) {
        record({false, line.text, failedOutcome, line.error});
      },
      [&](std::size_t line) {
        if (outcomes[line] == kNotDone) return;
        record({true, parsed.Target(line), outcomes[line], details.empty() ? std::string_view() : details[line],
                hints[line] == kNotDone ? LineOutcome::kNoHint : hints[line]});
      });
  files.DeliverHeldInterrupts();
}

}  // namespace mklinks
