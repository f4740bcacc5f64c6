#include <gtest/gtest.h>

#include <new>

#include "core/check_program.h"
#include "core/placement.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

using test::Cat;
namespace entry = test::entry;
using test::kErrorMark;
using test::kSourceMark;
using test::kSpanEnd;
using test::kTargetMark;

using test::Call;
using test::Exactly;
using test::FakeFileSystem;
using test::Op;
using test::TemporaryName;

// What one placement left behind, copied out so that a test can compare it after the process and
// log are gone.
struct Placed {
  // Empty on success, otherwise the complete text of the failure.
  Error error;
  std::string notes;  // log lines written by placement itself, without headers
};

// Uses the overload without options or order, so each call stands alone and begins by trying the
// creation.
Placed Place(FakeFileSystem& files, const LinkInstruction& instruction) {
  test::FakeProcess process;
  Log log(process, process);  // no time header: notes compare exactly
  Error error = processInstruction(instruction, files, log);
  return {error, process.stderrBytes};
}

// Whether any call touched path.
bool Touched(const FakeFileSystem& files, std::string_view path) { return !files.CallsOn(path).empty(); }

// The temporary names that calls used.
std::vector<std::string> TemporaryNames(const FakeFileSystem& files) {
  // Lists the names in order of use. Only a repeat directly after itself is dropped: creating T,
  // exchanging T with the target and removing T gives one entry, while T, U, T would give three.
  std::vector<std::string> names;
  for (const Call& call : files.calls()) {
    // A move has two paths and the temporary name may be either one, so both are looked at.
    for (const std::string* path : {&call.path, &call.other}) {
      if (TemporaryName()(*path) && (names.empty() || names.back() != *path)) names.push_back(*path);
    }
  }
  return names;
}

// Notes end in a line break because they are compared with the raw bytes the log wrote; errors are
// compared as bare text.
const std::string kSameNote = entry::Same("/src", "/dst") + "\n";
const std::string kRemovingNote = entry::Removing("/dst") + "\n";
const std::string kExistsError = entry::TargetExists("/dst");

// The source is asked about twice because a dangling link has an entry but leads to no object;
// only when both answers are negative is it missing. That settles the line, with or without force,
// before anything is created or asked at the target.
TEST(Placement, SourceMissingIsReportedBeforeTheTargetIsExamined) {
  for (bool force : {false, true}) {
    FakeFileSystem files;
    files.AddFile("/dst");
    Placed placed = Place(files, {"/src", "/dst", force});
    EXPECT_EQ(placed.error, entry::SourceMissing("/src"));
    EXPECT_EQ(placed.notes, "");
    EXPECT_FALSE(Touched(files, "/dst")) << "the target was examined";
    EXPECT_EQ(files.calls().size(), 2u) << "the source is asked for its object, then for its entry";
  }
}

// The link holds the source path as the instruction gives it.
TEST(Placement, FreeTargetGetsANewLinkAndNoNote) {
  FakeFileSystem files;
  files.AddFile("/src");
  Placed placed = Place(files, {"/src", "/dst", false});
  EXPECT_FALSE(placed.error);
  EXPECT_EQ(placed.notes, "");
  EXPECT_EQ(files.LinkContent("/dst"), "/src");
}

// Asking for the object fails here, but the entry exists, so the source counts as present. The new
// link holds "/src" and not "/nowhere": the source is linked to, not resolved.
TEST(Placement, DanglingSourceIsPresentAndLinkedTo) {
  FakeFileSystem files;
  files.AddSymlink("/src", "/nowhere");
  Placed placed = Place(files, {"/src", "/dst", false});
  EXPECT_FALSE(placed.error);
  EXPECT_EQ(files.LinkContent("/dst"), "/src");
}

// Sameness is judged by the object a path leads to, not by the text of a link, so a chain and a
// hard link count as well. In the last setup the source leads to the target; replacing the target
// there would destroy the very object that was to be linked.
TEST(Placement, SameObjectIsANoteWhateverTheForce) {
  struct Setup {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*make)(FakeFileSystem&);
  };
  const Setup setups[] = {
      {"link to source",
       [](FakeFileSystem& p) {
         p.AddFile("/src");
         p.AddSymlink("/dst", "/src");
       }},
      {"chain to source",
       [](FakeFileSystem& p) {
         p.AddFile("/src");
         p.AddSymlink("/mid", "/src");
         p.AddSymlink("/dst", "/mid");
       }},
      {"hard link",
       [](FakeFileSystem& p) {
         p.AddFile("/src");
         p.AddHardLink("/dst", "/src");
       }},
      {"source leads to target",
       [](FakeFileSystem& p) {
         p.AddDirectory("/dst");
         p.AddSymlink("/src", "/dst");
       }},
  };
  for (const Setup& setup : setups) {
    for (bool force : {false, true}) {
      FakeFileSystem files;
      setup.make(files);
      // With an unchanged number of entries, neither a new link nor a temporary one was added.
      auto before = files.entries().size();
      Placed placed = Place(files, {"/src", "/dst", force});
      EXPECT_FALSE(placed.error) << setup.name;
      EXPECT_EQ(placed.notes, kSameNote) << setup.name;
      EXPECT_EQ(files.entries().size(), before) << setup.name;
    }
  }
}

// A dangling link occupies its name just as a working one does. Asking for its object finds
// nothing, so the refusal has to rest on the entry itself.
TEST(Placement, OccupiedTargetWithoutForceIsRefused) {
  for (bool dangling : {false, true}) {
    FakeFileSystem files;
    files.AddFile("/src");
    files.AddSymlink("/dst", dangling ? "/nowhere" : "/elsewhere");
    files.AddFile("/elsewhere");
    Placed placed = Place(files, {"/src", "/dst", false});
    EXPECT_EQ(placed.error, kExistsError);
    EXPECT_EQ(files.LinkContent("/dst"), dangling ? "/nowhere" : "/elsewhere");
  }
}

// Force gives permission to replace a link, not a real file or directory. The error differs to
// show this: without force the target exists, with force the replacement is refused.
TEST(Placement, RealFileOrDirectoryIsNeverTouchedEvenWithForce) {
  for (bool directory : {false, true}) {
    FakeFileSystem files;
    files.AddFile("/src");
    directory ? files.AddDirectory("/dst") : files.AddFile("/dst");
    Placed plain = Place(files, {"/src", "/dst", false});
    EXPECT_EQ(plain.error, kExistsError);
    // Runs on the same fake as the first attempt, so the entry has to survive both.
    Placed forced = Place(files, {"/src", "/dst", true});
    EXPECT_EQ(forced.error, entry::Refusing("/dst"));
    EXPECT_EQ(forced.notes, "");
    EXPECT_EQ(files.entries().at("/dst").kind,
              directory ? FakeFileSystem::Kind::kDirectory : FakeFileSystem::Kind::kFile);
  }
}

TEST(Placement, LinkProbeFailureStopsWithItsError) {
  // The entry is there when its object is asked for and gone for the link probe.
  FakeFileSystem vanishing;
  vanishing.AddFile("/src");
  vanishing.AddFile("/elsewhere");
  vanishing.AddSymlink("/dst", "/elsewhere");
  vanishing.Fail(Op::kQueryEntry, Exactly("/dst"), "no such file or directory");
  Placed placed = Place(vanishing, {"/src", "/dst", true});
  EXPECT_EQ(placed.error, entry::ProbeFailed("/dst", "lstat /dst: no such file or directory"));
  EXPECT_EQ(placed.notes, "");
}

// Covers both ways to replace: exchanging a new link made under a temporary name with the old one,
// or moving the old link aside and creating the new one at the target. A dangling old link is
// replaced like any other.
TEST(Placement, ForcedReplacementSwapsTheLinkWithoutLeavingTheTargetEmpty) {
  for (bool moveAside : {false, true}) {
    for (bool dangling : {false, true}) {
      FakeFileSystem files;
      files.moveAside = moveAside;
      files.AddFile("/src");
      files.AddFile("/elsewhere");
      files.AddSymlink("/dst", dangling ? "/nowhere" : "/elsewhere");
      Placed placed = Place(files, {"/src", "/dst", true});
      EXPECT_FALSE(placed.error);
      EXPECT_EQ(placed.notes, kRemovingNote);
      EXPECT_EQ(files.LinkContent("/dst"), "/src");
      // The three are "/src", "/elsewhere" and "/dst".
      EXPECT_EQ(files.entries().size(), 3u) << "no temporary entry is left behind";
    }
  }
}

