/*
 * Gathers the facts about one instruction and turns them into a verdict. ExamineInstruction runs
 * the steps in order; they share one Examination, in which later steps read what earlier ones
 * wrote, and it returns as soon as a fact settles the line. Decide asks the file system nothing,
 * so it can be run on facts that are still partly filled: ExamineEntryToLetGo does so to learn
 * whether its own questions matter, and ExamineInstruction runs it again on the result. The
 * verdict is not stored; a caller gets it by passing the facts to Decide.
 */
#include "core/decision.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/link_content.h"
#include "core/source_way.h"

namespace mklinks {
namespace {

// The extended-length form of a Windows path with a drive or a UNC volume,
// or nothing.
std::optional<std::string> ExtendedWindowsForm(std::string_view path) {
  // D:\a becomes \\?\D:\a. A path already in that form has a separator as its second character, so
  // it is not prefixed twice here.
  if (path.size() >= 2 && path[1] == ':') return "\\\\?\\" + std::string(path);
  if (path.size() >= 3 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1]) && path[2] != '?' &&
      path[2] != '.') {
    // The two leading separators are dropped because the prefix brings its own: \\host\share
    // becomes \\?\UNC\host\share.
    return "\\\\?\\UNC\\" + std::string(path.substr(2));
  }
  return std::nullopt;
}

}  // namespace

PlacementOptions PlacementOptionsOf(const ProgramOptions& options, const SourcesDirectory& sources, FileSystem& files) {
  PlacementOptions placement;
  placement.parents = options.parents;
  placement.backup = options.backup;
  placement.relative = options.relative;
  // Left empty otherwise, and then ExamineTargetLink takes only a link that leads nowhere for a
  // placed one.
  if (options.backup && !sources.tooWide) placement.sources = SourcesPlace(sources.path, files);
  return placement;
}

// The order of the tests is the rule: a missing source outranks whatever is at the target, and a
// target that is already right is reported so with or without force.
Verdict Decide(const Examination& facts, bool force, bool backup) {
  using Entry = Examination::TargetEntry;
  if (facts.source == Examination::Source::kMissing) return Verdict::kSourceMissing;
  if (facts.targetObject == Examination::TargetObject::kSame || facts.targetHoldsSource) return Verdict::kSame;
  if (facts.targetIsSourceEntry) return Verdict::kTargetIsSource;
  // An entry that cannot be examined, where nothing was seen through it
  // either, counts as free: creating the link there is what tells.
  bool present = facts.targetObject == Examination::TargetObject::kOther || facts.targetEntry == Entry::kLink ||
                 facts.targetEntry == Entry::kRealEntry;
  if (!present) return Verdict::kCreate;
  // A target can be present without being seen: its object was reached (kOther) but the query of
  // its entry failed. Backup does not apply then, and the line ends as kOccupied, or as
  // kUndetermined under force.
  const bool seen = facts.targetEntry == Entry::kLink || facts.targetEntry == Entry::kRealEntry;
  Verdict letGo = Verdict::kUndetermined;
  if (backup && seen) {
    // Backup is tested before force, so a real entry that force alone would leave in place is
    // moved to a backup name, and only a placed link is replaced outright.
    letGo = facts.targetEntry == Entry::kLink && facts.targetLinkIsPlaced ? Verdict::kReplaceLink : Verdict::kBackUp;
  } else if (!force) {
    return Verdict::kOccupied;
  } else {
    switch (facts.targetEntry) {
      case Entry::kLink: letGo = Verdict::kReplaceLink; break;
      case Entry::kRealEntry: return Verdict::kRealEntry;
      case Entry::kNotAsked:
      case Entry::kQueryFailed: return Verdict::kUndetermined;
    }
  }
  // Letting go of an entry the source's path runs through would take the
  // source with it; where nothing would be let go, the refusals above stand.
  return facts.sourceWithinTarget ? Verdict::kTargetIsSource : letGo;
}

void ExamineSource(std::string_view source, FileSystem& files, Examination& facts) {
  // A source that leads somewhere is there; only one that does not needs
  // the second look that tells a dangling link from nothing.
  OsResult<EntryInfo> object = files.QueryObject(source);
  if (!object.error) {
    facts.source = Examination::Source::kLeadsToObject;
    facts.sourceObject = object.value;
    return;
  }
  // Reached for any failure of the first query, so kDangling also covers a link whose object
  // exists but could not be reached.
  OsResult<EntryInfo> entry = files.QueryEntry(source);
  if (entry.error) {
    facts.source = Examination::Source::kMissing;
    return;
  }
  facts.source = Examination::Source::kDangling;
  facts.sourceEntry = entry.value;
}

