// mklinks-remove over the fake file system: the decision as a table, what
// each kind of target comes to, the moves aside and back when something
// arrives at the target meanwhile, and the program's input, log and exit
// status.
#include <gtest/gtest.h>

#include "core/colors.h"
#include "core/remove_program.h"
#include "core/standard_arguments.h"
#include "expected_text.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

using test::Call;
using test::Cat;
using test::Exactly;
using test::FakeFileSystem;
using test::Op;
using test::TemporaryName;

using Content = RemovalFacts::Content;
using Entry = Examination::TargetEntry;
using Object = Examination::TargetObject;

// ---------------------------------------------------------------------------
// The decision.

TEST(RemovalDecision, EachCombinationOfFactsGivesItsVerdict) {
  // Each row holds the facts handed to DecideRemoval and the verdict they must give. probeCause
  // matters where the entry could not be queried: kNotFound then means absent, another cause
  // undetermined. Rows whose entry is known fill it with kOther, which must not sway them.
  struct Case {
    const char* name;
    Entry entry;
    FailureCause probeCause;
    bool isSource;
    Object object;
    Content content;
    RemovalVerdict verdict;
  };
  // Three enumerations in this table have a kOther. The bare name is the failure cause;
  // Object::kOther stands for an object that is not the source's, and Content::kOther for a text
  // that does not mark the link as the line's.
  const FailureCause kOther = FailureCause::kOther;
  // The rows also fix which fact wins. Being the source comes before the rest: a link with kSame
  // and kOurs would be removed, but with isSource set it is kIsSource. For a link, either the
  // object or the text is enough, so kOurs gives kRemove even beside Object::kOther. For a real
  // entry neither helps, and a hard link with kSame stays kNotALink.
  const Case cases[] = {
      {"nothing there", Entry::kQueryFailed, FailureCause::kNotFound, false, Object::kNone, Content::kNotAsked,
       RemovalVerdict::kAbsent},
      {"a target that cannot be examined", Entry::kQueryFailed, kOther, false, Object::kNone, Content::kNotAsked,
       RemovalVerdict::kUndetermined},
      {"not examined at all", Entry::kNotAsked, kOther, false, Object::kNone, Content::kNotAsked,
       RemovalVerdict::kUndetermined},
      {"a real entry", Entry::kRealEntry, kOther, false, Object::kNone, Content::kNotAsked, RemovalVerdict::kNotALink},
      {"a real entry that leads to the source (a hard link)", Entry::kRealEntry, kOther, false, Object::kSame,
       Content::kNotAsked, RemovalVerdict::kNotALink},
      {"the source itself, a real entry", Entry::kRealEntry, kOther, true, Object::kNone, Content::kNotAsked,
       RemovalVerdict::kIsSource},
      {"the source itself, a link", Entry::kLink, kOther, true, Object::kSame, Content::kOurs,
       RemovalVerdict::kIsSource},
      {"a link to the source's object", Entry::kLink, kOther, false, Object::kSame, Content::kNotAsked,
       RemovalVerdict::kRemove},
      {"a link with the source's text", Entry::kLink, kOther, false, Object::kNone, Content::kOurs,
       RemovalVerdict::kRemove},
      {"a link with the source's text to another object", Entry::kLink, kOther, false, Object::kOther, Content::kOurs,
       RemovalVerdict::kRemove},
      {"a link elsewhere", Entry::kLink, kOther, false, Object::kOther, Content::kOther,
       RemovalVerdict::kLeadsElsewhere},
      {"a dangling link elsewhere", Entry::kLink, kOther, false, Object::kNone, Content::kOther,
       RemovalVerdict::kLeadsElsewhere},
      {"a link whose text cannot be read", Entry::kLink, kOther, false, Object::kNone, Content::kUnreadable,
       RemovalVerdict::kUndetermined},
      {"a link whose text was not read", Entry::kLink, kOther, false, Object::kOther, Content::kNotAsked,
       RemovalVerdict::kUndetermined},
  };
  for (const Case& c : cases) {
    // The facts are built anew for each row, so nothing set for one row can reach the next.
    RemovalFacts facts;
    facts.link.targetEntry = c.entry;
    facts.link.targetProbeCause = c.probeCause;
    facts.link.targetObject = c.object;
    facts.targetIsSource = c.isSource;
    facts.content = c.content;
    EXPECT_EQ(DecideRemoval(facts), c.verdict) << c.name;
  }
}

TEST(RemovalDecision, TheContentsThatMarkALinkAsTheLines) {
  // The style belongs to the row because the same pair of texts can be judged differently: a
  // change of letter case is accepted in the Windows rows and refused in the POSIX one.
  struct Case {
    PathStyle style;
    const char* source;
    const char* content;
    bool ours;
  };
  const Case cases[] = {
      {PathStyle::kPosix, "/home/me/dot/vimrc", "/home/me/dot/vimrc", true},
      {PathStyle::kPosix, "/home/me/dot/vimrc", "/home/me/dot/vimrc/", false},
      {PathStyle::kPosix, "/home/me/dot/vimrc", "dot/vimrc", false},
      {PathStyle::kPosix, "/a", "\\\\?\\/a", false},
      {PathStyle::kWindows, "C:\\dot\\vimrc", "C:\\dot\\vimrc", true},
      {PathStyle::kWindows, "C:\\dot\\vimrc", "\\\\?\\C:\\dot\\vimrc", true},
      {PathStyle::kWindows, "C:\\dot\\vimrc", "\\??\\C:\\dot\\vimrc", false},
      // Letter case aside, as NTFS compares names.
      {PathStyle::kWindows, "C:\\dot\\vimrc", "c:\\dot\\vimrc", true},
      {PathStyle::kWindows, "C:\\D\xC3\x96t\\vimrc", "\\\\?\\C:\\d\xC3\xB6t\\VIMRC", true},
      {PathStyle::kPosix, "/home/me/dot/vimrc", "/home/me/dot/VIMRC", false},
      {PathStyle::kWindows, "\\\\host\\share\\x", "\\\\?\\UNC\\host\\share\\x", true},
      {PathStyle::kWindows, "\\\\host\\share\\x", "\\\\?\\\\\\host\\share\\x", false},
      {PathStyle::kWindows, "\\\\?\\C:\\x", "\\\\?\\C:\\x", true},
      {PathStyle::kWindows, "\\\\?\\C:\\x", "\\\\?\\\\\\?\\C:\\x", false},
  };
  for (const Case& c : cases) {
    // The fake carries the row's path style into IsContentFor. The content goes first and the
    // source second; both are plain strings, so swapping them would still compile.
    test::FakeFileSystem files(c.style);
    EXPECT_EQ(IsContentFor(c.content, c.source, files), c.ours) << c.source << " / " << c.content;
  }
}

// ---------------------------------------------------------------------------
// One instruction over a fake tree.

struct Removed {
  // Set for a failure only. A target that is kept because it is no link, leads elsewhere or is the
  // source leaves this empty and shows in the log instead.
  Error error;
  std::string log;  // without headers
};

// Runs one instruction without restoring, with a process and a log of its own, so the text
// returned is what this call alone wrote. The tree is the caller's and keeps its changes and its
// recorded calls for the checks that follow.
Removed Remove(FakeFileSystem& files, const LinkInstruction& instruction) {
  test::FakeProcess process;
  Log log(process, process);
  Error error = RemoveInstruction(instruction, files, log);
  return {error, process.stderrBytes};
}

