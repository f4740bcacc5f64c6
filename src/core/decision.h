// What an instruction comes to: the facts its source and target show, and
// the verdict those facts and the force flag give. Every program decides
// through these, so what mklinks-check reports is what mklinks does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/instruction.h"
#include "core/options.h"
#include "core/source_way.h"
#include "core/sources_directory.h"

namespace mklinks {

// What a run asks beyond each line's own fields, as far as placing a line
// and its verdict depend on it.
struct PlacementOptions {
  bool parents = false;   // make a target's missing parent directories
  bool backup = false;    // move whatever is at a target to a backup name
  bool relative = false;  // a new link holds the source's path from the target's directory
  // With backup: the sources' directory, where a link's content shows it to
  // be one an earlier run placed; none where that directory is too wide to
  // tell (sources_directory.h).
  SourcesPlace sources;
};

// A line's options from the program's and the run's sources, filled by name
// in this one place.
PlacementOptions PlacementOptionsOf(const ProgramOptions& options, const SourcesDirectory& sources, FileSystem& files);

// What the file system showed of one instruction. Each step of the
// examination fills its part; a part not asked for keeps its first value.
struct Examination {
  enum class Source {
    kMissing,        // no entry at all
    kLeadsToObject,  // an entry that leads to an object (sourceObject)
    kDangling,       // an entry (a link) that leads nowhere
  };
  Source source = Source::kMissing;
  EntryInfo sourceObject;
  EntryInfo sourceEntry;  // kDangling: the source's own entry

  // The object the target leads to, compared with the source's. Not asked
  // for a dangling source, which is the same as nothing.
  enum class TargetObject {
    kNone,   // none, or not asked
    kSame,   // the source's object
    kOther,  // some other object
  };
  TargetObject targetObject = TargetObject::kNone;
  // The target's object could not be compared with the source's: it could
  // not be reached, for another reason than that nothing is there (a share
  // that does not follow links for its clients), or one of the two has no
  // identity (a redirector that gives every file id 0).
  bool targetObjectUnknown = false;

  // The source or the target names a data stream (NamesDataStream): the
  // line is never placed. Asked once the source is found.
  bool namesDataStream = false;
  // The source or the target is a device's name (NamesDevice): the line is
  // never placed. Asked before anything else, since every query of such a
  // path reaches the device.
  bool namesDevice = false;
  // The source or the target ends in another name of its entry (an 8.3
  // short name), whose own name this is (FileSystem::LongNameOf); empty
  // when neither does. A backup or a link by that name would lose the
  // entry's own: the line is never placed.
  std::string shortNamePath;
  std::string longName;

  // The entry at the target itself.
  enum class TargetEntry {
    kNotAsked,
    kQueryFailed,  // nothing there, or it could not be examined: targetProbeError
    kLink,
    kRealEntry,
  };
  TargetEntry targetEntry = TargetEntry::kNotAsked;
  EntryInfo targetInfo;                                  // kLink, kRealEntry
  std::string targetProbeError;                          // kQueryFailed: "operation target: reason"
  FailureCause targetProbeCause = FailureCause::kOther;  // kQueryFailed

  // For a dangling source, or one whose object the target's could not be
  // compared with, what its target entry is to it: a link holding exactly
  // the text mklinks writes for the source is the very link asked for; the
  // source's own entry (the same path, or the same entry reached through a
  // directory link; asked only for a dangling source) is never replaced.
  bool targetHoldsSource = false;
  bool targetIsSourceEntry = false;
  // The source's path runs through the target's entry (a directory that
  // holds it, a link it is reached by, found by identity): such an entry is
  // never let go. Asked only where it would be (replaced or backed up).
  bool sourceWithinTarget = false;

  // With backups, for a link at the target: it leads nowhere, or its content
  // lies in the sources' directory, so it is taken for one an earlier run
  // placed and is replaced, not backed up. Its content, for the log.
  bool targetLinkIsPlaced = false;
  std::string targetLinkContent;

  // The target's parent directory, for a target that is free.
  enum class Parent {
    kNotAsked,
    kDirectory,
    kNotDirectory,  // missing, not a directory, or not examinable
    kMakeable,      // missing, below an existing directory: --parents makes it
  };
  Parent parent = Parent::kNotAsked;
  std::string firstMissingParent;  // kMakeable: the highest directory to make

  // Whether the user may add and remove entries in a parent that is a
  // directory, as making or replacing the link there needs; also asked of
  // a parent that a directory on the way hides.
  enum class ParentAccess {
    kNotAsked,
    kAllowed,   // or it could not be told
    kDenied,    // no write or search permission, a directory on the way that
                // cannot be searched, or another user's entry to be replaced
                // in a sticky directory
    kReadOnly,  // a read-only file system
    kInUse,     // the entry to be replaced is held open by another program
  };
  ParentAccess parentAccess = ParentAccess::kNotAsked;

  // With --relative, for a line that would make a link: the content it
  // holds (the source's path from the target's directory), or why there is
  // none (linkContentProblem, a plain text).
  std::string linkContent;
  std::string linkContentProblem;

