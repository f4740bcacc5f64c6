// The lines of a run made ready to be taken side by side: every line
// parsed once (in pieces, side by side), its paths kept in blocks that never
// move, and the lines grouped (see line_groups.h) so that each group, taken
// in input order by one thread, comes to what taking every line in order
// comes to.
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

// The parsed lines of a run, their paths back to back in blocks.
class ParsedLines {
 public:
  void Add(std::string_view text, const LinkInstruction& instruction);
  // Room for lines in all, so that appending them moves no record.
  void Reserve(std::size_t lines);
  // later's lines, after these; their paths stay where they are.
  void Append(ParsedLines&& later);
  std::size_t size() const { return lines_.size(); }
  std::string_view Text(std::size_t line) const { return lines_[line].text; }
  std::string_view Source(std::size_t line) const { return {lines_[line].paths, lines_[line].sourceSize}; }
  std::string_view Target(std::size_t line) const {
    return {lines_[line].paths + lines_[line].sourceSize, lines_[line].targetSize};
  }
  LinkInstruction Instruction(std::size_t line) const;
  // The same into instruction, whose strings' room is used again: no
  // allocation a line once it has grown.
  void InstructionInto(std::size_t line, LinkInstruction& instruction) const;

 private:
  struct Line {
    std::string_view text;  // as given, in the run's list of lines
    const char* paths;      // its source, its target right after
    std::uint32_t sourceSize = 0;
    std::uint32_t targetSize = 0;
    bool force = false;
  };
  // A block is never filled beyond the room it was made with, so it never
  // moves, and neither does it when the block itself is moved.
  static constexpr std::size_t kBlockRoom = std::size_t{1} << 16;
  std::vector<Line> lines_;
  std::vector<std::vector<char>> blocks_;
};

// A line that does not parse, with why.
struct UnparsedLine {
  std::size_t before = 0;  // how many parsed lines came before it
  std::string_view text;
  std::string error;
};

// Ends a group's chain of lines.
inline constexpr std::uint32_t kEndOfGroup = 0xFFFFFFFFu;

struct SideBySideLines {
  ParsedLines parsed;
  // Each line that does not parse, after how many parsed lines it came.
  std::vector<UnparsedLine> unparsed;
  // The lines are to be taken in order (PrepareLines): no groups, no file
  // systems for other threads.
  bool inOrder = false;
  std::size_t groups = 0;
  std::vector<std::uint32_t> first;  // each group's first line
  std::vector<std::uint32_t> next;   // after each line, the next of its group
  // A file system of its own for each thread, as many as there are to be.
  std::vector<std::unique_ptr<FileSystem>> threadFiles;
};

// The threads -j asks for: jobs, or one per processor for 0.
std::size_t ThreadsAskedFor(std::size_t jobs);

// The lines of inputs parsed, by the threads options.jobs asks for, and
// where they may be taken side by side, grouped; inOrder where they are to
// be taken in order: one group (all targets in one directory, found before
// the grouping), a tie or a path the grouping could not decide, a source
// that is itself a link, or a file system that serves one thread only.
// Nothing for a single job. Blank and comment lines are left out. Nothing
// is changed, and nothing is written.
std::optional<SideBySideLines> PrepareLines(const ProgramOptions& options, const LineList& inputs,
                                            Environment& environment, FileSystem& files);

// The lines of inputs ready to be taken by the threads options.jobs asks
// for, as PrepareLines gives them; nothing where they are to be taken in
// order.
std::optional<SideBySideLines> PrepareSideBySide(const ProgramOptions& options, const LineList& inputs,
                                                 Environment& environment, FileSystem& files);

// Calls unparsed(line), an UnparsedLine, for each line that does not parse and parsed(line),
// line an index into lines.parsed, for the others, in input order.
template <typename Unparsed, typename Parsed>
void ForEachInInputOrder(const SideBySideLines& lines, Unparsed&& unparsed, Parsed&& parsed) {
  std::size_t nextUnparsed = 0;
  for (std::size_t line = 0; line <= lines.parsed.size(); ++line) {
    for (; nextUnparsed < lines.unparsed.size() && lines.unparsed[nextUnparsed].before <= line; ++nextUnparsed)
      unparsed(lines.unparsed[nextUnparsed]);
    if (line < lines.parsed.size()) parsed(line);
  }
}

}  // namespace mklinks
