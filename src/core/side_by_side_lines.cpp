#include "core/side_by_side_lines.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/job_pool.h"
#include "core/line_groups.h"
#include "core/path_rules.h"

namespace mklinks {
namespace {

// Lines one task takes (parsed, hashed or their sources looked at): enough
// to be worth a task, few enough that every thread gets some of a farm's.
constexpr std::size_t kLinesATask = 4096;

std::size_t TasksFor(std::size_t lines) { return (lines + kLinesATask - 1) / kLinesATask; }

// Adds file systems for other threads up to count; false where the file
// system serves one thread only.
bool AddThreadFiles(FileSystem& files, std::size_t count, std::vector<std::unique_ptr<FileSystem>>& threadFiles) {
  while (threadFiles.size() < count) {
    threadFiles.push_back(files.ForAnotherThread());
    if (!threadFiles.back()) return false;
  }
  return true;
}

// The environment for the threads that parse: one question at a time, the
// path rules (which never change) kept.
class SharedEnvironment final : public Environment {
 public:
  explicit SharedEnvironment(Environment& environment) : environment_(environment), style_(environment.PathSyntax()) {}

  PathStyle PathSyntax() const override { return style_; }
  std::optional<std::string> HomeDirectory() override {
    std::lock_guard<std::mutex> hold(lock_);
    return environment_.HomeDirectory();
  }
  std::optional<std::string> Variable(std::string_view name) override {
    std::lock_guard<std::mutex> hold(lock_);
    return environment_.Variable(name);
  }
  OsError AppendWorkingDirectory(std::string& out) override {
    std::lock_guard<std::mutex> hold(lock_);
    return environment_.AppendWorkingDirectory(out);
  }