// These five give the whole log expected of an instruction: the message and its line end, without
// a time header. The program tests put the header in front themselves, so they must not wrap these
// in Logged, which would end the line twice.
std::string Removing(std::string_view target) { return test::entry::Removing(target) + "\n"; }
std::string NothingThere(std::string_view target) { return test::remove_entry::NothingToRemove(target) + "\n"; }
std::string NotALink(std::string_view target) { return test::remove_entry::NotALink(target) + "\n"; }
std::string Elsewhere(std::string_view target) { return test::remove_entry::LinksElsewhere(target) + "\n"; }
std::string TheSource(std::string_view target) { return test::remove_entry::IsTheSource(target) + "\n"; }

// The names of the temporary entries in the tree.
std::vector<std::string> Temporaries(const FakeFileSystem& files) {
  // An empty result is what a test wants when nothing may be left aside, whether the link was
  // removed or an entry was put back.
  std::vector<std::string> found;
  for (const auto& [path, entry] : files.entries()) {
    // TemporaryName() makes a predicate over a path. The same predicate is given to Fail and
    // Before, to aim a failure or a change at whatever temporary name the run picks.
    if (TemporaryName()(path)) found.push_back(path);
  }
  return found;
}

// The temporary name the first move aside used, or empty.
std::string AsideName(const FakeFileSystem& files) {
  // The name is chosen during the run, so tests learn it from the recorded calls. Looking at the
  // move's destination, call.other, tells the move aside from the move back, which has the
  // temporary name as its path. Failed attempts are recorded too, so this is the first name tried,
  // which need not be the one that held.
  for (const Call& call : files.calls()) {
    if (call.op == Op::kMove && TemporaryName()(call.other)) return call.other;
  }
  return "";
}

// Every removal is of a temporary name, inside the removal's scope, after
// the move to that name and a query of it there: nothing at a path the
// user named is ever removed, and nothing unseen. Empty when that holds.
std::string RemovalsOnlyAfterAQuery(const FakeFileSystem& files) {
  // The answer is a sentence rather than a bool, so that comparing it with "" prints which removal
  // broke the rule and how. It stops at the first one found.
  const std::vector<Call>& calls = files.calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op != Op::kRemove) continue;
    const std::string& path = calls[i].path;
    if (!TemporaryName()(path)) return "removed " + path + ", not a temporary name";
    // The flag is recorded with the call, so this holds each removal to the stretch between
    // kBeginReplacement and kEndReplacement.
    if (!calls[i].inReplacement) return "removed " + path + " outside the removal's scope";
    bool queried = false, movedThere = false;
    // Walks back from the removal to the latest move to that name and stops there, so a query made
    // before the move does not count. With the move at 3, the query at 4 and the removal at 5, j
    // takes 4 and then 3, and both flags are set; a query at 2 would not be reached. The index is
    // unsigned: testing before decrementing ends the loop at 0 without wrapping round.
    for (std::size_t j = i; j-- > 0 && !movedThere;) {
      queried |= calls[j].op == Op::kQueryEntry && calls[j].path == path;
      movedThere = calls[j].op == Op::kMove && calls[j].other == path;
    }
    // Tested before the query, because without a move the walk has gone back to the first call and
    // a query it found on the way proves nothing.
    if (!movedThere) return "removed " + path + ", which nothing was moved to";
    if (!queried) return "removed " + path + " without a query since it was moved there";
  }
  return "";
}

TEST(Remove, EachKindOfTargetComesToItsOutcome) {
  // make builds the tree and is a plain function pointer, so the lambdas in the rows cannot
  // capture. targetGone says whether the target's entry must vanish; when it is false the whole
  // tree must stay as it was.
  struct Case {
    const char* name;
    void (*make)(FakeFileSystem&);
    LinkInstruction instruction;
    std::string log;
    bool targetGone;
  };
  const Case cases[] = {
      {"a link to the source",
       [](FakeFileSystem& f) {
         f.AddFile("/src");
         f.AddSymlink("/dst", "/src");
       },
       {"/src", "/dst", false},
       Removing("/dst"),
       true},
      {"the force field is ignored",
       [](FakeFileSystem& f) {
         // The same tree as in the row above. Only the instruction differs, its third field being
         // true, and the outcome must be the same.
         f.AddFile("/src");
         f.AddSymlink("/dst", "/src");
       },
       {"/src", "/dst", true},
       Removing("/dst"),
       true},
      {"a chain of links to the source",
       [](FakeFileSystem& f) {
         // The text of /dst is "/mid", not the source's path, so it is the object at the end of
         // the chain that makes this the line's link. /mid leads to the source as well, but it is
         // not the target and must stay.
         f.AddFile("/src");
         f.AddSymlink("/mid", "/src");
         f.AddSymlink("/dst", "/mid");
       },
       {"/src", "/dst", false},
       Removing("/dst"),
       true},
      {"a link whose source was deleted",
       [](FakeFileSystem& f) { f.AddSymlink("/dst", "/src"); },
       {"/src", "/dst", false},
       Removing("/dst"),
       true},
      {"a link whose source is now a dangling link",
       [](FakeFileSystem& f) {
         // The source leads nowhere, so there is no object to compare. The link is recognised by
         // its text, "/src", alone.
         f.AddSymlink("/src", "/gone");
         f.AddSymlink("/dst", "/src");
       },
       {"/src", "/dst", false},
       Removing("/dst"),
       true},
      {"a directory link",
       [](FakeFileSystem& f) {
         // The link goes and the directory behind it stays: the comparison of the trees below
         // would miss /srcdir or /srcdir/inside if the removal had followed the link.
         f.AddDirectory("/srcdir");
         f.AddFile("/srcdir/inside");
         f.AddSymlink("/dst", "/srcdir");
       },
       {"/srcdir", "/dst", false},
       Removing("/dst"),
       true},
      {"nothing there",
       [](FakeFileSystem& f) { f.AddFile("/src"); },
       {"/src", "/dst", false},
       NothingThere("/dst"),
       false},
      {"a real file",
       [](FakeFileSystem& f) {
         f.AddFile("/src");
         f.AddFile("/dst");
       },
       {"/src", "/dst", false},
       NotALink("/dst"),
       false},
      {"a real directory",
       [](FakeFileSystem& f) {
         f.AddFile("/src");
         f.AddDirectory("/dst");
       },
       {"/src", "/dst", false},
       NotALink("/dst"),
       false},
      {"a hard link of the source",
       [](FakeFileSystem& f) {
         // The target is the same object as the source, yet it is a real entry, and sharing the
         // source's object must not be enough to take it away.
         f.AddFile("/src");
         f.AddHardLink("/dst", "/src");
       },
       {"/src", "/dst", false},
       NotALink("/dst"),
       false},
      {"a real file without a source",
       [](FakeFileSystem& f) { f.AddFile("/dst"); },
       {"/src", "/dst", false},
       NotALink("/dst"),
       false},
      {"a link elsewhere",
       [](FakeFileSystem& f) {
         f.AddFile("/src");
         f.AddFile("/other");
         f.AddSymlink("/dst", "/other");
       },
       {"/src", "/dst", false},
       Elsewhere("/dst"),
       false},
      {"a dangling link elsewhere",
       [](FakeFileSystem& f) {
         // Neither sign is there: /gone gives no object to compare, and the text is not the
         // source's path. The link must not be taken for one whose source was deleted, a few rows
         // up, where the text is "/src".
         f.AddFile("/src");
         f.AddSymlink("/dst", "/gone");
       },
       {"/src", "/dst", false},
       Elsewhere("/dst"),
       false},
      {"a relative link that leads to the source",
       [](FakeFileSystem& f) {
         // The text "src" is not the source's path, but read from the link's directory it leads to
         // /src, and that is enough.
         f.AddFile("/src");
         f.AddSymlink("/dst", "src");
       },
       {"/src", "/dst", false},
       Removing("/dst"),
       true},
      {"a relative link that leads up to the source",
       [](FakeFileSystem& f) {
         // Read from /d, "../src" is /src. The next row is its counterpart: there "src" read from
         // /d is /d/src, another file, although the name matches.
         f.AddFile("/src");
         f.AddDirectory("/d");
         f.AddSymlink("/d/dst", "../src");
       },
       {"/src", "/d/dst", false},
       Removing("/d/dst"),
       true},
      {"a relative link of the source's name in another directory",
       [](FakeFileSystem& f) {
         f.AddFile("/src");
         f.AddDirectory("/d");
         f.AddFile("/d/src");
         f.AddSymlink("/d/dst", "src");
       },
       {"/src", "/d/dst", false},
       Elsewhere("/d/dst"),
       false},
      {"the source, a file",
       [](FakeFileSystem& f) { f.AddFile("/src"); },
       {"/src", "/src", false},
       TheSource("/src"),
       false},
      {"the source, a link",
       [](FakeFileSystem& f) {
         // Source and target are one path here. The link does lead to the same object as the
         // source, so unless the source itself is recognised first, the line would delete its own
         // source.
         f.AddFile("/real");
         f.AddSymlink("/src", "/real");
       },
       {"/src", "/src", false},
       TheSource("/src"),
       false},
      {"the source, a link to itself",
       [](FakeFileSystem& f) { f.AddSymlink("/src", "/src"); },
       {"/src", "/src", false},
       TheSource("/src"),
       false},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    c.make(files);
    // A copy, not a reference, since the run changes the tree and the checks below need it as it
    // was before.
    auto before = files.entries();
    Removed removed = Remove(files, c.instruction);
    // GoogleTest evaluates what is streamed after a check only when the check fails, so
    // *removed.error is read only when there is an error. The same pattern is used throughout
    // these tests.
    EXPECT_FALSE(removed.error) << c.name << ": " << *removed.error;
    EXPECT_EQ(removed.log, c.log) << c.name;
    auto expected = before;
    if (c.targetGone) expected.erase(c.instruction.Target);
    // The count catches an entry too many, such as one left under a temporary name; the loop below
    // catches one that is missing or changed. Both are needed to show that the trees are equal.
    EXPECT_EQ(files.entries().size(), expected.size()) << c.name;
    for (const auto& [path, entry] : expected) {
      auto found = files.entries().find(path);
      // An ASSERT, because the next two lines read through the iterator. The id is compared
      // besides the content, so a file made anew under the old name does not pass for the one that
      // was there.
      ASSERT_NE(found, files.entries().end()) << c.name << ": " << path << " is gone";
      EXPECT_EQ(found->second.id, entry.id) << c.name << ": " << path << " changed";
      EXPECT_EQ(found->second.content, entry.content) << c.name << ": " << path << " changed";
    }
    EXPECT_EQ(RemovalsOnlyAfterAQuery(files), "") << c.name;
    // Comparing trees would not notice an entry moved aside and put back. The recorded calls show
    // that a kept target was not touched even for a moment, and that no replacement was begun for
    // it.
    if (!c.targetGone) {
      for (const Call& call : files.calls()) {
        EXPECT_TRUE(call.op != Op::kMove && call.op != Op::kRemove && call.op != Op::kBeginReplacement)
            << c.name << ": a kept target was changed";
      }
    }
  }
}

