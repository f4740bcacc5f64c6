// Whole instructions over the Windows file system of the three programs
// (WindowsFileSystem), whose calls go to the in-memory tree of CountingCalls,
// on every host: what only Windows' links show (their two kinds, data
// streams, the link right, a directory that refuses its user, a rename that
// gives a link a new id on Wine) from the calls up to the programs' verdicts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/check_program.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/placement.h"
#include "core/remove_program.h"
#include "expected_text.h"
#include "fakes/fake_process.h"
#include "fakes/fake_system_calls.h"
#include "platform/win32/win32_access.h"
#include "platform/win32/win32_file_system.h"
#include "support/expected_text.h"

namespace mklinks::win32 {
namespace {

using test::CountingCalls;
using Kind = CountingCalls::Kind;

class Win32Instructions : public testing::Test {
 protected:
  Win32Instructions() {
    calls.Add("C:\\w", Kind::kDirectory);
    calls.Add("C:\\w\\dir", Kind::kDirectory);
    calls.Add("C:\\w\\file", Kind::kFile);
  }

  // mklinks' placement of one line; its notes are in process.stderrWrites.
  Error Place(const std::string& source, const std::string& target, bool force) {
    WindowsFileSystem files(calls);
    Log log(process, process);
    Error failed = processInstruction(LinkInstruction{source, target, force}, files, log);
    files.DeliverHeldInterrupts();
    return failed;
  }

  // mklinks-check's rows for the arguments.
  std::string Check(const std::vector<std::string>& lines) {
    std::vector<std::string> arguments{"mklinks-check"};
    arguments.insert(arguments.end(), lines.begin(), lines.end());
    WindowsFileSystem files(calls);
    test::FakeOutput output;
    RunCheck(arguments, process, output, files);
    return output.bytes;
  }

  // An output row, its fields escaped as mklinks-check writes them.
  static std::string Row(CheckVerdict verdict, const std::string& target, const std::string& source,
                         std::string_view detail = {}) {
    std::string row;
    AppendVerdictLine(row, verdict, LinkInstruction{source, target, false}, detail);
    return row;
  }

  const CountingCalls::Node* At(const std::string& path) const {
    auto found = calls.nodes.find(path);
    return found == calls.nodes.end() ? nullptr : &found->second;
  }

