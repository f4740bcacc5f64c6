/*
 * Checks how facts about a source and a target path are gathered, and which verdict is drawn from
 * them. The first test runs the Examine functions against a fake tree of files, directories and
 * links. The second hands Decide facts filled in by hand, so it needs no file system. An
 * Examination joins the two halves: the Examine functions write into it, and Decide reads it
 * together with the force flag.
 */
#include <gtest/gtest.h>

#include "core/decision.h"
#include "fakes/fake_file_system.h"

namespace mklinks {
namespace {

using test::FakeFileSystem;
using Source = Examination::Source;
using TargetObject = Examination::TargetObject;
using TargetEntry = Examination::TargetEntry;

TEST(Examination, QueriesFoldFailuresExceptTheTargetEntrys) {
  FakeFileSystem files;
  files.AddFile("/file");
  // This link's target is never added, and the loop on the next line points at itself, so neither
  // can be followed. As sources both must still come out as kDangling, apart from /missing, which
  // has no entry at all and gives kMissing.
  files.AddSymlink("/dangling", "/nowhere");
  files.AddSymlink("/loop", "/loop");
  files.AddDirectory("/dir");
  files.AddSymlink("/dirlink", "/dir");

  struct {
    const char* path;
    Source source;
  } sources[] = {
      {"/missing", Source::kMissing},    {"/dangling", Source::kDangling},     {"/loop", Source::kDangling},
      {"/file", Source::kLeadsToObject}, {"/dirlink", Source::kLeadsToObject},
  };
  for (const auto& row : sources) {
    Examination facts;
    ExamineSource(row.path, files, facts);
    EXPECT_EQ(facts.source, row.source) << row.path;
  }

  Examination missing;
  ExamineTargetEntry("/missing", files, missing);
  // A failed query of the target entry keeps its text: the operation, the path and the reason.
  EXPECT_EQ(missing.targetEntry, TargetEntry::kQueryFailed);
  EXPECT_EQ(missing.targetProbeError, "lstat /missing: no such file or directory");
  for (const char* link : {"/dangling", "/loop", "/dirlink"}) {
    Examination facts;
    ExamineTargetEntry(link, files, facts);
    EXPECT_EQ(facts.targetEntry, TargetEntry::kLink) << link;
    EXPECT_FALSE(facts.targetInfo.isDirectory) << link << ": a link carries no directory bit";
  }
  for (const char* plain : {"/file", "/dir"}) {
    Examination facts;
    ExamineTargetEntry(plain, files, facts);
    EXPECT_EQ(facts.targetEntry, TargetEntry::kRealEntry) << plain;
  }

  struct {
    const char* source;
    const char* target;
    TargetObject object;
  } pairs[] = {
      {"/file", "/file", TargetObject::kSame},         {"/dirlink", "/dir", TargetObject::kSame},
      {"/dir", "/dirlink", TargetObject::kSame},       {"/file", "/dir", TargetObject::kOther},
      {"/file", "/missing", TargetObject::kNone},      {"/file", "/dangling", TargetObject::kNone},
      {"/dangling", "/dangling", TargetObject::kNone},  // a dangling source is not compared
  };
  for (const auto& row : pairs) {
    Examination facts;
    // The source has to be examined first and into the same facts, because ExamineTargetObject is
    // given only the target path.
    ExamineSource(row.source, files, facts);
    ExamineTargetObject(row.target, files, facts);
    EXPECT_EQ(facts.targetObject, row.object) << row.source << " " << row.target;
  }
}

TEST(Decide, EveryCombinationOfFactsHasItsVerdict) {
  struct {
    Source source;
    TargetObject object;
    TargetEntry entry;
    // The two verdicts differ only where the unforced one is kOccupied. For example, kOther with
    // kLink gives kOccupied, and force turns it into kReplaceLink; kCreate, kSame and
    // kSourceMissing stand either way.
    Verdict unforced;
    Verdict forced;
  } rows[] = {
      {Source::kMissing, TargetObject::kNone, TargetEntry::kNotAsked, Verdict::kSourceMissing, Verdict::kSourceMissing},
      {Source::kLeadsToObject, TargetObject::kSame, TargetEntry::kNotAsked, Verdict::kSame, Verdict::kSame},
      {Source::kLeadsToObject, TargetObject::kNone, TargetEntry::kNotAsked, Verdict::kCreate, Verdict::kCreate},
      // Nothing seen through the target and its entry not examinable: free.
      {Source::kLeadsToObject, TargetObject::kNone, TargetEntry::kQueryFailed, Verdict::kCreate, Verdict::kCreate},
      {Source::kDangling, TargetObject::kNone, TargetEntry::kLink, Verdict::kOccupied, Verdict::kReplaceLink},
      {Source::kLeadsToObject, TargetObject::kOther, TargetEntry::kLink, Verdict::kOccupied, Verdict::kReplaceLink},
      {Source::kLeadsToObject, TargetObject::kOther, TargetEntry::kRealEntry, Verdict::kOccupied, Verdict::kRealEntry},
      {Source::kLeadsToObject, TargetObject::kNone, TargetEntry::kRealEntry, Verdict::kOccupied, Verdict::kRealEntry},
      // Something seen through the target, but its entry gone or unreadable.
      {Source::kLeadsToObject, TargetObject::kOther, TargetEntry::kQueryFailed, Verdict::kOccupied,
       Verdict::kUndetermined},
      {Source::kLeadsToObject, TargetObject::kOther, TargetEntry::kNotAsked, Verdict::kOccupied,
       Verdict::kUndetermined},
  };
  for (const auto& row : rows) {
    Examination facts;
    facts.source = row.source;
    facts.targetObject = row.object;
    facts.targetEntry = row.entry;
    // The subtraction yields the row's index for the failure message, which works only because row
    // is a reference into rows and not a copy.
    EXPECT_EQ(Decide(facts, false), row.unforced) << static_cast<int>(&row - rows);
    EXPECT_EQ(Decide(facts, true), row.forced) << static_cast<int>(&row - rows);
  }
}

}  // namespace
}  // namespace mklinks
