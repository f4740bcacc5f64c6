/*
 * Sends link instructions through processInstruction on a fake platform and compares the returned
 * error, the logged notes and the entries left behind. A test builds a small tree, calls Place,
 * then checks both what was reported and what remains on the platform. Where a failure part-way
 * matters, a local subclass overrides one platform call and leaves the others to the fake. The
 * last test skips placement and calls the existence, link and sameness probes directly.
 */
#include <gtest/gtest.h>

#include "core/placement.h"
#include "expected_text.h"
#include "fake_platform.h"

namespace mklinks {
namespace {

using testing::Cat;
using testing::E;
using testing::S;
using testing::T;
using testing::W;

using testing::FakePlatform;
using testing::Op;

// Log lines written by placement itself, without their headers.
std::string Notes(const FakePlatform& platform) { return platform.stderrBytes; }

// Keeps two channels apart: error is what processInstruction returned, notes is what was logged on
// the way. A test can thus tell a failure that came after a note from one that came before it.
struct Placed {
  Error error;
  std::string notes;
};

// The Log is new on each call, but the notes come from the platform's stderrBytes, which is not
// cleared here. A test that calls twice on one platform clears it in between, or the second result
// could carry notes of the first.
Placed Place(FakePlatform& platform, const LinkInstruction& instruction) {
  Log log(platform);  // no time header: notes compare exactly
  Error error = processInstruction(instruction, platform, log);
  return {error, Notes(platform)};
}

// Notes are compared as written to the stream, so they end in a line feed. kExistsError below is a
// returned error and has none.
const std::string kSameNote = Cat({"Source ", S, "/src", W, " and target ", T, "/dst", W,
                                   " are the same, nothing to do...\n"});
const std::string kRemovingNote = Cat({"Removing symlink at ", T, "/dst", W, "\n"});
const std::string kExistsError =
    Cat({"target ", T, "/dst", W, " exists - handle manually or set the 'forced' flag (3rd field)"});

// The source is absent and a query of /dst is set to fail, so looking at the target first would
// risk a different error. Force is on to show that it does not skip the source check.
TEST(Placement, SourceMissingIsReportedBeforeTheTargetIsExamined) {
  FakePlatform platform;
  platform.AddFile("/dst");
  platform.Fail(Op::kQueryEntry, "/dst", "must not be asked", true);
  Placed placed = Place(platform, {"/src", "/dst", true});
  EXPECT_EQ(placed.error, Cat({"instruction source ", S, "/src", W, " does not exist"}));
  EXPECT_EQ(placed.notes, "");
}

TEST(Placement, FreeTargetGetsANewLinkAndNoNote) {
  FakePlatform platform;
  platform.AddFile("/src");
  Placed placed = Place(platform, {"/src", "/dst", false});
  EXPECT_FALSE(placed.error);
  EXPECT_EQ(placed.notes, "");
  EXPECT_EQ(platform.LinkContent("/dst"), "/src");
}

// The new link must hold "/src", the text of the instruction, and not "/nowhere", which is where
// /src leads.
TEST(Placement, DanglingSourceIsPresentAndLinkedTo) {
  FakePlatform platform;
  platform.AddSymlink("/src", "/nowhere");
  Placed placed = Place(platform, {"/src", "/dst", false});
  EXPECT_FALSE(placed.error);
  EXPECT_EQ(platform.LinkContent("/dst"), "/src");
}

// Four setups times two force values make eight runs, each on a platform of its own so that no run
// sees what another left.
TEST(Placement, SameObjectIsANoteWhateverTheForce) {
  struct Setup {
    const char* name;
    void (*make)(FakePlatform&);
  };
  const Setup setups[] = {
      {"link to source", [](FakePlatform& p) { p.AddFile("/src"); p.AddSymlink("/dst", "/src"); }},
      {"chain to source", [](FakePlatform& p) {
         // Sameness has to be found through two links here: /dst leads to /mid, which leads to
         // /src.
         p.AddFile("/src"); p.AddSymlink("/mid", "/src"); p.AddSymlink("/dst", "/mid"); }},
      {"hard link", [](FakePlatform& p) { p.AddFile("/src"); p.AddHardLink("/dst", "/src"); }},
      {"source leads to target", [](FakePlatform& p) { p.AddDirectory("/dst"); p.AddSymlink("/src", "/dst"); }},
  };
  for (const Setup& setup : setups) {
    for (bool force : {false, true}) {
      FakePlatform platform;
      setup.make(platform);
      // Counting entries shows that nothing was added or removed. The chain setup, for example,
      // must have three entries before and after.
      auto before = platform.entries().size();
      Placed placed = Place(platform, {"/src", "/dst", force});
      EXPECT_FALSE(placed.error) << setup.name;
      EXPECT_EQ(placed.notes, kSameNote) << setup.name;
      EXPECT_EQ(platform.entries().size(), before) << setup.name;
    }
  }
}

// /elsewhere is added in both rounds, so the rounds differ only in the text of the link. A
// dangling link occupies the target just as a working one does.
TEST(Placement, OccupiedTargetWithoutForceIsRefused) {
  for (bool dangling : {false, true}) {
    FakePlatform platform;
    platform.AddFile("/src");
    platform.AddSymlink("/dst", dangling ? "/nowhere" : "/elsewhere");
    platform.AddFile("/elsewhere");
    Placed placed = Place(platform, {"/src", "/dst", false});
    EXPECT_EQ(placed.error, kExistsError);
    EXPECT_EQ(platform.LinkContent("/dst"), dangling ? "/nowhere" : "/elsewhere");
  }
}

// Both calls use one platform, so the forced call also depends on the plain one having left /dst
// in place. The kind is checked at the end because a link put there instead would still be an
// entry named /dst.
TEST(Placement, RealFileOrDirectoryIsNeverTouchedEvenWithForce) {
  for (bool directory : {false, true}) {
    FakePlatform platform;
    platform.AddFile("/src");
    directory ? platform.AddDirectory("/dst") : platform.AddFile("/dst");
    Placed plain = Place(platform, {"/src", "/dst", false});
    EXPECT_EQ(plain.error, kExistsError);
    platform.stderrBytes.clear();
    Placed forced = Place(platform, {"/src", "/dst", true});
    EXPECT_EQ(forced.error, Cat({"refusing to delte actual (non symlink) file ", T, "/dst", W}));
    EXPECT_EQ(forced.notes, "");
    EXPECT_EQ(platform.entries().at("/dst").kind,
              directory ? FakePlatform::Kind::kDirectory : FakePlatform::Kind::kFile);
  }
}

TEST(Placement, LinkProbeFailureStopsWithItsError) {
  // The entry is there for the existence probe and gone for the link probe.
  class SecondLstatFails : public FakePlatform {
   public:
    // The path is compared first, so queries of other paths do not advance the counter. The first
    // query of /dst gives 1 and reaches the fake, the second gives 2 and fails, and later ones
    // would reach the fake again.
    OsResult<EntryInfo> QueryEntry(std::string_view path) override {
      if (path == "/dst" && ++dstQueries == 2) return {{}, OsFailure{"lstat", "no such file or directory"}};
      return FakePlatform::QueryEntry(path);
    }
    int dstQueries = 0;
  } vanishing;
  vanishing.AddFile("/src");
  vanishing.AddSymlink("/dst", "/elsewhere");
  Placed placed = Place(vanishing, {"/src", "/dst", true});
  EXPECT_EQ(placed.error, Cat({"could not determine whether ", T, "/dst", W, " is a sym link or not, stopping; err: ",
                               E, "lstat /dst: no such file or directory", W}));
  // No removal note may appear: the link probe has to stop the work before a removal is announced.
  EXPECT_EQ(placed.notes, "");
}

// Two replacement styles times two kinds of old link make four runs. The three entries expected at
// the end are /src, /elsewhere and /dst, so a leftover temporary entry would raise the count to
// four.
TEST(Placement, ForcedReplacementSwapsTheLinkWithoutLeavingTheTargetEmpty) {
  for (LinkReplacement style : {LinkReplacement::kRenameNewOverOld, LinkReplacement::kMoveOldAside}) {
    for (bool dangling : {false, true}) {
      FakePlatform platform(PathStyle::kPosix, style);
      platform.AddFile("/src");
      platform.AddFile("/elsewhere");
      platform.AddSymlink("/dst", dangling ? "/nowhere" : "/elsewhere");
      Placed placed = Place(platform, {"/src", "/dst", true});
      EXPECT_FALSE(placed.error);
      EXPECT_EQ(placed.notes, kRemovingNote);
      EXPECT_EQ(platform.LinkContent("/dst"), "/src");
      EXPECT_EQ(platform.entries().size(), 3u) << "no temporary entry is left behind";
    }
  }
}

TEST(Placement, FailedCreationUnderForceKeepsTheOldLink) {
  for (LinkReplacement style : {LinkReplacement::kRenameNewOverOld, LinkReplacement::kMoveOldAside}) {
    // Whatever name the new link is made under, its creation is refused.
    class CreationRefused : public FakePlatform {
     public:
      using FakePlatform::FakePlatform;
      // Both path arguments are ignored, so the refusal also holds if the new link is first made
      // under a temporary name. The expected error still has to name /src and /dst, the paths of
      // the instruction.
      OsError CreateSymlink(std::string_view, std::string_view) override {
        return OsFailure{"symlink", "operation not permitted"};
      }
    } refused(PathStyle::kPosix, style);
    refused.AddFile("/src");
    refused.AddSymlink("/dst", "/elsewhere");
    Placed placed = Place(refused, {"/src", "/dst", true});
    EXPECT_EQ(placed.error, Cat({"failed creating symlink between ", S, "/src", W, " and ", T, "/dst", W,
                                 " with error ", E, "symlink /src /dst: operation not permitted", W}));
    // The note is expected although the old link survives, so it announces the attempt and does
    // not prove a removal.
    EXPECT_EQ(placed.notes, kRemovingNote);
    EXPECT_EQ(refused.LinkContent("/dst"), "/elsewhere");
    EXPECT_EQ(refused.entries().size(), 2u);
  }
}

TEST(Placement, FailureToTakeTheOldLinkAwayIsADeletionError) {
  // Renaming the new link over the old one, or moving the old one aside.
  for (LinkReplacement style : {LinkReplacement::kRenameNewOverOld, LinkReplacement::kMoveOldAside}) {
    class MoveRefused : public FakePlatform {
     public:
      using FakePlatform::FakePlatform;
      // Both styles need a move to swap the links, so refusing all moves reaches the failure in
      // each. The error must speak of deleting /dst, not of creating the new link.
      OsError MoveEntry(std::string_view, std::string_view, bool) override {
        return OsFailure{"rename", "permission denied"};
      }
    } platform(PathStyle::kPosix, style);
    platform.AddFile("/src");
    platform.AddSymlink("/dst", "/elsewhere");
    Placed placed = Place(platform, {"/src", "/dst", true});
    EXPECT_EQ(placed.error, Cat({"failed deleting ", T, "/dst", W, " due to ", E, "rename /dst: permission denied", W}));
    EXPECT_EQ(placed.notes, kRemovingNote);
    EXPECT_EQ(platform.LinkContent("/dst"), "/elsewhere");
    EXPECT_EQ(platform.entries().size(), 2u) << "the temporary link is cleaned up";
  }
}

// Equal paths do not count as the same object when they lead nowhere, as the AreSame checks on
// "/dangling" below show. The instruction is therefore treated as an occupied target: refused
// without force, and with force replaced by a link holding its own path.
TEST(Placement, SameTextForADanglingSourceReplacesItWithALinkToItself) {
  FakePlatform platform;
  platform.AddSymlink("/dst", "/nowhere");
  Placed plain = Place(platform, {"/dst", "/dst", false});
  EXPECT_EQ(plain.error, kExistsError);
  platform.stderrBytes.clear();
  Placed forced = Place(platform, {"/dst", "/dst", true});
  EXPECT_FALSE(forced.error);
  EXPECT_EQ(forced.notes, kRemovingNote);
  EXPECT_EQ(platform.LinkContent("/dst"), "/dst");
}

TEST(Placement, CreationFailureAtAFreeTargetNamesBothPaths) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.Fail(Op::kCreate, "/dst", "no such file or directory");
  Placed placed = Place(platform, {"/src", "/dst", false});
  EXPECT_EQ(placed.error, Cat({"failed creating symlink between ", S, "/src", W, " and ", T, "/dst", W,
                               " with error ", E, "symlink /src /dst: no such file or directory", W}));
  // The one entry left is /src, so the failed creation left nothing at the target.
  EXPECT_EQ(platform.entries().size(), 1u);
}

// FileExists looks at the entry itself, so a dangling link and a link to itself both exist.
// IsSymlink hands its failure back, while AreSame turns one into false.
TEST(Probes, FoldFailuresExceptTheLinkProbe) {
  FakePlatform platform;
  platform.AddFile("/file");
  platform.AddSymlink("/dangling", "/nowhere");
  platform.AddSymlink("/loop", "/loop");
  platform.AddDirectory("/dir");
  platform.AddSymlink("/dirlink", "/dir");
  EXPECT_FALSE(FileExists("/missing", platform));
  EXPECT_TRUE(FileExists("/dangling", platform));
  EXPECT_TRUE(FileExists("/loop", platform));

  Result<bool> missing = IsSymlink("/missing", platform);
  EXPECT_FALSE(missing.value);
  EXPECT_EQ(missing.error, std::string("lstat /missing: no such file or directory"));
  // /dirlink leads to a real directory, so following it would give the wrong answer here.
  for (const char* link : {"/dangling", "/loop", "/dirlink"}) {
    Result<bool> probe = IsSymlink(link, platform);
    EXPECT_TRUE(probe.value && !probe.error) << link;
  }
  for (const char* plain : {"/file", "/dir"}) EXPECT_FALSE(IsSymlink(plain, platform).value) << plain;

  EXPECT_TRUE(AreSame("/file", "/file", platform));
  EXPECT_TRUE(AreSame("/dirlink", "/dir", platform));
  EXPECT_TRUE(AreSame("/dir", "/dirlink", platform));
  // Equal text is not enough: both paths must lead to an object. Hence a missing path, a dangling
  // link and a loop are not the same as anything here, even themselves where that is tried.
  EXPECT_FALSE(AreSame("/missing", "/missing", platform));
  EXPECT_FALSE(AreSame("/dangling", "/dangling", platform));
  EXPECT_FALSE(AreSame("/loop", "/file", platform));
  EXPECT_FALSE(AreSame("/file", "/dir", platform));
}

}  // namespace
}  // namespace mklinks