TEST(Placement, AReplacementThatCannotGoOnKeepsTheOldLink) {
  const struct {
    const char* name;
    Op refused;
    std::string_view reason;
    std::string error;
  } cases[] = {
      // Whatever name the new link is made under, its creation is refused.
      {"creation refused", Op::kCreateSymlink, "operation not permitted",
       entry::CreationFailed("/src", "/dst", "operation not permitted")},
      // Exchanging the new link with the old one, or moving the old one aside.
      {"the old link cannot be taken away", Op::kMove, "permission denied",
       entry::DeletionFailed("/dst", "rename /dst: permission denied")},
  };
  for (const auto& c : cases) {
    for (bool moveAside : {false, true}) {
      FakeFileSystem files;
      files.moveAside = moveAside;
      files.AddFile("/src");
      files.AddSymlink("/dst", "/elsewhere");
      // Refused from the examination of the target on; the first creation
      // meets the old link, as on any system.
      files.Before(Op::kQueryEntry, Exactly("/dst"),
                   [&c](FakeFileSystem& f) { f.Fail(c.refused, test::AnyPath(), std::string(c.reason), -1); });
      Placed placed = Place(files, {"/src", "/dst", true});
      EXPECT_EQ(placed.error, c.error) << c.name;
      EXPECT_EQ(placed.notes, kRemovingNote) << c.name;
      EXPECT_EQ(files.LinkContent("/dst"), "/elsewhere") << c.name;
      EXPECT_EQ(files.entries().size(), 2u) << c.name << ": a temporary link is left";
    }
  }
}

// Where the target's object cannot be reached (a share that does not
// follow links for its clients) or has no identity (a redirector that gives
// every file id 0), a link holding the source's text is the very link asked
// for: in place, and never replaced, forced or not. Any other text is
// still a link to replace.
TEST(Placement, ALinkHoldingTheSourcesTextIsTheSameWhereItsObjectCannotBeCompared) {
  enum class Fault { kUnreachable, kNoIdentity };
  for (Fault fault : {Fault::kUnreachable, Fault::kNoIdentity}) {
    for (const char* content : {"/src", "/other"}) {
      const std::string name =
          std::string(fault == Fault::kUnreachable ? "unreachable" : "no identity") + ", a link to " + content;
      FakeFileSystem files;
      files.AddFile("/src");
      files.AddFile("/other");
      files.AddSymlink("/dst", content);
      if (fault == Fault::kUnreachable) {
        files.Fail(Op::kQueryObject, Exactly("/dst"), "the link's type is disabled", -1);
      } else {
        files.SetIdentity("/src", 0);
        files.SetIdentity("/other", 0);
      }
      const bool ours = std::string_view(content) == "/src";
      for (bool force : {false, true}) {
        EXPECT_EQ(CheckInstruction({"/src", "/dst", force}, files),
                  ours ? CheckVerdict::kOk : (force ? CheckVerdict::kReplace : CheckVerdict::kStale))
            << name;
        Placed placed = Place(files, {"/src", "/dst", force});
        if (ours) {
          EXPECT_FALSE(placed.error) << name << ": " << *placed.error;
          EXPECT_EQ(placed.notes, kSameNote) << name;
        }
      }
      // Replaced (by an exchange here) only where it held another text.
      std::size_t changes = 0;
      for (const Call& call : files.calls()) changes += call.op == Op::kMove || call.op == Op::kRemove;
      EXPECT_EQ(changes > 0, !ours) << name;
      EXPECT_EQ(files.LinkContent("/dst"), std::optional<std::string>("/src")) << name;
    }
  }
}

// A dangling source (a repository's own link to something not yet there)
// whose own entry is the target, by the same path or by a second name of
// the entry, is never replaced with a link to itself.
TEST(Placement, TheSourcesOwnEntryIsNeverReplaced) {
  struct Case {
    const char* name;
    LinkInstruction instruction;
  };
  const Case cases[] = {
      {"the same path", {"/src", "/src", false}},
      {"the same path, forced", {"/src", "/src", true}},
      {"a second name of the entry", {"/src", "/dst", false}},
      {"a second name of the entry, forced", {"/src", "/dst", true}},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddSymlink("/src", "../not-yet-there");
    files.AddHardLink("/dst", "/src");
    Placed placed = Place(files, c.instruction);
    EXPECT_EQ(placed.error, entry::TargetIsSource(c.instruction.Target)) << c.name;
    EXPECT_EQ(placed.notes, "") << c.name;
    EXPECT_EQ(files.LinkContent("/src"), "../not-yet-there") << c.name;
    EXPECT_EQ(files.LinkContent("/dst"), "../not-yet-there") << c.name;
  }
}

// The link mklinks makes for a dangling source holds the source's text: a
// second run finds it the same, forced or not.
TEST(Placement, ALinkHoldingADanglingSourcesTextIsTheSame) {
  // No object can be compared here either, because both paths end at "/nowhere", which does not
  // exist. What makes them the same is that "/dst" holds "/src".
  for (bool force : {false, true}) {
    FakeFileSystem files;
    files.AddSymlink("/src", "/nowhere");
    files.AddSymlink("/dst", "/src");
    // The identity tells a link left alone from one that was removed and made again with equal
    // content.
    const std::uint64_t id = files.entries().at("/dst").id;
    Placed placed = Place(files, {"/src", "/dst", force});
    EXPECT_FALSE(placed.error);
    EXPECT_EQ(placed.notes, kSameNote);
    EXPECT_EQ(files.entries().at("/dst").id, id) << "the link was left as it was";
  }
}

// The creation fails for a reason other than an entry in the way, so the message gives that reason
// and both paths. The one entry left is "/src".
TEST(Placement, CreationFailureAtAFreeTargetNamesBothPaths) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.Fail(Op::kCreateSymlink, Exactly("/dst"), "no such file or directory");
  Placed placed = Place(files, {"/src", "/dst", false});
  EXPECT_EQ(placed.error, entry::CreationFailed("/src", "/dst", "no such file or directory"));
  EXPECT_EQ(files.entries().size(), 1u);
}

