// mklinks-check's logic through the fake file system and process: the
// verdict of every decision (also those Linux cannot make), that nothing but
// metadata queries is ever asked, the output and summary formats, the exit
// statuses, and agreement with what placement then does.
#include <gtest/gtest.h>

#include <functional>

#include "core/check_program.h"
#include "core/colors.h"
#include "core/decision.h"
#include "core/line_reader.h"
#include "core/placement.h"
#include "core/standard_arguments.h"
#include "core/temporary_name.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {

// Verdicts by their words in failure messages.
void PrintTo(CheckVerdict verdict, std::ostream* out) { *out << CheckVerdictWord(verdict); }

namespace {

using test::AnyPath;
using test::Call;
using test::Exactly;
using test::FakeFileSystem;
using test::FakeProcess;
using test::Op;

using CapturedOutput = test::FakeOutput;

// Whether every call was a question: metadata, a link's content,
// permission or a listing.
testing::AssertionResult OnlyQueries(const FakeFileSystem& files) {
  // One pass over the fake's call record, stopping at the first call outside these five kinds and
  // reporting its path. A run that made no calls passes too, so a test that needs silence checks
  // calls().empty() itself.
  for (const Call& call : files.calls()) {
    if (call.op != Op::kQueryEntry && call.op != Op::kQueryObject && call.op != Op::kReadLink &&
        call.op != Op::kCheckChange && call.op != Op::kList) {
      return testing::AssertionFailure() << "a call that is not a query, on " << call.path;
    }
  }
  return testing::AssertionSuccess();
}

using Setup = std::function<void(FakeFileSystem&)>;

// One row of the table below, run once against the check and once against placement. The expected
// verdict already has the choice for force made, so neither test works it out again.
struct Scenario {
  const char* name;
  Setup setUp;
  bool force;
  CheckVerdict expected;
};

// Every situation of source and target; the instruction is always
// /src -> /dir/dst, so the parent of the target is /dir.
std::vector<Scenario> Scenarios() {
  // Gives a setup the usual ground: a source file, the target's directory and another file to
  // point at. The row's own steps run last because some rows put a different entry at /src or
  // /dir, over the one added here. The setup is captured by value since the returned function
  // outlives this call.
  auto tree = [](Setup more) {
    return [more](FakeFileSystem& f) {
      f.AddFile("/src");
      f.AddDirectory("/dir");
      f.AddFile("/other");
      more(f);
    };
  };
  std::vector<Scenario> out;
  for (bool force : {false, true}) {
    // Each row is added twice, once for each value of force, and the flag picks which of the two
    // verdicts it expects. So "link elsewhere" becomes one scenario expecting kStale and another
    // expecting kReplace.
    auto add = [&](const char* name, Setup setUp, CheckVerdict unforced, CheckVerdict forced) {
      out.push_back({name, setUp, force, force ? forced : unforced});
    };
    add("link to the source", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/src"); }), CheckVerdict::kOk,
        CheckVerdict::kOk);
    // The target's link says /mid, not /src, yet the verdict is ok: what counts is the object
    // reached at the end of the chain, not the text of the first link.
    add("chain to the source", tree([](FakeFileSystem& f) {
          f.AddSymlink("/mid", "/src");
          f.AddSymlink("/dir/dst", "/mid");
        }),
        CheckVerdict::kOk, CheckVerdict::kOk);
    // No link is at the target here at all. A second name of the source's file already gives what
    // the instruction asks for, so force must not turn it into a replacement or a conflict.
    add("hard link of the source", tree([](FakeFileSystem& f) { f.AddHardLink("/dir/dst", "/src"); }),
        CheckVerdict::kOk, CheckVerdict::kOk);
    add("free target", tree([](FakeFileSystem&) {}), CheckVerdict::kMissing, CheckVerdict::kMissing);
    // The parent is judged by what /dir leads to, so a link to a real directory serves as one. The
    // dangling parent further down is the opposite case.
    add("free target below a link to a directory", tree([](FakeFileSystem& f) {
          f.AddDirectory("/real");
          f.AddSymlink("/dir", "/real");
        }),
        CheckVerdict::kMissing, CheckVerdict::kMissing);
    // A source that is a link leading nowhere still counts as there, so this is kMissing and not
    // kNoSource. Compare the last row, where nothing at all is at /src.
    add(
        "dangling source, free target",
        [](FakeFileSystem& f) {
          f.AddSymlink("/src", "/nowhere");
          f.AddDirectory("/dir");
        },
        CheckVerdict::kMissing, CheckVerdict::kMissing);
    add(
        "no parent directory", [](FakeFileSystem& f) { f.AddFile("/src"); }, CheckVerdict::kNoParent,
        CheckVerdict::kNoParent);
    // Something being at /dir is not enough: it has to be a directory, or the target has no
    // parent.
    add(
        "parent is a file",
        [](FakeFileSystem& f) {
          f.AddFile("/src");
          f.AddFile("/dir");
        },
        CheckVerdict::kNoParent, CheckVerdict::kNoParent);
    add(
        "parent is a dangling link",
        [](FakeFileSystem& f) {
          f.AddFile("/src");
          f.AddSymlink("/dir", "/nowhere");
        },
        CheckVerdict::kNoParent, CheckVerdict::kNoParent);
    add("link elsewhere", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/other"); }), CheckVerdict::kStale,
        CheckVerdict::kReplace);
    add("dangling link", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/nowhere"); }), CheckVerdict::kStale,
        CheckVerdict::kReplace);
    // The link leads to itself and so reaches no object. It is treated like any link that is not
    // the wanted one: stale without force, replaced with it.
    add("link loop", tree([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/dir/dst"); }), CheckVerdict::kStale,
        CheckVerdict::kReplace);
    // The link mklinks makes for a dangling source is the one asked for.
    add("dangling source, its link at the target", tree([](FakeFileSystem& f) {
          // The source leads to no object that could be compared with the target's. What sets this
          // row apart from the next is the content of the link at the target, /src here and /other
          // there.
          f.AddSymlink("/src", "/nowhere");
          f.AddSymlink("/dir/dst", "/src");
        }),
        CheckVerdict::kOk, CheckVerdict::kOk);
    add("dangling source, another link at the target", tree([](FakeFileSystem& f) {
          f.AddSymlink("/src", "/nowhere");
          f.AddSymlink("/dir/dst", "/other");
        }),
        CheckVerdict::kStale, CheckVerdict::kReplace);
    // A second name of the source's own entry: replacing it would rewrite
    // the source.
    add("dangling source, its own entry at the target", tree([](FakeFileSystem& f) {
          f.AddSymlink("/src", "/nowhere");
          f.AddHardLink("/dir/dst", "/src");
        }),
        CheckVerdict::kConflict, CheckVerdict::kConflict);
    add("real file", tree([](FakeFileSystem& f) { f.AddFile("/dir/dst"); }), CheckVerdict::kConflict,
        CheckVerdict::kConflict);
    add("real directory", tree([](FakeFileSystem& f) { f.AddDirectory("/dir/dst"); }), CheckVerdict::kConflict,
        CheckVerdict::kConflict);
    // The file at the target would be a conflict on its own. That kNoSource comes out shows that a
    // missing source outweighs whatever is at the target; tree() is not used because it would add
    // /src.
    add(
        "missing source",
        [](FakeFileSystem& f) {
          f.AddDirectory("/dir");
          f.AddFile("/dir/dst");
        },
        CheckVerdict::kNoSource, CheckVerdict::kNoSource);
  }
  return out;
}

TEST(Check, EveryDecisionHasItsVerdictAndOnlyQueriesAreAsked) {
  for (const Scenario& s : Scenarios()) {
    FakeFileSystem files;
    s.setUp(files);
    // A copy, since the check works on the same object. Comparing sizes afterwards catches an
    // entry made or removed; a change that keeps the number of entries is caught by OnlyQueries
    // instead.
    auto before = files.entries();
    EXPECT_EQ(CheckInstruction({"/src", "/dir/dst", s.force}, files), s.expected)
        << s.name << (s.force ? ", forced" : "");
    EXPECT_TRUE(OnlyQueries(files)) << s.name;
    EXPECT_EQ(files.entries().size(), before.size()) << s.name;
    // The parent is asked about only where the target is free or a link
    // to replace, and whether it may be changed only where it is there.
    const bool parent = s.expected == CheckVerdict::kMissing || s.expected == CheckVerdict::kNoParent ||
                        s.expected == CheckVerdict::kReplace;
    // Exact counts, so a repeated question fails as well as a needless one. A free target gives
    // one query and one permission question, a missing parent one and none, a real file at the
    // target none of either.
    EXPECT_EQ(files.CallsOn("/dir", Op::kQueryObject).size(), parent ? 1u : 0u) << s.name;
    EXPECT_EQ(files.CallsOn("/dir", Op::kCheckChange).size(), parent && s.expected != CheckVerdict::kNoParent ? 1u : 0u)
        << s.name;
  }
}

// The fake does not refuse a link in a directory that is not there, so the
// scenarios without a parent are left out; the end-to-end and property tests
// show those on a real tree.
TEST(Check, EachVerdictPredictsWhatPlacementThenDoes) {
  for (const Scenario& s : Scenarios()) {
    if (s.expected == CheckVerdict::kNoParent) continue;
    // Check and placement each get their own file system built by the same setup, so what
    // placement does cannot colour the verdict and the two call records stay apart.
    FakeFileSystem checked;
    s.setUp(checked);
    const CheckVerdict verdict = CheckInstruction({"/src", "/dir/dst", s.force}, checked);

    FakeFileSystem placed;
    s.setUp(placed);
    const auto before = placed.entries();
    FakeProcess process;
    Log log(process, process);
    // The returned error is true when placement failed and then holds the message, so it is
    // dereferenced below only after an ASSERT_TRUE or inside a branch that has one.
    Error error = processInstruction({"/src", "/dir/dst", s.force}, placed, log);
    const std::string context = std::string(s.name) + (s.force ? ", forced" : "");
    switch (verdict) {
      case CheckVerdict::kOk:
        EXPECT_FALSE(error) << context;
        EXPECT_NE(process.stderrBytes.find("are the same"), std::string::npos) << context;
        break;
      case CheckVerdict::kMissing:
        EXPECT_FALSE(error) << context;
        // Making a link where nothing was in the way logs nothing. The empty log is what tells
        // this outcome from kOk and kReplace, which both succeed with a message.
        EXPECT_EQ(process.stderrBytes, "") << context;
        break;
      case CheckVerdict::kReplace:
        EXPECT_FALSE(error) << context;
        EXPECT_NE(process.stderrBytes.find("Removing symlink at"), std::string::npos) << context;
        break;
      case CheckVerdict::kStale:
      case CheckVerdict::kConflict:
        // Stale and conflict share a branch because placement refuses both. Any of the three
        // refusal texts is accepted, so this test does not tie a text to one of the two verdicts.
        ASSERT_TRUE(error) << context;
        EXPECT_TRUE(error->find("exists - handle manually") != std::string::npos ||
                    error->find("refusing to delte") != std::string::npos ||
                    error->find("it is the source itself") != std::string::npos)
            << context << ": " << *error;
        break;
      case CheckVerdict::kNoSource:
        ASSERT_TRUE(error) << context;
        EXPECT_NE(error->find("does not exist"), std::string::npos) << context;
        break;
      // The remaining verdicts, such as kDenied or kBackup, are not expected from these scenarios.
      // One turning up fails the test instead of slipping past the switch.
      default: ADD_FAILURE() << context << ": unexpected verdict " << CheckVerdictWord(verdict);
    }
    if (verdict == CheckVerdict::kMissing || verdict == CheckVerdict::kReplace) {
      // The link must hold the source path as the instruction gives it. This also covers the
      // dangling source, where following the link would prove nothing.
      EXPECT_EQ(placed.LinkContent("/dir/dst"), "/src") << context;
    } else {
      EXPECT_EQ(placed.entries().size(), before.size()) << context;
      // Equal numbers of entries could hide one removed and another made in its place, so the
      // identity of each is compared too. A path that has gone makes at() throw, which also fails
      // the test.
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
  // The three steps are taken one at a time here: examining gathers the facts, Decide draws
  // placement's decision from them, and CheckVerdictOf turns both into the word mklinks-check
  // reports. Asserting the decision first proves that the verdict comes from the intended case.
  Examination facts = ExamineInstruction({"/src", "/dst", true}, undetermined);
  ASSERT_EQ(Decide(facts, true), Verdict::kUndetermined);
  EXPECT_EQ(CheckVerdictOf(facts, true), CheckVerdict::kConflict);

  // Unforced: the same, so the entry at the target is not known to be a link.
  FakeFileSystem occupied;
  occupied.AddFile("/src");
  // Were it readable, this link to another file would be stale without force. With its query
  // failing, the facts say kQueryFailed, and an entry not known to be a link has to be reported as
  // a conflict.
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
  // The root must exist in the fake, because it is the parent of /dst. Without it the answer below
  // would be kNoParent and say nothing about the target that cannot be examined.
  unexaminable.AddDirectory("/");
  unexaminable.AddFile("/src");
  unexaminable.Fail(Op::kQueryEntry, Exactly("/dst"), "permission denied", -1);
  EXPECT_EQ(CheckInstruction({"/src", "/dst", true}, unexaminable), CheckVerdict::kMissing);
  EXPECT_TRUE(OnlyQueries(unexaminable));
}

// A new link or a replacement in a directory the user may not change, or on
// a read-only file system, is refused; what would be refused or left alone
// anyway keeps its own verdict, and the question is never asked for it.
TEST(Check, ADirectoryThatRefusesChangesIsDenied) {
  struct Case {
    const char* name;
    // The namespace is spelled out because a TEST body is a member of a class derived from
    // testing::Test, and that class declares a private member function called Setup to catch
    // misspellings of SetUp. The bare name would find that function instead of the type.
    mklinks::Setup setUp;
    bool force;
    CheckVerdict allowed;  // the verdict where the directory may be changed
    CheckVerdict refused;  // where it may not
  };
  auto at = [](mklinks::Setup more) {
    return [more](FakeFileSystem& f) {
      f.AddFile("/src");
      f.AddDirectory("/dir");
      f.AddFile("/other");
      more(f);
    };
  };
  // The two verdicts differ only in the rows that would change the directory, a new link or a
  // replacement. In the others they are equal, so a refusing directory must make no difference
  // there.
  const Case cases[] = {
      {"a new link", at([](FakeFileSystem&) {}), false, CheckVerdict::kMissing, CheckVerdict::kDenied},
      {"a new link under force", at([](FakeFileSystem&) {}), true, CheckVerdict::kMissing, CheckVerdict::kDenied},
      {"a replacement", at([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/other"); }), true, CheckVerdict::kReplace,
       CheckVerdict::kDenied},
      {"a stale link", at([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/other"); }), false, CheckVerdict::kStale,
       CheckVerdict::kStale},
      {"in place", at([](FakeFileSystem& f) { f.AddSymlink("/dir/dst", "/src"); }), true, CheckVerdict::kOk,
       CheckVerdict::kOk},
      {"a real file", at([](FakeFileSystem& f) { f.AddFile("/dir/dst"); }), true, CheckVerdict::kConflict,
       CheckVerdict::kConflict},
      {"no parent", [](FakeFileSystem& f) { f.AddFile("/src"); }, false, CheckVerdict::kNoParent,
       CheckVerdict::kNoParent},
  };
  // The name doubles as the text of the injected failure. Only the first two causes say that a
  // change is refused; when the question itself fails nothing is known, so the verdict stays what
  // it would be in a writable directory.
  const struct {
    const char* name;
    FailureCause cause;
    bool refuses;
  } answers[] = {
      {"permission denied", FailureCause::kDenied, true},
      {"read-only file system", FailureCause::kReadOnly, true},
      {"the question itself failed", FailureCause::kOther, false},
  };
  for (const Case& c : cases) {
    for (const auto& answer : answers) {
      FakeFileSystem files;
      c.setUp(files);
      files.Fail(Op::kCheckChange, Exactly("/dir"), answer.name, -1, answer.cause);
      EXPECT_EQ(CheckInstruction({"/src", "/dir/dst", c.force}, files), answer.refuses ? c.refused : c.allowed)
          << c.name << ", " << answer.name;
      // Whether the question was due follows from the verdict without a refusal: kMissing and
      // kReplace ask once, the rest not at all. The injected failure therefore goes unused in rows
      // such as "a stale link".
      const bool asked = c.allowed == CheckVerdict::kMissing || c.allowed == CheckVerdict::kReplace;
      EXPECT_EQ(files.CallsOn("/dir", Op::kCheckChange).size(), asked ? 1u : 0u) << c.name;
      EXPECT_TRUE(OnlyQueries(files)) << c.name;
    }
  }
  // A link being replaced with the directory refusing: placement itself
  // never asks, it tries; the verdict is what mklinks-check reports.
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddDirectory("/dir");
  files.AddSymlink("/dir/dst", "/other");
  files.Fail(Op::kCheckChange, AnyPath(), "permission denied", -1, FailureCause::kDenied);
  FakeProcess process;
  Log log(process, process);
  // The result is dropped on purpose: what matters is which calls placement made, and the
  // permission question must not be among them.
  processInstruction({"/src", "/dir/dst", true}, files, log);
  EXPECT_TRUE(files.CallsOn("/dir", Op::kCheckChange).empty());
}

TEST(Check, TemporaryNamesAreTheReplacementsOwnPatternOnly) {
  struct Case {
    std::string_view name;
    bool temporary;
  };
  // The whole name has to match: the prefix with its leading dot, sixteen lower-case hexadecimal
  // digits, then the suffix. The false rows vary the case, the number and range of the digits, and
  // both ends of the name.
  const Case cases[] = {
      {".mklinks-0123456789abcdef.tmp", true},
      {".mklinks-ffffffffffffffff.tmp", true},
      {".mklinks-0123456789ABCDEF.tmp", false},   // upper case is not made
      {".mklinks-0123456789abcde.tmp", false},    // 15 digits
      {".mklinks-0123456789abcdef0.tmp", false},  // 17
      {".mklinks-0123456789abcdeg.tmp", false},
      {".mklinks-0123456789abcdef.tmp~", false},
      {"mklinks-0123456789abcdef.tmp", false},
      {".mklinks-0123456789abcdef.TMP", false},
      {".mklinks-12-34.tmp", false},  // the old pattern
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsReplacementTemporaryName(c.name), c.temporary) << c.name;

  // The names placement really gives, whichever way it replaces.
  for (bool moveAside : {false, true}) {
    FakeFileSystem files;
    // Placement has two ways to replace a link, moving the old one aside or exchanging it, and
    // each can give its own temporary names. Both are run so that a pattern changed in one place
    // only is noticed.
    files.moveAside = moveAside;
    files.AddFile("/src");
    files.AddDirectory("/dir");
    files.AddSymlink("/dir/dst", "/old");
    FakeProcess process;
    Log log(process, process);
    ASSERT_FALSE(processInstruction({"/src", "/dir/dst", true}, files, log));
    std::size_t seen = 0;
    for (const Call& call : files.calls()) {
      // A call can involve two paths, as a rename does, and the temporary name may be either of
      // them.
      for (const std::string& path : {call.path, call.other}) {
        if (path.rfind("/dir/.mklinks-", 0) != 0) continue;
        ++seen;
        // Five characters are cut off, the length of "/dir/", which leaves the bare name that the
        // pattern is about.
        EXPECT_TRUE(IsReplacementTemporaryName(path.substr(5))) << path;
      }
    }
    // Without this count the loop above would pass just as well if no temporary name had been
    // seen, for instance after a change of the prefix.
    EXPECT_GT(seen, 0u) << (moveAside ? "moved aside" : "exchanged");
  }
}

TEST(Check, WindowsJunctionsAndDirectoryLinksAreLinks) {
  for (bool force : {false, true}) {
    FakeFileSystem files(PathStyle::kWindows);
    files.AddDirectory("C:\\src");
    files.AddDirectory("C:\\Users");
    files.AddDirectory("C:\\old");
    // The link leads to a directory. It must still be judged as a link, stale or replaced, and not
    // as the real directory that would make it a conflict.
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
  EXPECT_EQ(CheckInstruction({"D:\\src", "C:\\dst", false}, files), CheckVerdict::kMissing);
  EXPECT_EQ(CheckInstruction({"D:\\src", "C:\\nodir\\dst", false}, files), CheckVerdict::kNoParent);
  EXPECT_EQ(files.CallsOn("C:\\Users\\me", Op::kQueryObject).size(), 1u);
  EXPECT_EQ(files.CallsOn("C:\\", Op::kQueryObject).size(), 1u);
}

TEST(Check, LineFormats) {
  std::string out;
  // The instruction holds the source first, but the line shows the target first. The force flag,
  // set here, leaves no trace in the output.
  AppendVerdictLine(out, CheckVerdict::kMissing, {"/repo/vimrc", "/home/me/.vimrc", true});
  AppendInvalidLine(out, "just one field");
  AppendInvalidLine(out, "");
  EXPECT_EQ(out, "missing\t/home/me/.vimrc\t/repo/vimrc\ninvalid\tjust one field\ninvalid\t\n");
}

TEST(Check, SummaryCountsTheVerdictsThatOccurInTheirOrder) {
  VerdictCounts counts;
  // With nothing counted the summary is empty, without even a line feed, so a run with nothing to
  // report prints nothing.
  EXPECT_EQ(counts.Summary(), "");
  EXPECT_FALSE(counts.AnyNotOk());
  for (int i = 0; i < 3; ++i) counts.Add(CheckVerdict::kOk);
  EXPECT_EQ(counts.Summary(), "3 ok\n");
  EXPECT_FALSE(counts.AnyNotOk());
  // Added in the opposite order to the one they are printed in: the summary goes by the order of
  // the verdicts, not of their arrival.
  counts.Add(CheckVerdict::kInvalid);
  counts.Add(CheckVerdict::kMissing);
  EXPECT_EQ(counts.Summary(), "3 ok, 1 missing, 1 invalid\n");
  EXPECT_TRUE(counts.AnyNotOk());

  VerdictCounts each;
  // Verdict number i is added i + 1 times, so every kind has a count of its own and a swapped
  // label would show: number 0 gives "1 ok" and number 11 gives "12 prune". Testing before
  // decrementing lets the unsigned index reach 0 without wrapping round.
  for (std::size_t i = kCheckVerdictCount; i-- > 0;) {
    for (std::size_t n = 0; n <= i; ++n) each.Add(static_cast<CheckVerdict>(i));
  }
  EXPECT_EQ(each.Summary(),
            "1 ok, 2 missing, 3 noparent, 4 denied, 5 stale, 6 replace, 7 backup, 8 conflict, 9 nosource, "
            "10 invalid, 11 leftover, 12 prune\n");
  VerdictCounts one;
  one.Add(CheckVerdict::kConflict);
  EXPECT_EQ(one.Summary(), "1 conflict\n");
}

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

// Runs the whole program on fakes the caller keeps and can inspect afterwards. A caller passes its
// own output to make writes fail or to look at the single pieces. The errors are everything the
// process has collected, so each run in these tests gets a fresh process.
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
    // The two turns are the two ways of having no input: a pipe that ends at once, and a standard
    // input that holds a line but is no pipe.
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
  // An empty argument list, without even the program's name, must end in the usage as well rather
  // than be read past its end.
  EXPECT_EQ(RunWith(process, files, {}).status, 2);
}

TEST(CheckProgram, UnusableStandardInputIsStatusTwoWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(FakeProcess&)> setUp;
    std::string message;
  };
  const Case cases[] = {
      {"cannot be examined",
       [](FakeProcess& p) {
         p.stdinFailure = OsFailure{"fstat", "bad file descriptor"};
       },
       test::CheckExamineFailed("fstat /dev/stdin: bad file descriptor")},
      {"read fails",
       [](FakeProcess& p) {
         p.stdinIsPipe = true;
         // A good line comes before the failure, and /src exists, yet the test expects no output
         // and no file system call. Input is thus read to its end before the first line is
         // checked; checking while reading would break this.
         p.stdinBytes = "/src,/dst\n";
         p.readFailure = OsFailure{"read", "input/output error"};
       },
       test::CheckReadFailed("read /dev/stdin: input/output error")},
      {"line too long",
       [](FakeProcess& p) {
         p.stdinIsPipe = true;
         // One byte more than a line may have, again after a good line, which must go unchecked
         // just as it does when a read fails.
         p.stdinBytes = "/src,/dst\n" + std::string(kMaxLineLength + 1, 'x') + "\n";
         p.readSizes = {4096};
       },
       test::CheckReadFailed(test::kLineTooLongText)},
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
  // Nine lines that give six records, as blank lines and the comment get none. On the way the
  // carriage return and the quotes go, ~ becomes /home/me with either slash, and relative names
  // start from /repo, so ../home/me/real is /home/me/real. A # in mid-line starts no comment: that
  // line is invalid for want of a comma.
  process.stdinBytes =
      "vimrc,~/.vimrc\r\n"
      "# a comment, with a comma\n"
      "\"gitconfig\",~\\.gitconfig,true\n"
      "vimrc,~/.config/nvim/init.vim\n"
      "  \t\n"
      "missing,~/x\n"
      "no comma # here\n"
      "vimrc,../home/me/real\n"
      "\n";
  FakeFileSystem files;
  files.AddDirectory("/repo");
  files.AddFile("/repo/vimrc");
  files.AddFile("/repo/gitconfig");
  files.AddDirectory("/home/me");
  files.AddFile("/home/me/real");
  files.AddSymlink("/home/me/.gitconfig", "/old/gitconfig");
  // This link would be in the way of /repo/missing, but as that source does not exist the line is
  // reported as nosource and the link is not judged.
  files.AddSymlink("/home/me/x", "/repo/vimrc");
  Outcome run = RunWith(process, files, {"mklinks-check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "missing\t/home/me/.vimrc\t/repo/vimrc\n"
            "replace\t/home/me/.gitconfig\t/repo/gitconfig\n"
            "noparent\t/home/me/.config/nvim/init.vim\t/repo/vimrc\n"
            "nosource\t/home/me/x\t/repo/missing\n"
            "invalid\tno comma # here\n"
            "conflict\t/home/me/real\t/repo/vimrc\n");
  EXPECT_EQ(run.errors, "1 missing, 1 noparent, 1 replace, 1 conflict, 1 nosource, 1 invalid\n");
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

  // Each of these joins a line that is ok, so a single other verdict is enough for status 1. They
  // give, in order, a free target, a line without a comma, a missing source and a path that cannot
  // be made absolute.
  for (const char* other : {"/src,/c", "/src", "/nothing,/a", "relative,/a"}) {
    FakeProcess again;
    // Without a working directory a relative path does not parse.
    again.workingDirectory = std::nullopt;
    Outcome mixed = RunWith(again, files, {"mklinks-check", "/src,/a", other});
    EXPECT_EQ(mixed.status, 1) << other;
  }
  FakeProcess again;
  again.workingDirectory = std::nullopt;
  // An invalid line is shown as it was given, since there are no parsed fields to show.
  EXPECT_EQ(RunWith(again, files, {"mklinks-check", "relative,/a"}).output, "invalid\trelative,/a\n");
}

TEST(CheckProgram, ArgumentsWinOverAPipeAndEachIsOneInstruction) {
  FakeProcess process;
  process.stdinIsPipe = true;
  process.stdinBytes = "/src,/from-pipe\n";
  // A trap: were standard input examined although there are arguments, this failure would end the
  // run with status 2 instead of 1.
  process.stdinFailure = OsFailure{"fstat", "must not be examined"};
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddDirectory("/a\n");  // the parent of "/a\n/src"
  // The first argument stays one instruction despite its line feed. It is split at its commas into
  // /src, "/a\n/src" and /b, so the target contains the line feed and /b is just a third field.
  // The empty argument gets no verdict.
  Outcome run = RunWith(process, files, {"mklinks-check", "/src,/a\n/src,/b", "", "x\ty"});
  EXPECT_EQ(run.status, 1);
  // A line feed or tab in a field is escaped: one line per instruction, its
  // fields apart.
  EXPECT_EQ(run.output, "missing\t/a\\n/src\t/src\ninvalid\tx\\ty\n");
  EXPECT_EQ(run.errors, "1 missing, 1 invalid\n");
}

TEST(CheckProgram, BlankAndCommentLinesGetNoVerdict) {
  for (bool piped : {false, true}) {
    FakeProcess process;
    FakeFileSystem files;
    files.AddDirectory("/");
    files.AddFile("/src");
    files.AddSymlink("/a", "/src");
    const std::vector<std::string> lines = {"", " \t", "# /src,/b", "/src,/a", "\t# x"};
    std::vector<std::string> arguments = {"mklinks-check"};
    if (piped) {
      process.stdinIsPipe = true;
      for (const std::string& line : lines) process.stdinBytes += line + "\r\n";
    } else {
      arguments.insert(arguments.end(), lines.begin(), lines.end());
    }
    Outcome run = RunWith(process, files, arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "ok\t/a\t/src\n");
    EXPECT_EQ(run.errors, "1 ok\n");
    // The commented line names /b as its target. It must not only go unreported but also cause no
    // question about that path.
    EXPECT_TRUE(files.CallsOn("/b").empty());

    // Nothing but such lines: input all the same, with nothing to report.
    FakeProcess blank;
    FakeFileSystem none;
    Outcome empty = RunWith(blank, none, {"mklinks-check", "", "#", "  # /src,/b"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.output, "");
    EXPECT_EQ(empty.errors, "");
    EXPECT_TRUE(none.calls().empty());
  }
}

TEST(CheckProgram, ALoneHelpOrVersionIsAnsweredOnStandardOutput) {
  const std::string version = "mklinks-check " + std::string(ProgramVersion()) + "\n";
  for (const char* argument : {"--help", "-h", "--version", "-V"}) {
    FakeProcess process;
    process.stdinFailure = OsFailure{"fstat", "must not be examined"};
    FakeFileSystem files;
    // The program is started as ./mklinks-check, while the expected answers begin with the plain
    // name: it is fixed, not taken from the command line.
    Outcome run = RunWith(process, files, {"./mklinks-check", argument});
    // Tells -h and --help from the version options by their second and third characters. For the
    // two-character options index 2 is the terminating null, which may be read.
    const bool help = argument[1] == 'h' || argument[2] == 'h';
    EXPECT_EQ(run.status, 0) << argument;
    if (help) {
      EXPECT_EQ(run.output.rfind("usage: mklinks-check [-p|--parents] [-b|--backup] [-f|--force]", 0), 0u)
          << run.output;
      EXPECT_NE(run.output.find("given the same options"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, version) << argument;
    }
    EXPECT_EQ(run.errors, "") << argument;
    EXPECT_TRUE(files.calls().empty()) << argument;
  }
  // Beside another argument, or piped: an invalid line.
  FakeProcess process;
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/a", "/src");
  // The option is answered only when it stands alone. Beside an instruction it is read as one, and
  // having no comma it is invalid, while the other line is still checked.
  Outcome run = RunWith(process, files, {"mklinks-check", "--version", "/src,/a"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "invalid\t--version\nok\t/a\t/src\n");
  FakeProcess piped;
  piped.stdinIsPipe = true;
  piped.stdinBytes = "-h\n";
  EXPECT_EQ(RunWith(piped, files, {"mklinks-check"}).output, "invalid\t-h\n");
}

TEST(CheckProgram, OutputThatCannotBeWrittenIsStatusTwoAndEndsTheRun) {
  const std::string message = test::OutputFailed("mklinks-check", "write /dev/stdout: no space left on device");
  // The first piece, the last piece, and the answer to --version.
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t writesBeforeFailure;
    std::vector<std::string> arguments;
  };
  // The large cases write lines of about 60 bytes, so 5000 of them come to nearly 300 kB and need
  // several writes. That leaves room for a failure after one successful write. The last case has
  // no lines: its one write is the version.
  const Case cases[] = {
      {"a short output", 3, 0, {}},
      {"the first of several pieces", 5000, 0, {}},
      {"a later piece", 5000, 1, {}},
      {"--version", 0, 0, {"--version"}},
  };
  for (const Case& c : cases) {
    FakeProcess process;
    process.stdinIsPipe = true;
    process.readSizes = {65536};
    for (std::size_t i = 0; i < c.lines; ++i)
      process.stdinBytes += "/src,/t" + std::to_string(i) + std::string(40, 'x') + "\n";
    FakeFileSystem files;
    files.AddDirectory("/");
    files.AddFile("/src");
    CapturedOutput output;
    output.writesBeforeFailure = c.writesBeforeFailure;
    std::vector<std::string> arguments = {"mklinks-check"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Outcome run = RunWith(process, files, arguments, &output);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.errors, message) << c.name << ": no summary after it";
    // One failed write and no more: the program neither tries again nor goes on to the next piece.
    EXPECT_EQ(output.failedWrites, 1u) << c.name << ": nothing more is written";
    EXPECT_EQ(output.writes.size(), c.writesBeforeFailure) << c.name;
    if (c.lines == 5000) {
      // The lines after the failed piece are not examined.
      EXPECT_TRUE(files.CallsOn("/t4999" + std::string(40, 'x')).empty()) << c.name;
    }
  }
}

TEST(CheckOutput, FieldsAreEscapedSoThatEachLineIsOneRecord) {
  struct Case {
    std::string field;
    std::string escaped;
  };
  // The backslash has to be doubled for the escapes to be reversible: a field with the four
  // characters \x41 would otherwise read back as the letter A. The control bytes are given with
  // their length, since the leading null would end a plain literal at once.
  const Case cases[] = {
      {"/plain path/with blanks", "/plain path/with blanks"},
      {"a\\b", "a\\\\b"},
      {"\t\n\r", "\\t\\n\\r"},
      {std::string("\0\x01\x1f", 3), "\\x00\\x01\\x1f"},
      {"\x1b[31m", "\\x1b[31m"},
      {"\x7f", "\\x7f"},
      {"\xc3\xa9\xff ~%s \" '", "\xc3\xa9\xff ~%s \" '"},  // bytes from 0x80 on, and the printable ones, as they are
      {"\\x41", "\\\\x41"},                                // an escape's look-alike is escaped
      {"", ""},
  };
  for (const Case& c : cases) {
    // Text already in the string must survive, because a line is built up by appending field after
    // field.
    std::string out = "kept";
    AppendOutputField(out, c.field);
    EXPECT_EQ(out, "kept" + c.escaped) << testing::PrintToString(c.field);
  }
  std::string line;
  AppendVerdictLine(line, CheckVerdict::kOk, {"/s\tx", "/t\ny", false});
  AppendInvalidLine(line, "a\rb");
  EXPECT_EQ(line, "ok\t/t\\ny\t/s\\tx\ninvalid\ta\\rb\n");
}

// An escaped field read back the way the manual page says: "\\", "\t",
// "\n", "\r" and "\xHH".
std::string Unescape(std::string_view field) {
  // Strict on purpose, so that it does not hide a bad escape: an unknown letter is reported as a
  // failure, and a lone backslash at the end makes at() throw.
  std::string out;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      out.push_back(field[at]);
      continue;
    }
    const char kind = field.at(++at);
    if (kind == '\\')
      out.push_back('\\');
    else if (kind == 't')
      out.push_back('\t');
    else if (kind == 'n')
      out.push_back('\n');
    else if (kind == 'r')
      out.push_back('\r');
    else if (kind == 'x') {
      // Here the index is on the x, and the two hexadecimal digits follow it. Adding 2 leaves it
      // on the second digit and the loop steps past that, so in \x1b[ the next character read is
      // the bracket.
      out.push_back(static_cast<char>(std::stoi(std::string(field.substr(at + 1, 2)), nullptr, 16)));
      at += 2;
    } else {
      ADD_FAILURE() << "an unknown escape \\" << kind;
    }
  }
  return out;
}

TEST(CheckOutput, EveryFieldReadsBackToItsBytes) {
  // A fixed start, so every run tries the same 2000 fields and a failure can be repeated.
  std::uint64_t state = 12345;
  auto next = [&] {
    // A linear congruential generator that relies on unsigned arithmetic wrapping at 64 bits. Its
    // low bits repeat after short periods, so the upper 31 are handed out; the remainders taken
    // below would otherwise be far from random.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  };
  for (int round = 0; round < 2000; ++round) {
    std::string field;
    // Between 0 and 23 bytes, so empty fields come up too.
    for (unsigned n = next() % 24; n > 0; --n) {
      // Mostly the bytes that need care.
      const unsigned roll = next() % 4;
      field.push_back(static_cast<char>(roll == 0   ? next() % 256
                                        : roll == 1 ? next() % 0x20
                                        : roll == 2 ? '\\'
                                                    : 'a' + next() % 26));
    }
    std::string out;
    AppendOutputField(out, field);
    // The length 5 takes in the null at the end of the literal, which would otherwise not be
    // searched for.
    ASSERT_EQ(out.find_first_of(std::string("\t\n\r\x7f\0", 5)), std::string::npos) << testing::PrintToString(field);
    // Read as unsigned, so that bytes from 0x80 on, which are passed through as they are, do not
    // count as negative and fail the comparison.
    for (unsigned char byte : out) ASSERT_GE(byte, 0x20) << testing::PrintToString(field);
    ASSERT_EQ(Unescape(out), field) << testing::PrintToString(out);
  }
}

TEST(CheckOutput, NeverAColourWhateverThePalette) {
  for (bool colours : {true, false}) {
    SetColorsEnabled(colours);
    FakeProcess process;
    process.workingDirectory = std::nullopt;
    FakeFileSystem files;
    files.AddDirectory("/");
    files.AddFile("/s\x1b[35m");
    Outcome run = RunWith(process, files, {"mklinks-check", "/s\x1b[35m,/t\x1b[0m", "relative,/x", "\x1b[31m"});
    // The palette is shared by the whole test program. It is switched back right after the run,
    // before any check, so that later tests find colours on.
    SetColorsEnabled(true);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_EQ(run.errors.find('\x1b'), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "missing\t/t\\x1b[0m\t/s\\x1b[35m\ninvalid\trelative,/x\ninvalid\t\\x1b[31m\n");
  }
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
  // The same 5000 lines, nearly 300 kB, must take more than one write but fewer than 20: output is
  // gathered into large pieces, yet not held back whole.
  EXPECT_LT(output.writes.size(), 20u) << "not a write per line";
  // A piece may end only at the end of a line, so a reader never gets half a record when the
  // output stops between two pieces.
  for (const std::string& piece : output.writes) EXPECT_EQ(piece.back(), '\n');
}

TEST(CheckProgram, ATemporaryEntryBesideATargetIsALeftoverOncePerPath) {
  FakeProcess process;
  FakeFileSystem files;
  files.AddDirectory("/");
  files.AddFile("/src");
  files.AddDirectory("/home");
  files.AddDirectory("/home/.config");
  files.AddSymlink("/home/a", "/src");
  files.AddSymlink("/home/.mklinks-00000000000000ff.tmp", "/old");
  files.AddFile("/home/.mklinks-0123456789abcdef.tmp");          // after a killed run: maybe the user's own file
  files.AddFile("/home/.mklinks-0123456789ABCDEF.tmp");          // not the pattern
  files.AddFile("/home/.config/.mklinks-aaaaaaaaaaaaaaaa.tmp");  // below, not beside, a target
  files.AddFile("/elsewhere/.mklinks-bbbbbbbbbbbbbbbb.tmp");     // beside no target
  // Three targets share /home. Its leftovers follow the first line that names the directory, and
  // the later ones, the repeated target included, add nothing.
  Outcome run = RunWith(process, files, {"mklinks-check", "/src,/home/a", "/src,/home/b", "nothing", "/src,/home/a"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "ok\t/home/a\t/src\n"
            "leftover\t/home/.mklinks-00000000000000ff.tmp\n"
            "leftover\t/home/.mklinks-0123456789abcdef.tmp\n"
            "missing\t/home/b\t/src\n"
            "invalid\tnothing\n"
            "ok\t/home/a\t/src\n");
  EXPECT_EQ(run.errors, "2 ok, 1 missing, 1 invalid, 2 leftover\n");
  EXPECT_EQ(files.CallsOn("/home", Op::kList).size(), 1u) << "each directory is listed once";
  EXPECT_TRUE(OnlyQueries(files));

  // Alone, a leftover makes the status 1; a directory that cannot be listed
  // has none to report.
  FakeProcess again;
  // The same tree in a new run reports both leftovers again: what was already reported is
  // remembered for one run, not beyond it.
  Outcome alone = RunWith(again, files, {"mklinks-check", "/src,/home/a"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.errors, "1 ok, 2 leftover\n");
  // Only the listing fails, so the link is still examined and ok. The leftovers are there but
  // cannot be seen, and the status is 0.
  files.Fail(Op::kList, Exactly("/home"), "permission denied", -1);
  FakeProcess unlistable;
  Outcome hidden = RunWith(unlistable, files, {"mklinks-check", "/src,/home/a"});
  EXPECT_EQ(hidden.status, 0);
  EXPECT_EQ(hidden.output, "ok\t/home/a\t/src\n");
}

TEST(CheckProgram, ALeftoverBesideAWindowsTarget) {
  FakeProcess process(PathStyle::kWindows);
  FakeFileSystem files(PathStyle::kWindows);
  files.AddDirectory("C:\\");
  files.AddFile("C:\\src");
  files.AddFile("C:\\.mklinks-0000000000000001.tmp");
  files.AddDirectory("C:\\Users");
  Outcome run = RunWith(process, files, {"mklinks-check", "C:\\src,C:\\dst", "C:\\src,C:\\Users\\dst"});
  EXPECT_EQ(run.output,
            "missing\tC:\\\\dst\tC:\\\\src\nleftover\tC:\\\\.mklinks-0000000000000001.tmp\nmissing\tC:"
            "\\\\Users\\\\dst\tC:\\\\src\n");
  EXPECT_EQ(run.status, 1);
}

// With mklinks' options, each line's verdict is what mklinks with the same
// options then does, and the detail says what it will make.
TEST(CheckProgram, TheOptionsOfMklinksArePredictedWith) {
  // Both halves of the test build their tree from this, so they start alike. checkParents is set
  // because the placement half needs the line below /home/blocker to fail, while the fake by
  // default makes a link even where its directory is missing.
  auto tree = [](FakeFileSystem& f) {
    f.checkParents = true;
    f.AddDirectory("/home");
    f.AddFile("/src");
    f.AddFile("/home/file");
    f.AddFile("/home/file.mklinks-backup");
    f.AddSymlink("/home/old", "/elsewhere");
    f.AddSymlink("/home/mine", "/src");
    f.AddFile("/home/blocker");
  };
  const std::vector<std::string> lines = {"/src,/home/file",    "/src,/home/old",       "/src,/home/mine",
                                          "/src,/home/a/b/new", "/src,/home/blocker/x", "/src,/home/free"};
  // A fourth field appears only where there is something to tell. The existing backup of
  // /home/file pushes the new one to .1, and for /home/a/b/new only the topmost directory to be
  // made, /home/a, is named.
  const std::string expected =
      "backup\t/home/file\t/src\t/home/file.mklinks-backup.1\n"
      // A link that leads nowhere is taken for an earlier run's: replaced.
      "replace\t/home/old\t/src\n"
      "ok\t/home/mine\t/src\n"
      "missing\t/home/a/b/new\t/src\tmakes /home/a\n"
      "noparent\t/home/blocker/x\t/src\n"
      "missing\t/home/free\t/src\n";
  FakeProcess process;
  FakeFileSystem checked;
  tree(checked);
  // Two short options in one argument, which must act as -p and -b together.
  std::vector<std::string> arguments = {"mklinks-check", "-pb"};
  arguments.insert(arguments.end(), lines.begin(), lines.end());
  Outcome run = RunWith(process, checked, arguments);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.errors, "1 ok, 2 missing, 1 noparent, 1 replace, 1 backup\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(OnlyQueries(checked));

  // What mklinks does with the same lines and options.
  FakeFileSystem placed;
  tree(placed);
  FakeProcess placing;
  Log log(placing, placing);
  std::vector<Placed> outcomes;
  for (const std::string& line : lines) {
    const std::size_t comma = line.find(',');
    // These lines have two fields each, so everything after the first comma is the target and
    // force stays off. The replacement of /home/old is therefore not owed to force.
    const LinkInstruction instruction{line.substr(0, comma), line.substr(comma + 1), false};
    PlacementOptions options;
    options.parents = true;
    options.backup = true;
    // The lines run one after another on the same tree, as they do in the program, and the
    // outcomes are kept in order to be compared with the verdicts above.
    outcomes.push_back(processInstruction(instruction, options, placed, log).placed);
  }
  EXPECT_EQ(outcomes, (std::vector<Placed>{Placed::kBackedUp, Placed::kReplaced, Placed::kAlreadyInPlace, Placed::kMade,
                                           Placed::kFailed, Placed::kMade}));
  // The details were right as well: the backup took the predicted name, the replaced link was not
  // kept as a backup, and the missing way was made as a real directory.
  EXPECT_TRUE(placed.entries().count("/home/file.mklinks-backup.1"));
  EXPECT_FALSE(placed.entries().count("/home/old.mklinks-backup"));
  EXPECT_EQ(placed.entries().at("/home/a").kind, FakeFileSystem::Kind::kDirectory);

  // Without --parents a missing way is noparent, as always; -f forces.
  FakeProcess plain;
  FakeFileSystem again;
  tree(again);
  // Force does not stand in for --parents: the missing way remains noparent, while the link to
  // elsewhere is now replaced because of -f.
  run = RunWith(plain, again, {"mklinks-check", "-f", "/src,/home/a/b/new", "/src,/home/old"});
  EXPECT_EQ(run.output, "noparent\t/home/a/b/new\t/src\nreplace\t/home/old\t/src\n");
}

}  // namespace
}  // namespace mklinks
