// mklinks-check's logic through the fake file system and process: the
// verdict of every decision (also those Linux cannot make), that nothing but
// metadata queries is ever asked, the output and summary formats, the exit
// statuses, and agreement with what placement then does.
#include <gtest/gtest.h>

#include <functional>

#include "core/check.h"
#include "core/line_reader.h"
#include "core/decision.h"
#include "core/placement.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {

// Verdicts by their words in failure messages.
void PrintTo(CheckVerdict verdict, std::ostream* out) { *out << CheckVerdictWord(verdict); }

namespace {

using testing::Call;
using testing::Exactly;
using testing::FakeFileSystem;
using testing::FakeProcess;
using testing::Op;

// bytes holds the output as a whole, while writes keeps the bounds of each call, which the test of
// whole lines needs.
class CapturedOutput final : public StandardOutput {
 public:
  void WriteOutput(std::string_view text) override {
    bytes.append(text);
    writes.emplace_back(text);
  }
  std::string bytes;
  std::vector<std::string> writes;
};

// Whether every call was a metadata query.
::testing::AssertionResult OnlyQueries(const FakeFileSystem& files) {
  for (const Call& call : files.calls()) {
    if (call.op != Op::kQueryEntry && call.op != Op::kQueryObject) {
      return ::testing::AssertionFailure() << "a call that is not a query, on " << call.path;
    }
  }
  return ::testing::AssertionSuccess();
}

using Setup = std::function<void(FakeFileSystem&)>;

// One situation together with one value of force; expected is already the verdict for that value.
struct Scenario {
  const char* name;
  Setup setUp;
  bool force;
  CheckVerdict expected;
};

// Every situation of source and target; the instruction is always
// /src -> /dir/dst, so the parent of the target is /dir.
std::vector<Scenario> Scenarios() {
  // Wraps a set-up so that /src, /dir and /other exist before it runs. The inner lambda copies
  // more, because the returned function is called long after tree has returned.
  auto tree = [](Setup more) {
    return [more](FakeFileSystem& f) {
      f.AddFile("/src");
      f.AddDirectory("/dir");
      f.AddFile("/other");
      more(f);
    };
  };
  std::vector<Scenario> out;
  // Each situation is listed once per value of force, so the 16 calls of add give 32 scenarios.
  // Only links that do not reach the source have a verdict that changes with force, from stale to
  // replace.
  for (bool force : {false, true}) {
    auto add = [&](const char* name, Setup setUp, CheckVerdict unforced, CheckVerdict forced) {
      out.push_back({name, setUp, force, force ? forced : unforced});
    };
    add("link to the source", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/src"); }),
        CheckVerdict::kOk, CheckVerdict::kOk);
    add("chain to the source", tree([](FakeFileSystem& f) {
          f.AddSymlink("/mid", "/src");
          f.AddSymlink("/dir/dst", "/mid");
        }),
        CheckVerdict::kOk, CheckVerdict::kOk);
    add("hard link of the source", tree([](FakeFileSystem& f) { f.AddHardLink("/dir/dst", "/src"); }),
        CheckVerdict::kOk, CheckVerdict::kOk);
    add("free target", tree([](FakeFileSystem&) {}), CheckVerdict::kMissing, CheckVerdict::kMissing);
    add("free target below a link to a directory", tree([](FakeFileSystem& f) {
          f.AddDirectory("/real");
          f.AddSymlink("/dir", "/real");
        }),
        CheckVerdict::kMissing, CheckVerdict::kMissing);
    // The entry /src is there even though it leads nowhere, so this is not nosource.
    add("dangling source, free target",
        [](FakeFileSystem& f) {
          f.AddSymlink("/src", "/nowhere");
          f.AddDirectory("/dir");
        },
        CheckVerdict::kMissing, CheckVerdict::kMissing);
    // Built without tree, which would create /dir as a directory; the next two need something else
    // at that path.
    add("no parent directory", [](FakeFileSystem& f) { f.AddFile("/src"); }, CheckVerdict::kNoParent,
        CheckVerdict::kNoParent);
    add("parent is a file", [](FakeFileSystem& f) {
          f.AddFile("/src");
          f.AddFile("/dir");
        },
        CheckVerdict::kNoParent, CheckVerdict::kNoParent);
    add("parent is a dangling link", [](FakeFileSystem& f) {
          f.AddFile("/src");
          f.AddSymlink("/dir", "/nowhere");
        },
        CheckVerdict::kNoParent, CheckVerdict::kNoParent);
    add("link elsewhere", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/other"); }),
        CheckVerdict::kStale, CheckVerdict::kReplace);
    add("dangling link", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/nowhere"); }),
        CheckVerdict::kStale, CheckVerdict::kReplace);
    add("link loop", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/dir/dst"); }),
        CheckVerdict::kStale, CheckVerdict::kReplace);
    // The link's text is exactly /src, yet /src leads to no object, so nothing shows that both are
    // the same: the verdict is stale and not ok.
    add("dangling source, link at the target", tree([](FakeFileSystem& f) {
          f.AddSymlink("/src", "/nowhere");
          f.AddSymlink("/dir/dst", "/src");
        }),
        CheckVerdict::kStale, CheckVerdict::kReplace);
    add("real file", tree([](FakeFileSystem& f) { f.AddFile("/dir/dst"); }), CheckVerdict::kConflict,
        CheckVerdict::kConflict);
    add("real directory", tree([](FakeFileSystem& f) { f.AddDirectory("/dir/dst"); }), CheckVerdict::kConflict,
        CheckVerdict::kConflict);
    // A real file is at the target as well: the missing source decides before the conflict does.
    add("missing source", [](FakeFileSystem& f) { f.AddDirectory("/dir"); f.AddFile("/dir/dst"); },
        CheckVerdict::kNoSource, CheckVerdict::kNoSource);
  }
  return out;
}

TEST(Check, EveryDecisionHasItsVerdictAndOnlyQueriesAreAsked) {
  for (const Scenario& s : Scenarios()) {
    FakeFileSystem files;
    s.setUp(files);
    auto before = files.entries();
    EXPECT_EQ(CheckInstruction({"/src", "/dir/dst", s.force}, files), s.expected)
        << s.name << (s.force ? ", forced" : "");
    EXPECT_TRUE(OnlyQueries(files)) << s.name;
    EXPECT_EQ(files.entries().size(), before.size()) << s.name;
    // The parent is asked about only where the target is free.
    const bool free = s.expected == CheckVerdict::kMissing || s.expected == CheckVerdict::kNoParent;
    // The parent's object is needed only to tell missing from noparent, so a target that is taken
    // gives no query on /dir at all; a missing source gives none either.
    EXPECT_EQ(files.CallsOn("/dir", Op::kQueryObject).size(), free ? 1u : 0u) << s.name;
  }
}

// The fake does not refuse a link in a directory that is not there, so the
// scenarios without a parent are left out; the end-to-end and property tests
// show those on a real tree.
TEST(Check, EachVerdictPredictsWhatPlacementThenDoes) {
  for (const Scenario& s : Scenarios()) {
    if (s.expected == CheckVerdict::kNoParent) continue;
    // The verdict comes from one file system and the placement runs on a second one with the same
    // set-up, so the check cannot influence what is compared.
    FakeFileSystem checked;
    s.setUp(checked);
    const CheckVerdict verdict = CheckInstruction({"/src", "/dir/dst", s.force}, checked);

    FakeFileSystem placed;
    s.setUp(placed);
    const auto before = placed.entries();
    FakeProcess process;
    Log log(process, process);
    Error error = processInstruction({"/src", "/dir/dst", s.force}, placed, log);
    const std::string context = std::string(s.name) + (s.force ? ", forced" : "");
    // Ties each verdict to what placement says. Ok leaves a note that both are the same, missing
    // is silent, replace announces the removal, and the remaining groups return an error with
    // their reason. The texts are searched for literally, so they have to change together with the
    // messages.
    switch (verdict) {
      case CheckVerdict::kOk:
        EXPECT_FALSE(error) << context;
        EXPECT_NE(process.stderrBytes.find("are the same"), std::string::npos) << context;
        break;
      case CheckVerdict::kMissing:
        EXPECT_FALSE(error) << context;
        EXPECT_EQ(process.stderrBytes, "") << context;
        break;
      case CheckVerdict::kReplace:
        EXPECT_FALSE(error) << context;
        EXPECT_NE(process.stderrBytes.find("Removing symlink at"), std::string::npos) << context;
        break;
      case CheckVerdict::kStale:
      case CheckVerdict::kConflict:
        ASSERT_TRUE(error) << context;
        // Stale and conflict share a group because either refusal will do here; which of the two
        // texts appears is not told apart.
        EXPECT_TRUE(error->find("exists - handle manually") != std::string::npos ||
                    error->find("refusing to delte") != std::string::npos)
            << context << ": " << *error;
        break;
      case CheckVerdict::kNoSource:
        ASSERT_TRUE(error) << context;
        EXPECT_NE(error->find("does not exist"), std::string::npos) << context;
        break;
      default:
        ADD_FAILURE() << context << ": unexpected verdict " << CheckVerdictWord(verdict);
    }
    // Only these two verdicts promise a new link. In the other cases the same number of entries,
    // with each old path still holding its old id, shows that nothing was added, removed or
    // replaced.
    if (verdict == CheckVerdict::kMissing || verdict == CheckVerdict::kReplace) {
      EXPECT_EQ(placed.LinkContent("/dir/dst"), "/src") << context;
    } else {
      EXPECT_EQ(placed.entries().size(), before.size()) << context;
      for (const auto& [path, entry] : before) {
        EXPECT_EQ(placed.entries().at(path).id, entry.id) << context << ": " << path;
      }
    }
  }
}

TEST(Check, WhatLinuxCannotMakeIsAConflict) {
  // Forced: the target's object is there, but its entry cannot be examined.
  FakeFileSystem undetermined;
  undetermined.AddFile("/src");
  undetermined.AddFile("/dst");
  undetermined.Fail(Op::kQueryEntry, Exactly("/dst"), "input/output error");
  Examination facts = ExamineInstruction({"/src", "/dst", true}, undetermined);
  // The ASSERT pins the decision first, so the mapping to a verdict is tested on the case meant
  // and not on a set-up that missed it.
  ASSERT_EQ(Decide(facts, true), Verdict::kUndetermined);
  EXPECT_EQ(CheckVerdictOf(facts, true), CheckVerdict::kConflict);

  // Unforced: the same, so the entry at the target is not known to be a link.
  FakeFileSystem occupied;
  occupied.AddFile("/src");
  // /dst really is a link here, but the failing query hides it. Without force a known link to
  // another object would be stale, so conflict shows that an unknown entry is not taken for a
  // link.
  occupied.AddSymlink("/dst", "/src2");
  occupied.AddFile("/src2");
  occupied.Fail(Op::kQueryEntry, Exactly("/dst"), "input/output error");
  facts = ExamineInstruction({"/src", "/dst", false}, occupied);
  ASSERT_EQ(Decide(facts, false), Verdict::kOccupied);
  ASSERT_EQ(facts.targetEntry, Examination::TargetEntry::kQueryFailed);
  EXPECT_EQ(CheckVerdictOf(facts, false), CheckVerdict::kConflict);

  // A target that cannot be examined at all counts as free, as for mklinks;
  // its parent then decides.
  FakeFileSystem unexaminable;
  // The parent of /dst is the root, which has to be a directory for missing; otherwise the verdict
  // would be noparent.
  unexaminable.AddDirectory("/");
  unexaminable.AddFile("/src");
  unexaminable.Fail(Op::kQueryEntry, Exactly("/dst"), "permission denied", -1);
  EXPECT_EQ(CheckInstruction({"/src", "/dst", true}, unexaminable), CheckVerdict::kMissing);
  EXPECT_TRUE(OnlyQueries(unexaminable));
}

TEST(Check, WindowsJunctionsAndDirectoryLinksAreLinks) {
  for (bool force : {false, true}) {
    FakeFileSystem files(PathStyle::kWindows);
    files.AddDirectory("C:\\src");
    files.AddDirectory("C:\\Users");
    files.AddDirectory("C:\\old");
    files.AddSymlink("C:\\Users\\dst", "C:\\old");
    EXPECT_EQ(CheckInstruction({"C:\\src", "C:\\Users\\dst", force}, files),
              force ? CheckVerdict::kReplace : CheckVerdict::kStale);
    EXPECT_TRUE(OnlyQueries(files));
  }
  // The parent of a Windows path is found by the Windows rules.
  FakeFileSystem files(PathStyle::kWindows);
  files.AddFile("D:\\src");
  files.AddDirectory("C:\\");
  files.AddDirectory("C:\\Users\\me");
  EXPECT_EQ(CheckInstruction({"D:\\src", "C:\\Users\\me\\dst", false}, files), CheckVerdict::kMissing);
  // For C:\dst the parent is the drive's root with its backslash; C: alone would mean the current
  // directory of that drive in Windows paths.
  EXPECT_EQ(CheckInstruction({"D:\\src", "C:\\dst", false}, files), CheckVerdict::kMissing);
  EXPECT_EQ(CheckInstruction({"D:\\src", "C:\\nodir\\dst", false}, files), CheckVerdict::kNoParent);
  // One query each shows that the exact parent path was asked for; the check of C:\nodir\dst asks
  // about neither of these, so it does not walk up to the root.
  EXPECT_EQ(files.CallsOn("C:\\Users\\me", Op::kQueryObject).size(), 1u);
  EXPECT_EQ(files.CallsOn("C:\\", Op::kQueryObject).size(), 1u);
}

TEST(Check, LineFormats) {
  std::string out;
  AppendVerdictLine(out, CheckVerdict::kMissing, {"/repo/vimrc", "/home/me/.vimrc", true});
  AppendInvalidLine(out, "just one field");
  // An empty instruction keeps its tab and line feed, so it still takes a line of its own.
  AppendInvalidLine(out, "");
  EXPECT_EQ(out, "missing\t/home/me/.vimrc\t/repo/vimrc\ninvalid\tjust one field\ninvalid\t\n");

  // Indexed by the enum's value, so this order is the order of CheckVerdict; a new verdict needs
  // its word at the same place here.
  const char* words[] = {"ok", "missing", "noparent", "stale", "replace", "conflict", "nosource", "invalid"};
  for (std::size_t i = 0; i < kCheckVerdictCount; ++i) {
    EXPECT_EQ(CheckVerdictWord(static_cast<CheckVerdict>(i)), words[i]);
  }
}

TEST(Check, SummaryCountsTheVerdictsThatOccurInTheirOrder) {
  VerdictCounts counts;
  EXPECT_EQ(counts.Summary(), "");
  EXPECT_FALSE(counts.AnyNotOk());
  for (int i = 0; i < 3; ++i) counts.Add(CheckVerdict::kOk);
  EXPECT_EQ(counts.Summary(), "3 ok\n");
  EXPECT_FALSE(counts.AnyNotOk());
  // Added invalid first and missing second, yet printed the other way round: the order of the enum
  // decides, not that of the calls.
  counts.Add(CheckVerdict::kInvalid);
  counts.Add(CheckVerdict::kMissing);
  EXPECT_EQ(counts.Summary(), "3 ok, 1 missing, 1 invalid\n");
  EXPECT_TRUE(counts.AnyNotOk());

  VerdictCounts each;
  // Counts down from the last verdict, adding number i exactly i + 1 times, so ok occurs once and
  // invalid eight times. The i-- > 0 form is needed because i is unsigned and cannot fall below
  // zero.
  for (std::size_t i = kCheckVerdictCount; i-- > 0;) {
    for (std::size_t n = 0; n <= i; ++n) each.Add(static_cast<CheckVerdict>(i));
  }
  EXPECT_EQ(each.Summary(), "1 ok, 2 missing, 3 noparent, 4 stale, 5 replace, 6 conflict, 7 nosource, 8 invalid\n");
  VerdictCounts one;
  one.Add(CheckVerdict::kConflict);
  EXPECT_EQ(one.Summary(), "1 conflict\n");
}

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

// Runs the whole program against the fakes; the arguments start with the program's name, as argv
// does. The errors are read from the process object, so the tests that compare them use a fresh
// one per run. A caller that wants to see the single writes passes its own CapturedOutput.
Outcome RunWith(FakeProcess& process, FakeFileSystem& files, std::vector<std::string> arguments,
            CapturedOutput* captured = nullptr) {
  CapturedOutput own;
  CapturedOutput& output = captured != nullptr ? *captured : own;
  int status = RunCheck(arguments, process, output, files);
  return {status, output.bytes, process.stderrBytes};
}

TEST(CheckProgram, WithoutInputTheUsageAndStatusTwo) {
  for (bool pipe : {false, true}) {
    FakeProcess process;
    process.stdinIsPipe = pipe;
    process.stdinBytes = pipe ? "" : "/src,/dst\n";  // not a pipe: not read
    FakeFileSystem files;
    Outcome run = RunWith(process, files, {"mklinks-check"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "usage: mklinks-check source,target[,force]...\n"
              "       cat <file> | mklinks-check\n"
              "Reports what mklinks would do with each instruction; changes nothing.\n");
    EXPECT_TRUE(files.calls().empty());
  }
  FakeProcess process;
  FakeFileSystem files;
  EXPECT_EQ(RunWith(process, files, {}).status, 2);
}

TEST(CheckProgram, UnusableStandardInputIsStatusTwoWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(FakeProcess&)> setUp;
    std::string message;
  };
  // The set-ups fail at different steps: examining the input, reading it, and the length of a
  // line. In the last one a good line comes first and the second is one byte over kMaxLineLength,
  // so an empty output shows that checking starts only after the input has been read.
  const Case cases[] = {
      {"cannot be examined", [](FakeProcess& p) { p.stdinFailure = OsFailure{"fstat", "bad file descriptor"}; },
       "mklinks-check: cannot examine standard input: fstat /dev/stdin: bad file descriptor\n"},
      {"read fails",
       [](FakeProcess& p) {
         p.stdinIsPipe = true;
         p.stdinBytes = "/src,/dst\n";
         p.readFailure = OsFailure{"read", "input/output error"};
       },
       "mklinks-check: cannot read standard input: read /dev/stdin: input/output error\n"},
      {"line too long",
       [](FakeProcess& p) {
         p.stdinIsPipe = true;
         p.stdinBytes = "/src,/dst\n" + std::string(kMaxLineLength + 1, 'x') + "\n";
         p.readSizes = {4096};
       },
       "mklinks-check: cannot read standard input: line too long: more than 65535 bytes\n"},
  };
  for (const Case& c : cases) {
    FakeProcess process;
    c.setUp(process);
    FakeFileSystem files;
    files.AddFile("/src");
    Outcome run = RunWith(process, files, {"mklinks-check"});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.output, "") << c.name << ": no line is checked";
    EXPECT_EQ(run.errors, c.message) << c.name;
    EXPECT_TRUE(files.calls().empty()) << c.name;
  }
}