  // Why this process may make no links at all (FileSystem::CheckCanMakeLinks),
  // for a line that would make one; empty when it may, or not asked.
  std::string linkRightRefusal;
};

// What placing an instruction's link comes to.
enum class Verdict {
  kSourceMissing,   // nothing at the source, not even a dangling link
  kSame,            // the target already leads to the source's object, or is
                    // the link asked for to a dangling source
  kTargetIsSource,  // the target is the source's own entry: it stays
  kCreate,          // nothing at the target: a new link is made there
  kOccupied,        // something at the target, and no force
  kUndetermined,    // under force, the target could not be examined
  kRealEntry,       // under force, the target is not a link: it stays
  kReplaceLink,     // under force, the target is a link to something else
  kBackUp,          // with backups, whatever is at the target goes to a backup name
};

// The verdict of the facts; asks nothing. With backup, what is at the
// target is backed up, forced or not, rather than refused or removed.
Verdict Decide(const Examination& facts, bool force, bool backup = false);

// The steps of an examination, in the order they can be taken. Each asks
// the file system one or two questions and records the answers in facts.

// Whether there is a source, and what it leads to.
void ExamineSource(std::string_view source, FileSystem& files, Examination& facts);
// What the target leads to; asked only for a source that leads somewhere.
void ExamineTargetObject(std::string_view target, FileSystem& files, Examination& facts);
// The target's own entry.
void ExamineTargetEntry(std::string_view target, FileSystem& files, Examination& facts);
// For a dangling source, whether the target's entry is the source's own; and
// for that source, or one whose object the target's could not be compared
// with, whether the target is a link that holds the source's text (asked
// only then).
void ExamineTargetAgainstSource(const LinkInstruction& instruction, FileSystem& files, Examination& facts);
// What bears on letting the target's entry go, asked only where the verdict
// would: under backups whether a link there is one an earlier run placed,
// then whether the source's path runs through the entry.
// With way, the walk to the source's directory is kept there for the next
// line (source_way.h).
void ExamineEntryToLetGo(const LinkInstruction& instruction, const PlacementOptions& options, FileSystem& files,
                         Examination& facts, WayToDirectory* way = nullptr);
// Whether the target's parent leads to a directory, and whether the user
// may change that directory. With parents, a missing parent whose way up
// reaches a directory is kMakeable, and that directory is the one asked
// about.
void ExamineParent(std::string_view target, FileSystem& files, Examination& facts, bool parents = false);

// Whether the object a target leads to is the source's: the same object,
// and not reached through a link of the other kind than it (on Windows a
// file link to a directory, which the system does not use as one).
bool LeadsToSourceObject(const EntryInfo& sourceObject, const EntryInfo& targetObject);

// The kind of link mklinks makes for the facts: a directory link for a
// source that leads to a directory, or for a dangling source that is itself
// a directory link.
bool NewLinkIsDirectory(const Examination& facts);
// What the new link holds: the source's path, or with --relative the
// content examined for it.
std::string_view NewLinkContent(const LinkInstruction& instruction, const Examination& facts);

// The source, or else the target, where it names a data stream
// (NamesDataStream); empty when neither does.
std::string_view DataStreamPath(const LinkInstruction& instruction, PathStyle style);

// The source, or else the target, where its last element names a device
// (NamesDevice); empty when neither does.
std::string_view DeviceNamePath(const LinkInstruction& instruction, PathStyle style);

// The source, or else the target, whose last element is another name of its
// entry (FileSystem::LongNameOf), and that entry's own name; an empty path
// when neither is.
struct ShortNamed {
  std::string_view path;
  std::string longName;
};
ShortNamed ShortNamedPath(const LinkInstruction& instruction, FileSystem& files);

// Whether the process may make links at all, for a line that would make one.
void ExamineLinkRight(FileSystem& files, Examination& facts);

// The relative content of the line's link, for a line that would make one
// (link_content.h).
void ExamineRelativeContent(const LinkInstruction& instruction, FileSystem& files, Examination& facts);

// The directories --parents makes for target, the highest first: the way up
// from its directory to the first directory there, through names at which
// nothing is at all. Nothing to make when its directory is there; not
// makeable when the way meets anything else (a file, a dangling link, a
// query that fails).
struct MissingParents {
  bool makeable = false;
  std::vector<std::string_view> directories;  // views into target
  std::string_view existing;                  // where the highest is made
};
MissingParents FindMissingParents(std::string_view target, FileSystem& files);

// Whether a link holding content is what mklinks makes for source: the
// source's own text or, on Windows, its extended-length form (\\?\D:\...,
// \\?\UNC\host\share\...), compared as the file system compares names
// (FileSystem::SameName: on Windows, letter case aside).
bool IsContentFor(std::string_view content, std::string_view source, FileSystem& files);

// Every fact that bears on the instruction, without changing anything: the
// source; the target's object and entry unless the two are the same; and
// the parent of a target that is free, a link to replace or an entry to
// back up.
Examination ExamineInstruction(const LinkInstruction& instruction, FileSystem& files,
                               const PlacementOptions& options = {});

}  // namespace mklinks
