// Entry types and metadata queries over scripted Win32 calls, on every
// host. The documented numbers are spelled out, so a wrong constant in the
// rules fails too.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/win32_entries.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// Entry types.

TEST(Win32EntryTypes, ReparseTagsAndAttributesGiveTheType) {
  // Bit 0x400 marks a reparse point and 0x10 a directory. Attributes 0x410 with tag 0xA0000003
  // give a symlink and a directory link but no directory; drop 0x400 and the tag counts for
  // nothing, so 0x10 alone gives a directory. No row expects isDirectory and isDirectoryLink
  // together.
  const struct {
    const char* name;
    std::uint32_t attributes, tag;
    bool isSymlink, isDirectory, isDirectoryLink;
  } cases[] = {
      {"a plain file", 0x20, 0, false, false, false},
      {"a directory", 0x10, 0, false, true, false},
      {"a file symbolic link", 0x400 | 0x20, 0xA000000C, true, false, false},
      {"a directory symbolic link is no directory", 0x400 | 0x10, 0xA000000C, true, false, true},
      {"a junction or mount point", 0x400 | 0x10, 0xA0000003, true, false, true},
      {"a tag without the reparse attribute is ignored", 0x10, 0xA000000C, false, true, false},
      {"a deduplicated file is a plain file", 0x400 | 0x20, 0x80000013, false, false, false},
      {"a file reparse point of another kind is no link", 0x400 | 0x20, 0x8000001B, false, false, false},
      {"a reparse directory of another kind stays a directory", 0x400 | 0x10, 0x9000001A, false, true, false},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so that a flag set by an earlier one cannot pass for a result
    // of this one.
    EntryInfo info;
    SetEntryType(info, c.attributes, c.tag);
    EXPECT_EQ(info.isSymlink, c.isSymlink) << c.name;
    EXPECT_EQ(info.isDirectory, c.isDirectory) << c.name;
    EXPECT_EQ(info.isDirectoryLink, c.isDirectoryLink) << c.name;
  }
}

TEST(Win32EntryTypes, AWslLinkIsARealEntryOfAnotherSystem) {
  // The link may carry file or directory attributes. Neither form may be taken for a symbolic link
  // or a directory link, or callers would treat it as one Windows can follow. A failure prints the
  // attributes in decimal: 1056 for 0x420, 1040 for 0x410.
  for (std::uint32_t attributes : {0x400u | 0x20u, 0x400u | 0x10u}) {
    EntryInfo info;
    SetEntryType(info, attributes, 0xA000001D);
    EXPECT_TRUE(info.isForeignLink) << attributes;
    EXPECT_FALSE(info.isSymlink) << attributes;
    EXPECT_FALSE(info.isDirectoryLink) << attributes;
  }
  // The same tag without bit 0x400 means nothing, just as for the other tags.
  EntryInfo withoutTheAttribute;
  SetEntryType(withoutTheAttribute, 0x20, 0xA000001D);
  EXPECT_FALSE(withoutTheAttribute.isForeignLink);
  // The converse: with the reparse attribute set, the tags of symbolic links, junctions and
  // deduplicated files must not raise the foreign flag.
  for (std::uint32_t tag : {0xA000000Cu, 0xA0000003u, 0x80000013u}) {
    EntryInfo other;
    SetEntryType(other, 0x400 | 0x20, tag);
    EXPECT_FALSE(other.isForeignLink) << tag;
  }
}

// ---------------------------------------------------------------------------
// Metadata queries.