void ExamineTargetObject(std::string_view target, FileSystem& files, Examination& facts) {
  // Without an object at the source, sourceObject was never filled and there is nothing to compare
  // with.
  if (facts.source != Examination::Source::kLeadsToObject) return;
  OsResult<EntryInfo> object = files.QueryObject(target);
  auto identified = [](const EntryInfo& info) { return info.fileIndex != 0 || info.fileIndexHigh != 0; };
  if (object.error) {
    facts.targetObject = Examination::TargetObject::kNone;
    // A link that leads nowhere is known not to lead to the source.
    facts.targetObjectUnknown = object.error->cause != FailureCause::kNotFound;
  } else {
    facts.targetObject = LeadsToSourceObject(facts.sourceObject, object.value) ? Examination::TargetObject::kSame
                                                                               : Examination::TargetObject::kOther;
    // Set beside kSame or kOther, not instead of it: with kOther it makes
    // ExamineTargetAgainstSource go on to the link's text.
    facts.targetObjectUnknown = !identified(facts.sourceObject) || !identified(object.value);
  }
}

void ExamineTargetEntry(std::string_view target, FileSystem& files, Examination& facts) {
  OsResult<EntryInfo> entry = files.QueryEntry(target);
  if (entry.error) {
    // Covers a free name as well as a failed look; targetProbeCause keeps the two apart.
    facts.targetEntry = Examination::TargetEntry::kQueryFailed;
    facts.targetProbeError = DescribeFailure(*entry.error, target);
    facts.targetProbeCause = entry.error->cause;
    return;
  }
  facts.targetInfo = entry.value;
  facts.targetEntry = entry.value.isSymlink ? Examination::TargetEntry::kLink : Examination::TargetEntry::kRealEntry;
}

// Reads targetObjectUnknown and targetEntry, so it has to follow ExamineTargetObject and
// ExamineTargetEntry.
void ExamineTargetAgainstSource(const LinkInstruction& instruction, FileSystem& files, Examination& facts) {
  using Entry = Examination::TargetEntry;
  // Where the objects could not be compared, the link's text tells.
  const bool byContent = facts.source == Examination::Source::kDangling ||
                         (facts.source == Examination::Source::kLeadsToObject && facts.targetObjectUnknown);
  if (!byContent) return;
  if (facts.source == Examination::Source::kDangling) {
    // targetInfo is filled only for these two kinds; for the others SameObject would compare
    // against default values.
    const bool examined = facts.targetEntry == Entry::kLink || facts.targetEntry == Entry::kRealEntry;
    facts.targetIsSourceEntry =
        instruction.Target == instruction.Source || (examined && SameObject(facts.sourceEntry, facts.targetInfo));
  }
  if (facts.targetEntry != Entry::kLink) return;
  OsResult<std::string> content = files.ReadLink(instruction.Target);
  facts.targetHoldsSource =
      !content.error && HoldsContentFor(content.value, instruction.Target, instruction.Source, files);
}

namespace {

// Whether the link at target is one an earlier run placed: it leads nowhere,
// or its content (against the link's own directory when relative) lies in
// the sources' directory.
void ExamineTargetLink(std::string_view target, const SourcesPlace& sources, FileSystem& files, Examination& facts) {
  // When the text cannot be read, the link is not taken for a placed one, so under backups it is
  // kept under a backup name.
  OsResult<std::string> content = files.ReadLink(target);
  if (content.error) return;
  facts.targetLinkContent = std::move(content.value);
  OsResult<EntryInfo> object = files.QueryObject(target);
  // Only kNotFound proves that the link leads nowhere. After any other failure, such as a denied
  // query, its content has to decide.
  if (object.error && object.error->cause == FailureCause::kNotFound) {
    facts.targetLinkIsPlaced = true;
    return;
  }
  if (sources.empty()) return;
  const std::string_view directory = ParentDirectory(files.PathSyntax(), target);
  OsResult<std::string> real = files.RealPath(directory);
  // The real directory is used so that relative content is followed from where the link actually
  // lies; if it cannot be resolved, the path as written serves.
  facts.targetLinkIsPlaced =
      sources.HoldsLinkContent(real.error ? std::string(directory) : real.value, facts.targetLinkContent);
}

}  // namespace

