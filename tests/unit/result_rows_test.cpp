// The --tsv rows of mklinks and mklinks-remove over the fakes: a row per
// line with its outcome word, target and detail, the log as it is without
// them, when each row is handed on, and a failed write ending the run.
#include <gtest/gtest.h>

#include "core/colors.h"
#include "core/mklinks_program.h"
#include "core/remove_program.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

using test::Exactly;
using test::Op;
using test::WithoutMarks;

struct FakePlatform : test::FakeProcess, test::FakeOutput, test::FakeFileSystem {};

enum class Which { kMklinks, kRemove };

struct Ran {
  int status;
  std::string log;
  std::string output;
};

Ran RunOn(FakePlatform& platform, Which which, std::vector<std::string> arguments) {
  Log log(platform, platform);
  arguments.insert(arguments.begin(), which == Which::kMklinks ? "mklinks" : "mklinks-remove");
  const int status = which == Which::kMklinks ? RunMklinks(arguments, platform, platform, platform, log)
                                              : RunRemove(arguments, platform, platform, platform, log);
  return {status, platform.stderrBytes, platform.bytes};
}

// A tree with a line of every outcome of mklinks: made, in place, an old
// link replaced under force, with --backup a real file and a numbered backup
// already there, a missing source, a line that does not parse.
void LivedInTree(FakePlatform& platform) {
  platform.AddDirectory("/home");
  platform.AddFile("/dots/a");
  platform.AddSymlink("/home/same", "/dots/a");
  platform.AddSymlink("/home/old", "/elsewhere");
  platform.AddFile("/home/rc");
  platform.AddFile("/home/rc.mklinks-backup.3");
}
const std::vector<std::string> kLivedInLines = {"/dots/a,/home/new",  "/dots/a,/home/same", "/dots/a,/home/old,true",
                                                "/dots/gone,/home/g", "no comma",           "/dots/a,/home/tab\there"};

TEST(ResultRows, MklinksWritesARowPerLineBesideAnUnchangedLog) {
  SetColorsEnabled(true);
  FakePlatform plain;
  LivedInTree(plain);
  std::vector<std::string> arguments;
  arguments.insert(arguments.end(), kLivedInLines.begin(), kLivedInLines.end());
  const Ran without = RunOn(plain, Which::kMklinks, arguments);

  FakePlatform platform;
  LivedInTree(platform);
  arguments.insert(arguments.begin(), "--tsv");
  const Ran with = RunOn(platform, Which::kMklinks, arguments);

  EXPECT_EQ(with.status, 1);
  EXPECT_EQ(without.output, "");
  EXPECT_EQ(with.log, without.log);
  EXPECT_EQ(with.output,
            "made\t/home/new\n"
            "same\t/home/same\n"
            "replaced\t/home/old\n"
            "failed\t/home/g\t" +
                WithoutMarks(test::entry::SourceMissing("/dots/gone")) +
                "\n"
                "invalid\tno comma\t" +
                std::string(test::kNotEnoughFieldsText) +
                "\n"
                "made\t/home/tab\\there\n");

  // The backup's name, numbered above every backup there.
  platform.stderrBytes.clear();
  platform.bytes.clear();
  const Ran backup = RunOn(platform, Which::kMklinks, {"--backup", "--tsv", "/dots/a,/home/rc"});
  EXPECT_EQ(backup.status, 0);
  EXPECT_EQ(backup.output, "backedup\t/home/rc\t/home/rc.mklinks-backup.4\n");
  EXPECT_EQ(platform.LinkContent("/home/rc"), "/dots/a");
}

TEST(ResultRows, RemoveWritesARowPerLine) {
  SetColorsEnabled(true);
  FakePlatform platform;
  platform.AddFile("/dots/a");
  platform.AddDirectory("/home");
  platform.AddSymlink("/home/mine", "/dots/a");
  platform.AddSymlink("/home/rc", "/dots/a");
  platform.AddFile("/home/rc.mklinks-backup");
  platform.AddFile("/home/real");
  platform.AddSymlink("/home/stuck", "/dots/a");
  platform.Fail(Op::kMove, Exactly("/home/stuck"), "device busy", -1);
  const Ran run = RunOn(platform, Which::kRemove,
                        {"--tsv", "--restore", "/dots/a,/home/mine", "/dots/a,/home/rc", "/dots/a,/home/real",
                         "/dots/a,/home/none", "/dots/a,/home/stuck", "x"});
  EXPECT_EQ(run.status, 1);
  // The line's error as its log entry has it, without the marks.
  const std::string failure = test::entry::DeletionFailed("/home/stuck", "rename /home/stuck: device busy");
  EXPECT_NE(run.log.find(failure), std::string::npos);
  // --restore takes the lines last first.
  EXPECT_EQ(run.output, "invalid\tx\t" + std::string(test::kNotEnoughFieldsText) +
                            "\n"
                            "failed\t/home/stuck\t" +
                            WithoutMarks(failure) +
                            "\n"
                            "nothing\t/home/none\n"
                            "kept\t/home/real\n"
                            "restored\t/home/rc\t/home/rc.mklinks-backup\n"
                            "removed\t/home/mine\n");
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
}

TEST(ResultRows, ARowThatTellsOfAChangeIsHandedOnBeforeTheNextLine) {
  FakePlatform platform;
  platform.AddFile("/a");
  platform.AddSymlink("/l1", "/a");
  platform.AddSymlink("/l3", "/a");
  const Ran run = RunOn(platform, Which::kMklinks, {"--tsv", "/a,/l1", "/a,/l2", "/a,/l3", "/gone,/l4", "/a,/l1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(platform.writes,
            (std::vector<std::string>{
                "same\t/l1\nmade\t/l2\n",
                "same\t/l3\nfailed\t/l4\t" + WithoutMarks(test::entry::SourceMissing("/gone")) + "\n", "same\t/l1\n"}));
}

TEST(ResultRows, AFailedWriteEndsTheRunThere) {
  for (Which which : {Which::kMklinks, Which::kRemove}) {
    SetColorsEnabled(false);
    FakePlatform platform;
    platform.AddFile("/a");
    platform.AddSymlink("/l2", "/a");
    // The first line changes something either way, so its row is written at once.
    if (which == Which::kRemove) platform.AddSymlink("/l1", "/a");
    platform.writesBeforeFailure = 0;
    const Ran run = RunOn(platform, which, {"--tsv", "/a,/l1", "/a,/l2"});
    const char* name = which == Which::kMklinks ? "mklinks" : "mklinks-remove";
    EXPECT_EQ(run.status, 1) << name;
    const std::string failure = test::OutputFailed(name, "write /dev/stdout: no space left on device");
    ASSERT_GE(run.log.size(), failure.size()) << name;
    EXPECT_EQ(run.log.substr(run.log.size() - failure.size()), failure) << name;
    // The second line was never taken: its link is where it was.
    EXPECT_EQ(run.log.find("/l2"), std::string::npos) << name;
    EXPECT_EQ(platform.LinkContent("/l2"), "/a") << name;
    EXPECT_EQ(platform.failedWrites, 1u) << name;
    SetColorsEnabled(true);
  }
}

}  // namespace
}  // namespace mklinks