TEST(Remove, ATargetOrLinkThatCannotBeExaminedIsAFailureAndStays) {
  {
    FakeFileSystem files;
    files.AddFile("/src");
    files.AddSymlink("/dst", "/src");
    files.Fail(Op::kQueryEntry, Exactly("/dst"), "permission denied");
    Removed removed = Remove(files, {"/src", "/dst", false});
    EXPECT_EQ(removed.error, test::entry::ProbeFailed("/dst", "lstat /dst: permission denied"));
    EXPECT_EQ(removed.log, "");
    EXPECT_EQ(files.LinkContent("/dst"), "/src");
  }
  {
    // There is no /src in this tree on purpose. With it the link would lead to the source's
    // object, which settles the decision without the text; without it the text is the only sign
    // left, and it cannot be read, so the link stays.
    FakeFileSystem files;
    files.AddSymlink("/dst", "/src");
    files.Fail(Op::kReadLink, Exactly("/dst"), "input/output error");
    Removed removed = Remove(files, {"/src", "/dst", false});
    EXPECT_EQ(removed.error, test::remove_entry::ContentUnreadable("/dst", "readlink /dst: input/output error"));
    EXPECT_EQ(removed.log, "");
    EXPECT_EQ(files.LinkContent("/dst"), "/src");
  }
}

TEST(Remove, TheLinkIsMovedAsideCheckedThereAndOnlyThenRemoved) {
  FakeFileSystem files;
  // The directory /d is not added as an entry of its own, which is why one entry, /d/src, is all
  // that remains in the count at the end.
  files.AddFile("/d/src");
  files.AddSymlink("/d/dst", "/d/src");
  Removed removed = Remove(files, {"/d/src", "/d/dst", false});
  EXPECT_FALSE(removed.error);
  EXPECT_EQ(removed.log, Removing("/d/dst"));
  const std::string aside = AsideName(files);
  // rfind with position 0 asks whether the name starts with that text. The name must be in the
  // target's own directory because a rename cannot cross from one file system to another, and a
  // directory elsewhere might be on another one.
  ASSERT_EQ(aside.rfind("/d/.mklinks-", 0), 0u) << "aside in the target's own directory: " << aside;
  std::vector<Call> steps;
  for (const Call& call : files.calls()) {
    // Keeps the calls made inside the replacement along with the two that open and close it. The
    // examination before the move falls outside and is left out, so the six steps can be compared
    // by position.
    if (call.inReplacement || call.op == Op::kBeginReplacement || call.op == Op::kEndReplacement) {
      steps.push_back(call);
    }
  }
  // An ASSERT, as the lines below index up to 5.
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0].op, Op::kBeginReplacement);
  EXPECT_EQ(steps[0].path, "/d");
  EXPECT_EQ(steps[1].op, Op::kMove);
  EXPECT_EQ(steps[1].path, "/d/dst");
  // The move aside must refuse to replace, or it would destroy an entry that already has the
  // temporary name.
  EXPECT_EQ(steps[1].mode, MoveMode::kKeepExisting);
  EXPECT_EQ(steps[2].op, Op::kQueryEntry);
  EXPECT_EQ(steps[2].path, aside);
  EXPECT_EQ(steps[3].op, Op::kReadLink) << "its content, as well as its identity, is the examined link's";
  EXPECT_EQ(steps[3].path, aside);
  EXPECT_EQ(steps[4].op, Op::kRemove);
  EXPECT_EQ(steps[4].path, aside);
  EXPECT_EQ(steps[5].op, Op::kEndReplacement);
  EXPECT_EQ(files.entries().size(), 1u);
}