void ExamineEntryToLetGo(const LinkInstruction& instruction, const PlacementOptions& options, FileSystem& files,
                         Examination& facts, WayToDirectory* way) {
  const Verdict verdict = Decide(facts, instruction.Force, options.backup);
  // Past this point the target's entry is a link or a real entry, so targetInfo is filled for the
  // walk below.
  if (verdict != Verdict::kReplaceLink && verdict != Verdict::kBackUp) return;
  if (options.backup && facts.targetEntry == Examination::TargetEntry::kLink) {
    ExamineTargetLink(instruction.Target, options.sources, files, facts);
  }
  // The text tells where the entry's identity cannot.
  facts.sourceWithinTarget = IsBelow(files.PathSyntax(), instruction.Source, instruction.Target) ||
                             PathRunsThrough(instruction.Source, facts.targetInfo, files, way);
}

bool LeadsToSourceObject(const EntryInfo& sourceObject, const EntryInfo& targetObject) {
  // A link of the other kind therefore counts as kOther, which lets force or backup replace it
  // even though it reaches the right object.
  return SameObject(sourceObject, targetObject) && !targetObject.linkOfOtherKind;
}

bool NewLinkIsDirectory(const Examination& facts) {
  // Each field is filled only for its own kind of source: sourceObject when it leads somewhere,
  // sourceEntry when it dangles.
  return facts.source == Examination::Source::kLeadsToObject ? facts.sourceObject.isDirectory
                                                             : facts.sourceEntry.isDirectoryLink;
}

// The view points into instruction or facts, so both must outlive it. linkContent is also empty
// when relative content failed, so linkContentProblem has to be checked before this text is used.
std::string_view NewLinkContent(const LinkInstruction& instruction, const Examination& facts) {
  return facts.linkContent.empty() ? std::string_view(instruction.Source) : std::string_view(facts.linkContent);
}

std::string_view DataStreamPath(const LinkInstruction& instruction, PathStyle style) {
  if (NamesDataStream(style, instruction.Source)) return instruction.Source;
  if (NamesDataStream(style, instruction.Target)) return instruction.Target;
  return {};
}

void ExamineLinkRight(FileSystem& files, Examination& facts) {
  // Any failure but a denial leaves the refusal empty, which reads as permission: a question that
  // could not be answered does not stop the line.
  if (OsError refused = files.CheckCanMakeLinks(); refused && refused->cause == FailureCause::kDenied) {
    facts.linkRightRefusal = refused->reason.Text();
  }
}

void ExamineRelativeContent(const LinkInstruction& instruction, FileSystem& files, Examination& facts) {
  Result<std::string> content = RelativeContentFor(instruction.Source, instruction.Target, files);
  if (content.error) {
    facts.linkContentProblem = std::move(*content.error);
  } else {
    facts.linkContent = std::move(content.value);
  }
}

std::string_view DeviceNamePath(const LinkInstruction& instruction, PathStyle style) {
  if (NamesDevice(style, instruction.Source)) return instruction.Source;
  if (NamesDevice(style, instruction.Target)) return instruction.Target;
  return {};
}

ShortNamed ShortNamedPath(const LinkInstruction& instruction, FileSystem& files) {
  // Walks pointers, not copies, because the returned path is a view into the instruction's own
  // string.
  for (const std::string* path : {&instruction.Source, &instruction.Target}) {
    if (std::optional<std::string> longName = files.LongNameOf(*path)) return {*path, std::move(*longName)};
  }
  return {};
}

bool IsContentFor(std::string_view content, std::string_view source, FileSystem& files) {
  if (files.SameName(content, source)) return true;
  if (files.PathSyntax() != PathStyle::kWindows) return false;
  std::optional<std::string> extended = ExtendedWindowsForm(source);
  // For source D:\a both D:\a and \\?\D:\a match. A source with neither drive nor UNC volume has
  // no second form, and only its own text counts.
  return extended && files.SameName(content, *extended);
}

namespace {

// What a refusal to change a directory means for the change; a question
// that failed otherwise does not stand in the way.
Examination::ParentAccess AccessOf(const OsError& refused) {
  if (!refused) return Examination::ParentAccess::kAllowed;
  switch (refused->cause) {
    case FailureCause::kDenied: return Examination::ParentAccess::kDenied;
    case FailureCause::kReadOnly: return Examination::ParentAccess::kReadOnly;
    case FailureCause::kInUse: return Examination::ParentAccess::kInUse;
    default: return Examination::ParentAccess::kAllowed;
  }
}

}  // namespace

