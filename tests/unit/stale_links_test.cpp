// --prune and --relative over the recording fake: what a real tree will not
// show at will, a directory that cannot be listed, a stale link that
// changes before its removal or whose removal fails, and a relative link
// across Windows volumes.
#include <gtest/gtest.h>

#include "core/colors.h"

#include "core/check_program.h"
#include "core/mklinks_program.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

using test::Cat;
using test::FakeFileSystem;
using test::Op;
namespace entry = test::entry;

// One object plays the process, the output and the file system, so a test passes the same platform
// for all three arguments and then reads every effect from it: stderrBytes for the log, bytes for
// standard output, entries() and LinkContent for the tree.
struct FakePlatform : test::FakeProcess, test::FakeOutput, test::FakeFileSystem {
  // Both bases that depend on the path style get the same one, so the process and the tree cannot
  // disagree about how a path is written.
  explicit FakePlatform(PathStyle style = PathStyle::kPosix) : FakeProcess(style), FakeFileSystem(style) {}
};

// Expected log entries begin with this one fixed time, which lets the tests compare the whole log
// as a string.
constexpr std::string_view H = "12:34:56.789012 ";

struct Outcome {
  int status;
  std::string log;
};

// The vector is taken by value because the program's name is put in front of it, where RunMklinks
// expects it. The log writes through the platform, so its text is read back from stderrBytes.
// Those bytes are not cleared first: a second run on the same platform would add to them.
Outcome RunMklinksWith(FakePlatform& platform, std::vector<std::string> arguments) {
  Log log(platform, platform);
  arguments.insert(arguments.begin(), "mklinks");
  int status = RunMklinks(arguments, platform, platform, platform, log);
  return {status, platform.stderrBytes};
}

// The repository /repo with a and b, and the lines' directory /h holding
// the link of a line (/h/a) and a stale one (/h/stale, to b).
void Repository(FakePlatform& platform) {
  platform.AddDirectory("/repo");
  platform.AddFile("/repo/a");
  platform.AddFile("/repo/b");
  platform.AddDirectory("/h");
  // The tests' lines name only /repo/a as a source. That makes /h/stale stale: it leads into the
  // same /repo, yet no line has it as its target.
  platform.AddSymlink("/h/a", "/repo/a");
  platform.AddSymlink("/h/stale", "/repo/b");
}

std::string Entry(const std::string& text) { return Cat({H, text, "\n"}); }

// A line whose link is already right logs two entries, the processing and then the finding that
// both are the same.
std::string InPlace(std::string_view source, std::string_view target) {
  return Entry(entry::Processing(source, target, false)) + Entry(entry::Same(source, target));
}

TEST(Prune, ADirectoryThatCannotBeListedIsAFailedEntryAndNothingInItGoes) {
  FakePlatform platform;
  // Besides the colours, a terminal brings the closing summary: the other mklinks runs of these
  // tests leave this unset and expect no such entry.
  platform.stderrIsTerminal = true;
  Repository(platform);
  platform.AddDirectory("/g");
  platform.AddSymlink("/g/stale", "/repo/b");
  // Only the listing of /g fails. Making /g/x still works, so the second line counts as made and
  // the failure belongs to the pruning alone.
  platform.Fail(Op::kList, test::Exactly("/g"), "permission denied", -1, FailureCause::kDenied);
  Outcome run = RunMklinksWith(platform, {"--prune", "/repo/a,/h/a", "/repo/a,/g/x"});
  SetColorsEnabled(true);  // what the other tests expect, not a terminal's
  EXPECT_EQ(run.status, 1);
  // On a terminal, every span closes with the default colour.
  EXPECT_EQ(run.log, test::OnTerminal(InPlace("/repo/a", "/h/a") + Entry(entry::Processing("/repo/a", "/g/x", false)) +
                                      Entry(entry::UnlistedDirectory("/g", "opendir /g: permission denied")) +
                                      Entry(entry::RemovingStale("/h/stale", "/repo/b")) +
                                      Entry(entry::Summary("1 made, 1 already in place, 1 pruned, 1 failed"))));
  // This link leads to /repo/b just as /h/stale does and would have gone too, had /g been listed.
  EXPECT_TRUE(platform.LinkContent("/g/stale"));
  EXPECT_FALSE(platform.LinkContent("/h/stale"));
}