TEST(Placement, EachOutcomeAsksOnlyWhatItsAnswerNeeds) {
  struct Case {
    const char* name;
    void (*make)(FakeFileSystem&);
    bool force;
    std::vector<Op> calls;
  };
  auto file = [](FakeFileSystem& p) { p.AddFile("/src"); };
  // The link is made first, forced or not: a creation that never replaces
  // is the test of a free target, and the target is examined only when it
  // fails.
  const Case cases[] = {
      {"new link", file, false, {Op::kQueryObject, Op::kCreateSymlink}},
      {"same",
       [](FakeFileSystem& p) {
         p.AddFile("/src");
         p.AddSymlink("/dst", "/src");
       },
       true,
       {Op::kQueryObject, Op::kCreateSymlink, Op::kQueryObject}},
      {"occupied",
       [](FakeFileSystem& p) {
         p.AddFile("/src");
         p.AddFile("/dst");
       },
       false,
       {Op::kQueryObject, Op::kCreateSymlink, Op::kQueryObject, Op::kQueryEntry}},
      {"dangling link in the way",
       [](FakeFileSystem& p) {
         p.AddFile("/src");
         p.AddSymlink("/dst", "/gone");
       },
       false,
       {Op::kQueryObject, Op::kCreateSymlink, Op::kQueryObject, Op::kQueryEntry}},
      {"new link under force", file, true, {Op::kQueryObject, Op::kCreateSymlink}},
      {"forced replacement",
       [](FakeFileSystem& p) {
         p.AddFile("/src");
         p.AddFile("/old");
         p.AddSymlink("/dst", "/old");
       },
       true,
       // Before the old link goes: the source's way is walked for it, and
       // the new link is seen to lead to the source.
       {Op::kQueryObject, Op::kCreateSymlink, Op::kQueryObject, Op::kQueryEntry, Op::kQueryEntry, Op::kHoldInterrupts,
        Op::kBeginReplacement, Op::kCreateSymlink, Op::kMove, Op::kQueryEntry, Op::kQueryObject, Op::kRemove,
        Op::kEndReplacement}},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    c.make(files);
    Place(files, {"/src", "/dst", c.force});
    std::vector<Op> calls;
    for (const Call& call : files.calls()) calls.push_back(call.op);
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

// A run's lines placed with one order, as mklinks does: the calls of each line.
std::vector<std::vector<Op>> PlaceRun(FakeFileSystem& files, const std::vector<LinkInstruction>& lines) {
  // Outcomes are dropped, because a line may fail on purpose and only its calls matter here.
  test::FakeProcess process;
  Log log(process, process);
  // Lives outside the loop, since what one line learns about its target decides how the next one
  // begins.
  PlacementOrder order;
  std::vector<std::vector<Op>> calls;
  for (const LinkInstruction& line : lines) {
    // Empties the record, so that each list holds the calls of a single line.
    files.ClearCalls();
    processInstruction(line, PlacementOptions{}, order, files, log);
    calls.emplace_back();
    for (const Call& call : files.calls()) calls.back().push_back(call.op);
  }
  return calls;
}

TEST(Placement, ARunLooksAtTheTargetFirstOnceOneWasTaken) {
  struct Case {
    const char* name;
    void (*make)(FakeFileSystem&);
    std::vector<LinkInstruction> lines;
    std::vector<std::vector<Op>> calls;
  };
  const std::vector<Op> made = {Op::kQueryObject, Op::kCreateSymlink};
  const std::vector<Op> sameAfterTrying = {Op::kQueryObject, Op::kCreateSymlink, Op::kQueryObject};
  const std::vector<Op> sameLookingFirst = {Op::kQueryObject, Op::kQueryObject};
  const std::vector<Op> madeLookingFirst = {Op::kQueryObject, Op::kQueryObject, Op::kCreateSymlink};
  const std::vector<Op> replacedLookingFirst = {Op::kQueryObject,   Op::kQueryObject,    Op::kQueryEntry,
                                                Op::kQueryEntry,    Op::kHoldInterrupts, Op::kBeginReplacement,
                                                Op::kCreateSymlink, Op::kMove,           Op::kQueryEntry,
                                                Op::kQueryObject,   Op::kRemove,         Op::kEndReplacement};
  auto sources = [](FakeFileSystem& p) {
    for (const char* s : {"/s1", "/s2", "/s3"}) p.AddFile(s);
  };
  const Case cases[] = {
      {"a run of new targets makes every link first",
       sources,
       {{"/s1", "/d1", false}, {"/s2", "/d2", false}, {"/s3", "/d3", false}},
       {made, made, made}},
      {"a second run: only its first line tries the creation",
       [](FakeFileSystem& p) {
         for (const char* n : {"1", "2", "3"}) {
           p.AddFile(std::string("/s") + n);
           p.AddSymlink(std::string("/d") + n, std::string("/s") + n);
         }
       },
       {{"/s1", "/d1", false}, {"/s2", "/d2", true}, {"/s3", "/d3", false}},
       {sameAfterTrying, sameLookingFirst, sameLookingFirst}},
      {"a free target after a taken one, and the next made first again",
       [](FakeFileSystem& p) {
         for (const char* s : {"/s1", "/s2", "/s3"}) p.AddFile(s);
         p.AddSymlink("/d1", "/s1");
       },
       {{"/s1", "/d1", false}, {"/s2", "/d2", false}, {"/s3", "/d3", false}},
       {sameAfterTrying, madeLookingFirst, made}},
      {"a forced replacement after a taken target makes no creation at the target",
       [](FakeFileSystem& p) {
         for (const char* s : {"/s1", "/s2", "/old"}) p.AddFile(s);
         p.AddSymlink("/d1", "/s1");
         p.AddSymlink("/d2", "/old");
       },
       {{"/s1", "/d1", false}, {"/s2", "/d2", true}},
       {sameAfterTrying, replacedLookingFirst}},
      {"a failed line leaves the order as it was",
       [](FakeFileSystem& p) {
         for (const char* s : {"/s1", "/s2", "/s3"}) p.AddFile(s);
         p.AddSymlink("/d1", "/s1");
         p.AddSymlink("/d3", "/s3");
       },
       {{"/s1", "/d1", false}, {"/missing", "/d2", false}, {"/s3", "/d3", false}},
       {sameAfterTrying, {Op::kQueryObject, Op::kQueryEntry}, sameLookingFirst}},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    c.make(files);
    EXPECT_EQ(PlaceRun(files, c.lines), c.calls) << c.name;
  }
}

TEST(Placement, LookingFirstStillNeverReplacesWhatArrives) {
  // The target was free when looked at; a file saved there before the
  // creation stays, and the line fails as an occupied target does.
  FakeFileSystem files;
  files.AddFile("/s1");
  files.AddFile("/src");
  files.AddSymlink("/d1", "/s1");
  // The hook acts after the look at the target and before the creation, the gap in which another
  // program can save.
  files.Before(Op::kCreateSymlink, Exactly("/dst"), [](FakeFileSystem& files) { files.AddFile("/dst"); });
  test::FakeProcess process;
  Log log(process, process);
  PlacementOrder order;
  // This target is already taken, which switches the run to looking first.
  ASSERT_FALSE(processInstruction({"/s1", "/d1", false}, PlacementOptions{}, order, files, log).error);
  // Without this state the next line would begin with the creation, and the gap under test would
  // not exist.
  ASSERT_EQ(order.next, FirstStep::kLookAtTarget);
  // Even under force the failed creation leads to a refusal, because what arrived is a real file.
  PlacementOutcome outcome = processInstruction({"/src", "/dst", true}, PlacementOptions{}, order, files, log);
  EXPECT_EQ(outcome.error, entry::Refusing("/dst"));
  EXPECT_EQ(files.entries().at("/dst").kind, FakeFileSystem::Kind::kFile);
}

// Windows keeps file links and directory links apart, so the kind has to be chosen at creation. It
// follows the object that the source leads to, through a further link too. A dangling source leads
// to nothing, and then the kind of the source's own link is taken over.
TEST(Placement, NewLinkKindFollowsWhatTheSourceLeadsTo) {
  struct Case {
    const char* name;
    void (*make)(FakeFileSystem&);
    // Whether the new link has to be a directory link.
    bool directory;
  };
  const Case cases[] = {
      {"a directory", [](FakeFileSystem& p) { p.AddDirectory("/src"); }, true},
      {"a link to a directory",
       [](FakeFileSystem& p) {
         p.AddDirectory("/d");
         p.AddSymlink("/src", "/d");
       },
       true},
      {"a file", [](FakeFileSystem& p) { p.AddFile("/src"); }, false},
      {"a dangling link", [](FakeFileSystem& p) { p.AddSymlink("/src", "/gone"); }, false},
      {"a dangling directory link", [](FakeFileSystem& p) { p.CreateSymlink("/gone", "/src", true); }, true},
  };
  for (const Case& c : cases) {
    for (bool force : {false, true}) {
      FakeFileSystem files;
      c.make(files);
      ASSERT_FALSE(Place(files, {"/src", "/dst", force}).error) << c.name;
      EXPECT_EQ(files.entries().at("/dst").directoryLink, c.directory) << c.name;
    }
  }
}

// A real file put at the target while it is being replaced (an editor
// saving) must survive: the exchange shows it, and it goes back.
TEST(Placement, ARealFileThatArrivesDuringTheReplacementIsKept) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/old");
  std::uint64_t arrived = 0;
  // Fires just before the exchange, when the target has already been judged to be a link. The
  // exchange then brings the file out under the temporary name, the query there shows a real file,
  // a second exchange puts it back, and the new link is removed.
  files.Before(Op::kMove, TemporaryName(), [&](FakeFileSystem& files) {
    files.AddFile("/dst");
    arrived = files.entries().at("/dst").id;
  });
  Placed placed = Place(files, {"/src", "/dst", true});
  EXPECT_EQ(placed.error, entry::Refusing("/dst"));
  EXPECT_EQ(placed.notes, kRemovingNote);
  ASSERT_EQ(files.entries().count("/dst"), 1u);
  // Comparing identities proves that this is the very file that was saved, not another one at the
  // same path.
  EXPECT_EQ(files.entries().at("/dst").id, arrived);
  EXPECT_EQ(files.entries().size(), 2u) << "the new link went again";
  EXPECT_TRUE(files.CallsOn("/dst", Op::kRemove).empty()) << "nothing at the target was removed";
}

TEST(Placement, TwoSavesAroundTheExchangeKeepBoth) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/old");
  // Save 1 arrives just before the exchange, save 2 just before the
  // exchange back, replacing the new link at the target.
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  files.Before(Op::kMove, TemporaryName(), [&](FakeFileSystem& files) {
    files.AddFile("/dst");
    first = files.entries().at("/dst").id;
  });
  files.Before(Op::kMove, TemporaryName(), [&](FakeFileSystem& files) {
    files.AddFile("/dst");
    second = files.entries().at("/dst").id;
  });
  Placed placed = Place(files, {"/src", "/dst", true});
  std::vector<std::string> names = TemporaryNames(files);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(placed.error, entry::Refusing("/dst") + entry::ArrivalLeft(names[0]));
  EXPECT_EQ(files.entries().at("/dst").id, first);
  ASSERT_EQ(files.entries().count(names[0]), 1u) << "the newest save was removed";
  EXPECT_EQ(files.entries().at(names[0]).id, second);
  EXPECT_TRUE(files.CallsOn(names[0], Op::kRemove).empty());
}

