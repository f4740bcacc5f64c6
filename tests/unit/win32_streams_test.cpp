// Standard input, output and error when they are files or pipes, over
// scripted Win32 calls, on every host.
#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "platform/win32/win32_streams.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// Standard input.

TEST(Win32Stdin, PtyPipesOfCygwinAndMsysAreKnownByName) {
  // An accepted name is a backslash, msys or cygwin, a hyphen, hexadecimal digits in either case,
  // "-pty" with decimal digits, and "-from-master" or "-to-master". More text may follow only
  // after another hyphen: "-to-master-nat" passes, "-from-masters" does not. Neither run of digits
  // may be empty.
  const struct {
    std::string name;
    bool pty;
  } cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\cygwin-e022582115c10879-pty12-from-master", true},
      {"\\msys-1888AE32E00D56AA-pty3-to-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-to-master-nat", true},
      {"\\msys-1888ae32e00d56aa-pty0-from-master-cyg", true},
      // A pipe of the same runtime (cat x | mklinks in Git Bash) is a pipe.
      {"\\msys-1888ae32e00d56aa-13280-pipe-nt-0x1", false},
      {"\\Win32Pipes.000012a4.00000002", false},
      {"\\msys-1888ae32e00d56aa-pty0-from-masters", false},
      {"\\msys-1888ae32e00d56aa-pty0-sideways-master", false},
      {"\\msys-1888ae32e00d56aa-ptyA-to-master", false},
      {"\\msys-1888ae32e00d56aa-pty-to-master", false},
      {"\\msys--pty0-to-master", false},
      {"\\msys-18g8-pty0-to-master", false},
      {"\\msys-1888ae32e00d56aa-pty0", false},
      {"msys-1888ae32e00d56aa-pty0-to-master", false},
      {"\\mingw-1888ae32e00d56aa-pty0-to-master", false},
      {"", false},
  };
  // The name itself is streamed into the message, as these rows have no separate title.
  for (const auto& c : cases) EXPECT_EQ(IsPtyPipeName(c.name), c.pty) << c.name;
}

// The file type decides first, and the name matters only for pipes: type 0x3 with a pty name is a
// terminal, so the answer is false without an error. A remote pipe carries an extra bit, 0x8003,
// and must still count as a pipe.
TEST(Win32Stdin, OnlyAPipeIsAPipeAPtyIsATerminalAndUnknownTypesFail) {
  const struct {
    const char* name;
    // Set in the last row only. That row otherwise equals the one before it, yet its failure names
    // no GetFileType, which shows that the flag is handled ahead of the type.
    bool invalidHandle;
    // Type 0 is ambiguous, and the last error settles it: with 6 the handle's own reason is
    // reported, with 0 there is no system reason and the text is "invalid argument".
    std::uint32_t fileType, lastError;
    // Without a readable name the handle still counts as a pipe, so a failed name query must not
    // become an error.
    std::optional<std::u16string> pipeName;
    bool pipe;
    std::string failure;  // as the log shows it for "/dev/stdin"
  } cases[] = {
      {"a pipe", false, 0x3, 0, u"\\Win32Pipes.000012a4.00000002", true, ""},
      {"a pipe whose name cannot be read", false, 0x3, 0, std::nullopt, true, ""},
      {"a remote pipe", false, 0x8003, 0, std::nullopt, true, ""},
      {"mintty's pty", false, 0x3, 0, u"\\msys-1888ae32e00d56aa-pty0-from-master", false, ""},
      {"a Cygwin pty", false, 0x3, 0, u"\\cygwin-e022582115c10879-pty1-from-master", false, ""},
      {"a console or the null device", false, 0x2, 0, std::nullopt, false, ""},
      {"a redirected file", false, 0x1, 0, std::nullopt, false, ""},
      {"an unusable handle", false, 0x0, 6, std::nullopt, false, "GetFileType /dev/stdin: The handle is invalid."},
      {"a type nobody knows", false, 0x0, 0, std::nullopt, false, "GetFileType /dev/stdin: invalid argument"},
      {"the invalid-handle value", true, 0x0, 0, std::nullopt, false, "invalid argument"},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    ScriptedEntry input;
    input.fileType = c.fileType;
    input.fileTypeError = c.lastError;
    input.pipeName = c.pipeName;
    OsResult<bool> answer = StdinIsPipe(calls, calls.Adopt(input), c.invalidHandle);
    // An empty string stands for success here, unlike the "none" of the other tables.
    EXPECT_EQ(answer.error ? DescribeFailure(*answer.error, "/dev/stdin") : "", c.failure) << c.name;
    // The answer is compared only on success; a row that expects a failure has no meaningful
    // value.
    if (!answer.error) {
      EXPECT_EQ(answer.value, c.pipe) << c.name;
    }
  }
}