TEST(Win32Query, WhichOpenEachQueryMakes) {
  // 3 + 300 = 303 characters, beyond the classic limit of 260, so the expected open carries the
  // extended prefix.
  const std::string longPath = "D:\\" + std::string(300, 'x');
  const struct {
    const char* name;
    std::string path;
    bool follow;
    std::string open;
  } cases[] = {
      {"the entry query opens the entry itself", "D:\\x", false, "Open D:\\x reparse"},
      {"the object query follows", "D:\\x", true, "Open D:\\x follow"},
      {"a trailing separator makes the entry query follow", "D:\\", false, "Open D:\\ follow"},
      {"a long path is opened in the extended form", longPath, false, "Open \\\\?\\" + longPath + " reparse"},
  };
  for (const auto& c : cases) {
    // Nothing is scripted at any path, so the queries find no entry. That does not matter here,
    // since the attempted open is logged all the same and only its path and mode are checked.
    ScriptedCalls calls;
    QueryPath(calls, c.path, c.follow);
    // Stops the test before front() is called on an empty log, which would be undefined.
    ASSERT_FALSE(calls.log.empty()) << c.name;
    EXPECT_EQ(calls.log.front(), c.open) << c.name;
  }
}

TEST(Win32Query, FailuresNameTheStepThatFailed) {
  const struct {
    const char* name;
    // A std::string, not a char pointer, so that a NUL byte can stand inside a path. The NUL cases
    // pass the length 6 for the same reason: without it the string would end at the NUL and become
    // the valid path D:\x.
    std::string path;
    bool follow;
    std::optional<ScriptedEntry> entry;  // at the path; nothing: missing
    // The failed step, a bar, then the error's text. A path refused for its own form names the
    // query, Lstat or Stat, instead of a Win32 call.
    std::string failure;
  } cases[] = {
      {"a missing entry", "D:\\x", false, std::nullopt, "CreateFile|" + kNotFound},
      {"a missing object", "D:\\x", true, std::nullopt, "CreateFile|" + kNotFound},
      {"a refused open", "D:\\x", false,
       [] {
         ScriptedEntry e;
         e.openError = 5;
         return e;
       }(),
       "CreateFile|Access is denied."},
      {"an empty path, entry query", "", false, std::nullopt, "Lstat|" + kPathNotFound},
      {"an empty path, object query", "", true, std::nullopt, "Stat|" + kPathNotFound},
      {"a NUL byte, entry query", std::string("D:\\x\0y", 6), false, std::nullopt, "Lstat|invalid argument"},
      {"a NUL byte, object query", std::string("D:\\x\0y", 6), true, std::nullopt, "Stat|invalid argument"},
      {"an unusable handle", "D:\\x", false,
       [] {
         ScriptedEntry e;
         e.fileType = 0;
         // GetFileType returns 0 both when it fails and when the type is unknown; only the last
         // error tells them apart. Here it is 6, so that error's text is expected.
         e.fileTypeError = 6;
         return e;
       }(),
       "GetFileType|The handle is invalid."},
      {"an unknown file type", "D:\\x", false,
       [] {
         ScriptedEntry e;
         // Type 0 again, but with no error set: the call worked and the type is unknown, which
         // must still be reported as a failure and not as success with error 0.
         e.fileType = 0;
         return e;
       }(),
       "GetFileType|invalid argument"},
      {"no information", "D:\\x", false,
       [] {
         ScriptedEntry e;
         e.informationError = 5;
         return e;
       }(),
       "GetFileInformationByHandle|Access is denied."},
      {"no reparse tag", "D:\\x", false,
       [] {
         // It has to be a reparse point: the tag is not asked for on a plain file, so tagError
         // would never come into play.
         ScriptedEntry e = Reparse(0xA000000C, 0);
         e.tagError = 5;
         return e;
       }(),
       "GetFileInformationByHandleEx|Access is denied."},
      {"a code without a text", "D:\\x", false,
       [] {
         ScriptedEntry e;
         // A code for which no message is expected, so the number itself must appear in the text.
         e.openError = 4242;
         return e;
       }(),
       "CreateFile|winapi error #4242"},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    if (c.entry) calls.entries[c.path] = *c.entry;
    OsResult<EntryInfo> info = QueryPath(calls, c.path, c.follow);
    EXPECT_EQ(Failure(info.error), c.failure) << c.name;
    // Matters most for the cases that fail after the open, at the file type, the information or
    // the tag: each of those early exits must still close the handle.
    EXPECT_EQ(calls.openHandles, 0) << c.name << ": a handle was left open";
  }
}