TEST(Placement, AnOutgoingEntryThatCannotBeExaminedIsToldNotTakenForGone) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/old");
  files.Fail(Op::kQueryEntry, TemporaryName(), "input/output error");
  Placed placed = Place(files, {"/src", "/dst", true});
  std::vector<std::string> names = TemporaryNames(files);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(placed.error, entry::OldLinkLeft("/dst", names[0], "lstat " + names[0] + ": input/output error"));
  EXPECT_EQ(files.LinkContent("/dst"), "/src");
  EXPECT_EQ(files.LinkContent(names[0]), "/old");
}

// The creation meets a link that was not there a moment before. The usual examination after a
// failed creation finds that it leads to the source, so the line succeeds without force.
TEST(Placement, ALinkAnotherRunJustMadeIsTheSame) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.Before(Op::kCreateSymlink, Exactly("/dst"), [](FakeFileSystem& files) { files.AddSymlink("/dst", "/src"); });
  Placed placed = Place(files, {"/src", "/dst", false});
  // The text is streamed only when the check fails, and then there is an error to read.
  EXPECT_FALSE(placed.error) << *placed.error;
  EXPECT_EQ(placed.notes, kSameNote);
}

// The file arrives just before the move aside, so the move takes the file instead of the old link.
// The kind of the moved entry shows this, and it goes back to the target before a new link is
// attempted there.
TEST(Placement, TheSameRaceWhenTheOldLinkIsMovedAside) {
  FakeFileSystem files;
  files.moveAside = true;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/old");
  files.Before(Op::kMove, Exactly("/dst"), [](FakeFileSystem& files) { files.AddFile("/dst"); });
  Placed placed = Place(files, {"/src", "/dst", true});
  EXPECT_EQ(placed.error, entry::Refusing("/dst"));
  EXPECT_EQ(files.entries().at("/dst").kind, FakeFileSystem::Kind::kFile);
  EXPECT_EQ(files.entries().size(), 2u);
  EXPECT_EQ(files.CallsOn("/dst", Op::kCreateSymlink).size(), 1u) << "only the first, which met the old link";
}

TEST(Placement, ATemporaryNameInUseIsSkippedForAnother) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/old");
  // Fails the first two creations under a temporary name. The cause given, that the entry exists,
  // is what allows another name to be tried.
  files.Fail(Op::kCreateSymlink, TemporaryName(), "file exists", 2, FailureCause::kEntryExists);
  Placed placed = Place(files, {"/src", "/dst", true});
  EXPECT_FALSE(placed.error);
  EXPECT_EQ(files.LinkContent("/dst"), "/src");
  std::vector<std::string> names = TemporaryNames(files);
  ASSERT_EQ(names.size(), 3u);
  // Each attempt has to pick a fresh name; trying the same one again would meet the same entry.
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  // Looking for the prefix at position 0 alone tests that the name starts with it, which puts it
  // in the target's own directory, "/".
  for (const std::string& name : names) EXPECT_EQ(name.rfind("/.mklinks-", 0), 0u) << name;

  // Never without end: a directory where every name is taken gives up.
  FakeFileSystem full;
  // Here the failure has no end, so the number of attempts is what stops the search: after eight
  // names the creation error is reported and the old link is untouched.
  full.AddFile("/src");
  full.AddSymlink("/dst", "/old");
  full.Fail(Op::kCreateSymlink, TemporaryName(), "file exists", -1, FailureCause::kEntryExists);
  Placed refused = Place(full, {"/src", "/dst", true});
  EXPECT_EQ(refused.error, entry::CreationFailed("/src", "/dst", "file exists"));
  EXPECT_EQ(full.LinkContent("/dst"), "/old");
  EXPECT_EQ(TemporaryNames(full).size(), 8u);
}

// The target's own name is 200 characters long. A temporary name built by adding to it could
// exceed the length a file system allows, so the name must not depend on it. It must also lie in
// the same directory, since a rename cannot cross from one file system to another.
TEST(Placement, TemporaryNamesAreShortAndBesideTheTarget) {
  for (PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
    const bool windows = style == PathStyle::kWindows;
    const std::string directory = windows ? "D:\\a\\b" : "/a/b";
    const std::string target = directory + (windows ? "\\" : "/") + std::string(200, 'x');
    FakeFileSystem files(style);
    files.AddFile("/src");
    files.AddSymlink(target, "/old");
    ASSERT_FALSE(Place(files, {"/src", target, true}).error);
    std::vector<std::string> names = TemporaryNames(files);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(directory + (windows ? "\\" : "/") + ".mklinks-", 0), 0u) << names[0];
    // Allows 31 characters for the separator and the name. A name shaped like
    // ".mklinks-0000000000000000.tmp" has 29, which makes 30 with the separator.
    EXPECT_LE(names[0].size(), directory.size() + 31);
  }
}

