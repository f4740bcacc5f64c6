// mklinks-check on lines that depend on the ones before them, through the
// fake file system: each line is judged on the state the earlier lines leave
// (their links, the directories --parents makes for them, the backup names
// they take), and each verdict is what mklinks then does with that line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/check_program.h"
#include "core/log.h"
#include "core/options.h"
#include "core/placement.h"
#include "core/sources_directory.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

using test::FakeFileSystem;
using test::FakeProcess;
using test::Op;
using V = CheckVerdict;

struct Row {
  V verdict;
  std::string target;
  std::string source;
  std::string detail;
};

std::string Rows(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& row : rows) AppendVerdictLine(out, row.verdict, LinkInstruction{row.source, row.target}, row.detail);
  return out;
}

// What mklinks does with a line of each verdict.
Placed PlacedFor(V verdict) {
  switch (verdict) {
    case V::kOk: return Placed::kAlreadyInPlace;
    case V::kMissing: return Placed::kMade;
    case V::kReplace: return Placed::kReplaced;
    case V::kBackup: return Placed::kBackedUp;
    default: return Placed::kFailed;
  }
}

// Sources in two directories, so that their common directory is the root.
void Home(FakeFileSystem& f) {
  f.checkParents = true;
  f.AddDirectory("/a");
  f.AddDirectory("/b");
  f.AddFile("/a/s1");
  f.AddFile("/b/s2");
  f.AddDirectory("/a/tree");
  f.AddDirectory("/home");
  f.AddFile("/home/file");
}

struct Case {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> lines;  // "source,target[,force]"
  std::vector<Row> expected;
};

TEST(CheckDependentLines, EachLineIsJudgedOnWhatTheLinesBeforeItLeave) {
  const std::vector<Case> cases = {
      {"two lines, one free target",
       {},
       {"/a/s1,/home/t", "/b/s2,/home/t"},
       {{V::kMissing, "/home/t", "/a/s1", ""}, {V::kStale, "/home/t", "/b/s2", ""}}},
      {"two lines, one free target, the second forced",
       {},
       {"/a/s1,/home/t", "/b/s2,/home/t,true"},
       {{V::kMissing, "/home/t", "/a/s1", ""}, {V::kReplace, "/home/t", "/b/s2", ""}}},
      {"the same line twice",
       {},
       {"/a/s1,/home/t", "/a/s1,/home/t"},
       {{V::kMissing, "/home/t", "/a/s1", ""}, {V::kOk, "/home/t", "/a/s1", ""}}},
      {"a forced line, then the line it replaced",
       {"-f"},
       {"/a/s1,/home/t", "/b/s2,/home/t", "/a/s1,/home/t"},
       {{V::kMissing, "/home/t", "/a/s1", ""},
        {V::kReplace, "/home/t", "/b/s2", ""},
        {V::kReplace, "/home/t", "/a/s1", ""}}},
      {"two lines needing one missing directory",
       {"-p"},
       {"/a/s1,/home/new/deeper/x", "/b/s2,/home/new/y"},
       {{V::kMissing, "/home/new/deeper/x", "/a/s1", "makes /home/new"}, {V::kMissing, "/home/new/y", "/b/s2", ""}}},
      {"a directory made, then a file in its way",
       {"-p"},
       {"/a/s1,/home/new/x", "/b/s2,/home/new/x/y"},
       {{V::kMissing, "/home/new/x", "/a/s1", "makes /home/new"}, {V::kNoParent, "/home/new/x/y", "/b/s2", ""}}},
      {"two lines, one taken target, under --backup",
       {"-b"},
       {"/a/s1,/home/file", "/b/s2,/home/file"},
       {{V::kBackup, "/home/file", "/a/s1", "/home/file.mklinks-backup"},
        {V::kBackup, "/home/file", "/b/s2", "/home/file.mklinks-backup.1"}}},
      {"two lines, one free target, under --backup",
       {"-b"},
       {"/a/s1,/home/t", "/b/s2,/home/t"},
       {{V::kMissing, "/home/t", "/a/s1", ""}, {V::kBackup, "/home/t", "/b/s2", "/home/t.mklinks-backup"}}},
      {"a source that an earlier line links",
       {},
       {"/a/s1,/home/t", "/home/t,/home/u"},
       {{V::kMissing, "/home/t", "/a/s1", ""}, {V::kMissing, "/home/u", "/home/t", ""}}},
      {"a line's link through another's",
       {},
       {"/a/s1,/home/t", "/home/t,/home/u", "/a/s1,/home/u"},
       {{V::kMissing, "/home/t", "/a/s1", ""},
        {V::kMissing, "/home/u", "/home/t", ""},
        {V::kOk, "/home/u", "/a/s1", ""}}},
  };
  for (const Case& c : cases) {
    FakeFileSystem checked;
    Home(checked);
    std::vector<std::string> arguments = {"mklinks-check"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), c.lines.begin(), c.lines.end());
    FakeProcess process;
    test::FakeOutput output;
    RunCheck(arguments, process, output, checked);
    EXPECT_EQ(output.bytes, Rows(c.expected)) << c.name;
    for (const test::Call& call : checked.calls()) {
      EXPECT_TRUE(call.op == Op::kQueryEntry || call.op == Op::kQueryObject || call.op == Op::kReadLink ||
                  call.op == Op::kCheckChange || call.op == Op::kList)
          << c.name << ": a change asked on " << call.path;
    }

    // mklinks with the same options, line by line on the same tree.
    FakeFileSystem placed;
    Home(placed);
    const ProgramOptions options = ParseLeadingOptions(arguments, OptionSet::kPlacement).options;
    // Sources whose common directory is the root tell no link of an earlier run.
    const PlacementOptions placement = PlacementOptionsOf(options, SourcesDirectory{"/", true}, placed);
    Log log(process, process);
    for (std::size_t i = 0; i < c.lines.size() && i < c.expected.size(); ++i) {
      const std::string& line = c.lines[i];
      const std::size_t comma = line.find(',');
      const std::size_t second = line.find(',', comma + 1);
      const LinkInstruction instruction{line.substr(0, comma), line.substr(comma + 1, second - comma - 1),
                                        options.force || second != std::string::npos};
      EXPECT_EQ(processInstruction(instruction, placement, placed, log).placed, PlacedFor(c.expected[i].verdict))
          << c.name << ", line " << i + 1;
      if (c.expected[i].verdict == V::kBackup) {
        EXPECT_EQ(placed.entries().count(c.expected[i].detail), 1u) << c.name << ", line " << i + 1;
      }
    }
  }
}

// mklinks reads a relative field in the working directory as it is when it
// gets to the line, and a backup can take that directory along.
TEST(CheckDependentLines, ARelativeFieldIsReadWhereABackupTookTheWorkingDirectory) {
  FakeFileSystem files;
  Home(files);
  files.AddDirectory("/home/dir");
  FakeProcess process;
  process.workingDirectory = "/home/dir";
  test::FakeOutput output;
  RunCheck({"mklinks-check", "-b", "x,/home/before", "/a/s1,/home/dir", "x,/home/after"}, process, output, files);
  EXPECT_EQ(output.bytes, Rows({{V::kNoSource, "/home/before", "/home/dir/x", ""},
                                {V::kBackup, "/home/dir", "/a/s1", "/home/dir.mklinks-backup"},
                                {V::kNoSource, "/home/after", "/home/dir.mklinks-backup/x", ""}}));
}

}  // namespace
}  // namespace mklinks