TEST(Win32Query, TheRecordCarriesTheType) {
  const Log plain = {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle", kIdInfo, "CloseHandle D:\\x"};
  // The tag query comes after the basic information, whose attributes tell whether there is a tag
  // to read, and before the id.
  const Log reparse = {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle", kTagInfo, kIdInfo,
                       "CloseHandle D:\\x"};
  const struct {
    const char* name;
    ScriptedEntry entry;
    bool isSymlink, isDirectory, isDirectoryLink;
    // The deduplicated file expects the reparse sequence although it ends up a plain file: only
    // its tag can show that it is no link.
    Log calls;
  } cases[] = {
      {"a file", File(7, 8), false, false, false, plain},
      {"a directory", File(7, 8, 0x10), false, true, false, plain},
      {"a file link", Reparse(0xA000000C, 0x20), true, false, false, reparse},
      {"a directory link", Reparse(0xA000000C, 0x10), true, false, true, reparse},
      {"a junction", Reparse(0xA0000003, 0x10), true, false, true, reparse},
      {"a deduplicated file", Reparse(0x80000013, 0x20), false, false, false, reparse},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.entries["D:\\x"] = c.entry;
    OsResult<EntryInfo> info = QueryPath(calls, "D:\\x", false);
    ASSERT_FALSE(info.error) << c.name;
    EXPECT_EQ(info.value.isSymlink, c.isSymlink) << c.name;
    EXPECT_EQ(info.value.isDirectory, c.isDirectory) << c.name;
    EXPECT_EQ(info.value.isDirectoryLink, c.isDirectoryLink) << c.name;
    // Compares the whole sequence, so an added, dropped or reordered call fails, even if the flags
    // come out right.
    EXPECT_EQ(calls.log, c.calls) << c.name;
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
}

TEST(Win32Query, TheIdentityIsFileIdInfosWhereTheFileSystemGivesOne) {
  const struct {
    const char* name;
    std::optional<FileIdInformation> fileId;
    // Volume and index must come from the same source. When the id is zero, the serial that came
    // with it is dropped too, and 0xDEADBEEF is expected instead of 0x1122334455667788.
    std::uint64_t volume, fileIndex, fileIndexHigh;
  } cases[] = {
      {"the 128-bit id and the 64-bit serial", FileIdInformation{0x1122334455667788, 0x0A, 0x0B}, 0x1122334455667788,
       0x0A, 0x0B},
      {"no FileIdInfo: the serial and the 64-bit index", std::nullopt, 0xDEADBEEF, 0x0000000100000002, 0},
      {"a zero id from FileIdInfo reads as none", FileIdInformation{0x1122334455667788, 0, 0}, 0xDEADBEEF,
       0x0000000100000002, 0},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    ScriptedEntry entry = File(0xDEADBEEF, 0x00000002);
    // The fallback index joins two 32-bit halves: high 1 and low 2 give 0x0000000100000002. The
    // upper 64 bits of the identity then stay 0.
    entry.information.fileIndexHigh = 0x00000001;
    entry.fileId = c.fileId;
    calls.entries["D:\\x"] = entry;
    EntryInfo info = QueryPath(calls, "D:\\x", true).value;
    EXPECT_EQ(info.volume, c.volume) << c.name;
    EXPECT_EQ(info.fileIndex, c.fileIndex) << c.name;
    EXPECT_EQ(info.fileIndexHigh, c.fileIndexHigh) << c.name;
  }

  // Two ReFS files whose 64-bit indexes agree but whose ids do not.
  ScriptedCalls calls;
  ScriptedEntry a = File(7, 5);
  a.fileId = FileIdInformation{7, 5, 1};
  ScriptedEntry b = a;
  // Volume 7 and lower half 5 stay equal, and only the upper half differs, 1 against 2. A
  // comparison that left it out would call two files one.
  b.fileId->idHigh = 2;
  calls.entries["D:\\a"] = a;
  calls.entries["D:\\b"] = b;
  EntryInfo first = QueryPath(calls, "D:\\a", true).value;
  EXPECT_FALSE(SameObject(first, QueryPath(calls, "D:\\b", true).value));
  // For an entry that is no link, both kinds of query must give the same identity.
  EXPECT_TRUE(SameObject(first, QueryPath(calls, "D:\\a", false).value));
}

TEST(Win32Query, AFollowingQueryDescribesTheFinalObject) {
  ScriptedCalls calls;
  calls.entries["D:\\link"] = Reparse(0xA000000C, 0x10);
  // What an open that follows gets at the link's path, while entries holds the link itself. Volume
  // 3 and index 4 are repeated for D:\dir, which makes it the same directory reached by its own
  // name.
  calls.followed["D:\\link"] = File(3, 4, 0x10);
  calls.entries["D:\\dir"] = File(3, 4, 0x10);
  OsResult<EntryInfo> object = QueryPath(calls, "D:\\link", true);
  ASSERT_FALSE(object.error);
  EXPECT_TRUE(object.value.isDirectory);
  EXPECT_FALSE(object.value.isSymlink);
  EXPECT_TRUE(SameObject(object.value, QueryPath(calls, "D:\\dir", true).value));
  EXPECT_TRUE(QueryPath(calls, "D:\\link", false).value.isSymlink);
}

TEST(Win32Query, TheObjectQueryTellsALinkOfTheOtherKindThanItsObject) {
  const ScriptedEntry file = File(3, 4), directory = File(3, 5, 0x10);
  const struct {
    const char* name;
    ScriptedEntry entry;  // at the path itself, as its directory lists it
    ScriptedEntry object;
    // True only where the link's own directory bit disagrees with the object's type: a link with
    // 0x20 that leads to a directory, or one with 0x10 that leads to a file. Junctions count as
    // directory links.
    bool otherKind;
  } cases[] = {
      // Windows can neither list nor enter a directory through a file link.
      {"a file link to a directory", Reparse(0xA000000C, 0x20), directory, true},
      {"a file link to a file", Reparse(0xA000000C, 0x20), file, false},
      {"a directory link to a directory", Reparse(0xA000000C, 0x10), directory, false},
      {"a directory link to a file", Reparse(0xA000000C, 0x10), file, true},
      {"a junction to a directory", Reparse(0xA0000003, 0x10), directory, false},
      {"a junction to a file", Reparse(0xA0000003, 0x10), file, true},
      {"a directory", directory, directory, false},
      {"a deduplicated file, which is no link", Reparse(0x80000013, 0x20), file, false},
      {"an entry its directory will not show",
       [] {
         ScriptedEntry e = Reparse(0xA000000C, 0x20);
         // The lookup of the entry is an extra question. Its refusal must neither fail the query
         // nor raise the flag, although this link really is of the other kind.
         e.findError = 5;
         return e;
       }(),
       directory, false},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.entries["D:\\x"] = c.entry;
    calls.followed["D:\\x"] = c.object;
    OsResult<EntryInfo> object = QueryPath(calls, "D:\\x", true);
    ASSERT_FALSE(object.error) << c.name;
    EXPECT_EQ(object.value.linkOfOtherKind, c.otherKind) << c.name;
    // The followed handle describes only the object, so the link's own attributes have to come
    // from FindFirstFile, which reports the entry without following it. The sequence is the same
    // for every case, links or not.
    EXPECT_EQ(calls.log, (Log{"Open D:\\x follow", "GetFileType", "GetFileInformationByHandle", kIdInfo,
                              "FindFirstFile D:\\x", "CloseHandle D:\\x"}))
        << c.name;
    // The entry query describes the entry itself and asks nothing more.
    calls.log.clear();
    EXPECT_FALSE(QueryPath(calls, "D:\\x", false).value.linkOfOtherKind) << c.name;
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "FindFirstFile D:\\x"), 0) << c.name;
  }
  // A volume's root is no link, and its directory entry cannot be asked for.
  ScriptedCalls calls;
  calls.entries["D:\\"] = directory;
  EXPECT_FALSE(QueryPath(calls, "D:\\", true).error);
  EXPECT_EQ(calls.log,
            (Log{"Open D:\\ follow", "GetFileType", "GetFileInformationByHandle", kIdInfo, "CloseHandle D:\\"}));
}

