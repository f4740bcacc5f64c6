// Moves and removal over scripted Win32 calls, on every host.
#include <gtest/gtest.h>

#include <deque>

#include "platform/win32/win32_moves.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// Removal.

TEST(Win32Remove, AsAFileThenAsADirectoryThenWithoutReadOnly) {
  // Each row scripts the answers RemovePath gets and pins the calls it makes in response. The
  // attribute word picks the call to repeat: 0x21 has the read-only bit 0x1 without the directory
  // bit 0x10, so DeleteFile is tried again, while 0x411 has both, so RemoveDirectory is. The log
  // shows attributes in decimal: 0x411 is 1041, and clearing bit 0x1 writes 1040.
  const struct {
    const char* name;
    // Answers are used up front to back, one per call of that kind, and 0 means success. A call
    // with no answer left succeeds too, which is why the first row can leave all three lists empty
    // and still expect the removal to work.
    std::deque<std::uint32_t> deleteAnswers, removeDirectoryAnswers, writeAnswers;
    // An empty optional makes the attribute query fail. In the missing-entry row that failure is
    // the one reported; rows that never reach the query also leave it empty.
    std::optional<std::uint32_t> attributes;
    // The complete log in order, so a surplus call fails the row just as a missing one does.
    Log calls;
    // "none" for success, otherwise the operation and the reason text joined by a bar. When
    // neither call works and no retry takes place, the directory bit decides whose reason is
    // given: 0x10 reports RemoveDirectory's 145, 0x20 reports DeleteFile's 32.
    std::string failure;
  } cases[] = {
      {"a file or file link goes as a file", {}, {}, {}, std::nullopt, {"DeleteFile D:\\x"}, "none"},
      {"a directory link or junction goes as a directory",
       {5},
       {},
       {},
       std::nullopt,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x"},
       "none"},
      {"a read-only file loses the attribute and goes",
       {5, 0},
       {267},
       {},
       0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32",
        "DeleteFile D:\\x"},
       "none"},
      {"a read-only directory link goes as a directory",
       {5},
       {5, 0},
       {},
       0x411,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 1040",
        "RemoveDirectory D:\\x"},
       "none"},
      {"a read-only file that still cannot go gets its attribute back",
       {5, 32},
       {267},
       {},
       0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32",
        "DeleteFile D:\\x", "SetFileAttributes D:\\x 33"},
       "remove|The process cannot access the file because it is being used by another process."},
      {"the attribute cannot be cleared: the file's failure",
       {5},
       {267},
       {5},
       0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32"},
       "remove|Access is denied."},
      {"a non-empty directory: the directory's failure",
       {5},
       {145},
       {},
       0x10,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"},
       "remove|The directory is not empty."},
      {"a file in use: the file's failure",
       {32},
       {267},
       {},
       0x20,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"},
       "remove|The process cannot access the file because it is being used by another process."},
      {"a missing entry: the attribute query's failure",
       {2},
       {2},
       {},
       std::nullopt,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"},
       "remove|" + kNotFound},
  };
  // The fake is built anew for each row, because unused answers or logged calls left from one row
  // would distort the next.
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.deleteAnswers = c.deleteAnswers;
    calls.removeDirectoryAnswers = c.removeDirectoryAnswers;
    calls.writeAttributesAnswers = c.writeAnswers;
    calls.attributes = c.attributes;
    // The removal has to run before the log is compared. The row's name is streamed into the
    // message because every row fails at the same source line.
    EXPECT_EQ(Failure(RemovePath(calls, "D:\\x")), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

// A NUL would end the path early in a Win32 call, so that D:\a would be removed in place of the
// path given. The refusal must therefore come before the first call, which the empty log proves.
TEST(Win32Remove, ANulByteIsRefusedBeforeAnyCallAndLongPathsAreExtended) {
  ScriptedCalls calls;
  // The length 6 is needed: built from the literal alone, the string would stop at the NUL and be
  // the valid path D:\a.
  EXPECT_EQ(Failure(RemovePath(calls, std::string("D:\\a\0b", 6))), "remove|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  std::string longPath = "D:\\" + std::string(260, 'l');
  EXPECT_EQ(Failure(RemovePath(calls, longPath)), "none");
  EXPECT_EQ(calls.log, Log{"DeleteFile \\\\?\\" + longPath});
}

// ---------------------------------------------------------------------------
// Moving.

TEST(Win32Move, EachModeGetsItsFlagsAndExchangeIsUnsupported) {
  // 263 units, and 264 with the digit the row appends. The digit keeps source and destination
  // apart, so swapped arguments would show in the log.
  const std::string longName = "D:\\" + std::string(260, 'm');
  // Each row pins the flags for one mode and how the error number maps to a cause. Both 183 and 80
  // mean that something already has the destination name, so both must give kEntryExists; a caller
  // can then tell a taken name from other failures without reading the text.
  const struct {
    const char* name;
    std::string from, to;
    MoveMode mode;
    // Error numbers for successive MoveFileEx calls. The rows for kExchange and the NUL byte leave
    // this empty because they expect no call at all.
    std::deque<std::uint32_t> answers;
    Log calls;
    std::string failure;
    // Compared only when the move fails; in the rows that succeed, kOther merely fills the field.
    FailureCause cause;
  } cases[] = {
      // MOVEFILE_REPLACE_EXISTING (1) alone: never MOVEFILE_COPY_ALLOWED,
      // whose copy would follow the link.
      {"keeping what is there",
       "D:\\a",
       "D:\\b",
       MoveMode::kKeepExisting,
       {},
       {"MoveFileEx D:\\a D:\\b flags 0"},
       "none",
       FailureCause::kOther},
      {"replacing what is there",
       "D:\\a",
       "D:\\b",
       MoveMode::kReplaceExisting,
       {},
       {"MoveFileEx D:\\a D:\\b flags 1"},
       "none",
       FailureCause::kOther},
      {"something in the way",
       "D:\\a",
       "D:\\b",
       MoveMode::kKeepExisting,
       {183},
       {"MoveFileEx D:\\a D:\\b flags 0"},
       "rename|winapi error #183",
       FailureCause::kEntryExists},
      {"a file there",
       "D:\\a",
       "D:\\b",
       MoveMode::kKeepExisting,
       {80},
       {"MoveFileEx D:\\a D:\\b flags 0"},
       "rename|winapi error #80",
       FailureCause::kEntryExists},
      {"another failure",
       "D:\\a",
       "D:\\b",
       MoveMode::kReplaceExisting,
       {5},
       {"MoveFileEx D:\\a D:\\b flags 1", "GetFileAttributes D:\\b"},
       "rename|Access is denied.",
       FailureCause::kOther},
      {"no exchange on Windows, and no call",
       "D:\\a",
       "D:\\b",
       MoveMode::kExchange,
       {},
       {},
       "rename|invalid argument",
       FailureCause::kUnsupported},
      {"long paths on both sides",
       longName + "1",
       longName + "2",
       MoveMode::kReplaceExisting,
       {},
       {"MoveFileEx \\\\?\\" + longName + "1 \\\\?\\" + longName + "2 flags 1"},
       "none",
       FailureCause::kOther},
      {"a NUL byte, and no call",
       std::string("D:\\a\0", 5),
       "D:\\b",
       MoveMode::kKeepExisting,
       {},
       {},
       "rename|invalid argument",
       FailureCause::kOther},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.moveAnswers = c.answers;
    // The result is kept because both its text and its cause are checked.
    OsError moved = MovePath(calls, c.from, c.to, c.mode);
    EXPECT_EQ(Failure(moved), c.failure) << c.name;
    // A successful move holds no error, so reading the cause without this test would dereference
    // an empty result.
    if (moved) {
      EXPECT_EQ(moved->cause, c.cause) << c.name;
    }
    // In the row where replacing is refused with 5, the log must end with the query for D:\b: the
    // destination is examined, and without a read-only attribute to clear there is no second move.
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

// The mode decides which entry is examined after error 5: the source D:\a when existing entries
// are kept, the destination D:\b when they are replaced. A cleared attribute is put back wherever
// the entry then is, at D:\b after a successful move aside and at D:\a after a failed retry. After
// a successful replacement nothing is restored, since the old entry is gone.
TEST(Win32Move, AReadOnlyEntryTakenAwayLosesTheAttributeForOneMoreTry) {
  // First try and retry are compared with the same string, so a retry that changed the flags would
  // fail the row.
  const std::string keep = "MoveFileEx D:\\a D:\\b flags 0", replace = "MoveFileEx D:\\a D:\\b flags 1";
  const struct {
    const char* name;
    MoveMode mode;
    // {5, 32} refuses the first move and fails the retry. The reason expected is that of 32, so
    // the later failure is the one reported.
    std::deque<std::uint32_t> moveAnswers, writeAnswers;
    // 0x421 is 1057 and becomes 1056 without the read-only bit; 0x420 lacks that bit, so no write
    // and no retry may follow.
    std::optional<std::uint32_t> attributes;
    Log calls;
    std::string failure;
  } cases[] = {
      // Moved aside, the link keeps its attribute at its new name; and the
      // retry still never replaces.
      {"a read-only link moved aside",
       MoveMode::kKeepExisting,
       {5, 0},
       {},
       0x421,
       {keep, "GetFileAttributes D:\\a", "SetFileAttributes D:\\a 1056", keep, "SetFileAttributes D:\\b 1057"},
       "none"},
      {"a read-only link renamed over",
       MoveMode::kReplaceExisting,
       {5, 0},
       {},
       0x421,
       {replace, "GetFileAttributes D:\\b", "SetFileAttributes D:\\b 1056", replace},
       "none"},
      {"the retry fails: the entry gets its attribute back",
       MoveMode::kKeepExisting,
       {5, 32},
       {},
       0x421,
       {keep, "GetFileAttributes D:\\a", "SetFileAttributes D:\\a 1056", keep, "SetFileAttributes D:\\a 1057"},
       "rename|The process cannot access the file because it is being used by another process."},
      {"a refusal with no read-only attribute stands",
       MoveMode::kKeepExisting,
       {5},
       {},
       0x420,
       {keep, "GetFileAttributes D:\\a"},
       "rename|Access is denied."},
      {"attributes that cannot be read: the refusal stands",
       MoveMode::kKeepExisting,
       {5},
       {},
       std::nullopt,
       {keep, "GetFileAttributes D:\\a"},
       "rename|Access is denied."},
      {"an attribute that cannot be cleared: the refusal stands",
       MoveMode::kKeepExisting,
       {5},
       {5},
       0x421,
       {keep, "GetFileAttributes D:\\a", "SetFileAttributes D:\\a 1056"},
       "rename|Access is denied."},
      {"another failure is not retried", MoveMode::kKeepExisting, {183}, {}, 0x421, {keep}, "rename|winapi error #183"},
  };
  // Source and destination stay the same for all rows; only the mode and the scripted answers
  // vary.
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.moveAnswers = c.moveAnswers;
    calls.writeAttributesAnswers = c.writeAnswers;
    calls.attributes = c.attributes;
    EXPECT_EQ(Failure(MovePath(calls, "D:\\a", "D:\\b", c.mode)), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace mklinks::win32
