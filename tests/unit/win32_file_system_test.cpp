// WindowsFileSystem over scripted Win32 calls, on every host: the handle it
// holds between object queries, and a replacement's directory and
// interrupts.
#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/win32_entries.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_interrupts.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// The same-object test.

TEST(Win32SameObject, AZeroFileIdIsUnknownWhateverTheVolume) {
  // Each EntryInfo here is three flags, then the volume, then the lower and the upper half of the
  // file id. An id is unknown only when both halves are zero: {7, 0, 5} matches itself, while {7,
  // 0, 0} does not, although every field agrees.
  const struct {
    const char* name;
    EntryInfo lhs, rhs;
    bool same;
  } cases[] = {
      {"the same id on the same volume", {false, false, false, 7, 3, 0}, {false, false, false, 7, 3, 0}, true},
      {"the same id on another volume", {false, false, false, 7, 3, 0}, {false, false, false, 8, 3, 0}, false},
      {"another id", {false, false, false, 7, 3, 0}, {false, false, false, 7, 4, 0}, false},
      {"another upper half", {false, false, false, 7, 3, 1}, {false, false, false, 7, 3, 2}, false},
      {"an id whose lower half is zero", {false, false, false, 7, 0, 5}, {false, false, false, 7, 0, 5}, true},
      {"a zero id on a volume", {false, false, false, 7, 0, 0}, {false, false, false, 7, 0, 0}, false},
      {"a zero id on no volume", {}, {}, false},
      {"a zero id against an id", {false, false, false, 7, 0, 0}, {false, false, false, 7, 3, 0}, false},
      {"an id against a zero id", {false, false, false, 7, 3, 0}, {false, false, false, 7, 0, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameObject(c.lhs, c.rhs), c.same) << c.name;

  // A redirector that gives every file its volume's serial and index 0, and
  // no FileIdInfo: two files there are not one, nor is one file itself.
  ScriptedCalls calls;
  calls.entries["\\\\nas\\share\\a"] = File(0x5EA1, 0);
  calls.entries["\\\\nas\\share\\b"] = File(0x5EA1, 0);
  WindowsFileSystem files(calls);
  EntryInfo a = files.QueryObject("\\\\nas\\share\\a").value;
  EXPECT_EQ(a.volume, 0x5EA1u);
  EXPECT_FALSE(SameObject(a, files.QueryObject("\\\\nas\\share\\b").value));
  // One path asked for twice must not match either: index 0 means the identity is unknown, and
  // SameObject answers false for that.
  EXPECT_FALSE(SameObject(a, files.QueryObject("\\\\nas\\share\\a").value));
}

// The same-object test through the file system: both objects open at once.

TEST(Win32SameObject, IdsHandedOutPerOpenHandleNeverMakeTwoFilesTheSame) {
  ScriptedCalls calls;
  ScriptedEntry redirected = File(0x5EA1, 0);
  // Handles open at the same moment get different ids, but an id can come back once its handle is
  // closed.
  redirected.idPerOpenHandle = true;
  calls.entries["\\\\tsclient\\c\\a"] = redirected;
  calls.entries["\\\\tsclient\\c\\b"] = redirected;
  // Read one handle at a time, such a drive gives both files the same id.
  ASSERT_TRUE(SameObject(QueryPath(calls, "\\\\tsclient\\c\\a", true).value,
                         QueryPath(calls, "\\\\tsclient\\c\\b", true).value));

  // The file system keeps a's handle open while it reads b, so the two ids are handed out side by
  // side and cannot coincide. Closing a first would let b receive the same id, as in the two
  // separate queries above.
  WindowsFileSystem files(calls);
  EntryInfo a = files.QueryObject("\\\\tsclient\\c\\a").value;
  EntryInfo b = files.QueryObject("\\\\tsclient\\c\\b").value;
  EXPECT_FALSE(SameObject(a, b));
  // And one object asked for twice in a row is still itself.
  ScriptedCalls plain;
  // Holding a handle must not split one object in two: the second query opens D:\a while the first
  // handle is still open, and both read the id scripted for the entry.
  plain.entries["D:\\a"] = File(1, 2);
  WindowsFileSystem plainFiles(plain);
  EntryInfo first = plainFiles.QueryObject("D:\\a").value;
  EXPECT_TRUE(SameObject(first, plainFiles.QueryObject("D:\\a").value));
}

TEST(Win32SameObject, TheOlderHandleClosesOnlyOnceTheNewerIdentityIsRead) {
  ScriptedCalls calls;
  calls.entries["D:\\a"] = File(1, 2);
  calls.entries["D:\\b"] = File(1, 3);
  WindowsFileSystem files(calls);
  files.QueryObject("D:\\a");
  EXPECT_EQ(calls.openHandles, 1);
  calls.log.clear();
  files.QueryObject("D:\\b");
  // The close of D:\a comes last, after everything that reads b's identity. Moved to the front, it
  // would free a's id for b on a drive that numbers its open handles. One handle stays open
  // because b's has taken a's place.
  EXPECT_EQ(calls.log, (Log{"Open D:\\b follow", "GetFileType", "GetFileInformationByHandle", kIdInfo,
                            "FindFirstFile D:\\b", "CloseHandle D:\\a"}));
  EXPECT_EQ(calls.openHandles, 1);
  // A query that fails lets the held one go too.
  files.QueryObject("D:\\missing");
  // The failed open gives no new handle to hold, and the old one must not linger: the count goes
  // from one to zero.
  EXPECT_EQ(calls.openHandles, 0);
}

// The held handle serves successive object queries, and the calls in this table drop it before
// their first system call. On Windows an open handle can block a rename or keep a deleted name
// from vanishing, so one kept on the entry being changed could get in the way.
TEST(Win32SameObject, EveryOtherCallClosesTheHeldHandleFirst) {
  using Call = void (*)(WindowsFileSystem&);
  const struct {
    const char* name;
    Call call;
    std::string firstCall;
  } cases[] = {
      {"an entry query", [](WindowsFileSystem& f) { f.QueryEntry("D:\\b"); }, "Open D:\\b reparse"},
      {"a removal", [](WindowsFileSystem& f) { f.RemoveEntry("D:\\b"); }, "DeleteFile D:\\b"},
      // Its first look is for an entry already there, which it must not replace.
      {"a creation", [](WindowsFileSystem& f) { f.CreateSymlink("D:\\a", "D:\\b", false); }, "GetFileAttributes D:\\b"},
      {"a move", [](WindowsFileSystem& f) { f.MoveEntry("D:\\b", "D:\\c", MoveMode::kKeepExisting); },
       "MoveFileEx D:\\b D:\\c flags 0"},
      {"a replacement", [](WindowsFileSystem& f) { f.BeginReplacement("D:\\"); }, "Open D:\\ follow"},
      {"a link's content", [](WindowsFileSystem& f) { f.ReadLink("D:\\b"); }, "Open D:\\b reparse"},
  };
  // Each case starts from its own scripted calls. The log is cleared once D:\a is held, so its
  // first entry is the first thing the call under test does.
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.entries["D:\\a"] = File(1, 2);
    calls.entries["D:\\b"] = File(1, 3);
    WindowsFileSystem files(calls);
    files.QueryObject("D:\\a");
    calls.log.clear();
    c.call(files);
    // This check is fatal because the lines after it index the log and would read past its end if
    // the call had done less.
    ASSERT_GE(calls.log.size(), 2u) << c.name;
    EXPECT_EQ(calls.log[0], "CloseHandle D:\\a") << c.name;
    EXPECT_EQ(calls.log[1], c.firstCall) << c.name;
    // Handles the call opens itself count too: the entry query and the link reading open D:\b and
    // must have closed it when they return.
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }

  ScriptedCalls calls;
  calls.entries["D:\\a"] = File(1, 2);
  {
    // The inner scope runs the destructor while calls is still alive, so the count can be read
    // afterwards.
    WindowsFileSystem files(calls);
    files.QueryObject("D:\\a");
  }
  EXPECT_EQ(calls.openHandles, 0) << "the file system's end closes what it holds";
}

// ---------------------------------------------------------------------------
// Replacement.

TEST(Win32Replacement, EveryLinkIsMovedAside) {
  // A rename over the old link would replace whatever had arrived at the
  // target since it was examined, and Windows has no exchange.
  ScriptedCalls calls;
  WindowsFileSystem files(calls);
  EXPECT_EQ(files.LinkReplacementWay(), LinkReplacement::kMoveOldAside);
}

TEST(Win32Replacement, EntriesOfTheHeldDirectoryAreNamedInItsFinalPath) {
  // With 300 characters in the name, the path exceeds the 260 of MAX_PATH and needs the extended
  // form even where no held directory applies.
  const std::string longName(300, 'n');
  const HeldDirectory up{"D:\\d\\up", u"\\\\?\\D:\\d"};
  // A root already ends in its separator. Adding another would give a doubled one, which the
  // extended form does not clean up.
  const HeldDirectory root{"D:\\", u"\\\\?\\D:\\"};
  const HeldDirectory share{"\\\\nas\\s\\up", u"\\\\?\\UNC\\nas\\s\\d"};
  const struct {
    const char* name;
    const HeldDirectory* held;
    std::string path;
    std::string systemPath;
  } cases[] = {
      {"an entry in it", &up, "D:\\d\\up\\up", "\\\\?\\D:\\d\\up"},
      {"a temporary name in it", &up, "D:\\d\\up\\.mklinks-0123456789abcdef.tmp",
       "\\\\?\\D:\\d\\.mklinks-0123456789abcdef.tmp"},
      {"after a slash", &up, "D:\\d\\up/x", "\\\\?\\D:\\d\\x"},
      {"a name of any script", &up, "D:\\d\\up\\\xc3\xa4\xe2\x82\xac", "\\\\?\\D:\\d\\\xc3\xa4\xe2\x82\xac"},
      {"a long name", &up, "D:\\d\\up\\" + longName, "\\\\?\\D:\\d\\" + longName},
      {"in a root, one separator", &root, "D:\\x", "\\\\?\\D:\\x"},
      {"on a share", &share, "\\\\nas\\s\\up\\x", "\\\\?\\UNC\\nas\\s\\d\\x"},
      // Everything else is named as it is.
      {"the directory itself", &up, "D:\\d\\up", "D:\\d\\up"},
      {"deeper down", &up, "D:\\d\\up\\sub\\x", "D:\\d\\up\\sub\\x"},
      {"another directory", &up, "D:\\d\\x", "D:\\d\\x"},
      {"a directory whose name begins the same", &up, "D:\\d\\upper\\x", "D:\\d\\upper\\x"},
      {"a long path elsewhere", &up, "D:\\e\\" + longName, "\\\\?\\D:\\e\\" + longName},
      // The ordinary form cleans these, the extended form would not.
      {"a name ending in a dot", &up, "D:\\d\\up\\x.", "D:\\d\\up\\x."},
      {"a name ending in a blank", &up, "D:\\d\\up\\x ", "D:\\d\\up\\x "},
      {"..", &up, "D:\\d\\up\\..", "D:\\d\\up\\.."},
      {"nothing held", nullptr, "D:\\d\\up\\x", "D:\\d\\up\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(SystemPath(c.path, c.held)), c.systemPath) << c.name;
}

// d\up is a directory link to d, and the target d\up\up is that link itself:
// once it is moved aside, d\up\... names nothing. Each call of the
// replacement names the entry in d's final path instead.
TEST(Win32Replacement, TheDirectoryIsResolvedOnceAndItsEntriesStayThere) {
  ScriptedCalls calls;
  ScriptedEntry d = File(1, 2, 0x10);
  d.finalPath = u"\\\\?\\D:\\d";
  calls.followed["D:\\d\\up"] = d;
  // This entry is scripted under the final path alone, so the query for aside below finds a
  // symlink only if its name was translated.
  calls.entries["\\\\?\\D:\\d\\.mklinks-1.tmp"] = Reparse(0xA000000C, 0x10);
  WindowsFileSystem files(calls);

  files.BeginReplacement("D:\\d\\up");
  // Just the path text is kept: the handle is closed again at once, and none is open on d during
  // the moves that follow.
  EXPECT_EQ(calls.log, (Log{"Open D:\\d\\up follow", "GetFinalPathNameByHandle", "CloseHandle D:\\d\\up"}));
  EXPECT_EQ(calls.openHandles, 0);
  calls.log.clear();
  const std::string target = "D:\\d\\up\\up", aside = "D:\\d\\up\\.mklinks-1.tmp";
  // The steps run in the order of a replacement: the old link goes aside, the moved entry is
  // examined, the new link is made at the target, and the old one is removed.
  EXPECT_EQ(Failure(files.MoveEntry(target, aside, MoveMode::kKeepExisting)), "none");
  EXPECT_TRUE(files.QueryEntry(aside).value.isSymlink);
  EXPECT_EQ(Failure(files.CreateSymlink("D:\\src", target, true)), "none");
  EXPECT_EQ(Failure(files.RemoveEntry(aside)), "none");
  files.EndReplacement();
  // Flags 3 asks for a directory link (1) made without the privilege (2). The content D:\src stays
  // as written, since the translation applies to the entry's own name.
  EXPECT_EQ(calls.log,
            (Log{"MoveFileEx \\\\?\\D:\\d\\up \\\\?\\D:\\d\\.mklinks-1.tmp flags 0",
                 "Open \\\\?\\D:\\d\\.mklinks-1.tmp reparse", "GetFileType", "GetFileInformationByHandle", kTagInfo,
                 kIdInfo, "CloseHandle \\\\?\\D:\\d\\.mklinks-1.tmp", "GetFileAttributes \\\\?\\D:\\d\\up",
                 "CreateSymbolicLink \\\\?\\D:\\d\\up -> D:\\src flags 3", "DeleteFile \\\\?\\D:\\d\\.mklinks-1.tmp"}));

  // Once the replacement is over, paths are named as they are again.
  calls.log.clear();
  files.RemoveEntry(aside);
  EXPECT_EQ(calls.log, Log{"DeleteFile " + aside});
}

TEST(Win32Replacement, ADirectoryThatCannotBeResolvedLeavesThePathsAsTheyAre) {
  // These three directories can be opened but give no usable final path. Appending a name to the
  // bare prefix, for one, would give \\?\x, which is not in the directory at all.
  ScriptedEntry noFinalPath = File(1, 2, 0x10);
  ScriptedEntry notExtended = File(1, 2, 0x10);
  notExtended.finalPath = u"D:\\d";
  ScriptedEntry bare = File(1, 2, 0x10);
  bare.finalPath = u"\\\\?\\";
  const struct {
    const char* name;
    std::optional<ScriptedEntry> directory;  // nothing: it cannot be opened
    Log resolution;
  } cases[] = {
      {"it cannot be opened", std::nullopt, {"Open D:\\d\\up follow"}},
      {"it has no final path",
       noFinalPath,
       {"Open D:\\d\\up follow", "GetFinalPathNameByHandle", "CloseHandle D:\\d\\up"}},
      {"the final path is not in the extended form",
       notExtended,
       {"Open D:\\d\\up follow", "GetFinalPathNameByHandle", "CloseHandle D:\\d\\up"}},
      {"the final path is only the prefix",
       bare,
       {"Open D:\\d\\up follow", "GetFinalPathNameByHandle", "CloseHandle D:\\d\\up"}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    // Without an entry in followed the open fails, so the expected log stops at the Open and there
    // is no handle to close.
    if (c.directory) calls.followed["D:\\d\\up"] = *c.directory;
    WindowsFileSystem files(calls);
    files.BeginReplacement("D:\\d\\up");
    EXPECT_EQ(calls.log, c.resolution) << c.name;
    calls.log.clear();
    files.RemoveEntry("D:\\d\\up\\x");
    EXPECT_EQ(calls.log, Log{"DeleteFile D:\\d\\up\\x"}) << c.name;
    files.EndReplacement();
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
}

TEST(Win32Replacement, InterruptsWaitWhileAReplacementIsUnderWay) {
  ScriptedCalls calls;
  ScriptedEntry directory = File(1, 2, 0x10);
  directory.finalPath = u"\\\\?\\D:\\d";
  calls.followed["D:\\d"] = directory;
  WindowsFileSystem files(calls);
  files.HoldInterrupts();
  // A hold is a state and not a count: after two requests, the single delivery further down is
  // enough to release it.
  files.HoldInterrupts();
  EXPECT_EQ(calls.log, (Log{"hold interrupts"})) << "held once, however often asked";
  {
    ReplacementScope scope(files, "D:\\d");
    EXPECT_NE(calls.log.back(), "release interrupts");
  }
  // The whole log is counted because calls made after a release would hide it from a look at the
  // last entry.
  EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "release interrupts"), 0)
      << "held until the line's outcome is logged";
  files.DeliverHeldInterrupts();
  EXPECT_EQ(calls.log.back(), "release interrupts");
  files.DeliverHeldInterrupts();
  EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "release interrupts"), 1) << "nothing held, nothing called";
}

// ---------------------------------------------------------------------------
// The instances of other threads.

// Two threads' instances over the same calls: each lets go only the handle
// it holds, and a replacement's directory is held by the instance that
// began it.
TEST(Win32Threads, EachInstanceKeepsItsOwnHandleAndDirectory) {
  ScriptedCalls calls;
  calls.followed["D:\\a"] = File(1, 2);
  calls.followed["D:\\b"] = File(1, 3);
  ScriptedEntry d = File(1, 4, 0x10);
  d.finalPath = u"\\\\?\\D:\\d";
  calls.followed["D:\\d\\up"] = d;
  WindowsFileSystem files(calls);
  std::unique_ptr<FileSystem> other = files.ForAnotherThread();
  ASSERT_NE(other, nullptr);

  files.QueryObject("D:\\a");
  other->QueryObject("D:\\b");
  EXPECT_EQ(calls.openHandles, 2) << "each holds the handle of its newest object query";
  calls.log.clear();
  other->QueryEntry("D:\\c");
  EXPECT_EQ(calls.log, (Log{"CloseHandle D:\\b", "Open D:\\c reparse"}));
  files.RemoveEntry("D:\\c");
  EXPECT_EQ(calls.log.back(), "DeleteFile D:\\c");
  EXPECT_EQ(calls.log[calls.log.size() - 2], "CloseHandle D:\\a");
  EXPECT_EQ(calls.openHandles, 0);

  files.BeginReplacement("D:\\d\\up");
  calls.log.clear();
  other->RemoveEntry("D:\\d\\up\\x");
  files.RemoveEntry("D:\\d\\up\\x");
  EXPECT_EQ(calls.log, (Log{"DeleteFile D:\\d\\up\\x", "DeleteFile \\\\?\\D:\\d\\x"}))
      << "only the instance that began the replacement names its entries in the final path";
  other->BeginReplacement("D:\\d\\up");
  files.EndReplacement();
  calls.log.clear();
  other->RemoveEntry("D:\\d\\up\\y");
  files.RemoveEntry("D:\\d\\up\\y");
  EXPECT_EQ(calls.log, (Log{"DeleteFile \\\\?\\D:\\d\\y", "DeleteFile D:\\d\\up\\y"}));
  other->EndReplacement();

  // Its own handle goes with it, and the other's stays.
  files.QueryObject("D:\\a");
  other->QueryObject("D:\\b");
  other.reset();
  EXPECT_EQ(calls.openHandles, 1);
}

// Under lines placed side by side the hold is the first instance's: the
// others neither hold nor deliver, every instance sees an interrupt that
// waits, and it ends the process only when the first one delivers.
TEST(Win32Threads, AnInterruptWaitsForTheHoldOfEveryThreadToEnd) {
  for (std::uint32_t event : {kCtrlCEvent, kCtrlBreakEvent, kCtrlCloseEvent}) {
    SCOPED_TRACE(event);
    ScriptedCalls calls;
    WindowsFileSystem files(calls);
    std::unique_ptr<FileSystem> worker = files.ForAnotherThread();
    std::unique_ptr<FileSystem> second = files.ForAnotherThread();
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(second, nullptr);

    files.HoldInterruptsThroughout();
    EXPECT_EQ(calls.log, Log{"hold interrupts"});
    EXPECT_FALSE(worker->InterruptsWaiting());
    // Workers' lines: their own holds and deliveries do nothing, and a hold
    // begun after the interrupt forgets nothing.
    worker->HoldInterrupts();
    EXPECT_NE(calls.Interrupt(event), ConsoleEventAnswer::kEndNow);
    second->HoldInterrupts();
    worker->DeliverHeldInterrupts();
    EXPECT_EQ(calls.log, Log{"hold interrupts"}) << "a worker ends no hold";
    EXPECT_TRUE(worker->InterruptsWaiting());
    EXPECT_TRUE(second->InterruptsWaiting());
    EXPECT_TRUE(files.InterruptsWaiting());

    files.DeliverHeldInterrupts();
    EXPECT_EQ(calls.log, (Log{"hold interrupts", "release interrupts", "ended by the interrupt"}));
    EXPECT_FALSE(worker->InterruptsWaiting());
  }

  // Nothing came: the hold ends and the run goes on.
  ScriptedCalls calls;
  WindowsFileSystem files(calls);
  std::unique_ptr<FileSystem> worker = files.ForAnotherThread();
  ASSERT_NE(worker, nullptr);
  files.HoldInterruptsThroughout();
  worker->HoldInterruptsThroughout();
  EXPECT_FALSE(worker->InterruptsWaiting());
  files.DeliverHeldInterrupts();
  EXPECT_EQ(calls.log, (Log{"hold interrupts", "release interrupts"}));
  // Once the hold is over, an interrupt ends the process where it stands.
  EXPECT_EQ(calls.Interrupt(kCtrlCEvent), ConsoleEventAnswer::kEndNow);
  EXPECT_FALSE(worker->InterruptsWaiting());
}

// ---------------------------------------------------------------------------
// A renamed link's identity.

TEST(Win32RenamedLinks, KeepTheirIdentityExceptOnWine) {
  for (bool wine : {false, true}) {
    ScriptedCalls calls;
    calls.wine = wine;
    WindowsFileSystem files(calls);
    // On Wine a renamed link gets a new id, so a caller that moved one aside cannot recognise it
    // by id there and needs another sign, such as its content.
    EXPECT_EQ(files.LinksKeepIdentityWhenRenamed(), !wine) << (wine ? "Wine" : "Windows");
  }
}

// ---------------------------------------------------------------------------
// Names as NTFS compares them, and one identity however a path is spelt.

TEST(Win32Names, NamesCompareByTheSystemsUpperCase) {
  const struct {
    const char* lhs;
    const char* rhs;
    bool same;
    int asked;  // LCMapStringEx: only for a name outside ASCII
  } cases[] = {
      {".vimrc", ".vimrc", true, 0},
      {".vimrc", ".VimRC", true, 0},
      {"D\xC3\x96tfiles", "d\xC3\xB6tfiles", true, 2},  // "DÖtfiles", "dötfiles"
      {"\xC3\x89l", "\xC3\xA9l", true, 2},              // "Él", "él"
      {".vimrc", ".vimrc.", false, 0},                  // a name, not a path to clean
      {".vimrc", "", false, 0},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    WindowsFileSystem files(calls);
    EXPECT_EQ(files.SameName(c.lhs, c.rhs), c.same) << c.lhs << " " << c.rhs;
    EXPECT_EQ(calls.log, Log(c.asked, "LCMapStringEx")) << c.lhs << " " << c.rhs;
  }
  // Where the system cannot say, a name is only the same as itself.
  ScriptedCalls calls;
  calls.upcaseError = 87;
  WindowsFileSystem files(calls);
  EXPECT_FALSE(files.SameName("\xC3\x89l", "\xC3\xA9l"));
  EXPECT_EQ(files.NameKey("\xC3\x89l"), "\xC3\x89l");
}

// The system resolves letter case, 8.3 aliases and trailing dots and blanks
// to the one entry; the file system must hand each spelling over as the
// system cleans it (the ordinary form, never the extended one, which would
// keep a trailing dot), and read the identity from the entry it opened, so
// that every spelling gives the one identity.
TEST(Win32Names, EverySpellingOfAnEntryHasItsIdentity) {
  const std::string deep = "D:\\" + std::string(250, 'd');
  const struct {
    std::string spelling;
    std::string handedOver;
  } cases[] = {
      {"D:\\home\\\xC3\x89l", "D:\\home\\\xC3\x89l"}, {"D:\\home\\\xC3\xA9l", "D:\\home\\\xC3\xA9l"},
      {"D:\\home\\DOTF~2MG", "D:\\home\\DOTF~2MG"},   {"D:\\home\\dots.", "D:\\home\\dots."},
      {"D:\\home\\dots ", "D:\\home\\dots "},         {deep + "\\dots.", deep + "\\dots."},
      {deep + "\\dots", "\\\\?\\" + deep + "\\dots"},
  };
  for (bool held : {false, true}) {
    ScriptedCalls calls;
    for (const auto& c : cases) {
      calls.entries[c.handedOver] = File(7, 42, 0x10);
      calls.entries["\\\\?\\" + c.spelling] = File(7, 42, 0x10);  // named in the held directory
    }
    calls.entries["D:\\home"] = File(7, 2, 0x10);
    calls.entries["D:\\home"].finalPath = u"\\\\?\\D:\\home";
    WindowsFileSystem files(calls);
    if (held) files.BeginReplacement("D:\\home");
    for (const auto& c : cases) {
      const std::string shown = testing::PrintToString(c.spelling) + (held ? " in a replacement" : "");
      calls.log.clear();
      OsResult<EntryInfo> entry = files.QueryEntry(c.spelling);
      ASSERT_FALSE(entry.error) << shown;
      EXPECT_EQ(entry.value.fileIndex, 42u) << shown;
      EXPECT_EQ(entry.value.volume, 7u) << shown;
      ASSERT_FALSE(calls.log.empty()) << shown;
      const bool renamedInHeld =
          held && c.spelling.rfind("D:\\home\\", 0) == 0 && c.spelling.back() != '.' && c.spelling.back() != ' ';
      EXPECT_EQ(calls.log.front(), "Open " + (renamedInHeld ? "\\\\?\\" + c.spelling : c.handedOver) + " reparse")
          << shown;
    }
    if (held) files.EndReplacement();
  }
}

}  // namespace
}  // namespace mklinks::win32