TEST(CheckProgram, ALinePerInstructionInOrderAndTheSummary) {
  FakeProcess process;
  process.home = "/home/me";
  process.workingDirectory = "/repo";
  process.stdinIsPipe = true;
  // Seven lines give seven results. Relative paths start at /repo and ~ at /home/me, so
  // ../home/me/real becomes /home/me/real. The comment and the empty line are not skipped but
  // counted as invalid. Quotes are removed, and the backslash separates like a slash.
  process.stdinBytes =
      "vimrc,~/.vimrc\r\n"
      "# a comment\n"
      "\"gitconfig\",~\\.gitconfig,true\n"
      "vimrc,~/.config/nvim/init.vim\n"
      "missing,~/x\n"
      "vimrc,../home/me/real\n"
      "\n";
  FakeFileSystem files;
  files.AddDirectory("/repo");
  files.AddFile("/repo/vimrc");
  files.AddFile("/repo/gitconfig");
  files.AddDirectory("/home/me");
  files.AddFile("/home/me/real");
  files.AddSymlink("/home/me/.gitconfig", "/old/gitconfig");
  // Leads to an existing file, but its line names /repo/missing as the source, so nosource wins
  // over what is at the target.
  files.AddSymlink("/home/me/x", "/repo/vimrc");
  Outcome run = RunWith(process, files, {"mklinks-check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "missing\t/home/me/.vimrc\t/repo/vimrc\n"
            "invalid\t# a comment\n"
            "replace\t/home/me/.gitconfig\t/repo/gitconfig\n"
            "noparent\t/home/me/.config/nvim/init.vim\t/repo/vimrc\n"
            "nosource\t/home/me/x\t/repo/missing\n"
            "conflict\t/home/me/real\t/repo/vimrc\n"
            "invalid\t\n");
  // Ordered by verdict, not by first appearance: invalid occurs on the second line but stands
  // last.
  EXPECT_EQ(run.errors, "1 missing, 1 noparent, 1 replace, 1 conflict, 1 nosource, 2 invalid\n");
  EXPECT_TRUE(OnlyQueries(files));
}

TEST(CheckProgram, StatusZeroOnlyWhenEveryLineIsOk) {
  FakeFileSystem files;
  files.AddDirectory("/");
  files.AddFile("/src");
  files.AddSymlink("/a", "/src");
  files.AddSymlink("/b", "/a");
  FakeProcess process;
  Outcome run = RunWith(process, files, {"mklinks-check", "/src,/a", "/src,/b,true"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "ok\t/a\t/src\nok\t/b\t/src\n");
  EXPECT_EQ(run.errors, "2 ok\n");

  // In turn a free target, a line with one field, an absent source and a relative path that cannot
  // be resolved; the ok line before each must not hide it.
  for (const char* other : {"/src,/c", "/src", "/nothing,/a", "relative,/a"}) {
    FakeProcess again;
    // Without a working directory a relative path does not parse.
    again.workingDirectory = std::nullopt;
    Outcome mixed = RunWith(again, files, {"mklinks-check", "/src,/a", other});
    EXPECT_EQ(mixed.status, 1) << other;
  }
  FakeProcess again;
  again.workingDirectory = std::nullopt;
  EXPECT_EQ(RunWith(again, files, {"mklinks-check", "relative,/a"}).output, "invalid\trelative,/a\n");
}

TEST(CheckProgram, ArgumentsWinOverAPipeAndEachIsOneInstruction) {
  FakeProcess process;
  process.stdinIsPipe = true;
  process.stdinBytes = "/src,/from-pipe\n";
  // Would end the run with status 2 if standard input were looked at, so status 1 below shows that
  // it is left alone when there are arguments.
  process.stdinFailure = OsFailure{"fstat", "must not be examined"};
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddDirectory("/a\n");  // the parent of "/a\n/src"
  // The first argument is one instruction with three fields: /src, then a target holding the line
  // feed, then /b in the place of force. Split into lines it would give two instructions.
  Outcome run = RunWith(process, files, {"mklinks-check", "/src,/a\n/src,/b", ""});
  EXPECT_EQ(run.status, 1);
  // The paths as they are, a line feed included: one line per instruction
  // in the format, not one per line feed.
  EXPECT_EQ(run.output, "missing\t/a\n/src\t/src\ninvalid\t\n");
  EXPECT_EQ(run.errors, "1 missing, 1 invalid\n");
}

TEST(CheckProgram, OutputIsWrittenInWholeLinesAndBeforeTheSummary) {
  FakeProcess process;
  process.stdinIsPipe = true;
  process.readSizes = {65536};
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string target = "/t" + std::to_string(i) + std::string(40, 'x');
    process.stdinBytes += "/src," + target + "\n";
    expected += "missing\t" + target + "\t/src\n";
  }
  FakeFileSystem files;
  files.AddDirectory("/");
  files.AddFile("/src");
  CapturedOutput output;
  Outcome run = RunWith(process, files, {"mklinks-check"}, &output);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.errors, "5000 missing\n");
  EXPECT_GT(output.writes.size(), 1u) << "large outputs go out in pieces";
  // The 5000 output lines come to 298890 bytes, so fewer than 20 writes means more than 15000
  // bytes per write on average.
  EXPECT_LT(output.writes.size(), 20u) << "not a write per line";
  // A write that ended inside a line would fail here: no line is split between two writes.
  for (const std::string& piece : output.writes) EXPECT_EQ(piece.back(), '\n');
}

}  // namespace
}  // namespace mklinks
