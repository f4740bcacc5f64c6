// The lines of a run made ready to be taken side by side: every line
// parsed once, its paths kept back to back, and the lines grouped (see
// line_groups.h) so that each group, taken in input order by one thread,
// comes to what taking every line in order comes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_system.h"
#include "core/instruction.h"
#include "core/line_list.h"
#include "core/options.h"
#include "core/process.h"

namespace mklinks {

// The parsed lines of a run, their paths back to back in one text.
class ParsedLines {
 public:
  void Add(std::string_view text, const LinkInstruction& instruction);
  std::size_t size() const { return lines_.size(); }
  std::string_view Text(std::size_t line) const { return lines_[line].text; }
  std::string_view Source(std::size_t line) const { return {paths_.data() + lines_[line].at, lines_[line].sourceSize}; }
  std::string_view Target(std::size_t line) const {
    return {paths_.data() + lines_[line].at + lines_[line].sourceSize, lines_[line].targetSize};
  }
  LinkInstruction Instruction(std::size_t line) const;

 private:
  struct Line {
    std::string_view text;  // as given, in the run's list of lines
    std::size_t at = 0;     // where its source begins in paths_; its target follows
    std::uint32_t sourceSize = 0;
    std::uint32_t targetSize = 0;
    bool force = false;
  };
  std::vector<Line> lines_;
  std::string paths_;
};

// Ends a group's chain of lines.
inline constexpr std::uint32_t kEndOfGroup = 0xFFFFFFFFu;

struct SideBySideLines {
  ParsedLines parsed;
  // Each line that does not parse, after how many parsed lines it came.
  std::vector<std::pair<std::size_t, std::string_view>> unparsed;
  std::size_t groups = 0;
  std::vector<std::uint32_t> first;  // each group's first line
  std::vector<std::uint32_t> next;   // after each line, the next of its group
  // A file system of its own for each thread, as many as there are to be.
  std::vector<std::unique_ptr<FileSystem>> threadFiles;
};

// The threads -j asks for: jobs, or one per processor for 0.
std::size_t ThreadsAskedFor(std::size_t jobs);

// The lines of inputs ready to be taken by the threads options.jobs asks
// for; nothing where they are to be taken in order: one job, one group, a
// tie or a path the grouping could not decide, a source that is itself a
// link, or a file system that serves one thread only. Blank and comment
// lines are left out. Nothing is changed, and nothing is written.
std::optional<SideBySideLines> PrepareSideBySide(const ProgramOptions& options, const LineList& inputs,
                                                 Environment& environment, FileSystem& files);

}  // namespace mklinks