TEST(Win32Query, PipesAndDevicesHaveNoIdentityAndAreNeverTheSame) {
  ScriptedCalls calls;
  ScriptedEntry pipe;
  pipe.fileType = 0x3;
  calls.entries["\\\\.\\pipe\\p"] = pipe;
  ScriptedEntry device;
  device.fileType = 0x2;
  calls.entries["D:\\NUL"] = device;
  calls.entries["D:\\file"] = File(0, 0);  // a redirector's serial 0 and index 0

  OsResult<EntryInfo> first = QueryPath(calls, "\\\\.\\pipe\\p", true);
  OsResult<EntryInfo> second = QueryPath(calls, "\\\\.\\pipe\\p", true);
  ASSERT_FALSE(first.error);
  // The queries stop after the file type: a pipe is asked for neither information nor an id, so
  // its record holds no identity.
  EXPECT_EQ(calls.log, (Log{"Open \\\\.\\pipe\\p follow", "GetFileType", "CloseHandle \\\\.\\pipe\\p",
                            "Open \\\\.\\pipe\\p follow", "GetFileType", "CloseHandle \\\\.\\pipe\\p"}));
  EXPECT_FALSE(first.value.isSymlink || first.value.isDirectory);
  EXPECT_FALSE(SameObject(first.value, second.value));
  EXPECT_FALSE(SameObject(QueryPath(calls, "D:\\NUL", true).value, QueryPath(calls, "D:\\NUL", true).value));
  // Neither side has a usable identity. Comparing the fields alone would find zero equal to zero
  // and make a pipe and a file one object.
  EXPECT_FALSE(SameObject(first.value, QueryPath(calls, "D:\\file", true).value));
  EXPECT_FALSE(SameObject(QueryPath(calls, "D:\\file", true).value, QueryPath(calls, "D:\\file", true).value));
  EXPECT_EQ(calls.openHandles, 0);
}