// Without an exchange, with or without a rename that refuses to replace.
TEST(Placement, WithoutAnExchangeTheOldLinkIsMovedAsideAndNothingIsRenamedOver) {
  for (bool canKeepExisting : {true, false}) {
    for (bool saveArrives : {false, true}) {
      std::string name = std::string(canKeepExisting ? "keep-existing rename" : "plain rename") +
                         (saveArrives ? ", a save arrives" : "");
      FakeFileSystem files;
      // Unlike moveAside, this says that the exchange cannot be done at all, so placement has to
      // fall back by itself.
      files.canExchange = false;
      files.canKeepExisting = canKeepExisting;
      files.AddFile("/src");
      files.AddSymlink("/dst", "/old");
      // An editor saves at the target just after the old link was moved aside.
      if (saveArrives) {
        // The outer hook waits for the move aside and only then arms the inner one. A hook set
        // directly on the creation would already fire at the first attempt, when the old link is
        // still in place.
        files.Before(Op::kMove, Exactly("/dst"), [](FakeFileSystem& f) {
          f.Before(Op::kCreateSymlink, Exactly("/dst"), [](FakeFileSystem& g) { g.AddFile("/dst"); });
        });
      }
      Placed placed = Place(files, {"/src", "/dst", true});
      // A replacing rename onto the target would silently destroy a file saved there in the
      // meantime, so no move may combine that mode with this destination.
      for (const Call& call : files.CallsOn("/dst", Op::kMove)) {
        EXPECT_FALSE(call.other == "/dst" && call.mode == MoveMode::kReplaceExisting)
            << name << ": nothing may be renamed over the target";
      }
      // The new link is made at the target by the call that never replaces:
      // once as the test of a free target, once after the move aside.
      EXPECT_EQ(files.CallsOn("/dst", Op::kCreateSymlink).size(), 2u) << name;
      if (!saveArrives) {
        EXPECT_FALSE(placed.error) << name;
        EXPECT_EQ(files.LinkContent("/dst"), "/src") << name;
        EXPECT_EQ(files.entries().size(), 2u) << name << ": no temporary entry is left";
        continue;
      }
      ASSERT_TRUE(placed.error) << name;
      // The save occupies the target, so the old link cannot go back there. It keeps its temporary
      // name, and the error tells the user where to find it.
      ASSERT_TRUE(files.entries().count("/dst")) << name;
      EXPECT_EQ(files.entries().at("/dst").kind, FakeFileSystem::Kind::kFile) << name << ": the save stays";
      std::vector<std::string> names = TemporaryNames(files);
      ASSERT_FALSE(names.empty()) << name;
      EXPECT_EQ(files.LinkContent(names.back()), "/old") << name << ": the old link waits under its temporary name";
      EXPECT_NE(placed.error->find("the old link is left at"), std::string::npos) << *placed.error;
    }
  }
}

// The bracket around a replacement must contain each creation, move and removal, apart from the
// first attempt at the target.
TEST(Placement, EveryChangeOfAReplacementIsInsideItsScope) {
  for (bool moveAside : {false, true}) {
    FakeFileSystem files;
    files.moveAside = moveAside;
    files.AddFile("/src");
    files.AddSymlink("/dst", "/old");
    ASSERT_FALSE(Place(files, {"/src", "/dst", true}).error);
    // Before the replacement only the test of a free target, which met the
    // old link and changed nothing.
    bool tested = false;
    for (const Call& call : files.calls()) {
      // These three operations alter entries; queries may also come before the bracket.
      bool changes = call.op == Op::kCreateSymlink || call.op == Op::kMove || call.op == Op::kRemove;
      // The exception holds once: after tested is set, a further creation outside the bracket
      // fails the check.
      if (changes && !call.inReplacement && !tested && call.op == Op::kCreateSymlink && call.path == "/dst") {
        tested = true;
        continue;
      }
      if (changes) {
        EXPECT_TRUE(call.inReplacement) << static_cast<int>(call.op) << " " << call.path;
      }
    }
    // Nothing may follow the end of the replacement, neither a change nor a query.
    EXPECT_EQ(files.calls().back().op, Op::kEndReplacement);
    EXPECT_EQ(files.CallsOn("/", Op::kBeginReplacement).size(), 1u) << "the target's directory is held";
  }
}

TEST(Placement, WhatCouldNotBeCleanedUpIsNamed) {
  // The new link is in place, but the old one stays under its temporary name.
  for (bool moveAside : {false, true}) {
    FakeFileSystem files;
    files.moveAside = moveAside;
    files.AddFile("/src");
    files.AddSymlink("/dst", "/old");
    files.Fail(Op::kRemove, TemporaryName(), "permission denied");
    Placed placed = Place(files, {"/src", "/dst", true});
    std::vector<std::string> names = TemporaryNames(files);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(placed.error, entry::OldLinkLeft("/dst", names[0], "remove " + names[0] + ": permission denied"));
    EXPECT_EQ(files.LinkContent("/dst"), "/src");
    EXPECT_EQ(files.LinkContent(names[0]), "/old");
  }

  // Moved aside, the new link refused, and the old one cannot go back.
  FakeFileSystem files;
  files.moveAside = true;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/old");
  files.Before(Op::kMove, Exactly("/dst"),
               [](FakeFileSystem& f) { f.Fail(Op::kCreateSymlink, Exactly("/dst"), "operation not permitted"); });
  files.Fail(Op::kMove, TemporaryName(), "access denied");
  Placed placed = Place(files, {"/src", "/dst", true});
  std::vector<std::string> names = TemporaryNames(files);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(placed.error, entry::CreationFailed("/src", "/dst", "operation not permitted") +
                              entry::LeftAt("the old link", names[0], "rename " + names[0] + ": access denied"));
  EXPECT_EQ(files.LinkContent(names[0]), "/old");
}

// ---------------------------------------------------------------------------
// Another run of the same line at once: whatever it does to the target
// between two calls of this one, both end with the link in place and nothing
// left behind.

struct Interleaving {
  const char* name;
  // Which way of replacing this run uses.
  bool moveAside;
  Op before;         // the other run acts just before this call ...
  bool onTemporary;  // ... on a temporary name rather than the target
  // Stands for the other run's steps, done at once just before the chosen call.
  void (*act)(FakeFileSystem&);
};

// The other run's steps, as a run makes them.
void MakesTheLink(FakeFileSystem& f) { f.AddSymlink("/dst", "/src"); }
// Leaves the same result as a finished replacement by the other run: a different entry at the
// target, holding the source.
void ReplacesTheOldLink(FakeFileSystem& f) {
  f.RemoveEntry("/dst");
  f.AddSymlink("/dst", "/src");
}
void MovesTheOldLinkAside(FakeFileSystem& f) {
  // The fixed name has the form of a temporary one but belongs to the other run, so the search for
  // leftovers further down has to pass over it.
  f.MoveEntry("/dst", "/.mklinks-0000000000000000.tmp", MoveMode::kKeepExisting);
}

// The calls of the two runs may mix in several orders, and each row picks one. Wherever the other
// run steps in, this run has to accept what it finds: a link already made is as good as its own,
// and an old link that has gone leaves a free target.
TEST(PlacementRace, TwoForcedRunsOfTheSameLineBothEndWithTheLink) {
  const Interleaving interleavings[] = {
      {"the target was free, and the other run made the link first", false, Op::kCreateSymlink, false, MakesTheLink},
      {"the other run replaced the old link before the exchange", false, Op::kMove, true, ReplacesTheOldLink},
      {"the other run moved the old link aside first", true, Op::kMove, false, MovesTheOldLinkAside},
      {"the other run moved the old link aside and made the link first", true, Op::kMove, false,
       [](FakeFileSystem& f) {
         MovesTheOldLinkAside(f);
         MakesTheLink(f);
       }},
      {"the other run made the link while the old one was aside", true, Op::kCreateSymlink, false, MakesTheLink},
  };
  for (const Interleaving& c : interleavings) {
    FakeFileSystem files;
    files.moveAside = c.moveAside;
    files.AddFile("/src");
    // True for the first row alone, the only one that starts without an old link. The last row
    // also waits for a creation, but for the one after the move aside.
    const bool targetFree = c.before == Op::kCreateSymlink && !c.moveAside;
    if (!targetFree) files.AddSymlink("/dst", "/old");
    // Arms the act in two stages, at the move aside and then at the creation that follows it.
    if (c.before == Op::kCreateSymlink && c.moveAside) {
      // Its creation after the old link went aside, not the first test.
      files.Before(Op::kMove, Exactly("/dst"),
                   [&c](FakeFileSystem& f) { f.Before(Op::kCreateSymlink, Exactly("/dst"), c.act); });
    } else if (c.onTemporary) {
      files.Before(c.before, TemporaryName(), c.act);
    } else {
      files.Before(c.before, Exactly("/dst"), c.act);
    }
    Placed placed = Place(files, {"/src", "/dst", true});
    EXPECT_FALSE(placed.error) << c.name << ": " << *placed.error;
    EXPECT_EQ(files.LinkContent("/dst"), "/src") << c.name;
    // Searches all entries rather than counting them, because the number differs between the rows.
    for (const auto& [path, entry] : files.entries()) {
      // The other run's own temporary entry is its to clear.
      if (path == "/.mklinks-0000000000000000.tmp") continue;
      EXPECT_FALSE(TemporaryName()(path)) << c.name << ": left behind " << path;
    }
  }
}