// Error 232 means the pipe is empty for now, so ReadInput sleeps and reads again. Error 109 means
// the writer has closed it, which is the normal end of input: zero bytes and no failure. Error 234
// comes with the first part of a longer message, and those bytes must be delivered, not dropped.
TEST(Win32Stdin, ReadsWaitOnAnEmptyNonBlockingPipeAndEndWithIt) {
  using Reads = std::deque<std::pair<std::uint32_t, std::string>>;
  // Nine empty reads give waits of 1, 2, 4, 8, 16, 32, 64, 64 and 64 milliseconds, then the tenth
  // read succeeds. The repeated 64 proves the cap.
  const Log nineWaits = {"ReadFile", "Sleep 1",  "ReadFile", "Sleep 2",  "ReadFile", "Sleep 4",  "ReadFile",
                         "Sleep 8",  "ReadFile", "Sleep 16", "ReadFile", "Sleep 32", "ReadFile", "Sleep 64",
                         "ReadFile", "Sleep 64", "ReadFile", "Sleep 64", "ReadFile"};
  const struct {
    const char* name;
    // Each pair holds the error number of one ReadFile call, 0 for success, and the bytes it
    // delivers.
    Reads reads;
    std::string bytes;
    std::string failure;
    Log calls;
  } cases[] = {
      {"bytes", {{0, "a,b\n"}}, "a,b\n", "none", {"ReadFile"}},
      {"the writer closed the pipe", {{109, ""}}, "", "none", {"ReadFile"}},
      {"an empty non-blocking pipe is waited on",
       {{232, ""}, {232, ""}, {232, ""}, {0, "x"}},
       "x",
       "none",
       {"ReadFile", "Sleep 1", "ReadFile", "Sleep 2", "ReadFile", "Sleep 4", "ReadFile"}},
      {"the waits stop growing",
       [] {
         // Parentheses make this nine copies of the empty answer. Seven would only reach the 64
         // millisecond wait; two more show that it stays there.
         Reads r(9, {232, ""});
         r.push_back({0, "late"});
         return r;
       }(),
       "late", "none", nineWaits},
      {"a waited-on pipe that closes ends the input",
       {{232, ""}, {109, ""}},
       "",
       "none",
       {"ReadFile", "Sleep 1", "ReadFile"}},
      {"part of a longer message is data", {{234, "part"}}, "part", "none", {"ReadFile"}},
      {"another failure", {{5, ""}}, "", "read|Access is denied.", {"ReadFile"}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.reads = c.reads;
    // Larger than any scripted text, so no row depends on how a read is cut to the buffer size.
    char buffer[16] = {};
    OsResult<std::size_t> got = ReadInput(calls, calls.Adopt(ScriptedEntry{}), buffer, sizeof buffer);
    EXPECT_EQ(Failure(got.error), c.failure) << c.name;
    // Only the reported count of bytes is compared, so a count that is wrong after a failure or at
    // the end of input fails the row as well.
    EXPECT_EQ(std::string(buffer, got.value), c.bytes) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Standard error and output, when they are a file or pipe.

TEST(Win32Output, WritesWaitOnAFullNonBlockingPipeAndStopWhenTheReaderHasGone) {
  using Writes = std::deque<std::pair<std::uint32_t, std::uint32_t>>;
  // The number after WriteFile is the count of bytes still offered. It stays at 6 because none of
  // the nine full-pipe answers takes a byte; the tenth write has no scripted answer left and takes
  // everything.
  const Log nineWaits = {"WriteFile 6", "Sleep 1",     "WriteFile 6", "Sleep 2",     "WriteFile 6",
                         "Sleep 4",     "WriteFile 6", "Sleep 8",     "WriteFile 6", "Sleep 16",
                         "WriteFile 6", "Sleep 32",    "WriteFile 6", "Sleep 64",    "WriteFile 6",
                         "Sleep 64",    "WriteFile 6", "Sleep 64",    "WriteFile 6"};
  // On the writing side 232 has the opposite effect to reading: it ends the output at once,
  // without a wait. A full pipe is recognised by success with zero bytes taken.
  const struct {
    const char* name;
    // Each pair is the error number and the bytes taken. {0, 2}, {0, 1} leaves 4 and then 3 bytes
    // to offer, so each write must resume behind the bytes already taken.
    Writes writes;
    // Bytes taken before the reader left stay written: "ab" in the row that takes 2 and then fails
    // with 232.
    std::string written;
    Log calls;
  } cases[] = {
      {"all at once", {}, "abcdef", {"WriteFile 6"}},
      {"in parts", {{0, 2}, {0, 1}}, "abcdef", {"WriteFile 6", "WriteFile 4", "WriteFile 3"}},
      // A full non-blocking pipe answers success with nothing written.
      {"a full non-blocking pipe is waited on",
       {{0, 0}, {0, 0}},
       "abcdef",
       {"WriteFile 6", "Sleep 1", "WriteFile 6", "Sleep 2", "WriteFile 6"}},
      {"the waits start again from the shortest once the reader takes some",
       {{0, 0}, {0, 0}, {0, 2}, {0, 0}},
       "abcdef",
       {"WriteFile 6", "Sleep 1", "WriteFile 6", "Sleep 2", "WriteFile 6", "WriteFile 4", "Sleep 1", "WriteFile 4"}},
      {"the waits stop growing", Writes(9, {0, 0}), "abcdef", nineWaits},
      {"the reader has gone (ERROR_NO_DATA)", {{0, 2}, {232, 0}}, "ab", {"WriteFile 6", "WriteFile 4"}},
      {"the reader has gone (ERROR_BROKEN_PIPE)", {{0, 0}, {109, 0}}, "", {"WriteFile 6", "Sleep 1", "WriteFile 6"}},
      {"another failure ends the writing too", {{5, 0}}, "", {"WriteFile 6"}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.writes = c.writes;
    // The outcome is judged by the bytes and the log alone; a failed write simply stops the calls.
    WriteOutput(calls, calls.Adopt(ScriptedEntry{}), "abcdef");
    EXPECT_EQ(calls.written, c.written) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }

  // Kept outside the table because the rows all write the same six bytes.
  ScriptedCalls calls;
  WriteOutput(calls, calls.Adopt(ScriptedEntry{}), "");
  EXPECT_TRUE(calls.log.empty()) << "nothing to write is no write";
}

}  // namespace
}  // namespace mklinks::win32