 private:
  Environment& environment_;
  const PathStyle style_;
  std::mutex lock_;
};

// What one task made of its lines.
struct ParsedPiece {
  ParsedLines parsed;
  std::vector<UnparsedLine> unparsed;  // before: how many of the piece's parsed lines
  std::string_view directory;          // of its first target
  bool oneDirectory = true;            // every target's directory is that one
};

void ParsePiece(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end,
                const ProgramOptions& options, Environment& environment, ParsedPiece& piece) {
  const PathStyle style = environment.PathSyntax();
  for (std::size_t at = begin; at < end; ++at) {
    const std::string_view line = lines[at];
    if (IsBlankOrComment(line)) continue;
    Result<LinkInstruction> instruction = ParseLineUnderOptions(line, options, environment);
    if (instruction.error) {
      piece.unparsed.push_back({piece.parsed.size(), line, std::move(*instruction.error)});
      continue;
    }
    piece.parsed.Add(line, instruction.value);
    const std::string_view directory = ParentDirectory(style, piece.parsed.Target(piece.parsed.size() - 1));
    if (piece.parsed.size() == 1) piece.directory = directory;
    // The same bytes name the same directory; other bytes are left to the grouping.
    piece.oneDirectory = piece.oneDirectory && directory == piece.directory;
  }
}

// Whether no source is itself a link. A source that is one leads wherever
// its content says, maybe into another group's directory; one that cannot
// be looked at may be one. Each source's own entry is looked at once, the
// threads sharing the lines; a missing source fails its line in any order.
// Gives up, answering false, once unneeded is set.
bool NoSourceIsALink(const ParsedLines& parsed, std::vector<std::unique_ptr<FileSystem>>& threadFiles,
                     const std::atomic<bool>& unneeded) {
  std::atomic<bool> found{false};
  JobPool pool(threadFiles.size());
  pool.Run(TasksFor(parsed.size()), [&](std::size_t task, std::size_t thread) {
    if (unneeded.load(std::memory_order_relaxed)) {
      found = true;
      pool.Stop();
      return;
    }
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

void ParsedLines::Add(std::string_view text, const LinkInstruction& instruction) {
  const std::size_t size = instruction.Source.size() + instruction.Target.size();
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < size) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockRoom, size));
  }
  std::vector<char>& block = blocks_.back();
  const char* paths = block.data() + block.size();
  block.insert(block.end(), instruction.Source.begin(), instruction.Source.end());
  block.insert(block.end(), instruction.Target.begin(), instruction.Target.end());
  lines_.push_back({text, paths, static_cast<std::uint32_t>(instruction.Source.size()),
                    static_cast<std::uint32_t>(instruction.Target.size()), instruction.Force});
}

void ParsedLines::Reserve(std::size_t lines) { lines_.reserve(lines); }

void ParsedLines::Append(ParsedLines&& later) {
  lines_.insert(lines_.end(), later.lines_.begin(), later.lines_.end());
  for (std::vector<char>& block : later.blocks_) blocks_.push_back(std::move(block));
  later.lines_.clear();
  later.blocks_.clear();
}

LinkInstruction ParsedLines::Instruction(std::size_t line) const {
  LinkInstruction instruction;
  InstructionInto(line, instruction);
  return instruction;
}

void ParsedLines::InstructionInto(std::size_t line, LinkInstruction& instruction) const {
  instruction.Source.assign(Source(line));
  instruction.Target.assign(Target(line));
  instruction.Force = lines_[line].force;
}

std::size_t ThreadsAskedFor(std::size_t jobs) {
  if (jobs != 0) return jobs;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

std::optional<SideBySideLines> PrepareLines(const ProgramOptions& options, const LineList& inputs,
                                            Environment& environment, FileSystem& files) {
  const std::size_t asked = ThreadsAskedFor(options.jobs);
  if (asked < 2) return std::nullopt;

  // Parsed in pieces side by side, then joined in input order.
  SideBySideLines ready;
  bool oneDirectory = true;
  {
    std::vector<std::string_view> lines;
    lines.reserve(inputs.size());
    inputs.ForEach([&lines](std::string_view line) { lines.push_back(line); });
    std::vector<ParsedPiece> pieces(TasksFor(lines.size()));
    SharedEnvironment shared(environment);
    JobPool(std::min(asked, pieces.size())).Run(pieces.size(), [&](std::size_t piece, std::size_t) {
      ParsePiece(lines, piece * kLinesATask, std::min(lines.size(), (piece + 1) * kLinesATask), options, shared,
                 pieces[piece]);
    });
    std::size_t parsedLines = 0;
    for (const ParsedPiece& piece : pieces) parsedLines += piece.parsed.size();
    ready.parsed.Reserve(parsedLines);
    std::string_view directory;
    for (ParsedPiece& piece : pieces) {
      for (UnparsedLine& line : piece.unparsed) {
        line.before += ready.parsed.size();
        ready.unparsed.push_back(std::move(line));
      }
      if (piece.parsed.size() > 0) {
        if (ready.parsed.size() == 0) directory = piece.directory;
        oneDirectory = oneDirectory && piece.oneDirectory && piece.directory == directory;
      }
      ready.parsed.Append(std::move(piece.parsed));
    }
  }
  const ParsedLines& parsed = ready.parsed;
  ready.inOrder = true;
  // One directory is one group, taken in order; so are the lines of a file
  // system that serves one thread only.
  if (oneDirectory) return ready;
  // As many threads as there are tasks, for the sources' entries.
  const std::size_t tasks = TasksFor(parsed.size());
  if (!AddThreadFiles(files, std::min(asked, tasks), ready.threadFiles)) {
    ready.threadFiles.clear();
    return ready;
  }

  // What the grouping compares, made side by side.
  const PathStyle style = files.PathSyntax();
  std::vector<GroupedPaths> paths(parsed.size());
  std::vector<GroupedHashes> hashes(parsed.size());
  JobPool(std::min(asked, tasks)).Run(tasks, [&](std::size_t task, std::size_t) {
    for (std::size_t line = task * kLinesATask; line < std::min(parsed.size(), (task + 1) * kLinesATask); ++line) {
      paths[line] = {parsed.Source(line), parsed.Target(line)};
      hashes[line] = HashesOf(style, paths[line]);
    }
  });
  // The sources' own entries are looked at while the lines are grouped.
  LineGroups groups;
  std::atomic<bool> grouped{false};
  bool sourcesClear = false;
  JobPool(2).Run(2, [&](std::size_t task, std::size_t) {
    if (task == 1) {
      sourcesClear = NoSourceIsALink(parsed, ready.threadFiles, grouped);
      return;
    }
    const LookAtEntry look = [&files](std::string_view path) { return files.QueryEntry(path); };
    groups = GroupLines(paths, hashes, style, options.parents, look);
    // In order, the sources' entries are not needed.
    if (groups.inOrder || groups.count < 2) grouped = true;
  });
  if (groups.inOrder || groups.count < 2 || !sourcesClear) {
    ready.threadFiles.clear();
    return ready;
  }
  const std::size_t threads = std::min(asked, groups.count);
  if (ready.threadFiles.size() > threads) ready.threadFiles.resize(threads);
  if (!AddThreadFiles(files, threads, ready.threadFiles)) {
    ready.threadFiles.clear();
    return ready;
  }

  ready.inOrder = false;
  ready.groups = groups.count;
  ready.first.assign(groups.count, kEndOfGroup);
  ready.next.assign(parsed.size(), kEndOfGroup);
  for (std::size_t line = parsed.size(); line-- > 0;) {
    ready.next[line] = ready.first[groups.groupOf[line]];
    ready.first[groups.groupOf[line]] = static_cast<std::uint32_t>(line);
  }
  return ready;
}

std::optional<SideBySideLines> PrepareSideBySide(const ProgramOptions& options, const LineList& inputs,
                                                 Environment& environment, FileSystem& files) {
  std::optional<SideBySideLines> ready = PrepareLines(options, inputs, environment, files);
  if (ready && ready->inOrder) return std::nullopt;
  return ready;
}

}  // namespace mklinks