TEST(RemoveRace, ATargetThatChangesWhileItIsExaminedIsJudgedAsWhatItIsNow) {
  struct Case {
    const char* name;
    // Run by the fake just before the matching call, in the middle of the program's work, to play
    // the part of another program. AddFile puts a file where the link was.
    void (*change)(FakeFileSystem&);
    std::string log;
  };
  const Case cases[] = {
      {"an editor's save", [](FakeFileSystem& f) { f.AddFile("/dst"); }, NotALink("/dst")},
      {"taken away", [](FakeFileSystem& f) { f.RemoveEntry("/dst"); }, NothingThere("/dst")},
  };
  // The first look at /dst sees a link, and by the time of the look through it the link is gone.
  // The run must not combine the two answers; it reports what is there now, and since neither
  // outcome is a removal, no move of /dst may be recorded.
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddFile("/src");
    files.AddSymlink("/dst", "/src");
    // Between the look at the entry and the look through it.
    files.Before(Op::kQueryObject, Exactly("/dst"), c.change);
    Removed removed = Remove(files, {"/src", "/dst", false});
    EXPECT_FALSE(removed.error) << c.name << ": " << *removed.error;
    EXPECT_EQ(removed.log, c.log) << c.name;
    EXPECT_EQ(files.CallsOn("/dst", Op::kMove).size(), 0u) << c.name;
  }
}

// Something arrives at the target just before the link is moved aside, so
// that what is moved aside is not the link.
struct Arrival {
  // arrive runs as a hook on the move of /dst itself, after the examination has already found the
  // line's link. The check made under the temporary name is therefore the first that can notice
  // the arrival.
  const char* name;
  void (*arrive)(FakeFileSystem&);
  bool removed;     // it is the line's link after all
  std::string log;  // after the removal's own entries
  bool linkable;    // it can take a second name (not a directory)
};

TEST(RemoveRace, WhatArrivesBeforeTheMoveAsideIsPutBackUnlessItIsTheLinesLink) {
  // The last row tells judging anew from comparing alone: the new link is not the entry that was
  // examined, but it has the source's text and leads to the source, so it goes. The other three
  // are not the line's links and must be back at /dst afterwards.
  const Arrival arrivals[] = {
      {"an editor's save", [](FakeFileSystem& f) { f.AddFile("/dst"); }, false, NotALink("/dst"), true},
      {"a directory", [](FakeFileSystem& f) { f.AddDirectory("/dst"); }, false, NotALink("/dst"), false},
      {"another link", [](FakeFileSystem& f) { f.AddSymlink("/dst", "/other"); }, false, Elsewhere("/dst"), true},
      {"the line's link, made again", [](FakeFileSystem& f) { f.AddSymlink("/dst", "/src"); }, true, Removing("/dst"),
       true},
  };
  // Without a rename that refuses to replace, what goes back gets the
  // target's name as a second name; a directory cannot (see below).
  for (bool canKeepExisting : {true, false}) {
    for (const Arrival& arrival : arrivals) {
      // The directory is left out of the second round because it cannot take a second name.
      // ADirectoryThatArrivedGoesBackWithoutANoReplaceRename covers it.
      if (!canKeepExisting && !arrival.linkable) continue;
      FakeFileSystem files;
      files.canKeepExisting = canKeepExisting;
      files.AddFile("/src");
      files.AddFile("/other");
      files.AddSymlink("/dst", "/src");
      files.Before(Op::kMove, Exactly("/dst"), arrival.arrive);
      Removed removed = Remove(files, {"/src", "/dst", false});
      std::string name = std::string(arrival.name) + (canKeepExisting ? "" : ", rename always replacing");
      EXPECT_FALSE(removed.error) << name << ": " << *removed.error;
      EXPECT_EQ(removed.log, arrival.log) << name;
      EXPECT_EQ(Temporaries(files), std::vector<std::string>{}) << name;
      if (arrival.removed) {
        EXPECT_FALSE(files.entries().count("/dst")) << name;
      } else {
        ASSERT_TRUE(files.entries().count("/dst")) << name << ": lost";
        // Ids count entries in the order they are made: /src is 1, /other 2, the link at /dst 3
        // and the arrival 4. An entry added to the setup above would shift this number.
        EXPECT_EQ(files.entries().at("/dst").id, 4u) << name << ": not the entry that arrived, the fourth made";
      }
      // Checked where the rename can refuse to replace. There no recorded call may carry
      // kReplaceExisting, since a replacing move back could wipe out something that reached the
      // target in the meantime.
      if (canKeepExisting) {
        EXPECT_EQ(RemovalsOnlyAfterAQuery(files), "") << name;
        for (const Call& call : files.calls()) {
          EXPECT_NE(call.mode, MoveMode::kReplaceExisting) << name << ": a move that replaces";
        }
      }
    }
  }
}

TEST(RemoveRace, WhatCannotGoBackStaysAsideAndIsNamed) {
  // The reason holds a % where the temporary name belongs, as that is known only after the run.
  // Both rows leave arrive out and so get its default, a file saved at the target.
  struct Case {
    const char* name;
    void (*block)(FakeFileSystem&);
    std::string reason;
    void (*arrive)(FakeFileSystem&) = [](FakeFileSystem& f) { f.AddFile("/dst"); };
  };
  const Case cases[] = {
      {"the move back fails", [](FakeFileSystem& f) { f.Fail(Op::kMove, TemporaryName(), "permission denied"); },
       "rename %: permission denied"},
      {"a second save took the target meanwhile",
       [](FakeFileSystem& f) {
         // A hook that sets off a second change: /dst is free once the first arrival has been
         // moved aside, and just before that entry is looked at another file takes the place. The
         // move back then meets an existing file and must refuse.
         f.Before(Op::kQueryEntry, TemporaryName(), [](FakeFileSystem& g) { g.AddFile("/dst"); });
       },
       "rename %: file exists"},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddFile("/src");
    files.AddSymlink("/dst", "/src");
    // In the first row the failure is aimed at moves whose path is a temporary name, which is the
    // move back. The move aside starts from /dst and still succeeds.
    c.block(files);
    files.Before(Op::kMove, Exactly("/dst"), c.arrive);
    Removed removed = Remove(files, {"/src", "/dst", false});
    const std::string aside = AsideName(files);
    ASSERT_FALSE(aside.empty()) << c.name;
    std::string reason = c.reason;
    // Each row's reason needs a %: without one, find returns npos and replace throws.
    reason.replace(reason.find('%'), 1, aside);
    // Two parts are joined: why the line failed, and where the entry now is together with the
    // reason it could not go back. The user needs the second part to find the entry again.
    EXPECT_EQ(removed.error, test::remove_entry::ChangedBeforeRemoval("/dst") +
                                 test::entry::LeftAt("the entry that arrived at the target", aside, reason))
        << c.name;
    EXPECT_EQ(removed.log, "") << c.name;
    ASSERT_TRUE(files.entries().count(aside)) << c.name;
    // What stays aside is the file that arrived, not the link that was examined, so it must not be
    // a symlink.
    EXPECT_NE(files.entries().at(aside).kind, FakeFileSystem::Kind::kSymlink) << c.name;
    EXPECT_EQ(RemovalsOnlyAfterAQuery(files), "") << c.name;
  }
}

// A directory can have no second name: where the rename cannot refuse to
// replace, it goes back over an empty directory made at the target, which
// takes the target's name the way a second name would.
TEST(RemoveRace, ADirectoryThatArrivedGoesBackWithoutANoReplaceRename) {
  FakeFileSystem files;
  files.canKeepExisting = false;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/src");
  // The id is taken inside the hook, the moment the directory is made. An empty directory is also
  // made at the target on the way back, and comparing ids shows that the one found there at the
  // end is the arrival and not that stand-by.
  std::uint64_t arrived = 0;
  files.Before(Op::kMove, Exactly("/dst"), [&arrived](FakeFileSystem& f) {
    f.AddDirectory("/dst");
    arrived = f.entries().at("/dst").id;
  });
  Removed removed = Remove(files, {"/src", "/dst", false});
  EXPECT_FALSE(removed.error) << *removed.error;
  EXPECT_EQ(removed.log, NotALink("/dst"));
  ASSERT_TRUE(files.entries().count("/dst"));
  EXPECT_EQ(files.entries().at("/dst").id, arrived);
  EXPECT_EQ(files.entries().size(), 2u) << "nothing is left aside";
  EXPECT_EQ(RemovalsOnlyAfterAQuery(files), "");
}