MissingParents FindMissingParents(std::string_view target, FileSystem& files) {
  const PathStyle style = files.PathSyntax();
  MissingParents missing;
  // For target /a/b/c/link where only /a exists, the loop collects /a/b/c and /a/b, then stops
  // with /a as existing.
  for (std::string_view directory = ParentDirectory(style, target);;) {
    OsResult<EntryInfo> there = files.QueryObject(directory);
    if (!there.error) {
      missing.makeable = there.value.isDirectory;
      missing.existing = directory;
      break;
    }
    // Nothing must be there at all: a dangling link holds the name.
    if (there.error->cause != FailureCause::kNotFound || !files.QueryEntry(directory).error) return {};
    missing.directories.push_back(directory);
    const std::string_view above = ParentDirectory(style, directory);
    // At the top a directory is its own parent; without this test the loop would never end.
    if (above == directory) return {};
    directory = above;
  }
  if (!missing.makeable) return {};
  // Collected from the bottom up, but each directory can only be made inside the one before it:
  // /a/b, then /a/b/c.
  std::reverse(missing.directories.begin(), missing.directories.end());
  return missing;
}

void ExamineParent(std::string_view target, FileSystem& files, Examination& facts, bool parents) {
  std::string_view parent = ParentDirectory(files.PathSyntax(), target);
  OsResult<EntryInfo> directory = files.QueryObject(parent);
  facts.parent = !directory.error && directory.value.isDirectory ? Examination::Parent::kDirectory
                                                                 : Examination::Parent::kNotDirectory;
  if (facts.parent != Examination::Parent::kDirectory) {
    // A directory on the way that the user may not search hides whether the
    // parent is there; making the link there is denied either way.
    if (directory.error && directory.error->cause != FailureCause::kNotFound) {
      // Only a denial is recorded; any other answer leaves parentAccess at kNotAsked, with the
      // parent still kNotDirectory.
      if (AccessOf(files.CheckCanChange(parent)) == Examination::ParentAccess::kDenied) {
        facts.parentAccess = Examination::ParentAccess::kDenied;
      }
      return;
    }
    // A parent that was found but is no directory holds the name, so nothing can be made there.
    if (!parents || !directory.error) return;
    MissingParents missing = FindMissingParents(target, files);
    // The list is empty when the parent appeared between the two queries.
    if (!missing.makeable || missing.directories.empty()) return;
    facts.parent = Examination::Parent::kMakeable;
    facts.firstMissingParent = std::string(missing.directories.front());
    parent = missing.existing;  // where the first directory would be made
  }
  OsError refused = files.CheckCanChange(parent);
  // An entry to be replaced or backed up leaves the directory too.
  const bool entryLeaves =
      facts.targetEntry == Examination::TargetEntry::kLink || facts.targetEntry == Examination::TargetEntry::kRealEntry;
  // Asked only once the directory itself allows changes, so a refusal by the directory is the one
  // reported.
  if (!refused && entryLeaves) refused = files.CheckCanReplace(target);
  facts.parentAccess = AccessOf(refused);
}

Examination ExamineInstruction(const LinkInstruction& instruction, FileSystem& files, const PlacementOptions& options) {
  Examination facts;
  facts.namesDevice = !DeviceNamePath(instruction, files.PathSyntax()).empty();
  // Returns before the first query; so the source stays at its first value, kMissing, and
  // namesDevice has to be looked at before the verdict.
  if (facts.namesDevice) return facts;
  ShortNamed shortNamed = ShortNamedPath(instruction, files);
  if (!shortNamed.path.empty()) {
    facts.shortNamePath = std::string(shortNamed.path);
    facts.longName = std::move(shortNamed.longName);
    return facts;
  }
  ExamineSource(instruction.Source, files, facts);
  if (facts.source == Examination::Source::kMissing) return facts;
  facts.namesDataStream = !DataStreamPath(instruction, files.PathSyntax()).empty();
  if (facts.namesDataStream) return facts;
  ExamineTargetObject(instruction.Target, files, facts);
  // The link is already in place, so neither the target's entry nor its parent is asked about.
  if (facts.targetObject == Examination::TargetObject::kSame) return facts;
  ExamineTargetEntry(instruction.Target, files, facts);
  ExamineTargetAgainstSource(instruction, files, facts);
  ExamineEntryToLetGo(instruction, options, files, facts);
  // Decided anew because the step above may have found a placed link, turning kBackUp into
  // kReplaceLink, or a source inside the target, turning either into kTargetIsSource.
  const Verdict verdict = Decide(facts, instruction.Force, options.backup);
  // Only these verdicts would change the target's directory; for the others parent and
  // parentAccess stay kNotAsked.
  if (verdict == Verdict::kCreate || verdict == Verdict::kReplaceLink || verdict == Verdict::kBackUp) {
    ExamineParent(instruction.Target, files, facts, options.parents);
    ExamineLinkRight(files, facts);
    if (options.relative) ExamineRelativeContent(instruction, files, facts);
  }
  return facts;
}

}  // namespace mklinks