TEST(Prune, WithTsvEachStaleLinkRemovedIsARowAfterTheLinesRows) {
  FakePlatform platform;
  Repository(platform);
  platform.AddDirectory("/g");
  platform.AddSymlink("/g/stale", "/repo/b");
  platform.Fail(Op::kList, test::Exactly("/g"), "permission denied", -1, FailureCause::kDenied);
  Outcome run = RunMklinksWith(platform, {"--tsv", "--prune", "/repo/a,/h/a", "/repo/a,/g/x"});
  EXPECT_EQ(run.status, 1);
  // The row for /g comes before the one for /h/stale although /h is the first line's directory: a
  // failed listing is reported before any stale link goes. A pruned row also carries the content
  // the link had.
  EXPECT_EQ(platform.bytes,
            "same\t/h/a\nmade\t/g/x\nfailed\t/g\topendir /g: permission denied\n"
            "pruned\t/h/stale\t/repo/b\n");
}

TEST(Prune, AStaleLinkThatChangesBeforeItsRemovalIsKept) {
  FakePlatform platform;
  Repository(platform);
  // An editor saves a file of its own there just before the move aside.
  platform.Before(Op::kMove, test::Exactly("/h/stale"), [](FakeFileSystem& files) { files.AddFile("/h/stale"); });
  Outcome run = RunMklinksWith(platform, {"--prune", "/repo/a,/h/a"});
  EXPECT_EQ(run.status, 0);
  // No RemovingStale entry is expected: that message has to wait until the entry moved aside is
  // known to be the link still. Meeting something else there is no failure, so the status stays 0.
  EXPECT_EQ(run.log, InPlace("/repo/a", "/h/a") + Entry(test::remove_entry::NotALink("/h/stale")));
  // The count is asserted first because at() would throw if the entry were gone.
  ASSERT_EQ(platform.entries().count("/h/stale"), 1u);
  EXPECT_EQ(platform.entries().at("/h/stale").kind, FakeFileSystem::Kind::kFile);
}