TEST(RemoveRace, ALinkThatCannotBeRemovedGoesBack) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/src");
  // Only the deletion under the temporary name fails; both moves work, so the link can return to
  // /dst.
  files.Fail(Op::kRemove, TemporaryName(), "operation not permitted");
  Removed removed = Remove(files, {"/src", "/dst", false});
  // The deletion failed at the temporary name, but the message names /dst, the path the user knows
  // and where the link is again. The log already has its entry, since that is written before the
  // result of the deletion is known.
  EXPECT_EQ(removed.error, test::entry::DeletionFailed("/dst", "remove /dst: operation not permitted"));
  EXPECT_EQ(removed.log, Removing("/dst"));
  EXPECT_EQ(files.LinkContent("/dst"), "/src");
  EXPECT_EQ(Temporaries(files), std::vector<std::string>{});

  // And when it cannot go back either, it is named.
  FakeFileSystem stuck;
  stuck.AddFile("/src");
  stuck.AddSymlink("/dst", "/src");
  // With the move back failing as well, the link stays under its temporary name. The second part
  // of the error therefore names that path, while the first still speaks of /dst.
  stuck.Fail(Op::kRemove, TemporaryName(), "operation not permitted");
  stuck.Fail(Op::kMove, TemporaryName(), "read-only file system");
  removed = Remove(stuck, {"/src", "/dst", false});
  const std::string aside = AsideName(stuck);
  EXPECT_EQ(removed.error, test::entry::DeletionFailed("/dst", "remove /dst: operation not permitted") +
                               test::entry::LeftAt("the link", aside, "rename " + aside + ": read-only file system"));
  EXPECT_EQ(stuck.LinkContent(aside), "/src");
}

TEST(RemoveRace, AMoveAsideThatFailsLeavesTheLink) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/src");
  files.Fail(Op::kMove, Exactly("/dst"), "permission denied");
  Removed removed = Remove(files, {"/src", "/dst", false});
  EXPECT_EQ(removed.error, test::entry::DeletionFailed("/dst", "rename /dst: permission denied"));
  EXPECT_EQ(files.LinkContent("/dst"), "/src");

  // A temporary name in use is passed over for another.
  FakeFileSystem taken;
  taken.AddFile("/src");
  taken.AddSymlink("/dst", "/src");
  // The first two moves fail as if the temporary name were taken and the third succeeds, which
  // makes the three recorded moves expected below. The cause kEntryExists is what leads to another
  // name; the permission failure above ended the attempt.
  taken.Fail(Op::kMove, Exactly("/dst"), "file exists", 2, FailureCause::kEntryExists);
  removed = Remove(taken, {"/src", "/dst", false});
  EXPECT_FALSE(removed.error);
  EXPECT_FALSE(taken.entries().count("/dst"));
  EXPECT_EQ(taken.CallsOn("/dst", Op::kMove).size(), 3u);
}

TEST(RemoveRace, WhatVanishesOrCannotBeExaminedAsideIsAFailure) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/src");
  // The failure is tied to temporary names, so the examination at /dst succeeds and the look after
  // the move aside is what fails. An entry that could not be looked at must not be deleted, so it
  // goes back and no removal of that name is recorded.
  files.Fail(Op::kQueryEntry, TemporaryName(), "input/output error");
  Removed removed = Remove(files, {"/src", "/dst", false});
  const std::string aside = AsideName(files);
  EXPECT_EQ(removed.error, test::entry::ProbeFailed("/dst", "lstat " + aside + ": input/output error"));
  EXPECT_EQ(files.LinkContent("/dst"), "/src") << "it went back";
  EXPECT_EQ(files.CallsOn(aside, Op::kRemove).size(), 0u);
}

// A link swapped in between the examination and the move aside may have the
// identity of the one examined (ext4 gives a deleted link's inode to the
// next new one): its content tells them apart, and it stays.
TEST(RemoveRace, ALinkSwappedInWithTheOldOnesIdentityIsKept) {
  FakeFileSystem files;
  files.AddFile("/src");
  files.AddSymlink("/dst", "/src");
  const std::uint64_t examined = files.entries().at("/dst").id;
  // The order inside the hook matters: the new link gets an id of its own when it is added, and
  // only afterwards is it given the old one. From then on the text, "/elsewhere" in place of
  // "/src", is the one difference left to notice.
  files.Before(Op::kMove, Exactly("/dst"), [examined](FakeFileSystem& f) {
    f.RemoveEntry("/dst");
    f.AddSymlink("/dst", "/elsewhere");
    f.SetIdentity("/dst", examined);
  });
  Removed removed = Remove(files, {"/src", "/dst", false});
  EXPECT_FALSE(removed.error) << *removed.error;
  EXPECT_EQ(removed.log, Elsewhere("/dst"));
  EXPECT_EQ(files.LinkContent("/dst"), "/elsewhere");
  EXPECT_EQ(Temporaries(files), std::vector<std::string>{});
}

// Where a renamed link gets a new identity (under Wine), the content alone
// tells the examined link aside; the line's own link goes as everywhere.
TEST(Remove, WhereARenameChangesALinksIdentityItsContentTellsIt) {
  // The first text marks the link as the line's by itself. The second does so only through the
  // object it leads to, so it shows that the link is still known after the move when both its
  // identity has changed and its text is not the source's path.
  for (const char* content : {"/src", "src"}) {
    FakeFileSystem files;
    files.renamesKeepIdentity = false;
    files.AddFile("/src");
    files.AddSymlink("/dst", content);
    // "src" leads to /src only as the fake reads it: through its object.
    if (std::string_view(content) == "src") files.AddHardLink("src", "/src");
    Removed removed = Remove(files, {"/src", "/dst", false});
    EXPECT_FALSE(removed.error) << content << ": " << *removed.error;
    EXPECT_EQ(removed.log, Removing("/dst")) << content;
    EXPECT_FALSE(files.entries().count("/dst")) << content;
  }
}

// --restore: once a line's link is gone, its latest backup takes its place.
RemovalOutcome RemoveRestoring(FakeFileSystem& files, const LinkInstruction& instruction, std::string& log) {
  // Like Remove, but with restoring switched on and the whole outcome returned, as a failed
  // restore and a kept target have to be told apart. The log is assigned, not appended to, so a
  // test can pass the same string to several runs.
  test::FakeProcess process;
  Log logged(process, process);
  RemovalOutcome outcome = RemoveInstruction(instruction, RemovalOptions{true}, files, logged);
  log = process.stderrBytes;
  return outcome;
}

// The backup comes first and the target second, in the order of the move. Both are string views,
// so a swap would compile.
std::string Restoring(std::string_view backup, std::string_view target) {
  return test::remove_entry::Restoring(backup, target) + "\n";
}

