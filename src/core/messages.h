// Every text the programs show: the log entries of mklinks and
// mklinks-remove, the errors inside them, and mklinks-check's details. The
// README and the manual pages quote them; this is where they come from.
//
// A message is a format of "%s" and "%+v" placeholders (format.h) and its
// pieces. A path or an error text in its colour is a Painted piece, which
// fills three placeholders: its mark, the text and TextColor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/colors.h"
#include "core/field_warnings.h"
#include "core/format.h"
#include "core/instruction.h"

namespace mklinks {

struct Painted {
  std::string_view mark;
  std::string_view text;
};
inline Painted AsSource(std::string_view path) { return {SourceColor(), path}; }
inline Painted AsTarget(std::string_view path) { return {TargetColor(), path}; }
inline Painted AsError(std::string_view text) { return {ErrorColor(), text}; }

namespace message_pieces {

template <typename Piece>
constexpr std::size_t Width() {
  return std::is_same_v<std::decay_t<Piece>, Painted> ? 3 : 1;
}
inline void Put(std::string_view*& at, std::string_view text) { *at++ = text; }
inline void Put(std::string_view*& at, const Painted& painted) {
  *at++ = painted.mark;
  *at++ = painted.text;
  *at++ = TextColor();
}

}  // namespace message_pieces

// Appends the message of format and pieces to out.
template <typename... Pieces>
void AppendMessage(std::string& out, std::string_view format, const Pieces&... pieces) {
  std::array<std::string_view, (message_pieces::Width<Pieces>() + ... + 0)> args{};
  std::string_view* at = args.data();
  (message_pieces::Put(at, pieces), ...);
  AppendFormatted(out, format, args.data(), args.size());
}

template <typename... Pieces>
std::string Message(std::string_view format, const Pieces&... pieces) {
  std::string out;
  AppendMessage(out, format, pieces...);
  return out;
}

// ---- What --help writes on standard output; "%s" is the name the program
// was started by ----
inline constexpr std::string_view kMklinksHelp =
    "Supply input as either arguments (source,target,force?)\n"
    "or via stdin (cat <file> | %s)\n"
    "\n"
    "Options, only before the instructions (short ones combine: -pbf):\n"
    "  -p, --parents  make a target's missing parent directories first\n"
    "  -b, --backup   move whatever is at a target to TARGET.mklinks-backup\n"
    "                 (or .1, .2, ...: above every backup there) and link it then;\n"
    "                 a link that leads nowhere or into the sources' directory\n"
    "                 is replaced instead\n"
    "  -f, --force    every line counts as forced (real files still stay)\n"
    "  -r, --relative a link holds the source's path from the target's directory,\n"
    "                 so it keeps leading there when both are moved together\n"
    "  --prune        after the lines, remove the links into the sources' directory\n"
    "                 that no line makes any more (the lines taken out of the file)\n"
    "  -q, --quiet    log only the failures, and a summary when anything\n"
    "                 changed or failed\n"
    "  --tsv          also a row per line on standard output: made, same,\n"
    "                 replaced, backedup, failed or invalid, then the target\n"
    "  -j, --jobs N   place up to N lines at once (0: one per processor), each\n"
    "                 target directory's lines in order, with the same result;\n"
    "                 the entries of different directories may then interleave\n"
    "  --             ends the options\n"
    "\n"
    "mklinks-check tells what mklinks would do; mklinks-remove takes the links\n"
    "away again (--restore puts the backups back). See mklinks(1),\n"
    "mklinks-check(1) and mklinks-remove(1).\n";

inline constexpr std::string_view kRemoveHelp =
    "Supply input as either arguments (source,target,force?)\n"
    "or via stdin (cat <file> | %s)\n"
    "Removes the link mklinks placed at each instruction's target, and nothing else.\n"
    "\n"
    "Options, only before the instructions:\n"
    "  --restore    once a line's link is gone, put the latest backup that\n"
    "               mklinks --backup made (TARGET.mklinks-backup[.N]) back;\n"
    "               the lines are then taken last first\n"
    "  -q, --quiet  log only the failures, and a summary when anything\n"
    "               changed or failed\n"
    "  --tsv        also a row per line on standard output: removed, restored,\n"
    "               kept, nothing, failed or invalid, then the target\n"
    "  --           ends the options\n"
    "See mklinks-remove(1).\n";

// mklinks-check's usage text, on standard error without input.
inline constexpr std::string_view kCheckUsage =
    "usage: mklinks-check source,target[,force]...\n"
    "       cat <file> | mklinks-check\n"
    "Reports what mklinks would do with each instruction; changes nothing.\n";

// What --help writes: the usage and the options, which predict what mklinks
// does with the same options.
inline constexpr std::string_view kCheckHelp =
    "usage: mklinks-check [-p|--parents] [-b|--backup] [-f|--force] [-r|--relative]\n"
    "                     [--prune] [-j|--jobs N] [--] source,target[,force]...\n"
    "       cat <file> | mklinks-check [options]\n"
    "Reports what mklinks would do with each instruction, given the same options,\n"
    "and with --prune the stale links it would remove; changes nothing. With -j N\n"
    "it judges up to N lines at once, as mklinks groups them, and reports them in\n"
    "input order. See mklinks-check(1).\n";

// ---- Why a line does not parse ----
inline constexpr std::string_view kNotEnoughFields =
    "invalid format - not enough parameters (must have at least source and target)";
std::string NoWorkingDirectoryError(std::string_view field, std::string_view failure);
// A path field on Windows that is not UTF-8: the offset of its first bad
// byte in the line, and that byte.
std::string NotUtf8Error(std::size_t offset, unsigned char byte);

// ---- mklinks: the notes of placement ----
// Appended to the log's entry as it is built (Log::WriteComposed): every
// line that is in place writes it.
void AppendSameNote(std::string& out, std::string_view source, std::string_view target);
std::string RemovingNote(std::string_view target);
std::string CreatingDirectoryNote(std::string_view directory);
std::string BackingUpNote(std::string_view target, std::string_view backup);
// After "Removing symlink at" for a link taken for an earlier run's under
// --backup: what it led to, so the log keeps it.
std::string ReplacedLinkContentNote(std::string_view target, std::string_view content);

// ---- mklinks: why a line was not placed ----
std::string SourceMissingError(std::string_view source);
std::string TargetExistsError(std::string_view target);
std::string TargetIsSourceError(std::string_view target);
// The source (or target) names a data stream, not an entry.
std::string DataStreamError(std::string_view path, bool isSource);
// The source (or target) is a device's name, which Windows opens as the
// device wherever it stands.
std::string DeviceNameError(std::string_view path, bool isSource);
// The last element of the source (or target) is another name of an entry,
// an 8.3 short name: the entry's own name is longName.
std::string ShortNameError(std::string_view path, bool isSource, std::string_view longName);
std::string SourceWithinTargetError(std::string_view target);
std::string LinkProbeError(std::string_view target, std::string_view probeError);
std::string RealEntryError(std::string_view target);
// A real entry that is a link of another system (EntryInfo::isForeignLink).
std::string ForeignLinkError(std::string_view target);
std::string DeletionError(std::string_view target, std::string_view failure);
std::string CreationError(std::string_view source, std::string_view target, std::string_view failure);
// The replacement worked; only the cleaning up after it did not.
std::string OldLinkLeftError(std::string_view target, std::string_view left, std::string_view failure);
// A backup name for target could not be found, or used.
std::string NoBackupNameError(std::string_view target, std::string_view failure);
// Why no backup name can be had, for mklinks and mklinks-check alike: the
// backup entry whose number leaves no usable name after it.
std::string BackupInTheWayReason(std::string_view entry);
// A backup that failed after its name was taken for it (a system whose
// rename cannot refuse to replace), when that name could not be let go.
std::string ReservationLeftReason(std::string_view failure, std::string_view name, std::string_view removal);
// A backup that failed after what was at the target went aside, when it
// could not go back.
std::string LeftAsideReason(std::string_view failure, std::string_view aside, std::string_view back);
// What went aside for a backup is a directory that took the target's place.
inline constexpr std::string_view kBecameDirectoryReason = "the entry at the target became a directory meanwhile";
// Why the backups in directory could not be looked for.
std::string BackupsUnexaminedReason(std::string_view directory, std::string_view failure);
// What an error adds when an entry that should have gone, or gone back, is
// somewhere else: "; WHAT is left at PATH (FAILURE)".
void AppendLeftBehind(std::string& error, std::string_view what, std::string_view path, std::string_view failure);
// "; the entry that arrived at the target is left at PATH".
void AppendArrivalLeft(std::string& error, std::string_view path);
// "; BACKUP is back at TARGET".
void AppendBackupBack(std::string& error, std::string_view backup, std::string_view target);
// Built before an entry is moved, for when there is no memory left to say
// anything else: where the entry that was at target may now be.
std::string OutOfMemoryError(std::string_view target, std::string_view left);

// ---- mklinks -r/--relative and --prune ----
inline constexpr std::string_view kAcrossVolumesDetail =
    "the source is on another volume, and no relative path leads from one volume to another";
// problem: a plain text, kAcrossVolumesDetail or a failure.
std::string RelativeContentError(std::string_view target, std::string_view problem);
std::string StaleLinkNote(std::string_view link, std::string_view content);
std::string StaleLinkFailedEntry(std::string_view link, std::string_view error);
std::string UnlistedDirectoryEntry(std::string_view directory, std::string_view failure);
// Why --prune does not run where the sources' directory is too wide (empty:
// the sources share none); a plain text.
std::string PruneRefusal(std::string_view sourcesDirectory);
// An option of another program's: "mklinks-remove does not take --prune: ...".
std::string OptionNotTakenError(std::string_view program, std::string_view option);

// ---- mklinks-remove ----
std::string NothingToRemoveNote(std::string_view target);
std::string KeptNotALinkNote(std::string_view target);
std::string KeptForeignLinkNote(std::string_view target);
std::string KeptLinksElsewhereNote(std::string_view target);
std::string KeptIsSourceNote(std::string_view target);
std::string RestoringNote(std::string_view backup, std::string_view target);
std::string RestoreError(std::string_view backup, std::string_view target, std::string_view failure);
// No backup could be looked for (BackupsUnexaminedReason).
std::string NoRestoreError(std::string_view target, std::string_view reason);
// The latest backup is owned by neither this user nor the directory's
// owner, in a directory others may write to.
std::string UntrustedBackupError(std::string_view backup, std::string_view target);
// --parents met a link at a directory it was to make, which it does not
// follow: "mkdir D: reason", as a failure of the system reads.
std::string UntrustedLinkOnTheWayFailure(std::string_view directory);
std::string ContentError(std::string_view target, std::string_view readError);
std::string ChangedBeforeRemovalError(std::string_view target);

// ---- mklinks-check: the details of its output lines, and its input failures ----
inline constexpr std::string_view kTargetIsSourceDetail = "the target is the source itself";
inline constexpr std::string_view kDataStreamDetail =
    "a ':' after the volume name is the stream syntax (file:stream), which names a data stream of a file";
std::string ShortNameDetail(std::string_view longName);
// Defined in messages.cpp, so that a copy elsewhere takes the whole text from
// one place rather than writing it in overlapping pieces, whose seams read
// as misspelt words to lintian.
extern const std::string_view kInUseDetail;
extern const std::string_view kForeignLinkDetail;
extern const std::string_view kDeviceNameDetail;
std::string ParentsMadeDetail(std::string_view firstDirectory);
std::string NoBackupDetail(std::string_view failure);
inline constexpr std::string_view kSourceWithinTargetDetail = "the source's path runs through the target";
std::string CheckInputError(bool whileReading, std::string_view failure);
// The reasons of the planned state mklinks-check judges later lines on: a
// path whose planned links lead round in a circle, and a change asked of it.
inline constexpr std::string_view kPlannedLinkLoopReason = "too many levels of symbolic links";
inline constexpr std::string_view kPlannedChangeReason = "mklinks-check changes nothing";
// mklinks-check's own line for a directory it could not look into for --prune.
std::string CheckUnlistedError(std::string_view directory, std::string_view failure);
// JobsValueError as mklinks-check writes it, without the log's header.
std::string CheckJobsValueError(std::string_view option, std::string_view value, bool given);

// ---- The loop of mklinks and mklinks-remove ----
// -j or --jobs (as option says) without a count after it that it takes: the
// value given, or none (given false). mklinks-check writes it too.
std::string JobsValueError(std::string_view option, std::string_view value, bool given);
std::string StdinStatError(std::string_view failure);
std::string StdinReadError(std::string_view failure);
inline constexpr std::string_view kNoInputLine = "No input provided";
inline constexpr std::string_view kSupplyInputLine = "Supply input as either arguments (source,target,force?)";
std::string ViaStdinLine(std::string_view programName);
std::string ParseErrorEntry(std::string_view line, std::string_view error);
// Appended to the log's entry as it is built: every line writes it.
void AppendProcessingEntry(std::string& out, const LinkInstruction& instruction);
std::string FailedInstructionEntry(std::string_view rendering, std::string_view error);
// After a parse error of an argument that names a file.
std::string InstructionFileHint(std::string_view file, std::string_view programName);
// After the usage text, when standard input is a file redirected into it.
std::string RedirectedFileHint(std::string_view programName);
// After the parse error of a first argument that looks like an option and
// is none: "(not an option of mklinks: see mklinks --help)".
std::string NotAnOptionHint(std::string_view programName);
// Before the Processing entry of a line whose path field is odd (also on
// mklinks-check's standard error): "Warning: the target field '~/.zshrc '
// ends in a blank".
std::string FieldWarning(const OddField& odd);
// The last entry on a terminal: "Done: 3 made, 1 replaced, 2 failed", the
// outcomes that occurred, in their order.
std::string SummaryEntry(const std::vector<std::string_view>& outcomes, const std::vector<std::uint64_t>& counts);
// What would have placed the failed lines, each after the summary with its
// count: "2 failed with a missing parent directory: --parents makes it".
inline constexpr std::string_view kInTheWayHint =
    "with a real file, directory or other entry in the way: --backup moves it aside";
inline constexpr std::string_view kNoParentHint = "with a missing parent directory: --parents makes it";
inline constexpr std::string_view kLinkElsewhereHint =
    "with a link elsewhere on an unforced line: --force, or ,true on the line, replaces it";
std::string SummaryHintEntry(std::uint64_t count, std::string_view hint);

// ---- Gathering the lines ----
inline constexpr std::string_view kLineTooLong = "line too long: more than 65535 bytes";
inline constexpr std::string_view kUtf16Input =
    "the input is UTF-16 (it begins with a UTF-16 byte-order mark): save the instruction file as UTF-8";
// Memory ran out while the lines were held, after linesRead of them.
std::string InputTooLargeError(std::size_t linesRead);
inline constexpr std::string_view kNoHomeDirectory = "home directory not available";

// ---- What every program writes outside its log ----
// "NAME VERSION", the answer to --version.
std::string VersionLine(std::string_view name, std::string_view version);
// "NAME: cannot write standard output: FAILURE".
std::string OutputFailedLine(std::string_view name, std::string_view failure);
// The pieces of "PROGRAM: stopped by an unexpected error: WHAT", put
// together without allocating; the two texts of WHAT that are not a
// caught exception's own.
inline constexpr std::string_view kStoppedByUnexpectedError = ": stopped by an unexpected error: ";
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kUnknownException = "unknown exception";

}  // namespace mklinks