// A look again never takes more than one more try.
TEST(PlacementRace, AfterOneMoreLookATargetThatKeepsChangingIsAFailure) {
  // Follows the two rounds. The old link vanishes before the exchange, so this run starts over;
  // the link is back before its creation at the target, so a second look finds it and a second
  // exchange begins. It vanishes once more, and now the line fails instead of starting a third
  // round.
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/old");
  // Each time just before the exchange, the old link is taken away, and it
  // is back before the next creation.
  for (int times = 0; times < 2; ++times) {
    // Two hooks are registered, one for the exchange of each round. Each arms the return of the
    // old link when it fires, so that the next creation at the target fails again.
    files.Before(Op::kMove, TemporaryName(), [](FakeFileSystem& f) {
      f.RemoveEntry("/dst");
      f.Before(Op::kCreateSymlink, Exactly("/dst"), [](FakeFileSystem& g) { g.AddSymlink("/dst", "/old"); });
    });
  }
  Placed placed = Place(files, {"/src", "/dst", true});
  ASSERT_TRUE(placed.error);
  EXPECT_EQ(files.CallsOn("/dst", Op::kQueryObject).size(), 2u) << "two looks, no more";
}

// The note that a link is about to be replaced is written with the
// interrupts already held, so an interrupt cannot end the run between it and
// the line's outcome.
TEST(Placement, TheRemovingNoteIsWrittenWithInterruptsHeld) {
  // A process that notes, at the moment of each write, whether interrupts are held. Looking
  // afterwards could not show the order of the two.
  struct Watching : test::FakeProcess {
    // Not owned. It has to be set before the first write; the file system is declared before the
    // process and so outlives it.
    const FakeFileSystem* files = nullptr;
    std::vector<bool> heldAtEachEntry;
    void Write(std::string_view bytes) override {
      heldAtEachEntry.push_back(files->interruptsHeld());
      // Passes the bytes on, so that stderrBytes is still filled for the comparison below.
      FakeProcess::Write(bytes);
    }
  };
  for (bool moveAside : {false, true}) {
    FakeFileSystem files;
    files.moveAside = moveAside;
    files.AddFile("/src");
    files.AddSymlink("/dst", "/old");
    Watching process;
    process.files = &files;
    Log log(process, process);
    ASSERT_FALSE(processInstruction({"/src", "/dst", true}, files, log));
    EXPECT_EQ(process.stderrBytes, kRemovingNote);
    // One element, so the note was a single write, and interrupts were held at that time.
    EXPECT_EQ(process.heldAtEachEntry, std::vector<bool>{true});
    EXPECT_TRUE(files.interruptsHeld()) << "until the program lets them through after the outcome";
  }
}

// Should memory run out once an entry that arrived at the target has been
// exchanged out of it, the failure still names where it is.
TEST(Placement, OutOfMemoryWithAnEntryOutOfItsPlaceStillNamesIt) {
  for (Op failingStep : {Op::kQueryEntry, Op::kMove}) {
    FakeFileSystem files;
    files.AddFile("/src");
    files.AddSymlink("/dst", "/old");
    files.Before(Op::kMove, TemporaryName(), [failingStep](FakeFileSystem& f) {
      f.AddFile("/dst");  // an editor's save, exchanged out next
      f.Before(failingStep, TemporaryName(), [](FakeFileSystem&) { throw std::bad_alloc(); });
    });
    Placed placed = Place(files, {"/src", "/dst", true});
    const std::vector<std::string> names = TemporaryNames(files);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(placed.error, entry::OutOfMemory("/dst", names[0]));
  }
}

// ---------------------------------------------------------------------------
// With --parents and --backup.

PlacementOptions WithParents() {
  PlacementOptions options;
  options.parents = true;
  return options;
}

PlacementOptions WithBackups(bool backup = true) {
  PlacementOptions options;
  options.backup = backup;
  return options;
}

// How a placement's error ends when the backup went back to /dst.
const std::string kBackupIsBack = entry::BackupBack("/dst.mklinks-backup", "/dst");

Placed PlaceWith(FakeFileSystem& files, const LinkInstruction& instruction, PlacementOptions options) {
  // Takes the options as parents first, then backup, so {true, false} makes missing directories
  // and {false, true} makes backups. Like Place, it starts each call without a remembered order.
  test::FakeProcess process;
  Log log(process, process);
  PlacementOutcome outcome = processInstruction(instruction, options, files, log);
  return {outcome.error, process.stderrBytes};
}

std::string CreatingNote(std::string_view directory) { return entry::CreatingDirectory(directory) + "\n"; }
std::string BackingUpNote(std::string_view target, std::string_view backup) {
  return entry::BackingUp(target, backup) + "\n";
}

TEST(PlacementParents, MissingParentsAreMadeFromTheTopAndLogged) {
  FakeFileSystem files;
  files.checkParents = true;
  files.AddDirectory("/home");
  files.AddFile("/home/src");
  Placed placed = PlaceWith(files, {"/home/src", "/home/.config/nvim/init.vim", false}, WithParents());
  EXPECT_FALSE(placed.error) << *placed.error;
  EXPECT_EQ(placed.notes, CreatingNote("/home/.config") + CreatingNote("/home/.config/nvim"));
  EXPECT_EQ(files.entries().at("/home/.config/nvim").kind, FakeFileSystem::Kind::kDirectory);
  EXPECT_EQ(files.LinkContent("/home/.config/nvim/init.vim"), "/home/src");
  // Interrupts wait from before the first directory is made, so that a
  // directory made is always logged.
  const std::vector<Call> made = files.CallsOn("/home/.config", Op::kCreateDirectory);
  ASSERT_EQ(made.size(), 1u);
  bool heldBefore = false;
  for (const Call& call : files.calls()) {
    if (call.op == Op::kHoldInterrupts) heldBefore = true;
    if (call.op == Op::kCreateDirectory) break;
  }
  EXPECT_TRUE(heldBefore);

  // Without the option nothing is made, and the creation's failure is told.
  FakeFileSystem plain;
  plain.checkParents = true;
  plain.AddDirectory("/home");
  plain.AddFile("/home/src");
  placed = PlaceWith(plain, {"/home/src", "/home/.config/init.vim", false}, {});
  EXPECT_EQ(placed.error, entry::CreationFailed("/home/src", "/home/.config/init.vim", "no such file or directory"));
  EXPECT_FALSE(plain.entries().count("/home/.config"));
}

TEST(PlacementParents, AWayThatRunsIntoSomethingElseMakesNothing) {
  struct Case {
    const char* name;
    void (*make)(FakeFileSystem&);
    std::string reason;  // of the error that ends the line
  };
  const Case cases[] = {
      {"a file on the way", [](FakeFileSystem& f) { f.AddFile("/home/.config"); },
       "symlink /home/src /home/.config/a/x: no such file or directory"},
      {"a directory that cannot be made",
       [](FakeFileSystem& f) { f.Fail(Op::kCreateDirectory, Exactly("/home/.config"), "permission denied"); },
       "mkdir /home/.config: permission denied"},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.checkParents = true;
    files.AddDirectory("/home");
    files.AddFile("/home/src");
    c.make(files);
    const auto before = files.entries().size();
    Placed placed = PlaceWith(files, {"/home/src", "/home/.config/a/x", false}, WithParents());
    EXPECT_EQ(placed.error, entry::CreationError("/home/src", "/home/.config/a/x", c.reason)) << c.name;
    EXPECT_EQ(placed.notes, "") << c.name;
    EXPECT_EQ(files.entries().size(), before) << c.name;
  }
}