TEST(RemoveRestore, TheMostRecentBackupGoesBackOnceTheLinkIsGone) {
  struct Case {
    const char* name;
    std::vector<std::string> backups;  // made in this order
    std::string restored;              // the one put back, or none
    bool linkThere = true;
  };
  // The plain name counts as the oldest backup, and a higher number is more recent. Numbers are
  // compared as numbers: 10 beats 9, although as text "10" sorts before "9". The names dst2 and ds
  // stand on either side of dst, to catch a match that is too loose. The last row shows that a
  // missing link does not stop the restore.
  const Case cases[] = {
      {"one backup", {"/d/dst.mklinks-backup"}, "/d/dst.mklinks-backup"},
      {"numbered backups",
       {"/d/dst.mklinks-backup", "/d/dst.mklinks-backup.1", "/d/dst.mklinks-backup.2"},
       "/d/dst.mklinks-backup.2"},
      {"numbers beyond nine", {"/d/dst.mklinks-backup.9", "/d/dst.mklinks-backup.10"}, "/d/dst.mklinks-backup.10"},
      {"no backup", {}, ""},
      {"another entry's backup only", {"/d/dst2.mklinks-backup", "/d/ds.mklinks-backup"}, ""},
      {"nothing at the target, a backup beside it", {"/d/dst.mklinks-backup"}, "/d/dst.mklinks-backup", false},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddDirectory("/d");
    files.AddFile("/d/src");
    if (c.linkThere) files.AddSymlink("/d/dst", "/d/src");
    for (const std::string& backup : c.backups) files.AddFile(backup);
    // Read before the run, because the backup's name is gone afterwards. The id then proves that
    // the entry at the target is the backup itself, moved and not copied.
    const std::uint64_t restoredId = c.restored.empty() ? 0 : files.entries().at(c.restored).id;
    std::string log;
    RemovalOutcome outcome = RemoveRestoring(files, {"/d/src", "/d/dst", false}, log);
    EXPECT_FALSE(outcome.error) << c.name << ": " << *outcome.error;
    const std::string gone = c.linkThere ? Removing("/d/dst") : NothingThere("/d/dst");
    // With no backup to put back, the target stays empty and the outcome is the plain one of the
    // removal. The checks after this block need a restored entry, hence the continue.
    if (c.restored.empty()) {
      EXPECT_EQ(log, gone) << c.name;
      EXPECT_FALSE(files.entries().count("/d/dst")) << c.name;
      EXPECT_EQ(outcome.removal, c.linkThere ? Removal::kRemoved : Removal::kAbsent) << c.name;
      continue;
    }
    EXPECT_EQ(log, gone + Restoring(c.restored, "/d/dst")) << c.name;
    EXPECT_EQ(outcome.removal, Removal::kRestored) << c.name;
    ASSERT_TRUE(files.entries().count("/d/dst")) << c.name;
    EXPECT_EQ(files.entries().at("/d/dst").id, restoredId) << c.name;
    EXPECT_FALSE(files.entries().count(c.restored)) << c.name;
    // The 3 are /d, /d/src and /d/dst; the backup that went back is now counted as /d/dst, so one
    // is taken off. With three backups that makes 3 + 3 - 1 = 5.
    EXPECT_EQ(files.entries().size(), 3 + c.backups.size() - 1) << c.name << ": the other backups stay";
  }
}

TEST(RemoveRestore, AKeptTargetGetsNoBackupAndAnArrivalIsNeverReplaced) {
  // A real file at the target is not the line's link: nothing is restored.
  FakeFileSystem kept;
  kept.AddFile("/src");
  kept.AddFile("/dst");
  kept.AddFile("/dst.mklinks-backup");
  std::string log;
  RemovalOutcome outcome = RemoveRestoring(kept, {"/src", "/dst", false}, log);
  EXPECT_EQ(outcome.removal, Removal::kKept);
  EXPECT_EQ(log, NotALink("/dst"));
  EXPECT_TRUE(kept.entries().count("/dst.mklinks-backup"));

  // A save arrives at the target between the removal and the restore: it
  // stays, and the backup with it.
  FakeFileSystem arrived;
  arrived.AddDirectory("/d");
  arrived.AddFile("/d/src");
  arrived.AddSymlink("/d/dst", "/d/src");
  arrived.AddFile("/d/dst.mklinks-backup");
  // Listing the directory is how backups are looked for, and it happens after the link is gone, so
  // the file lands on a free name. The restoring move must refuse to replace it, and the error
  // names the backup, which is the path being renamed.
  arrived.Before(Op::kList, Exactly("/d"), [](FakeFileSystem& f) { f.AddFile("/d/dst"); });
  const std::uint64_t backup = arrived.entries().at("/d/dst.mklinks-backup").id;
  outcome = RemoveRestoring(arrived, {"/d/src", "/d/dst", false}, log);
  EXPECT_EQ(outcome.error, test::remove_entry::RestoreFailed("/d/dst.mklinks-backup", "/d/dst",
                                                             "rename /d/dst.mklinks-backup: file exists"));
  EXPECT_EQ(arrived.entries().at("/d/dst.mklinks-backup").id, backup);
  EXPECT_EQ(arrived.entries().at("/d/dst").kind, FakeFileSystem::Kind::kFile);
}

// In a directory others may write to, a backup that neither this user nor
// the directory's owner owns may have been planted there: it stays, and the
// line fails. Where only the directory's owner may write (root restoring in
// a user's home), every backup there is that owner's doing.
TEST(RemoveRestore, OnlyABackupTheUserMayTrustIsPutBack) {
  // Three different users are needed: the one running the program, the owner of /d, and someone
  // who is neither.
  constexpr std::uint64_t kMe = FakeFileSystem::kActingUser, kOwner = 2000, kStranger = 3000;
  struct Case {
    const char* name;
    bool othersMayWrite;
    std::uint64_t backupOwner;
    bool restored;
  };
  // Ownership counts only where others may write to the directory. There the backup must belong to
  // this user or to the directory's owner, which leaves the last row as the one refusal.
  const Case cases[] = {
      {"another user's own directory", false, kOwner, true},
      {"a stranger's entry where only the owner writes", false, kStranger, true},
      {"this user's backup in a shared directory", true, kMe, true},
      {"the directory owner's backup in a shared directory", true, kOwner, true},
      {"a stranger's entry in a shared directory", true, kStranger, false},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddDirectory("/d");
    files.SetOwner("/d", kOwner);
    if (c.othersMayWrite) files.SetOthersMayWrite("/d");
    files.AddFile("/d/src");
    files.AddSymlink("/d/dst", "/d/src");
    files.AddFile("/d/dst.mklinks-backup");
    // This backup has the higher number and is the one to restore; the plain one beside it is
    // older. When the newer is refused the older does not step in: the target stays empty, so a
    // planted name cannot quietly bring back an outdated entry.
    files.AddSymlink("/d/dst.mklinks-backup.50", "/etc/shadow");
    files.SetOwner("/d/dst.mklinks-backup.50", c.backupOwner);
    std::string log;
    RemovalOutcome outcome = RemoveRestoring(files, {"/d/src", "/d/dst", false}, log);
    if (c.restored) {
      EXPECT_FALSE(outcome.error) << c.name << ": " << *outcome.error;
      EXPECT_EQ(files.LinkContent("/d/dst"), "/etc/shadow") << c.name;
      continue;
    }
    // The line's link was already removed when the backup was refused, so the log has the removal
    // while the outcome is a failure.
    EXPECT_EQ(outcome.removal, Removal::kFailed) << c.name;
    EXPECT_EQ(outcome.error, test::remove_entry::UntrustedBackup("/d/dst.mklinks-backup.50", "/d/dst")) << c.name;
    EXPECT_EQ(log, Removing("/d/dst")) << c.name;
    EXPECT_FALSE(files.entries().count("/d/dst")) << c.name;
    EXPECT_EQ(files.LinkContent("/d/dst.mklinks-backup.50"), "/etc/shadow") << c.name << ": left where it is";
  }
}

