#include "core/parallel_lines.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/instruction.h"
#include "core/job_pool.h"
#include "core/line_groups.h"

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
// one thread at a time.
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
    std::lock_guard<EntryLock> hold(lock_);
    return clock_.Now();
  }

 private:
  ErrorOutput& output_;
  Clock& clock_;
  EntryLock lock_;
};

// The parsed lines of a run, their paths back to back in one text.
class ParsedLines {
 public:
  struct Line {
    std::string_view text;  // as given, in the run's list of lines
    std::size_t at = 0;     // where its source begins in paths_; its target follows
    std::uint32_t sourceSize = 0;
    std::uint32_t targetSize = 0;
    bool force = false;
  };

  void Add(std::string_view text, const LinkInstruction& instruction) {
    lines_.push_back({text, paths_.size(), static_cast<std::uint32_t>(instruction.Source.size()),
                      static_cast<std::uint32_t>(instruction.Target.size()), instruction.Force});
    paths_.append(instruction.Source);
    paths_.append(instruction.Target);
  }
  std::size_t size() const { return lines_.size(); }
  std::string_view Text(std::size_t line) const { return lines_[line].text; }

  std::string_view Source(std::size_t line) const { return {paths_.data() + lines_[line].at, lines_[line].sourceSize}; }
  std::string_view Target(std::size_t line) const {
    return {paths_.data() + lines_[line].at + lines_[line].sourceSize, lines_[line].targetSize};
  }
  LinkInstruction Instruction(std::size_t line) const {
    return {std::string(Source(line)), std::string(Target(line)), lines_[line].force};
  }

 private:
  std::vector<Line> lines_;
  std::string paths_;
};

std::size_t ThreadsAskedFor(std::size_t jobs) {
  if (jobs != 0) return jobs;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

// Whether no source is itself a link. A source that is one leads wherever
// its content says, maybe into another group's directory; one that cannot
// be looked at may be one. Each source's own entry is looked at once, the
// threads sharing the lines; a missing source fails its line in any order.
bool NoSourceIsALink(const ParsedLines& parsed, std::vector<std::unique_ptr<FileSystem>>& threadFiles) {
  constexpr std::size_t kLinesATask = 4096;
  std::atomic<bool> found{false};
  JobPool pool(threadFiles.size());
  pool.Run((parsed.size() + kLinesATask - 1) / kLinesATask, [&](std::size_t task, std::size_t thread) {
    const std::size_t end = std::min(parsed.size(), (task + 1) * kLinesATask);
    for (std::size_t line = task * kLinesATask; line < end; ++line) {
      OsResult<EntryInfo> entry = threadFiles[thread]->QueryEntry(parsed.Source(line));
      if (entry.error ? entry.error->cause != FailureCause::kNotFound : entry.value.isSymlink) {
        found = true;
        pool.Stop();
        return;
      }
    }
  });
  return !found;
}

}  // namespace

bool PlaceSideBySide(const LineProgram& program, const ProgramOptions& options, const LineList& inputs,
                     Environment& environment, FileSystem& files, Log& log, const ReportParseError& parseFailed,
                     const RecordLine& record) {
  const std::size_t asked = ThreadsAskedFor(options.jobs);
  if (asked < 2 || !program.carryOutForThread) return false;

  // Every line parsed once; those that do not parse are logged before any
  // is placed, and told in their place among the others.
  ParsedLines parsed;
  std::vector<std::pair<std::size_t, std::string_view>> unparsed;  // before which parsed line
  inputs.ForEach([&](std::string_view line) {
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> instruction = ParseLineUnderOptions(line, options, environment);
    if (instruction.error) {
      unparsed.emplace_back(parsed.size(), line);
      return;
    }
    parsed.Add(line, instruction.value);
  });

  LineGroups groups;
  {
    std::vector<GroupedPaths> paths;
    paths.reserve(parsed.size());
    for (std::size_t line = 0; line < parsed.size(); ++line)
      paths.push_back({parsed.Source(line), parsed.Target(line)});
    const LookAtEntry look = [&files](std::string_view path) { return files.QueryEntry(path); };
    groups = GroupLines(paths, files.PathSyntax(), options.parents, look);
  }
  // One group runs on one thread, from the lines already parsed.
  if (groups.inOrder || groups.count == 0) return false;

  const std::size_t threads = std::min(asked, groups.count);
  std::vector<std::unique_ptr<FileSystem>> threadFiles;
  for (std::size_t thread = 0; thread < threads; ++thread) {
    threadFiles.push_back(files.ForAnotherThread());
    if (!threadFiles.back()) return false;
  }
  // One group is in order already.
  if (groups.count > 1 && !NoSourceIsALink(parsed, threadFiles)) return false;

  // Parse errors are logged first: they depend on nothing.
  const std::size_t failedOutcome = program.outcomes.size() - 1;
  for (const auto& [before, line] : unparsed)
    parseFailed(line, *ParseLineUnderOptions(line, options, environment).error);

  // Each group's lines in input order: the first of each, and after each line the next of its group.
  constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
  std::vector<std::uint32_t> first(groups.count, kEnd);
  std::vector<std::uint32_t> next(parsed.size(), kEnd);
  for (std::size_t line = parsed.size(); line-- > 0;) {
    next[line] = first[groups.groupOf[line]];
    first[groups.groupOf[line]] = static_cast<std::uint32_t>(line);
  }
  groups.groupOf = {};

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
  pool.Run(groups.count, [&](std::size_t group, std::size_t thread) {
    FileSystem& own = *threadFiles[thread];
    for (std::uint32_t line = first[group]; line != kEnd && !pool.Stopping(); line = next[line]) {
      LineOutcome outcome = CarryOutLine(parsed.Text(line), parsed.Instruction(line), threadCarryOuts[thread], options,
                                         own, threadNotes[thread], threadLogs[thread]);
      outcomes[line] = static_cast<std::uint8_t>(outcome.error ? failedOutcome : outcome.outcome);
      if (outcome.error && outcome.hint < kNotDone) hints[line] = static_cast<std::uint8_t>(outcome.hint);
      if (!details.empty()) details[line] = outcome.error ? std::move(*outcome.error) : std::move(outcome.detail);
      if (own.InterruptsWaiting()) pool.Stop();
    }
  });
  // In input order, each line placed; an interrupt ends the process after.
  std::size_t nextUnparsed = 0;
  auto tellUnparsedBefore = [&](std::size_t line) {
    for (; nextUnparsed < unparsed.size() && unparsed[nextUnparsed].first <= line; ++nextUnparsed) {
      const std::string_view text = unparsed[nextUnparsed].second;
      const Error error = ParseLineUnderOptions(text, options, environment).error;
      record({false, text, failedOutcome, *error});
    }
  };
  for (std::size_t line = 0; line < parsed.size(); ++line) {
    tellUnparsedBefore(line);
    if (outcomes[line] == kNotDone) continue;
    record({true, parsed.Target(line), outcomes[line], details.empty() ? std::string_view() : details[line],
            hints[line] == kNotDone ? LineOutcome::kNoHint : hints[line]});
  }
  tellUnparsedBefore(parsed.size());
  files.DeliverHeldInterrupts();
  return true;
}

}  // namespace mklinks