  CountingCalls calls;
  test::FakeProcess process{PathStyle::kWindows};
};

TEST_F(Win32Instructions, ADanglingDirectoryLinkOrJunctionAsTheSourceGetsADirectoryLink) {
  calls.Add("C:\\w\\gone-dir-link", Kind::kLink, "C:\\w\\gone", /*directoryLink=*/true);
  calls.Add("C:\\w\\gone-file-link", Kind::kLink, "C:\\w\\gone", /*directoryLink=*/false);
  const struct {
    const char* source;
    bool directoryLink;
  } cases[] = {{"C:\\w\\gone-dir-link", true}, {"C:\\w\\gone-file-link", false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string target = "C:\\w\\t" + std::to_string(n++);
    EXPECT_FALSE(Place(c.source, target, false)) << c.source;
    ASSERT_NE(At(target), nullptr) << c.source;
    EXPECT_EQ(At(target)->kind, Kind::kLink) << c.source;
    EXPECT_EQ(At(target)->content, c.source) << c.source;
    EXPECT_EQ(At(target)->directoryLink, c.directoryLink) << c.source;
  }
}

TEST_F(Win32Instructions, ALinkOfTheOtherKindThanItsObjectIsAnotherObject) {
  // Windows can neither list nor enter a directory through a file link.
  const struct {
    const char* name;
    std::string source;
    bool linkIsDirectoryKind;
  } cases[] = {
      {"a file link to the source directory", "C:\\w\\dir", false},
      {"a directory link to the source file", "C:\\w\\file", true},
  };
  for (const auto& c : cases) {
    const std::string target = "C:\\w\\wrong";
    calls.nodes.erase(target);
    calls.Add(target, Kind::kLink, c.source, c.linkIsDirectoryKind);
    EXPECT_EQ(Check({c.source + "," + target, c.source + "," + target + ",true"}),
              Row(CheckVerdict::kStale, target, c.source) + Row(CheckVerdict::kReplace, target, c.source))
        << c.name;

    process.stderrWrites.clear();
    EXPECT_EQ(Place(c.source, target, false), test::entry::TargetExists(target)) << c.name;
    EXPECT_EQ(At(target)->directoryLink, c.linkIsDirectoryKind) << c.name << ": refused, yet changed";

    EXPECT_FALSE(Place(c.source, target, true)) << c.name;
    EXPECT_EQ(process.stderrWrites.size(), 1u) << c.name;
    EXPECT_NE(process.stderrWrites.back().find(test::entry::Removing(target)), std::string::npos) << c.name;
    EXPECT_EQ(At(target)->content, c.source) << c.name;
    EXPECT_EQ(At(target)->directoryLink, !c.linkIsDirectoryKind) << c.name << ": still of the other kind";
    // Now of its object's kind: the same, and left alone.
    EXPECT_EQ(Check({c.source + "," + target}), Row(CheckVerdict::kOk, target, c.source)) << c.name;
  }
  for (const auto& [path, node] : calls.nodes) EXPECT_EQ(path.find(".mklinks-"), std::string::npos) << path;
}

TEST_F(Win32Instructions, APathWithAStreamNameIsNeverPlaced) {
  const struct {
    const char* name;
    std::string source, target;
    std::string refused;  // the path the error names
  } cases[] = {
      {"a stream of a file", "C:\\w\\file", "C:\\w\\x:stream", "C:\\w\\x:stream"},
      {"an element that reads like a drive", "C:\\w\\file", "C:\\w\\C:bar", "C:\\w\\C:bar"},
      {"a stream as the source", "C:\\w\\file:s", "C:\\w\\t", "C:\\w\\file:s"},
  };
  calls.Add("C:\\w\\file:s", Kind::kFile);  // as NTFS opens a stream
  for (const auto& c : cases) {
    const int before = calls.counts["CreateSymbolicLink"];
    EXPECT_EQ(Place(c.source, c.target, true), test::entry::DataStreamRefused(c.refused, c.refused == c.source))
        << c.name;
    EXPECT_EQ(calls.counts["CreateSymbolicLink"], before) << c.name << ": a link was tried";
    EXPECT_EQ(Check({c.source + "," + c.target}),
              Row(CheckVerdict::kConflict, c.target, c.source, std::string(test::entry::kDataStreamText)))
        << c.name;
  }
  EXPECT_EQ(At("C:\\w\\x:stream"), nullptr);
  EXPECT_EQ(At("C:\\w\\C:bar"), nullptr);
  // A missing source is told first.
  EXPECT_EQ(Place("C:\\w\\gone", "C:\\w\\x:y", false), test::entry::SourceMissing("C:\\w\\gone"));
}

// What is at the target must be taken away for a replacement or a backup:
// where its ACL (or a directory that lets only its creator do it) refuses,
// the check says denied; where another program holds it, conflict.
TEST_F(Win32Instructions, TheCheckSaysDeniedOrInUseWhereTheEntryMayNotBeTakenAway) {
  calls.Add("C:\\w\\old", Kind::kLink, "C:\\w\\file");
  calls.Add("C:\\w\\real", Kind::kFile);
  const std::string dir = "C:\\w\\dir";
  using V = CheckVerdict;
  const std::vector<std::string> lines = {dir + ",C:\\w\\old,true", dir + ",C:\\w\\new"};
  for (const char* entry : {"C:\\w\\old", "C:\\w\\real"}) calls.deleteOpenErrors[entry] = 5;
  EXPECT_EQ(Check(lines), Row(V::kDenied, "C:\\w\\old", dir) + Row(V::kMissing, "C:\\w\\new", dir));
  EXPECT_EQ(Check({"--backup", dir + ",C:\\w\\real"}), Row(V::kDenied, "C:\\w\\real", dir));
  for (const char* entry : {"C:\\w\\old", "C:\\w\\real"}) calls.deleteOpenErrors[entry] = 32;
  EXPECT_EQ(Check(lines),
            Row(V::kConflict, "C:\\w\\old", dir, test::entry::kInUseDetailText) + Row(V::kMissing, "C:\\w\\new", dir));
  EXPECT_EQ(Check({"--backup", dir + ",C:\\w\\real"}),
            Row(V::kConflict, "C:\\w\\real", dir, test::entry::kInUseDetailText));
  calls.deleteOpenErrors.clear();
  EXPECT_EQ(Check(lines), Row(V::kReplace, "C:\\w\\old", dir) + Row(V::kMissing, "C:\\w\\new", dir));
}

TEST_F(Win32Instructions, TheCheckSaysDeniedWhereTheDirectoryRefusesOrNoLinkMayBeMade) {
  calls.Add("C:\\w\\locked", Kind::kDirectory);
  calls.Add("C:\\w\\old", Kind::kLink, "C:\\w\\file");
  calls.Add("C:\\w\\locked\\old", Kind::kLink, "C:\\w\\file");
  calls.Add("C:\\w\\in-place", Kind::kLink, "C:\\w\\dir", true);
  calls.refusedDirectories.insert("C:\\w\\locked");
  const std::vector<std::string> lines = {
      "C:\\w\\dir,C:\\w\\new",         "C:\\w\\dir,C:\\w\\old,true",
      "C:\\w\\dir,C:\\w\\locked\\new", "C:\\w\\dir,C:\\w\\locked\\old,true",
      "C:\\w\\dir,C:\\w\\in-place",    "C:\\w\\dir,C:\\w\\old",
  };
  const std::string dir = "C:\\w\\dir";
  using V = CheckVerdict;
  // The last line meets the link the second one makes; where that one is
  // denied (below), the old link is still there.
  EXPECT_EQ(Check(lines), Row(V::kMissing, "C:\\w\\new", dir) + Row(V::kReplace, "C:\\w\\old", dir) +
                              Row(V::kDenied, "C:\\w\\locked\\new", dir) + Row(V::kDenied, "C:\\w\\locked\\old", dir) +
                              Row(V::kOk, "C:\\w\\in-place", dir) + Row(V::kOk, "C:\\w\\old", dir));

  // Without the privilege and with Developer Mode off, every line that would
  // make a link is denied, and says why; the others stay as they are.
  calls.refusedDirectories.clear();
  calls.linkPrivilege = false;
  calls.developerMode = 0;
  EXPECT_EQ(Check(lines), Row(V::kDenied, "C:\\w\\new", dir, kNoLinkRight) +
                              Row(V::kDenied, "C:\\w\\old", dir, kNoLinkRight) +
                              Row(V::kDenied, "C:\\w\\locked\\new", dir, kNoLinkRight) +
                              Row(V::kDenied, "C:\\w\\locked\\old", dir, kNoLinkRight) +
                              Row(V::kOk, "C:\\w\\in-place", dir) + Row(V::kStale, "C:\\w\\old", dir));
  // Developer Mode lets the unprivileged make links.
  calls.developerMode = 1;
  EXPECT_EQ(Check({lines[0]}), Row(V::kMissing, "C:\\w\\new", dir));
  EXPECT_EQ(calls.nodes.count("C:\\w\\new"), 0u) << "the check made something";
}

TEST_F(Win32Instructions, RemoveJudgesALinkByItsSubstituteNameAndTellsAMovedOneByItsContentOnWine) {
  // A relative link, as another tool makes them: its content is not the
  // text mklinks writes, so only the examination's own reading tells it
  // again once it is moved aside, where Wine gave it a new id.
  for (bool wine : {false, true}) {
    calls.wine = wine;
    calls.Add("C:\\w\\relative", Kind::kLink, "dir", true);
    calls.Add("C:\\w\\absolute", Kind::kLink, "C:\\w\\dir", true);
    WindowsFileSystem files(calls);
    Log log(process, process);
    for (const char* target : {"C:\\w\\relative", "C:\\w\\absolute"}) {
      process.stderrWrites.clear();
      EXPECT_FALSE(RemoveInstruction(LinkInstruction{"C:\\w\\dir", target, false}, files, log))
          << target << (wine ? " on Wine" : "");
      EXPECT_EQ(process.stderrWrites.size(), 1u) << target;
      EXPECT_NE(process.stderrWrites.back().find("Removing symlink at"), std::string::npos)
          << target << (wine ? " on Wine" : "") << ": " << process.stderrWrites.back();
      EXPECT_EQ(At(target), nullptr) << target << (wine ? " on Wine" : "");
    }
    EXPECT_NE(At("C:\\w\\dir"), nullptr);
    for (const auto& [path, node] : calls.nodes) EXPECT_EQ(path.find(".mklinks-"), std::string::npos) << path;
  }
}

// Windows opens a device's name as the device in any directory, so every
// program refuses such a line before it asks anything: the examination would
// reach the console or the null device, and a move would name a file.
TEST_F(Win32Instructions, ADeviceNameAsSourceOrTargetIsRefusedBeforeAnythingIsAsked) {
  calls.Add("C:\\w\\nul.txt", Kind::kFile);  // as Windows 11 would let it be made
  const struct {
    std::string source;
    std::string target;
    bool sourceRefused;
  } cases[] = {
      {"C:\\w\\file", "C:\\w\\con", false},    {"C:\\w\\file", "C:\\w\\NUL.txt", false},
      {"C:\\w\\file", "C:\\w\\aux.sh", false}, {"C:\\w\\file", "C:\\w\\Com1 .log", false},
      {"C:\\w\\file", "C:\\w\\lpt9.", false},  {"C:\\w\\nul.txt", "C:\\w\\t", true},
      {"C:\\w\\gone\\prn", "C:\\w\\t", true},
  };
  for (const auto& c : cases) {
    const std::string refused = c.sourceRefused ? c.source : c.target;
    const std::string expected =
        test::entry::DeviceName(c.sourceRefused ? test::kSourceMark : test::kTargetMark, refused);
    const std::string line = c.source + "," + c.target + ",true";
    for (bool backup : {false, true}) {
      calls.counts.clear();
      WindowsFileSystem files(calls);
      Log log(process, process);
      PlacementOptions options;
      options.backup = backup;
      EXPECT_EQ(processInstruction(LinkInstruction{c.source, c.target, true}, options, files, log).error, expected)
          << line;
      EXPECT_EQ(calls.Total(), 0) << line << ": the file system was asked";
    }
    calls.counts.clear();
    {
      WindowsFileSystem files(calls);
      Log log(process, process);
      EXPECT_EQ(RemoveInstruction(LinkInstruction{c.source, c.target, true}, files, log), expected) << line;
    }
    EXPECT_EQ(calls.Total(), 0) << line << ": mklinks-remove asked the file system";
    EXPECT_EQ(Check({line}), Row(CheckVerdict::kConflict, c.target, c.source, test::entry::kDeviceNameDetailText))
        << line;
  }
  EXPECT_EQ(At("C:\\w\\con"), nullptr);
  EXPECT_NE(At("C:\\w\\nul.txt"), nullptr);
}

// A WSL (or Cygwin) link is resolved by WSL alone: Windows opens it as it
// is, so to every program it is a real entry, named for what it is.
TEST_F(Win32Instructions, AWslLinkAtTheTargetIsNamedAndNeverReplaced) {
  const std::string target = "C:\\w\\wsl";
  calls.Add(target, Kind::kWslLink);
  EXPECT_EQ(Place("C:\\w\\file", target, true), test::entry::ForeignLink(target));
  EXPECT_EQ(Place("C:\\w\\file", target, false), test::entry::TargetExists(target));
  EXPECT_EQ(Check({"C:\\w\\file," + target + ",true", "C:\\w\\file," + target}),
            Row(CheckVerdict::kConflict, target, "C:\\w\\file", test::entry::kForeignLinkDetailText) +
                Row(CheckVerdict::kConflict, target, "C:\\w\\file", test::entry::kForeignLinkDetailText));
  process.stderrWrites.clear();
  {
    WindowsFileSystem files(calls);
    Log log(process, process);
    EXPECT_FALSE(RemoveInstruction(LinkInstruction{"C:\\w\\file", target, true}, files, log));
  }
  ASSERT_EQ(process.stderrWrites.size(), 1u);
  EXPECT_NE(process.stderrWrites.back().find(test::remove_entry::KeptForeignLink(target)), std::string::npos)
      << process.stderrWrites.back();
  ASSERT_NE(At(target), nullptr);
  EXPECT_EQ(At(target)->kind, Kind::kWslLink);
}

// On an SMB share with remote link evaluation off (the default) a client
// cannot follow a link there: the link that holds the source's text is in
// place all the same, and a forced run leaves it.
TEST_F(Win32Instructions, ALinkThatCannotBeFollowedIsTheSameByItsText) {
  calls.Add("C:\\w\\mine", Kind::kLink, "C:\\w\\file");
  calls.Add("C:\\w\\theirs", Kind::kLink, "C:\\w\\dir", true);
  calls.unfollowedLinks = {"C:\\w\\mine", "C:\\w\\theirs"};
  const std::uint64_t id = At("C:\\w\\mine")->id;
  EXPECT_EQ(
      Check({"C:\\w\\file,C:\\w\\mine,true", "C:\\w\\file,C:\\w\\theirs"}),
      Row(CheckVerdict::kOk, "C:\\w\\mine", "C:\\w\\file") + Row(CheckVerdict::kStale, "C:\\w\\theirs", "C:\\w\\file"));
  process.stderrWrites.clear();
  EXPECT_FALSE(Place("C:\\w\\file", "C:\\w\\mine", true));
  ASSERT_EQ(process.stderrWrites.size(), 1u);
  EXPECT_NE(process.stderrWrites.back().find(test::entry::Same("C:\\w\\file", "C:\\w\\mine")), std::string::npos)
      << process.stderrWrites.back();
  EXPECT_EQ(At("C:\\w\\mine")->id, id) << "replaced";
}

// A name written as its 8.3 alias would be backed up, restored and linked
// under the alias, and the entry's own name lost: every program refuses the
// line and names the long one. A "~" in an entry's own name is no alias.
TEST_F(Win32Instructions, ATargetOrSourceWrittenAsItsShortNameIsRefusedWithItsLongName) {
  calls.Add("C:\\w\\mylongfilename.conf", Kind::kFile);
  calls.Add("C:\\w\\dotfiles-repository", Kind::kDirectory);
  calls.Add("C:\\w\\back~up", Kind::kFile);
  calls.aliases = {{"C:\\w\\MYLO~AB4.CON", "C:\\w\\mylongfilename.conf"},
                   {"C:\\w\\DOTF~2MG", "C:\\w\\dotfiles-repository"}};
  const struct {
    std::string source, target;
    bool sourceRefused;
    std::string longName;
  } cases[] = {
      {"C:\\w\\file", "C:\\w\\MYLO~AB4.CON", false, "mylongfilename.conf"},
      {"C:\\w\\file", "C:\\w\\mylo~ab4.con", false, "mylongfilename.conf"},
      {"C:\\w\\DOTF~2MG", "C:\\w\\t", true, "dotfiles-repository"},
  };
  for (const auto& c : cases) {
    const std::string refused = c.sourceRefused ? c.source : c.target;
    const std::string expected =
        test::entry::ShortName(c.sourceRefused ? test::kSourceMark : test::kTargetMark, refused, c.longName);
    const std::string line = c.source + "," + c.target + ",true";
    WindowsFileSystem files(calls);
    Log log(process, process);
    PlacementOptions backup;
    backup.backup = true;
    EXPECT_EQ(processInstruction(LinkInstruction{c.source, c.target, true}, backup, files, log).error, expected)
        << line;
    EXPECT_EQ(RemoveInstruction(LinkInstruction{c.source, c.target, true}, files, log), expected) << line;
    EXPECT_EQ(Check({line}),
              Row(CheckVerdict::kConflict, c.target, c.source, test::entry::ShortNameDetailText(c.longName)))
        << line;
  }
  EXPECT_EQ(At("C:\\w\\mylongfilename.conf")->kind, Kind::kFile);
  for (const auto& [path, node] : calls.nodes) EXPECT_EQ(path.find(".mklinks-"), std::string::npos) << path;
  // Its own name, "~" and all, is placed as usual.
  EXPECT_FALSE(Place("C:\\w\\back~up", "C:\\w\\t", false));
  EXPECT_EQ(At("C:\\w\\t")->content, "C:\\w\\back~up");
}

}  // namespace
}  // namespace mklinks::win32