// A directory that cannot be listed is searched name by name; one that
// cannot be examined at all fails the line, naming it.
TEST(RemoveRestore, BackupsAreFoundWithoutListing) {
  FakeFileSystem files;
  files.AddDirectory("/d");
  files.AddFile("/d/src");
  files.AddSymlink("/d/dst", "/d/src");
  files.AddFile("/d/dst.mklinks-backup");
  // There is no backup numbered 1. Finding this one without a listing shows that the search by
  // name does not stop at the first number that is missing.
  files.AddFile("/d/dst.mklinks-backup.2");
  const std::uint64_t latest = files.entries().at("/d/dst.mklinks-backup.2").id;
  files.Fail(Op::kList, Exactly("/d"), "permission denied", -1);
  std::string log;
  RemovalOutcome outcome = RemoveRestoring(files, {"/d/src", "/d/dst", false}, log);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.removal, Removal::kRestored);
  EXPECT_EQ(log, Removing("/d/dst") + Restoring("/d/dst.mklinks-backup.2", "/d/dst"));
  EXPECT_EQ(files.entries().at("/d/dst").id, latest);

  // The restored file is at /d/dst now; the line's link takes its place for a second run. The
  // plain backup is still there, but this time it cannot be examined, so it is not known which
  // backups exist, and the line fails instead of guessing.
  files.AddSymlink("/d/dst", "/d/src");
  files.Fail(Op::kQueryEntry, Exactly("/d/dst.mklinks-backup"), "permission denied", -1);
  outcome = RemoveRestoring(files, {"/d/src", "/d/dst", false}, log);
  EXPECT_EQ(outcome.removal, Removal::kFailed);
  EXPECT_EQ(outcome.error,
            test::remove_entry::NoRestore(
                "/d/dst", test::entry::BackupsUnexamined("/d", "lstat /d/dst.mklinks-backup: permission denied")));
}

// ---------------------------------------------------------------------------
// The program.

struct FakePlatform : test::FakeProcess, test::FakeOutput, test::FakeFileSystem {};

// The time in front of each entry in the program's log. It is the same in every run under the
// fake, so whole logs can be compared for equality.
constexpr std::string_view H = "12:34:56.789012 ";

struct Outcome {
  // The exit status, then what was written to standard error and to standard output, kept apart
  // because help and version go to the latter.
  int status;
  std::string log;
  std::string output;
};

// One object plays all the parts the program needs and is passed once for each. The first argument
// is the program's name, as in argv. The platform stays with the caller, who can inspect the tree
// and the calls after the run.
Outcome RunWith(FakePlatform& platform, std::vector<std::string> arguments) {
  Log log(platform, platform);
  int status = RunRemove(arguments, platform, platform, platform, log);
  return {status, platform.stderrBytes, platform.bytes};
}

// A log entry with its time header and line end.
std::string Logged(std::string_view message) { return Cat({H, message, "\n"}); }

