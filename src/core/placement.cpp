// The steps follow the protocol ARCHITECTURE.md tells under "Replacing a
// link": make the link first, examine, hold, replace the one way the system
// has, look again once.
#include "core/placement.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/entry_moves.h"
#include "core/entry_trust.h"
#include "core/link_content.h"
#include "core/messages.h"

namespace mklinks {
namespace {

// How one try at placing the link ended.
struct Step {
  Placed placed = Placed::kFailed;
  std::string error;  // kFailed: what to report
  // kFailed because the target changed under the try: an entry there
  // vanished, or one arrived. A second look may find it free, or the very
  // link asked for.
  bool lookAgain = false;
  std::string backup;             // kBackedUp: where what was there went
  Remedy remedy = Remedy::kNone;  // kFailed: the option that would have placed it
};

Step Done(Placed placed) { return Step{placed, std::string(), false, std::string()}; }
Step Failed(std::string error, bool lookAgain = false) {
  return Step{Placed::kFailed, std::move(error), lookAgain, std::string()};
}
Step FailedFor(Remedy remedy, std::string error) {
  return Step{Placed::kFailed, std::move(error), false, std::string(), remedy};
}

std::string CreationFailure(const LinkInstruction& instruction, const Examination& facts, const OsFailure& failure) {
  return DescribeFailure(failure, std::string(NewLinkContent(instruction, facts)) + " " + instruction.Target);
}

// Whether the entry at name is the very link asked for: a link (the content
// of anything else cannot be read) that holds what mklinks writes for the
// source.
bool IsLinkAskedFor(std::string_view name, const LinkInstruction& instruction, FileSystem& files) {
  OsResult<std::string> content = files.ReadLink(name);
  return !content.error && HoldsContentFor(content.value, name, instruction.Source, files);
}

// Whether the target leads to the source now: to its object, or for a
// dangling source, as a link holding its text.
bool TargetLeadsToSourceNow(const LinkInstruction& instruction, const Examination& facts, FileSystem& files) {
  if (facts.source == Examination::Source::kLeadsToObject) {
    OsResult<EntryInfo> now = files.QueryObject(instruction.Target);
    return !now.error && LeadsToSourceObject(facts.sourceObject, now.value);
  }
  return IsLinkAskedFor(instruction.Target, instruction, files);
}

// Whether the source is still reached now that the link is made in the
// place of the entry that was at the target, as a last check before that
// entry is let go: had the source's way run through it, the way now runs
// through the new link, which leads back to itself. Whatever another run
// puts at the target meanwhile does not change the answer. A dangling source
// has no object to reach, nor one to lose.
bool SourceStillReached(const LinkInstruction& instruction, const Examination& facts, FileSystem& files) {
  if (facts.source != Examination::Source::kLeadsToObject) return true;
  return !files.QueryObject(instruction.Source).error;
}

// Takes the entry at name away, but only when a query of it made now shows
// a link: the new link this run made, or the old one it examined. Anything
// else stays where it is. Appends to error what is left there, and why.
void RemoveIfLink(std::string_view name, std::string_view what, FileSystem& files, std::string& error) {
  OsResult<EntryInfo> entry = files.QueryEntry(name);
  if (entry.error) {
    if (entry.error->cause != FailureCause::kNotFound) {
      AppendLeftBehind(error, what, name, DescribeFailure(*entry.error, name));
    }
    return;
  }
  if (!entry.value.isSymlink) {
    AppendArrivalLeft(error, name);
    return;
  }
  if (OsError removed = files.RemoveEntry(name)) AppendLeftBehind(error, what, name, DescribeFailure(*removed, name));
}

// Makes the missing directories above target, the highest first, each
// logged. Answers whether the way is there now (made by this run or
// another), or why a directory could not be made ("mkdir D: reason");
// nothing is made where the way runs into something that is not a
// directory, so that the link's own failure stays the answer.
struct ParentsMade {
  bool ready = false;
  std::string failure;
};

constexpr int kLooksAtAWayBeingMade = 4;

// Whether the entry at path is a link that neither this user nor the owner
// of its directory put there, in a directory others may write.
bool IsUntrustedLink(std::string_view path, FileSystem& files) {
  OsResult<EntryInfo> entry = files.QueryEntry(path);
  if (entry.error || !entry.value.isSymlink) return false;
  OsResult<EntryInfo> directory = files.QueryObject(ParentDirectory(files.PathSyntax(), path));
  return !directory.error && !IsTrustedEntry(entry.value, directory.value, files.ActingUser());
}

ParentsMade MakeMissingParents(std::string_view target, FileSystem& files, Log& log) {
  ParentsMade made;
  MissingParents missing = FindMissingParents(target, files);
  // Another run making the same directories can make the way look blocked
  // for a moment (a name there, but not yet what it leads to), at each
  // level in turn: a few more looks.
  for (int look = 0; look < kLooksAtAWayBeingMade && !missing.makeable; ++look) {
    missing = FindMissingParents(target, files);
  }
  if (!missing.makeable) return made;
  for (std::string_view directory : missing.directories) {
    // Held until the line's outcome is logged, so that a directory made is
    // always told.
    files.HoldInterrupts();
    // One made by another run meanwhile serves as well; a link planted there
    // by someone else, where others may write, is not followed, as the
    // kernel's protected links are not.
    if (OsError failed = files.CreateDirectory(directory)) {
      if (failed->cause == FailureCause::kEntryExists) {
        if (IsUntrustedLink(directory, files)) {
          made.failure = UntrustedLinkOnTheWayFailure(directory);
          return made;
        }
        continue;
      }
      made.failure = DescribeFailure(*failed, directory);
      return made;
    }
    log.Write(CreatingDirectoryNote(directory));
  }
  made.ready = true;
  return made;
}

// Creation never replaces, so making the link is itself the test of a free
// target: nothing is looked at first.
struct FreeTargetTest {
  enum class Outcome {
    kMade,      // the target was free, and the link is there now
    kOccupied,  // something is at the target
    kFailed,    // the link could not be made for another reason
  };
  Outcome outcome = Outcome::kFailed;
  // kOccupied, kFailed: what the creation said; its text is made only when
  // it is shown
  OsError creation;
  std::string parentFailure;  // kFailed: why a parent directory could not be made
};

FreeTargetTest MakeLinkIfFree(const LinkInstruction& instruction, const PlacementOptions& options,
                              const Examination& facts, FileSystem& files, Log& log) {
  using Outcome = FreeTargetTest::Outcome;
  const bool directory = NewLinkIsDirectory(facts);
  OsError failed = files.CreateSymlink(NewLinkContent(instruction, facts), instruction.Target, directory);
  if (failed && failed->cause == FailureCause::kNotFound && options.parents) {
    ParentsMade parents = MakeMissingParents(instruction.Target, files, log);
    if (!parents.failure.empty()) return {Outcome::kFailed, failed, std::move(parents.failure)};
    if (parents.ready) failed = files.CreateSymlink(NewLinkContent(instruction, facts), instruction.Target, directory);
  }
  if (!failed) return {Outcome::kMade, std::nullopt, std::string()};
  if (failed->cause == FailureCause::kEntryExists) return {Outcome::kOccupied, failed, std::string()};
  return {Outcome::kFailed, failed, std::string()};
}

// --parents, where the link could not be made for want of a parent
// directory that it would make.
Remedy MissingParentRemedy(std::string_view target, const PlacementOptions& options, const FreeTargetTest& test,
                           FileSystem& files) {
  if (options.parents || !test.creation || test.creation->cause != FailureCause::kNotFound) return Remedy::kNone;
  MissingParents missing = FindMissingParents(target, files);
  return missing.makeable && !missing.directories.empty() ? Remedy::kParents : Remedy::kNone;
}

// Force for a link in the way of an unforced line, a backup for anything else seen there.
Remedy OccupiedRemedy(const Examination& facts) {
  switch (facts.targetEntry) {
    case Examination::TargetEntry::kLink: return Remedy::kForce;
    case Examination::TargetEntry::kRealEntry: return Remedy::kBackup;
    case Examination::TargetEntry::kNotAsked:
    case Examination::TargetEntry::kQueryFailed: return Remedy::kNone;
  }
  return Remedy::kNone;
}

// Why the test of a free target failed, as its creation error says.
std::string FreeTargetError(const LinkInstruction& instruction, const Examination& facts, const FreeTargetTest& test) {
  const std::string failure =
      test.parentFailure.empty() ? CreationFailure(instruction, facts, *test.creation) : test.parentFailure;
  return CreationError(instruction.Source, instruction.Target, failure);
}

// The swap of the new link, already made under a temporary name, with the
// old one at the target; what comes out is removed only when it is a link.
// A real entry that arrived in the meantime goes back by a second exchange,
// and what that brings out is looked at again, since another save may have
// come meanwhile. Nothing where the file system cannot exchange: then
// nothing was changed.
std::optional<Step> ExchangeAndClear(const LinkInstruction& instruction, const Examination& facts,
                                     const std::string& temporary, FileSystem& files) {
  const std::string& target = instruction.Target;
  if (OsError moved = files.MoveEntry(temporary, target, MoveMode::kExchange)) {
    std::string left;
    RemoveIfLink(temporary, "the new link", files, left);
    if (moved->cause == FailureCause::kUnsupported && left.empty()) return std::nullopt;
    // Gone meanwhile, so nothing was exchanged: another look may find the target free.
    const bool gone = moved->cause == FailureCause::kNotFound && left.empty();
    return Failed(DeletionError(target, DescribeFailure(*moved, target)) + left, gone);
  }

  OsResult<EntryInfo> outgoing = files.QueryEntry(temporary);
  if (outgoing.error) {
    if (outgoing.error->cause == FailureCause::kNotFound) return Done(Placed::kReplaced);  // someone took it away
    return Failed(OldLinkLeftError(target, temporary, DescribeFailure(*outgoing.error, temporary)));
  }
  if (outgoing.value.isSymlink) {
    if (!SourceStillReached(instruction, facts, files)) {
      // The old link comes back, and the new one goes.
      std::string error = SourceWithinTargetError(target);
      if (OsError back = files.MoveEntry(temporary, target, MoveMode::kExchange)) {
        AppendLeftBehind(error, "the old link", temporary, DescribeFailure(*back, temporary));
        return Failed(std::move(error));
      }
      RemoveIfLink(temporary, "the new link", files, error);
      return Failed(std::move(error));
    }
    if (OsError removed = files.RemoveEntry(temporary)) {
      return Failed(OldLinkLeftError(target, temporary, DescribeFailure(*removed, temporary)));
    }
    return Done(Placed::kReplaced);
  }
  std::string error = RealEntryError(target);
  if (OsError back = files.MoveEntry(temporary, target, MoveMode::kExchange)) {
    AppendLeftBehind(error, "the entry that arrived at the target", temporary, DescribeFailure(*back, temporary));
    return Failed(std::move(error));
  }
  RemoveIfLink(temporary, "the new link", files, error);
  return Failed(std::move(error));
}

std::optional<Step> ReplaceByExchange(const LinkInstruction& instruction, const Examination& facts, FileSystem& files) {
  std::string temporary;
  OsError failed = UnderTemporaryName(instruction.Target, files, temporary, [&] {
    return files.CreateSymlink(NewLinkContent(instruction, facts), temporary, NewLinkIsDirectory(facts));
  });
  if (failed)
    return Failed(CreationError(instruction.Source, instruction.Target, CreationFailure(instruction, facts, *failed)));
  // Built before anything moves: should memory run out with an entry out of
  // its place, this still says where it is.
  std::string outOfMemory = OutOfMemoryError(instruction.Target, temporary);
  try {
    return ExchangeAndClear(instruction, facts, temporary, files);
  } catch (const std::bad_alloc&) {
    return Failed(std::move(outOfMemory));
  }
}

// The old link, moved aside and checked to be a link, is replaced by a new
// link made with the call that never replaces: whatever arrives at the
// target meantime stays, and the old link goes back if it can.
Step ReplaceFromAside(const LinkInstruction& instruction, const Examination& facts, const std::string& aside,
                      FileSystem& files) {
  const std::string& target = instruction.Target;
  // Only the link that was examined may go: anything else is put back.
  OsResult<EntryInfo> movedAside = files.QueryEntry(aside);
  if (movedAside.error || !movedAside.value.isSymlink) {
    std::string error =
        movedAside.error ? LinkProbeError(target, DescribeFailure(*movedAside.error, aside)) : RealEntryError(target);
    if (OsError back = MoveBack(aside, target, files)) {
      AppendLeftBehind(error, "the entry that was at the target", aside, DescribeFailure(*back, aside));
    }
    return Failed(std::move(error));
  }
  OsError created = files.CreateSymlink(NewLinkContent(instruction, facts), target, NewLinkIsDirectory(facts));
  if (!created && !SourceStillReached(instruction, facts, files)) {
    std::string error = SourceWithinTargetError(target);
    RemoveIfLink(target, "the new link", files, error);
    if (OsError back = MoveBack(aside, target, files)) {
      AppendLeftBehind(error, "the old link", aside, DescribeFailure(*back, aside));
    }
    return Failed(std::move(error));
  }
  // Another run may have made the very link meanwhile: the old one goes all
  // the same.
  if (!created || (created->cause == FailureCause::kEntryExists && TargetLeadsToSourceNow(instruction, facts, files))) {
    if (OsError removed = files.RemoveEntry(aside)) {
      return Failed(OldLinkLeftError(target, aside, DescribeFailure(*removed, aside)));
    }
    return Done(created ? Placed::kAlreadyInPlace : Placed::kReplaced);
  }
  std::string error = CreationError(instruction.Source, target, CreationFailure(instruction, facts, *created));
  if (OsError back = MoveBack(aside, target, files)) {
    AppendLeftBehind(error, "the old link", aside, DescribeFailure(*back, aside));
  }
  return Failed(std::move(error));
}

Step ReplaceByMovingAside(const LinkInstruction& instruction, const Examination& facts, FileSystem& files) {
  const std::string& target = instruction.Target;
  std::string aside;
  OsError failed = UnderTemporaryName(target, files, aside, [&] { return MoveAside(target, aside, files); });
  if (failed) {
    // Gone meanwhile: another run moved it, and another look may find the link asked for.
    return Failed(DeletionError(target, DescribeFailure(*failed, target)), failed->cause == FailureCause::kNotFound);
  }
  std::string outOfMemory = OutOfMemoryError(target, aside);
  try {
    return ReplaceFromAside(instruction, facts, aside, files);
  } catch (const std::bad_alloc&) {
    return Failed(std::move(outOfMemory));
  }
}

Step ReplaceLink(const LinkInstruction& instruction, const Examination& facts, FileSystem& files, Log& log) {
  // Held until the line's outcome is logged, so that this note is always
  // followed by it.
  files.HoldInterrupts();
  log.Write(RemovingNote(instruction.Target));
  // A link replaced rather than backed up: the log is the only record of it.
  if (facts.targetLinkIsPlaced) log.Write(ReplacedLinkContentNote(instruction.Target, facts.targetLinkContent));
  ReplacementScope replacement(files, ParentDirectory(files.PathSyntax(), instruction.Target));
  if (files.LinkReplacementWay() == LinkReplacement::kExchangeNewWithOld) {
    if (std::optional<Step> exchanged = ReplaceByExchange(instruction, facts, files)) return *exchanged;
  }
  return ReplaceByMovingAside(instruction, facts, files);
}

// Another run made the very link asked for between the look and the move to
// a backup name: it is no backup. It goes back, or, where the same link is
// at the target again, away.
Step PutBackLinkAskedFor(const LinkInstruction& instruction, const Examination& facts, const std::string& moved,
                         FileSystem& files) {
  const std::string& target = instruction.Target;
  OsError back = MoveBack(moved, target, files);
  if (!back) return Done(Placed::kAlreadyInPlace);
  std::string error;
  if (back->cause == FailureCause::kEntryExists && TargetLeadsToSourceNow(instruction, facts, files)) {
    RemoveIfLink(moved, "a second link to the source", files, error);
    if (error.empty()) return Done(Placed::kAlreadyInPlace);
    return Failed(OldLinkLeftError(target, moved, error));
  }
  // The target is free, and the link asked for is aside.
  error = CreationError(instruction.Source, target, DescribeFailure(*back, moved));
  AppendLeftBehind(error, "the link that was at the target", moved, DescribeFailure(*back, moved));
  return Failed(std::move(error));
}

// Whatever is at the target goes to a backup name, never replacing one, and
// the link is made in its place; should that fail, the backup goes back.
Step BackUp(const LinkInstruction& instruction, const Examination& facts, FileSystem& files, Log& log) {
  const std::string& target = instruction.Target;
  files.HoldInterrupts();  // as for a replacement
  ReplacementScope replacement(files, ParentDirectory(files.PathSyntax(), target));
  BackupMove move = MoveToBackup(target, files);
  if (move.failed) {
    std::string error = NoBackupNameError(target, DescribeFailure(*move.failed, target));
    const bool gone = move.failed->cause == FailureCause::kNotFound;
    return Failed(std::move(error), gone);
  }
  if (IsLinkAskedFor(move.backup, instruction, files))
    return PutBackLinkAskedFor(instruction, facts, move.backup, files);
  log.Write(BackingUpNote(target, move.backup));
  OsError created = files.CreateSymlink(NewLinkContent(instruction, facts), target, NewLinkIsDirectory(facts));
  if (!created && !SourceStillReached(instruction, facts, files)) {
    std::string error = SourceWithinTargetError(target);
    RemoveIfLink(target, "the new link", files, error);
    if (OsError back = MoveBack(move.backup, target, files)) {
      AppendLeftBehind(error, "what was at the target", move.backup, DescribeFailure(*back, move.backup));
    } else {
      AppendBackupBack(error, move.backup, target);
    }
    return Failed(std::move(error));
  }
  if (!created) {
    Step done = Done(Placed::kBackedUp);
    done.backup = std::move(move.backup);
    return done;
  }
  // Another run made the very link meanwhile; the backup stays a backup.
  if (created->cause == FailureCause::kEntryExists && TargetLeadsToSourceNow(instruction, facts, files)) {
    return Done(Placed::kAlreadyInPlace);
  }
  std::string error = CreationError(instruction.Source, target, CreationFailure(instruction, facts, *created));
  if (OsError back = MoveBack(move.backup, target, files)) {
    AppendLeftBehind(error, "what was at the target", move.backup, DescribeFailure(*back, move.backup));
  } else {
    AppendBackupBack(error, move.backup, target);
  }
  return Failed(std::move(error));
}

// One look at the target and what follows from it. facts holds the source's
// part of the examination; the target's part is filled here.
Step PlaceOnce(const LinkInstruction& instruction, const PlacementOptions& options, FirstStep first,
               WayToDirectory& way, Examination& facts, FileSystem& files, Log& log) {
  const std::string& target = instruction.Target;
  if (first == FirstStep::kLookAtTarget) {
    ExamineTargetObject(target, files, facts);
    if (facts.targetObject == Examination::TargetObject::kSame) return Done(Placed::kAlreadyInPlace);
  }
  FreeTargetTest test{FreeTargetTest::Outcome::kOccupied, std::nullopt, std::string()};
  // An object seen there already answers what the creation would.
  if (facts.targetObject != Examination::TargetObject::kOther) {
    test = MakeLinkIfFree(instruction, options, facts, files, log);
    switch (test.outcome) {
      case FreeTargetTest::Outcome::kMade: return Done(Placed::kMade);
      case FreeTargetTest::Outcome::kFailed:
        return FailedFor(MissingParentRemedy(target, options, test, files), FreeTargetError(instruction, facts, test));
      case FreeTargetTest::Outcome::kOccupied: break;
    }
    ExamineTargetObject(target, files, facts);
    if (facts.targetObject == Examination::TargetObject::kSame) return Done(Placed::kAlreadyInPlace);
  }
  ExamineTargetEntry(target, files, facts);
  if (facts.targetObject == Examination::TargetObject::kOther &&
      facts.targetEntry == Examination::TargetEntry::kQueryFailed &&
      facts.targetProbeCause == FailureCause::kNotFound) {
    // Seen through, then gone: the target changed under this look.
    return Failed(TargetExistsError(target), /*lookAgain=*/true);
  }
  ExamineTargetAgainstSource(instruction, files, facts);
  ExamineEntryToLetGo(instruction, options, files, facts, &way);
  switch (Decide(facts, instruction.Force, options.backup)) {
    case Verdict::kSame: return Done(Placed::kAlreadyInPlace);
    case Verdict::kSourceMissing: return Failed(SourceMissingError(instruction.Source));
    case Verdict::kTargetIsSource:
      return Failed(facts.sourceWithinTarget ? SourceWithinTargetError(target) : TargetIsSourceError(target));
    case Verdict::kCreate:
      // Gone since the creation found something there (an object seen
      // there first leaves nothing to create).
      return Failed(FreeTargetError(instruction, facts, test), /*lookAgain=*/true);
    case Verdict::kOccupied: return FailedFor(OccupiedRemedy(facts), TargetExistsError(target));
    case Verdict::kUndetermined: return Failed(LinkProbeError(target, facts.targetProbeError));
    case Verdict::kRealEntry:
      return FailedFor(Remedy::kBackup,
                       facts.targetInfo.isForeignLink ? ForeignLinkError(target) : RealEntryError(target));
    case Verdict::kReplaceLink: return ReplaceLink(instruction, facts, files, log);
    case Verdict::kBackUp: return BackUp(instruction, facts, files, log);
  }
  return Failed(RealEntryError(target));
}

// The source's part of an examination, for a second look at the target.
Examination SourceFactsOf(const Examination& facts) {
  Examination source;
  source.source = facts.source;
  source.sourceObject = facts.sourceObject;
  source.sourceEntry = facts.sourceEntry;
  source.linkContent = facts.linkContent;
  return source;
}

}  // namespace

PlacementOutcome processInstruction(const LinkInstruction& instruction, const PlacementOptions& options,
                                    PlacementOrder& order, FileSystem& files, Log& log) {
  // Every query of a device's name reaches the device: nothing is asked.
  if (std::string_view device = DeviceNamePath(instruction, files.PathSyntax()); !device.empty()) {
    return {Placed::kFailed, DeviceNameError(device, device == instruction.Source)};
  }
  if (ShortNamed shortNamed = ShortNamedPath(instruction, files); !shortNamed.path.empty()) {
    return {Placed::kFailed,
            ShortNameError(shortNamed.path, shortNamed.path.data() == instruction.Source.data(), shortNamed.longName)};
  }
  Examination facts;
  ExamineSource(instruction.Source, files, facts);
  if (facts.source == Examination::Source::kMissing) return {Placed::kFailed, SourceMissingError(instruction.Source)};
  if (std::string_view stream = DataStreamPath(instruction, files.PathSyntax()); !stream.empty()) {
    return {Placed::kFailed, DataStreamError(stream, stream == instruction.Source)};
  }
  if (options.relative) {
    ExamineRelativeContent(instruction, files, facts);
    if (!facts.linkContentProblem.empty()) {
      return {Placed::kFailed, RelativeContentError(instruction.Target, facts.linkContentProblem)};
    }
  }
  Step step = PlaceOnce(instruction, options, order.next, order.sourceWay, facts, files, log);
  if (step.lookAgain) {
    // Another run (or program) changed the target meanwhile: one more look,
    // which finds it free, or the very link asked for, or fails for good.
    Examination again = SourceFactsOf(facts);
    step = PlaceOnce(instruction, options, FirstStep::kMakeLink, order.sourceWay, again, files, log);
  }
  // A failure says little about the next target.
  if (step.placed != Placed::kFailed) {
    order.next = step.placed == Placed::kMade ? FirstStep::kMakeLink : FirstStep::kLookAtTarget;
  }
  if (step.placed == Placed::kAlreadyInPlace) {
    log.WriteComposed([&](std::string& entry) { AppendSameNote(entry, instruction.Source, instruction.Target); });
  }
  if (step.placed == Placed::kFailed) {
    PlacementOutcome failed(Placed::kFailed, std::move(step.error));
    failed.remedy = step.remedy;
    return failed;
  }
  return {step.placed, std::nullopt, std::move(step.backup)};
}

PlacementOutcome processInstruction(const LinkInstruction& instruction, const PlacementOptions& options,
                                    FileSystem& files, Log& log) {
  PlacementOrder linkFirst;
  return processInstruction(instruction, options, linkFirst, files, log);
}

Error processInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log) {
  return processInstruction(instruction, PlacementOptions{}, files, log).error;
}

}  // namespace mklinks
