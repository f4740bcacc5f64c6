#include "core/side_by_side_lines.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/job_pool.h"
#include "core/line_groups.h"

namespace mklinks {
namespace {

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

void ParsedLines::Add(std::string_view text, const LinkInstruction& instruction) {
  lines_.push_back({text, paths_.size(), static_cast<std::uint32_t>(instruction.Source.size()),
                    static_cast<std::uint32_t>(instruction.Target.size()), instruction.Force});
  paths_.append(instruction.Source);
  paths_.append(instruction.Target);
}

LinkInstruction ParsedLines::Instruction(std::size_t line) const {
  return {std::string(Source(line)), std::string(Target(line)), lines_[line].force};
}

std::size_t ThreadsAskedFor(std::size_t jobs) {
  if (jobs != 0) return jobs;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

std::optional<SideBySideLines> PrepareSideBySide(const ProgramOptions& options, const LineList& inputs,
                                                 Environment& environment, FileSystem& files) {
  const std::size_t asked = ThreadsAskedFor(options.jobs);
  if (asked < 2) return std::nullopt;

  SideBySideLines ready;
  inputs.ForEach([&](std::string_view line) {
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> instruction = ParseLineUnderOptions(line, options, environment);
    if (instruction.error) {
      ready.unparsed.emplace_back(ready.parsed.size(), line);
      return;
    }
    ready.parsed.Add(line, instruction.value);
  });
  const ParsedLines& parsed = ready.parsed;

  LineGroups groups;
  {
    std::vector<GroupedPaths> paths;
    paths.reserve(parsed.size());
    for (std::size_t line = 0; line < parsed.size(); ++line)
      paths.push_back({parsed.Source(line), parsed.Target(line)});
    const LookAtEntry look = [&files](std::string_view path) { return files.QueryEntry(path); };
    groups = GroupLines(paths, files.PathSyntax(), options.parents, look);
  }
  if (groups.inOrder || groups.count < 2) return std::nullopt;

  const std::size_t threads = std::min(asked, groups.count);
  for (std::size_t thread = 0; thread < threads; ++thread) {
    ready.threadFiles.push_back(files.ForAnotherThread());
    if (!ready.threadFiles.back()) return std::nullopt;
  }
  if (!NoSourceIsALink(parsed, ready.threadFiles)) return std::nullopt;

  ready.groups = groups.count;
  ready.first.assign(groups.count, kEndOfGroup);
  ready.next.assign(parsed.size(), kEndOfGroup);
  for (std::size_t line = parsed.size(); line-- > 0;) {
    ready.next[line] = ready.first[groups.groupOf[line]];
    ready.first[groups.groupOf[line]] = static_cast<std::uint32_t>(line);
  }
  return ready;
}

}  // namespace mklinks
