// The --tsv rows of mklinks and mklinks-remove on real trees: each line's
// row beside a log that is the same as without them, a backup's and a
// restored backup's names, paths that need escapes, and an output that
// cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"

namespace mklinks::test {
namespace {

// A home that has been lived in, beside its dotfiles: an old link into
// another checkout, a real file with a numbered backup of an earlier run, a
// link already in place.
void LivedInHome(const ScratchDirectory& dir) {
  dir.MakeDirectory("dots");
  dir.WriteFile("dots/vimrc", "set number\n");
  dir.MakeDirectory("home");
  dir.MakeSymlink("home/.vimrc", dir / "dots/vimrc");
  dir.WriteFile("elsewhere", "another checkout's\n");
  dir.MakeSymlink("home/.old", dir / "elsewhere");
  dir.WriteFile("home/.rc", "mine\n");
  dir.WriteFile("home/.rc.mklinks-backup.3", "older\n");
}

std::string Lines(const ScratchDirectory& dir) {
  return "vimrc," + dir / "home/.vimrc\n" + "vimrc," + dir / "home/new\n" + "vimrc," + dir / "home/.old,true\n" +
         "vimrc," + dir / "home/.rc\n" + "gone," + dir / "home/g\n" + "no comma\n" + "vimrc," +
         dir / "home/tab\there\n";
}

RunResult RunOnHome(const ScratchDirectory& dir, Program program, std::vector<std::string> arguments,
                    OutputKind output = OutputKind::kFile) {
  RunOptions options;
  options.program = program;
  options.arguments = std::move(arguments);
  options.stdinKind = StdinKind::kPipe;
  options.stdinBytes = Lines(dir);
  options.workingDirectory = dir / "dots";
  options.unsetEnvironment = {"NO_COLOR"};  // the log's colours, which the rows never have
  options.output = output;
  return RunProgram(options);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ResultRowsEndToEnd, MklinksAndRemoveRowsBesideTheirUsualLog) {
  ScratchDirectory plain, dir;
  LivedInHome(plain);
  LivedInHome(dir);
  const RunResult without = RunOnHome(plain, Program::kMklinks, {"--backup"});
  const RunResult placed = RunOnHome(dir, Program::kMklinks, {"--backup", "--tsv"});
  EXPECT_EQ(placed.status, 1);
  EXPECT_EQ(without.output, "");
  EXPECT_EQ(placed.entries, Replaced(without.entries, plain.path(), dir.path()));
  EXPECT_EQ(placed.output, Cat({"same\t",
                                dir / "home/.vimrc",
                                "\n",  //
                                "made\t",
                                dir / "home/new",
                                "\n",  //
                                "backedup\t",
                                dir / "home/.old\t",
                                dir / "home/.old.mklinks-backup\n",  //
                                "backedup\t",
                                dir / "home/.rc\t",
                                dir / "home/.rc.mklinks-backup.4\n",  //
                                "failed\t",
                                dir / "home/g\t",
                                WithoutMarks(entry::SourceMissing(dir / "dots/gone")),
                                "\n",  //
                                "invalid\tno comma\t",
                                kNotEnoughFieldsText,
                                "\n",
                                "made\t",
                                dir / "home/tab\\there\n"}));
  EXPECT_EQ(dir.ReadFile("home/.rc.mklinks-backup.4"), "mine\n");

  const RunResult removed = RunOnHome(dir, Program::kRemove, {"--tsv", "--restore"});
  EXPECT_EQ(removed.status, 1);
  // --restore takes the lines last first.
  EXPECT_EQ(removed.output, Cat({"removed\t",
                                 dir / "home/tab\\there\n",  //
                                 "invalid\tno comma\t",
                                 kNotEnoughFieldsText,
                                 "\n",  //
                                 "nothing\t",
                                 dir / "home/g",
                                 "\n",  //
                                 "restored\t",
                                 dir / "home/.rc\t",
                                 dir / "home/.rc.mklinks-backup.4\n",  //
                                 "restored\t",
                                 dir / "home/.old\t",
                                 dir / "home/.old.mklinks-backup\n",  //
                                 "removed\t",
                                 dir / "home/new",
                                 "\n",  //
                                 "removed\t",
                                 dir / "home/.vimrc",
                                 "\n"}));
  EXPECT_EQ(dir.ReadFile("home/.rc"), "mine\n");
  EXPECT_EQ(removed.log.find("\x1b[31m") != std::string::npos, true);  // the log keeps its colours
}

TEST(ResultRowsEndToEnd, AnOutputThatCannotBeWrittenEndsTheRun) {
  for (const FailingOutput& c : kFailingOutputs) {
    ScratchDirectory dir;
    LivedInHome(dir);
    const RunResult placed = RunOnHome(dir, Program::kMklinks, {"--tsv"}, c.kind);
    EXPECT_EQ(placed.status, 1) << c.reason;
    // The first line is in place, the second makes a link whose row cannot go: nothing after it is done.
    EXPECT_EQ(placed.entries.substr(placed.entries.rfind('\n', placed.entries.size() - 2) + 1),
              OutputFailed("mklinks", std::string("write /dev/stdout: ") + c.reason))
        << c.reason;
    EXPECT_TRUE(dir.IsSymlink("home/new")) << c.reason;
    EXPECT_EQ(dir.LinkContent("home/.old"), dir / "elsewhere") << c.reason;

    const RunResult removed = RunOnHome(dir, Program::kRemove, {"--tsv"}, c.kind);
    EXPECT_EQ(removed.status, 1) << c.reason;
    EXPECT_FALSE(dir.Exists("home/.vimrc")) << c.reason;
    EXPECT_TRUE(dir.IsSymlink("home/new")) << c.reason;
  }
}

}  // namespace
}  // namespace mklinks::test