TEST(PlacementBackup, WhatIsAtTheTargetGoesToTheFirstFreeBackupName) {
  struct Case {
    const char* name;
    void (*make)(FakeFileSystem&);
    bool force;
  };
  const Case cases[] = {
      {"a real file", [](FakeFileSystem& f) { f.AddFile("/dst"); }, false},
      {"a real file, forced", [](FakeFileSystem& f) { f.AddFile("/dst"); }, true},
      {"a real directory", [](FakeFileSystem& f) { f.AddDirectory("/dst"); }, false},
      {"a link elsewhere, not forced",
       [](FakeFileSystem& f) {
         f.AddFile("/old");
         f.AddSymlink("/dst", "/old");
       },
       false},
      {"a link elsewhere, forced",
       [](FakeFileSystem& f) {
         f.AddFile("/old");
         f.AddSymlink("/dst", "/old");
       },
       true},
  };
  for (const Case& c : cases) {
    for (int taken = 0; taken <= 2; ++taken) {
      FakeFileSystem files;
      files.AddFile("/src");
      c.make(files);
      const std::uint64_t id = files.entries().at("/dst").id;
      // Backups already there are never overwritten.
      if (taken >= 1) files.AddFile("/dst.mklinks-backup");
      if (taken >= 2) files.AddFile("/dst.mklinks-backup.1");
      const std::string backup = taken == 0 ? "/dst.mklinks-backup" : "/dst.mklinks-backup." + std::to_string(taken);
      const auto before = files.entries();
      Placed placed = PlaceWith(files, {"/src", "/dst", c.force}, WithBackups());
      EXPECT_FALSE(placed.error) << c.name << ": " << *placed.error;
      EXPECT_EQ(placed.notes, BackingUpNote("/dst", backup)) << c.name;
      EXPECT_EQ(files.LinkContent("/dst"), "/src") << c.name;
      ASSERT_TRUE(files.entries().count(backup)) << c.name;
      EXPECT_EQ(files.entries().at(backup).id, id) << c.name << ": the very entry that was there";
      for (const auto& [path, entry] : before) {
        if (path != "/dst") {
          EXPECT_EQ(files.entries().at(path).id, entry.id) << c.name << ": " << path;
        }
      }
      for (const Call& call : files.calls()) {
        EXPECT_NE(call.mode, MoveMode::kReplaceExisting) << c.name << ": a move that replaces";
        EXPECT_NE(call.op, Op::kRemove) << c.name << ": nothing is removed";
      }
    }
  }
}

// A link that leads nowhere, or into the sources' directory, is what an
// earlier run left: a backup of it would be what --restore brings back.
TEST(PlacementBackup, ALinkAnEarlierRunPlacedIsReplacedNotBackedUp) {
  struct Case {
    const char* name;
    const char* content;
    const char* sourcesDirectory;
    bool replaced;
  };
  const Case cases[] = {
      {"leads nowhere", "/gone", "", true},
      {"leads nowhere, with sources", "/gone", "/repo", true},
      {"into the sources' directory", "/repo/old", "/repo", true},
      {"relative, into the sources' directory", "repo/old", "/repo", true},
      {"at the sources' directory itself", "/repo", "/repo", false},
      {"elsewhere", "/elsewhere/old", "/repo", false},
      {"beside the sources' directory", "/repository/old", "/repo", false},
      {"into sources too wide to tell", "/repo/old", "", false},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddDirectory("/repo");
    files.AddFile("/repo/src");
    files.AddFile("/repo/old");
    files.AddDirectory("/repository");
    files.AddFile("/repository/old");
    files.AddDirectory("/elsewhere");
    files.AddFile("/elsewhere/old");
    files.AddSymlink("/dst", c.content);
    PlacementOptions options = WithBackups();
    if (*c.sourcesDirectory != '\0') options.sources = SourcesPlace(c.sourcesDirectory, files);
    Placed placed = PlaceWith(files, {"/repo/src", "/dst", false}, options);
    EXPECT_FALSE(placed.error) << c.name << ": " << *placed.error;
    EXPECT_EQ(files.LinkContent("/dst"), "/repo/src") << c.name;
    if (c.replaced) {
      EXPECT_EQ(placed.notes, kRemovingNote + entry::LinkLedTo("/dst", c.content) + "\n") << c.name;
      EXPECT_FALSE(files.entries().count("/dst.mklinks-backup")) << c.name;
    } else {
      EXPECT_EQ(placed.notes, BackingUpNote("/dst", "/dst.mklinks-backup")) << c.name;
      EXPECT_EQ(files.LinkContent("/dst.mklinks-backup"), c.content) << c.name;
    }
  }
}

TEST(PlacementBackup, TheLinkAskedForOrTheSourceItselfIsNotBackedUp) {
  FakeFileSystem same;
  same.AddFile("/src");
  same.AddSymlink("/dst", "/src");
  Placed placed = PlaceWith(same, {"/src", "/dst", false}, WithBackups());
  EXPECT_FALSE(placed.error);
  EXPECT_EQ(placed.notes, kSameNote);
  EXPECT_FALSE(same.entries().count("/dst.mklinks-backup"));

  FakeFileSystem itself;
  itself.AddSymlink("/src", "../not-yet-there");
  placed = PlaceWith(itself, {"/src", "/src", true}, WithBackups());
  EXPECT_EQ(placed.error, entry::TargetIsSource("/src"));
  EXPECT_EQ(itself.entries().size(), 1u);
}

TEST(PlacementBackup, WhenTheLinkCannotBeMadeTheBackupGoesBack) {
  for (bool canKeepExisting : {true, false}) {
    FakeFileSystem files;
    files.canKeepExisting = canKeepExisting;
    files.AddFile("/src");
    files.AddFile("/dst");
    const std::uint64_t id = files.entries().at("/dst").id;
    // The first creation meets the file; the one after the backup is refused.
    files.Before(Op::kMove, Exactly("/dst"),
                 [](FakeFileSystem& f) { f.Fail(Op::kCreateSymlink, Exactly("/dst"), "operation not permitted"); });
    Placed placed = PlaceWith(files, {"/src", "/dst", false}, WithBackups());
    EXPECT_EQ(placed.error, entry::CreationFailed("/src", "/dst", "operation not permitted") + kBackupIsBack)
        << canKeepExisting;
    EXPECT_EQ(files.entries().at("/dst").id, id);
    EXPECT_EQ(files.entries().size(), 2u) << "no backup or temporary entry is left";
  }
}

// An editor saving at the target between the backup and the new link keeps
// the save; what was backed up stays under its backup name, and says so.
TEST(PlacementBackup, ASaveArrivingDuringTheBackupIsKept) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddFile("/dst");
  const std::uint64_t old = files.entries().at("/dst").id;
  std::uint64_t saved = 0;
  files.Before(Op::kMove, Exactly("/dst"), [&saved](FakeFileSystem& f) {
    f.Before(Op::kCreateSymlink, Exactly("/dst"), [&saved](FakeFileSystem& g) {
      g.AddFile("/dst");
      saved = g.entries().at("/dst").id;
    });
  });
  Placed placed = PlaceWith(files, {"/src", "/dst", false}, WithBackups());
  ASSERT_TRUE(placed.error);
  EXPECT_NE(placed.error->find("what was at the target is left at"), std::string::npos) << *placed.error;
  EXPECT_EQ(files.entries().at("/dst").id, saved);
  EXPECT_EQ(files.entries().at("/dst.mklinks-backup").id, old);
}

// A target the source's own path runs through, a directory that holds it or
// a link it is reached by, is never replaced or backed up: the source would
// go with it, and the new link would lead through itself.
TEST(Placement, ATargetTheSourcesPathRunsThroughStays) {
  for (bool backup : {false, true}) {
    for (const char* target : {"/home/dots", "/home/.config"}) {
      FakeFileSystem files;
      files.AddDirectory("/home/dots");
      files.AddFile("/home/dots/x");
      files.AddSymlink("/home/.config", "/home/dots");
      files.AddFile("/home/.config/x");  // the fake reads no path through a link
      const std::string source = std::string(target) + "/x";
      const auto before = files.entries();
      Placed placed = PlaceWith(files, {source, target, true}, WithBackups(backup));
      // A real directory that would not be let go keeps the refusal of any
      // real entry under force.
      const bool letGo = backup || std::string_view(target) == "/home/.config";
      EXPECT_EQ(placed.error, letGo ? entry::SourceWithinTarget(target) : entry::Refusing(target)) << target;
      EXPECT_EQ(placed.notes, "") << target;
      EXPECT_EQ(files.entries().size(), before.size()) << target;
    }
  }
}