TEST(RemoveProgram, WithoutInputTheUsageOfMklinksWithThisProgramsName) {
  for (bool pipe : {false, true}) {
    FakePlatform platform;
    platform.stdinIsPipe = pipe;
    // Without a pipe an instruction is waiting, and it must not be read: doing so would remove /b,
    // which is checked at the end. With a pipe there is nothing in it, and that counts as no input
    // as well.
    platform.stdinBytes = pipe ? "" : "/a,/b\n";
    platform.AddSymlink("/b", "/a");
    Outcome run = RunWith(platform, {"/usr/bin/mklinks-remove"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.log, Logged(test::entry::kNoInput) + Logged(test::entry::kSupplyInput) +
                           Logged(test::entry::ViaStdin("/usr/bin/mklinks-remove")));
    EXPECT_EQ(platform.LinkContent("/b"), "/a");
  }
}

TEST(RemoveProgram, StandardInputThatCannotBeExaminedOrReadEndsTheRun) {
  FakePlatform closed;
  closed.stdinFailure = OsFailure{"fstat", "bad file descriptor"};
  Outcome run = RunWith(closed, {"mklinks-remove"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Logged(test::entry::StdinStatFailed("fstat /dev/stdin: bad file descriptor")));

  FakePlatform failing;
  failing.AddSymlink("/b", "/a");
  // The bytes hold a complete, valid line and the failure comes with them. If lines were handled
  // as they are read, /b would be gone before the failure was known.
  failing.stdinIsPipe = true;
  failing.stdinBytes = "/a,/b\n";
  failing.readFailure = OsFailure{"read", "input/output error"};
  run = RunWith(failing, {"mklinks-remove"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.log, Logged(test::entry::StdinReadFailed("read /dev/stdin: input/output error")));
  EXPECT_EQ(failing.LinkContent("/b"), "/a") << "no line is handled, not even those read before";
}

// Two lines with one target: the second line's link came last, so --restore
// takes it first; its backup is the first line's link, which the first line
// then takes away, and the user's own file comes back. Without --restore the
// lines go in their order.
TEST(RemoveProgram, RestoreUndoesTheLastLineFirst) {
  for (bool restore : {false, true}) {
    FakePlatform platform;
    // The tree as two earlier lines would leave it: the user's file at /t became the plain backup,
    // the link to /a then put there became backup 1, and the link to /b is at /t now.
    platform.AddDirectory("/");
    platform.AddFile("/a");
    platform.AddFile("/b");
    platform.AddSymlink("/t", "/b");
    platform.AddFile("/t.mklinks-backup");
    platform.AddSymlink("/t.mklinks-backup.1", "/a");
    const std::uint64_t mine = platform.entries().at("/t.mklinks-backup").id;
    std::vector<std::string> arguments = {"mklinks-remove"};
    if (restore) arguments.push_back("--restore");
    arguments.insert(arguments.end(), {"/a,/t", "/b,/t"});
    Outcome run = RunWith(platform, arguments);
    EXPECT_EQ(run.status, 0) << run.log;
    const std::string first = Cat({H, test::entry::Processing("/a", "/t", false), "\n"});
    const std::string second = Cat({H, test::entry::Processing("/b", "/t", false), "\n"});
    if (!restore) {
      // In the given order the first line finds the link to /b, which is not its own, and keeps
      // it. The second line then removes it, and both backups stay as they are.
      EXPECT_EQ(run.log, Cat({first, H, test::remove_entry::LinksElsewhere("/t"), "\n", second, H, Removing("/t")}));
      continue;
    }
    // In reverse, the line for /b removes its link and brings back backup 1, the link to /a. That
    // is just what the line for /a looks for: it removes it and brings back the plain backup, the
    // user's file.
    EXPECT_EQ(run.log, Cat({second, H, Removing("/t"), H, Restoring("/t.mklinks-backup.1", "/t"), first, H,
                            Removing("/t"), H, Restoring("/t.mklinks-backup", "/t")}));
    ASSERT_TRUE(platform.entries().count("/t"));
    EXPECT_EQ(platform.entries().at("/t").id, mine);
    // The root directory, /a, /b and /t: both backups have been used up.
    EXPECT_EQ(platform.entries().size(), 4u);
  }
}

TEST(RemoveProgram, EveryLineIsLoggedAndTheStatusSaysWhetherAnyFailed) {
  struct Case {
    const char* name;
    // Each row has the line for /ours, and in two rows it comes after the line that fails. That
    // /ours is gone in each of them shows that a failure does not stop the lines that follow.
    std::vector<std::string> lines;
    int status;
  };
  const Case cases[] = {
      {"removed, absent, kept", {"/src,/ours", "/src,/none", "/src,/file", "/src,/other", "/src,/src"}, 0},
      {"a line that does not parse", {"/src,/ours", "broken"}, 1},
      {"a removal that fails", {"/src,/stuck", "/src,/ours"}, 1},
      {"a target that cannot be examined", {"/src,/hidden", "/src,/ours"}, 1},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.AddFile("/src");
    platform.AddFile("/file");
    platform.AddSymlink("/ours", "/src");
    platform.AddSymlink("/other", "/file");
    platform.AddSymlink("/stuck", "/src");
    platform.AddSymlink("/hidden", "/src");
    // Both failures are set for every row but take effect only in the rows that name /stuck or
    // /hidden, so one setup serves the whole table.
    platform.Fail(Op::kMove, Exactly("/stuck"), "permission denied");
    platform.Fail(Op::kQueryEntry, Exactly("/hidden"), "permission denied");
    std::vector<std::string> arguments = {"mklinks-remove"};
    arguments.insert(arguments.end(), c.lines.begin(), c.lines.end());
    Outcome run = RunWith(platform, arguments);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(platform.LinkContent("/stuck"), "/src") << c.name;
    EXPECT_EQ(platform.LinkContent("/other"), "/file") << c.name;
    EXPECT_FALSE(platform.LinkContent("/ours")) << c.name;
  }

  FakePlatform platform;
  platform.AddFile("/src");
  platform.AddFile("/file");
  platform.AddSymlink("/ours", "/src");
  platform.AddSymlink("/stuck", "/src");
  platform.Fail(Op::kMove, Exactly("/stuck"), "permission denied");
  platform.stdinIsPipe = true;
  // The same kinds of line through standard input. The first also has a third field and a carriage
  // return before its line end, which must not become part of that field.
  platform.stdinBytes = "/src,/ours,true\r\nbroken\n/src,/none\n/src,/file\n/src,/stuck\n";
  Outcome run = RunWith(platform, {"mklinks-remove"});
  EXPECT_EQ(run.status, 1);
  using test::entry::Processing;
  // The log follows the order of the input. A line that does not parse has no processing entry,
  // only the parse error. /stuck has no removal entry, since its move aside failed before one was
  // written. The helpers such as Removing end their own line and so need only H in front.
  EXPECT_EQ(
      run.log,
      Cat({Logged(Processing("/src", "/ours", true)), H, Removing("/ours"), Logged(test::entry::ParseError("broken")),
           Logged(Processing("/src", "/none")), H, NothingThere("/none"), Logged(Processing("/src", "/file")), H,
           NotALink("/file"), Logged(Processing("/src", "/stuck")),
           Logged(test::entry::Failed("/src", "/stuck", false,
                                      test::entry::DeletionFailed("/stuck", "rename /stuck: permission denied")))}));
}

TEST(RemoveProgram, HeldInterruptsAreLetThroughAfterEachLinesOutcome) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.AddSymlink("/a", "/src");
  platform.AddSymlink("/b", "/src");
  Outcome run = RunWith(platform, {"mklinks-remove", "/src,/a", "/src,/b"});
  EXPECT_EQ(run.status, 0);
  std::vector<Op> order;
  for (const Call& call : platform.calls()) {
    // The other calls are dropped, to leave the order in which interrupts are held and let through
    // around each replacement.
    if (call.op == Op::kHoldInterrupts || call.op == Op::kBeginReplacement || call.op == Op::kEndReplacement ||
        call.op == Op::kDeliverInterrupts) {
      order.push_back(call.op);
    }
  }
  // Interrupts are held before the link is moved and let through once the replacement has ended,
  // so one that comes in between cannot leave a link under its temporary name. Two lines give the
  // pattern twice: the delivery comes after each line, not once at the end of the run.
  EXPECT_EQ(order,
            (std::vector<Op>{Op::kHoldInterrupts, Op::kBeginReplacement, Op::kEndReplacement, Op::kDeliverInterrupts,
                             Op::kHoldInterrupts, Op::kBeginReplacement, Op::kEndReplacement, Op::kDeliverInterrupts}));
}

TEST(RemoveProgram, BlankAndCommentLinesAreSkippedWithoutAWord) {
  FakePlatform platform;
  platform.AddFile("/src");
  platform.AddSymlink("/a", "/src");
  platform.stdinIsPipe = true;
  // A comment line, an empty one, one of a space and a tab, and an instruction behind an indented
  // comment sign. Were that last one carried out, the log would have a second processing entry.
  platform.stdinBytes = "# the links\n\n \t\n  # /src,/a\n/src,/a\n";
  Outcome run = RunWith(platform, {"mklinks-remove"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, Logged(test::entry::Processing("/src", "/a")) + Logged(test::entry::Removing("/a")));
  EXPECT_FALSE(platform.LinkContent("/a"));

  // A file of nothing else is handled, and is no failure.
  FakePlatform comments;
  // Input that holds only comments is still input: the run ends with 0 and says nothing, unlike an
  // empty pipe, which brings the usage text and status 1.
  comments.stdinIsPipe = true;
  comments.stdinBytes = "# nothing yet\n\n";
  run = RunWith(comments, {"mklinks-remove"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log, "");
}

TEST(RemoveProgram, ALoneHelpOrVersionIsAnsweredOnStandardOutput) {
  // Only the beginning of the help text is spelt out. The check below compares that many
  // characters and then looks for the option's line in the rest, while the version must match in
  // full.
  const std::string help = Cat({test::entry::kSupplyInput, "\n", test::entry::ViaStdin("./mklinks-remove"), "\n",
                                test::kRemoveHelpSummary, "\n"});
  const std::string version = "mklinks-remove " + std::string(ProgramVersion()) + "\n";
  const struct {
    const char* argument;
    std::string output;
  } cases[] = {{"--help", help}, {"-h", help}, {"--version", version}, {"-V", version}};
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.AddSymlink("/--help", "/src");
    Outcome run = RunWith(platform, {"./mklinks-remove", c.argument});
    EXPECT_EQ(run.status, 0) << c.argument;
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.argument;
    if (c.output == help) {
      EXPECT_NE(run.output.find("  --restore  "), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, c.output) << c.argument;
    }
    EXPECT_EQ(run.log, "") << c.argument;
    EXPECT_TRUE(platform.calls().empty()) << c.argument << ": the file system was asked";
  }

  // Beside an instruction it is a line like any other.
  FakePlatform platform;
  // With another argument beside it, --help is taken as an instruction that does not parse. That
  // accounts for the status 1 and the empty standard output, and the real instruction is still
  // carried out.
  platform.AddFile("/src");
  platform.AddSymlink("/a", "/src");
  Outcome run = RunWith(platform, {"mklinks-remove", "--help", "/src,/a"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(platform.LinkContent("/a"));
}

TEST(RemoveProgram, NoColorLeavesTheMarksOut) {
  FakePlatform platform;
  platform.variables["NO_COLOR"] = "1";
  platform.AddFile("/src");
  platform.AddSymlink("/a", "/src");
  // One line that removes and one that keeps, so the marks are seen to be missing from both kinds
  // of entry. The colour setting outlives the run, which is why it is switched back on straight
  // afterwards, before the checks.
  Outcome run = RunWith(platform, {"mklinks-remove", "/src,/a", "/src,/src"});
  SetColorsEnabled(true);  // what the other tests expect
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.log,
            test::WithoutMarks(Logged(test::entry::Processing("/src", "/a")) + Logged(test::entry::Removing("/a")) +
                               Logged(test::entry::Processing("/src", "/src")) +
                               Logged(test::remove_entry::IsTheSource("/src"))));
}

}  // namespace
}  // namespace mklinks
