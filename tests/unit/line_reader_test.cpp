/*
 * Feeds bytes through a fake standard input and checks the lines that come out, the inputs that
 * are refused, and the list that stores the lines. The bytes go from the fake process through
 * ReadStdinLines into a LineList, which ForEach then gives back in order. Several tests repeat an
 * input with different read sizes, because a read may end in the middle of a byte order mark, a
 * line end or a line. Three whole programs are also run on fakes, to see that refused input stops
 * them before they touch the file system.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/check_program.h"
#include "core/colors.h"
#include "core/line_list.h"
#include "core/line_reader.h"
#include "core/log.h"
#include "core/mklinks_program.h"
#include "core/remove_program.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

// Copies the lines into strings, so that the result outlives the list, which in ReadAll is a
// local.
std::vector<std::string> Collect(const LineList& lines) {
  std::vector<std::string> out;
  lines.ForEach([&](std::string_view line) { out.emplace_back(line); });
  return out;
}

struct Read {
  Error error;
  std::vector<std::string> lines;
};

// Returns the error together with the lines, so that a test can also check that a refused input
// left none behind.
Read ReadAll(const std::string& input, std::size_t chunk) {
  test::FakeProcess platform;
  platform.stdinBytes = input;
  platform.readSizes = {chunk};
  LineList lines;
  Error error = ReadStdinLines(platform, lines);
  return {error, Collect(lines)};
}

TEST(LineReader, InputThatBeginsWithAUtf16ByteOrderMarkIsRefused) {
  // The literals are split after a mark because a hex escape takes in every hex digit that
  // follows, and "a" and "b" are such digits. Inputs with NUL bytes give their length, 12 and 10,
  // as they would otherwise end at the first NUL. A lone 0xFF is no mark but a line of one byte,
  // which is not settled until the input ends.
  const struct {
    const char* name;
    std::string input;
    bool refused;
  } cases[] = {
      // "a,b" as Windows PowerShell 5.1 writes it, and big-endian.
      {"UTF-16 little-endian",
       std::string("\xFF\xFE"
                   "a\0,\0b\0\r\0\n\0",
                   12),
       true},
      {"UTF-16 big-endian",
       std::string("\xFE\xFF"
                   "\0a\0,\0b\0\n",
                   10),
       true},
      {"the mark alone", "\xFF\xFE", true},
      {"a mark followed by a line feed", "\xFE\xFF\nx,y\n", true},
      // The UTF-8 mark is part of the first line, as any other bytes.
      {"UTF-8's mark",
       "\xEF\xBB\xBF"
       "a,b\n",
       false},
      {"the mark's bytes later in the input", "a,b\n\xFF\xFE\n", false},
      {"one of its bytes alone", "\xFF", false},
      {"its bytes in the other order after a line feed", "\n\xFF\xFE", false},
  };
  for (const auto& c : cases) {
    // Reads of one byte split the mark between two reads, reads of two end right after it, and
    // reads of three bring one more byte along.
    for (std::size_t chunk : {1, 2, 3, 65536}) {
      Read read = ReadAll(c.input, chunk);
      // Compares with the exact text, so a read that fails for another reason does not pass as a
      // refusal.
      EXPECT_EQ(read.error == Error(std::string(test::kUtf16InputText)), c.refused) << c.name << ", chunk " << chunk;
      if (c.refused) {
        EXPECT_TRUE(read.lines.empty()) << c.name << ", chunk " << chunk;
      } else {
        EXPECT_FALSE(read.error) << c.name << ", chunk " << chunk;
      }
    }
  }
}

// Each program refuses such input as unreadable, before any line: nothing
// is looked at, let alone changed.
TEST(LineReader, EveryProgramRefusesUtf16InputAndDoesNothing) {
  const std::string utf16(
      "\xFF\xFE"
      "a\0,\0b\0\n\0",
      10);
  // The expected text has no colour marks, because the runs below set NO_COLOR.
  const std::string readError = test::WithoutMarks(test::entry::StdinReadFailed(test::kUtf16InputText)) + "\n";
  const struct {
    const char* name;
    std::function<int(test::FakeProcess&, test::FakeFileSystem&)> run;
    int status;
    std::string stderrText;  // after the time header, if any
  } cases[] = {
      {"mklinks",
       [](test::FakeProcess& process, test::FakeFileSystem& files) {
         test::FakeOutput output;
         Log log(process, process);
         return RunMklinks({"mklinks"}, process, output, files, log);
       },
       1, readError},
      {"mklinks-remove",
       [](test::FakeProcess& process, test::FakeFileSystem& files) {
         test::FakeOutput output;
         Log log(process, process);
         return RunRemove({"mklinks-remove"}, process, output, files, log);
       },
       1, readError},
      // mklinks-check's status for input it cannot read.
      {"mklinks-check",
       [](test::FakeProcess& process, test::FakeFileSystem& files) {
         test::FakeOutput output;
         return RunCheck({"mklinks-check"}, process, output, files);
       },
       2, test::CheckReadFailed(test::kUtf16InputText)},
  };
  for (const auto& c : cases) {
    test::FakeProcess process;
    process.variables.emplace("NO_COLOR", "1");
    process.stdinIsPipe = true;
    process.stdinBytes = utf16;
    test::FakeFileSystem files;
    EXPECT_EQ(c.run(process, files), c.status) << c.name;
    // The switch is shared by the whole test program and outlives the fake process whose NO_COLOR
    // the run obeyed.
    SetColorsEnabled(true);  // what the other tests expect
    // The time header ends at the first blank. If there is no blank, find gives npos, header + 1
    // wraps to 0, and the whole text is compared.
    const std::size_t header = process.stderrBytes.find(' ');
    // Only mklinks-check writes its message without a time header, so its stderr is compared
    // whole.
    EXPECT_EQ(
        c.name == std::string_view("mklinks-check") ? process.stderrBytes : process.stderrBytes.substr(header + 1),
        c.stderrText)
        << c.name;
    EXPECT_TRUE(files.calls().empty()) << c.name << ": the file system was asked";
  }
}

TEST(LineReader, SplitsAtLineFeedsWhateverTheReadSizes) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string input;
    Lines expected;
  };
  // A line end takes one carriage return with it and no more, so "a\r\r\n" keeps the first. The
  // end of the input counts as a line end too: a "\r" left after the last line feed gives an empty
  // line, but a final line feed adds no line of its own.
  const Case cases[] = {
      {"", {}},
      {"a,b\n", {"a,b"}},
      {"a,b", {"a,b"}},
      {"a\r\nb\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"\n\n\n", {"", "", ""}},
      {"last\n\r", {"last", ""}},
      {"a\rb\n", {"a\rb"}},
      {"\xEF\xBB\xBFsrc,dst\n", {"\xEF\xBB\xBFsrc,dst"}},
      {" padded \t\n", {" padded \t"}},
      {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}},
  };
  for (const Case& c : cases) {
    // Small reads put a carriage return and its line feed into different reads: "a\r\nb\n" in twos
    // arrives as "a\r", "\nb" and "\n".
    for (std::size_t chunk : {1, 2, 3, 65536}) {
      Read read = ReadAll(c.input, chunk);
      EXPECT_FALSE(read.error);
      EXPECT_EQ(read.lines, c.expected) << "input " << testing::PrintToString(c.input) << " chunk " << chunk;
    }
  }
}

TEST(LineReader, AcceptsLinesUpTo65535BytesCarriageReturnIncluded) {
  const std::string longest(kMaxLineLength, 'x');
  const std::string tooLong(kMaxLineLength + 1, 'x');
  // The carriage return counts towards the limit although it is dropped later: 65534 bytes and a
  // "\r" fit, while 65535 and a "\r" do not, even though the line itself would.
  const std::string longestWithCr = std::string(kMaxLineLength - 1, 'x') + "\r";
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {longest + "\n", true},
      {longest, true},
      {longestWithCr + "\n", true},
      {longest + "\r\n", false},
      {tooLong + "\n", false},
      {tooLong, false},
      {"short\n" + tooLong + "\nshort\n", false},
  };
  for (const Case& c : cases) {
    // Reads of 1000 bytes make a long line span many reads; one of 65536 holds the longest line
    // together with its line feed.
    for (std::size_t chunk : {1000, 65536}) {
      Read read = ReadAll(c.input, chunk);
      if (c.ok) {
        EXPECT_FALSE(read.error) << c.input.size();
        ASSERT_EQ(read.lines.size(), 1u);
        // Not an equality, since the line that had a carriage return comes back one byte shorter.
        EXPECT_LE(read.lines[0].size(), kMaxLineLength);
      } else {
        EXPECT_EQ(read.error, std::string(test::kLineTooLongText)) << c.input.size();
      }
    }
  }
}

TEST(LineReader, ReportsAFailedReadWithTheStreamName) {
  test::FakeProcess platform;
  platform.stdinBytes = "a,b\n";
  // The operation and the reason are given apart, and the name of the stream is put between them
  // in the message.
  platform.readFailure = OsFailure{"read", "input/output error"};
  LineList lines;
  EXPECT_EQ(ReadStdinLines(platform, lines), std::string("read /dev/stdin: input/output error"));
}

TEST(LineList, GivesBackEveryLineInOrderAcrossItsBlocks) {
  // Lines of every size from nothing to beyond the largest block, so that
  // the blocks fill, grow and are skipped by a line larger than any.
  std::vector<std::string> lines;
  // The lengths go from 0 to 699 over and over, and the letter changes from line to line, so lines
  // that are swapped or joined would show.
  for (std::size_t i = 0; i < 3000; ++i) lines.push_back(std::string(i % 700, static_cast<char>('a' + i % 26)));
  lines.push_back(std::string((std::size_t{1} << 20) + 5, 'L'));
  // Short lines after the very large one show that the list goes on storing in order behind it.
  for (std::size_t i = 0; i < 100; ++i) lines.push_back(std::to_string(i));
  LineList list;
  for (const std::string& line : lines) list.Append(line);
  EXPECT_EQ(list.size(), lines.size());
  std::vector<std::string> back;
  list.ForEach([&](std::string_view line) { back.emplace_back(line); });
  EXPECT_EQ(back, lines);
}

TEST(LineList, KeepsLinesOfEverySizeInOrder) {
  LineList list;
  std::vector<std::string> expected;
  // The sizes lie on either side of 2^7 and 2^14, where a length written seven bits to the byte
  // would need one byte more, and reach 3 MiB before a line of 5 bytes follows.
  for (std::size_t size : {0, 1, 127, 128, 16383, 16384, 70000, 3 << 20, 5}) {
    // The letter comes from the number of lines so far, "a" for the first size to "i" for the
    // ninth, so each of them can be told apart by content as well as length.
    expected.push_back(std::string(size, static_cast<char>('a' + expected.size())));
    list.Append(expected.back());
  }
  for (int i = 0; i < 100000; ++i) {
    expected.push_back(std::to_string(i));
    list.Append(expected.back());
  }
  EXPECT_EQ(list.size(), expected.size());
  EXPECT_EQ(Collect(list), expected);
}

}  // namespace
}  // namespace mklinks