TEST(PlacementParents, ADanglingLinkOnTheWayMakesNothing) {
  FakeFileSystem files;
  files.checkParents = true;
  files.AddDirectory("/home");
  files.AddFile("/home/src");
  files.AddSymlink("/home/.local", "/unmounted");
  Placed placed = PlaceWith(files, {"/home/src", "/home/.local/bin/tool", false}, WithParents());
  EXPECT_EQ(placed.error, entry::CreationFailed("/home/src", "/home/.local/bin/tool", "no such file or directory"));
  EXPECT_TRUE(files.CallsOn("/home/.local", Op::kCreateDirectory).empty()) << "nothing is made on the link";
}

// Each backup is numbered above every backup there is, so that the highest
// number is always the latest, as mklinks-remove --restore takes it.
TEST(PlacementBackup, ANewBackupIsNumberedAboveEveryOne) {
  struct Case {
    std::vector<std::string> there;
    std::string backup;
  };
  const Case cases[] = {
      {{}, "/d/dst.mklinks-backup"},
      {{"/d/dst.mklinks-backup"}, "/d/dst.mklinks-backup.1"},
      {{"/d/dst.mklinks-backup.1"}, "/d/dst.mklinks-backup.2"},
      {{"/d/dst.mklinks-backup", "/d/dst.mklinks-backup.2"}, "/d/dst.mklinks-backup.3"},
      {{"/d/dst2.mklinks-backup.5", "/d/dst.mklinks-backup.x"}, "/d/dst.mklinks-backup"},
      // Numbers have no last one: a planted .9999 stops nothing.
      {{"/d/dst.mklinks-backup.9999"}, "/d/dst.mklinks-backup.10000"},
      {{"/d/dst.mklinks-backup.99999999999999999999"}, "/d/dst.mklinks-backup.100000000000000000000"},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddDirectory("/d");
    files.AddFile("/src");
    files.AddFile("/d/dst");
    for (const std::string& name : c.there) files.AddFile(name);
    Placed placed = PlaceWith(files, {"/src", "/d/dst", false}, WithBackups());
    EXPECT_EQ(placed.notes, BackingUpNote("/d/dst", c.backup)) << c.backup;
    EXPECT_TRUE(files.entries().count(c.backup)) << c.backup;
  }
}

// The last check before the entry at the target is let go: the source must
// still be reached with the new link in place (had its way run through the
// old entry, it would now run through the new link, back to itself). Where
// it is not, the old entry comes back and the new link goes, whichever way
// the system replaces. The source is taken away here at the moment the old
// entry leaves, as a way through it would be.
TEST(Placement, ASourceNoLongerReachedOnceTheLinkIsInPlaceGetsTheOldEntryBack) {
  struct Case {
    const char* name;
    bool moveAside;
    bool backup;
  };
  const Case cases[] = {
      {"by exchange", false, false},
      {"moved aside", true, false},
      {"to a backup", false, true},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.moveAside = c.moveAside;
    files.AddFile("/src");
    files.AddFile("/old");
    if (c.backup) {
      files.AddFile("/dst");
    } else {
      files.AddSymlink("/dst", "/old");
    }
    const std::uint64_t id = files.entries().at("/dst").id;
    files.Before(Op::kMove, c.moveAside || c.backup ? Exactly("/dst") : TemporaryName(),
                 [](FakeFileSystem& f) { f.RemoveEntry("/src"); });
    Placed placed = PlaceWith(files, {"/src", "/dst", !c.backup}, WithBackups(c.backup));
    EXPECT_EQ(placed.error, entry::SourceWithinTarget("/dst") + (c.backup ? kBackupIsBack : "")) << c.name;
    ASSERT_EQ(files.entries().count("/dst"), 1u) << c.name;
    EXPECT_EQ(files.entries().at("/dst").id, id) << c.name << ": the old entry is back";
    EXPECT_FALSE(files.entries().count("/dst.mklinks-backup")) << c.name;
    EXPECT_EQ(files.entries().size(), 2u) << c.name << ": only /old and the old entry";
  }
}

// Another run took the entry away between the look through it and the look
// at it: the target is looked at once more, and found free.
TEST(PlacementBackup, ATargetSeenThroughAndThenGoneIsLookedAtAgain) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddFile("/dst");
  files.Before(Op::kQueryEntry, Exactly("/dst"), [](FakeFileSystem& f) { f.RemoveEntry("/dst"); });
  Placed placed = PlaceWith(files, {"/src", "/dst", false}, WithBackups());
  EXPECT_FALSE(placed.error) << *placed.error;
  EXPECT_EQ(placed.notes, "");
  EXPECT_EQ(files.LinkContent("/dst"), "/src");
  EXPECT_FALSE(files.entries().count("/dst.mklinks-backup"));
}

// Another run made the very link asked for between the look and the move to
// a backup name: that link is no backup, and goes back.
TEST(PlacementBackup, TheLinkAnotherRunJustMadeIsNeverBackedUp) {
  for (bool sameLinkAgain : {false, true}) {
    FakeFileSystem files;
    files.AddFile("/src");
    files.AddFile("/dst");
    files.Before(Op::kMove, Exactly("/dst"), [&](FakeFileSystem& f) {
      // The other run backed up the file and made its link.
      f.MoveEntry("/dst", "/dst.mklinks-backup", MoveMode::kKeepExisting);
      f.CreateSymlink("/src", "/dst", false);
      if (sameLinkAgain) {
        // ... and once this run moved it away, made it again.
        f.Before(Op::kMove, Exactly("/dst.mklinks-backup.1"),
                 [](FakeFileSystem& again) { again.CreateSymlink("/src", "/dst", false); });
      }
    });
    Placed placed = PlaceWith(files, {"/src", "/dst", false}, WithBackups());
    EXPECT_FALSE(placed.error) << *placed.error;
    EXPECT_EQ(placed.notes, entry::Same("/src", "/dst") + "\n") << sameLinkAgain;
    EXPECT_EQ(files.LinkContent("/dst"), "/src");
    EXPECT_TRUE(files.entries().count("/dst.mklinks-backup")) << "the other run's backup of the file";
    EXPECT_FALSE(files.entries().count("/dst.mklinks-backup.1")) << sameLinkAgain << ": no backup of the link";
  }
}

// A name --parents was to make, which another user took meanwhile with a
// link in a directory others may write (a sticky /tmp), is not followed, as
// the kernel's protected links are not; the caller's own link, or the
// directory owner's, is.
TEST(PlacementParents, ALinkPlantedByAnotherUserOnTheWayIsNotFollowed) {
  struct Case {
    const char* name;
    std::uint64_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's", 4242, false},
      {"this user's", 1000, true},
      {"the directory owner's", 0, true},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.checkParents = true;
    files.AddDirectory("/tmp");
    files.SetOwner("/tmp", 0);
    files.SetOthersMayWrite("/tmp");
    files.AddDirectory("/elsewhere");
    files.AddFile("/src");
    files.Before(Op::kCreateDirectory, Exactly("/tmp/shared"), [&](FakeFileSystem& f) {
      f.AddSymlink("/tmp/shared", "/elsewhere");
      f.SetOwner("/tmp/shared", c.linkOwner);
    });
    Placed placed = PlaceWith(files, {"/src", "/tmp/shared/x", false}, WithParents());
    const std::string refused =
        entry::CreationError("/src", "/tmp/shared/x", entry::UntrustedLinkOnTheWay("/tmp/shared"));
    // Followed, the link leads on as the system resolves it (the fake
    // resolves no path through a link, so the creation then fails there).
    EXPECT_EQ(placed.error == refused, !c.followed) << c.name << ": " << placed.error.value_or("");
  }
}

}  // namespace
}  // namespace mklinks