TEST(Prune, AFailedRemovalIsAFailedEntryAndTheLinkStays) {
  FakePlatform platform;
  Repository(platform);
  // The link is moved aside before it is deleted, so the removal that fails is that of a temporary
  // name. The messages still speak of /h/stale, the name the user knows.
  platform.Fail(Op::kRemove, test::TemporaryName(), "device or resource busy");
  Outcome run = RunMklinksWith(platform, {"--prune", "/repo/a,/h/a"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log,
            InPlace("/repo/a", "/h/a") + Entry(entry::RemovingStale("/h/stale", "/repo/b")) +
                Entry(entry::StaleRemovalFailed(
                    "/h/stale", entry::DeletionFailed("/h/stale", "remove /h/stale: device or resource busy"))));
  // After the failed deletion the link has to be moved back to its own name with its content
  // unchanged.
  EXPECT_EQ(platform.LinkContent("/h/stale"), "/repo/b");
  // Interrupts held during the removal must be let through again on the failing way out as well.
  EXPECT_FALSE(platform.interruptsHeld());
}

TEST(Prune, CheckNamesADirectoryItCannotListAndSaysNotAllInPlace) {
  FakePlatform platform;
  Repository(platform);
  platform.Fail(Op::kList, test::Exactly("/h"), "permission denied", -1, FailureCause::kDenied);
  int status = RunCheck({"mklinks-check", "--prune", "/repo/a,/h/a"}, platform, platform, platform);
  // The only line is in place, but without a listing of /h stale links cannot be ruled out, so the
  // status may not claim that all is well.
  EXPECT_EQ(status, kCheckNotAllInPlace);
  EXPECT_EQ(platform.bytes, "ok\t/h/a\t/repo/a\n");
  EXPECT_EQ(platform.stderrBytes,
            "mklinks-check: cannot look for stale links in /h: opendir /h: permission denied\n1 ok\n");
}

TEST(Options, AnOptionOfAnotherProgramIsRefusedBeforeAnyLine) {
  FakePlatform platform;
  Repository(platform);
  // The line after the option is a valid one, so the refusal can come only from the option.
  EXPECT_EQ(RunCheck({"mklinks-check", "--restore", "/repo/a,/h/a"}, platform, platform, platform), kCheckRefused);
  EXPECT_EQ(platform.bytes, "");
  EXPECT_EQ(platform.stderrBytes, entry::OptionNotTaken("mklinks-check", "--restore") + "\n");
  EXPECT_TRUE(platform.CallsOn("/h/a").empty());
}

TEST(Relative, AcrossWindowsVolumesTheLineFailsAndCheckSaysConflict) {
  FakePlatform platform(PathStyle::kWindows);
  platform.AddDirectory("C:\\Users\\me");
  platform.AddDirectory("D:\\dots");
  platform.AddFile("D:\\dots\\vimrc");
  platform.AddFile("C:\\dots\\vimrc");
  // Forgets the calls made while the tree was set up, so that CallsOn below sees those of the run
  // alone.
  platform.ClearCalls();
  Outcome run = RunMklinksWith(
      platform, {"-r", "D:\\dots\\vimrc,C:\\Users\\me\\_vimrc", "C:\\dots\\vimrc,C:\\Users\\me\\.vimrc"});
  // The second line is placed although the first one failed, but one failed line is enough for
  // status 1.
  EXPECT_EQ(run.status, 1);
  const std::string target = "C:\\Users\\me\\_vimrc";
  EXPECT_EQ(run.log, Entry(entry::Processing("D:\\dots\\vimrc", target, false)) +
                         Entry(entry::Failed("D:\\dots\\vimrc", target, false,
                                             entry::NoRelativeContent(target, entry::kAcrossVolumesText))) +
                         Entry(entry::Processing("C:\\dots\\vimrc", "C:\\Users\\me\\.vimrc", false)));
  // The missing relative way is found before any link is tried, so nothing is made at the target,
  // not even an absolute link.
  EXPECT_TRUE(platform.CallsOn(target, Op::kCreateSymlink).empty());
  // On one volume the content goes up and down from the target's directory.
  EXPECT_EQ(platform.LinkContent("C:\\Users\\me\\.vimrc"), "..\\..\\dots\\vimrc");

  // The run above wrote nothing to standard output without --tsv, so bytes holds just the row of
  // this check.
  int status = RunCheck({"mklinks-check", "-r", "D:\\dots\\vimrc,C:\\Users\\me\\_vimrc"}, platform, platform, platform);
  EXPECT_EQ(status, kCheckNotAllInPlace);
  // Each backslash of a field is written doubled.
  EXPECT_EQ(platform.bytes,
            Cat({"conflict\tC:\\\\Users\\\\me\\\\_vimrc\tD:\\\\dots\\\\vimrc\t", entry::kAcrossVolumesText, "\n"}));
}

TEST(Prune, OnWindowsALinkInTheExtendedFormLeadsWhereItsPlainFormDoes) {
  FakePlatform platform(PathStyle::kWindows);
  platform.AddDirectory("C:\\repo");
  platform.AddFile("C:\\repo\\a");
  platform.AddFile("C:\\repo\\b");
  platform.AddDirectory("C:\\h");
  platform.AddSymlink("C:\\h\\a", "C:\\repo\\a");
  platform.AddSymlink("C:\\h\\long", "\\\\?\\C:\\repo\\b");
  // Without the prefix, long leads to C:\repo\b, beside the line's source, and is stale. This one
  // leads to D:\repo\b, the same path on another volume, and must be kept.
  platform.AddSymlink("C:\\h\\other", "\\\\?\\D:\\repo\\b");
  Outcome run = RunMklinksWith(platform, {"--prune", "C:\\repo\\a,C:\\h\\a"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log,
            InPlace("C:\\repo\\a", "C:\\h\\a") + Entry(entry::RemovingStale("C:\\h\\long", "\\\\?\\C:\\repo\\b")));
  EXPECT_TRUE(platform.LinkContent("C:\\h\\other"));
}

}  // namespace
}  // namespace mklinks