TEST(Win32Query, AnEntryOpenedWithoutSharingIsDescribedFromItsDirectory) {
  ScriptedCalls calls;
  ScriptedEntry locked = File(1, 2);
  locked.openError = 32;  // ERROR_SHARING_VIOLATION
  calls.entries["D:\\pagefile.sys"] = locked;
  OsResult<EntryInfo> info = QueryPath(calls, "D:\\pagefile.sys", false);
  ASSERT_FALSE(info.error);
  // The open failed, so there is no handle to close, and the directory's record is the only other
  // source.
  EXPECT_EQ(calls.log, (Log{"Open D:\\pagefile.sys reparse", "FindFirstFile D:\\pagefile.sys"}));
  // FindFirstFile yields no file index, so the identity is unknown, and the entry does not even
  // match itself.
  EXPECT_FALSE(SameObject(info.value, QueryPath(calls, "D:\\pagefile.sys", false).value));

  // A locked reparse point cannot be described that way: the open's failure stands.
  ScriptedEntry lockedLink = Reparse(0xA000000C, 0);
  lockedLink.openError = 32;
  calls.entries["D:\\link"] = lockedLink;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\link", true).error),
            "CreateFile|The process cannot access the file because it is being used by another process.");

  ScriptedEntry lockedHidden = File(1, 2);
  lockedHidden.openError = 32;
  // Both ways fail here. The error expected is that of the directory lookup, not the sharing
  // violation that led to it, unlike the locked link above.
  lockedHidden.findError = 5;
  calls.entries["D:\\hidden"] = lockedHidden;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\hidden", true).error), "FindFirstFile|Access is denied.");
}

}  // namespace
}  // namespace mklinks::win32
