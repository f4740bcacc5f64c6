/*
 * Turns paths, failures and counts into the texts that mklinks and its sister programs show. Most
 * functions fill a format through Message and return a new string; the Append ones add to a string
 * the caller owns, so an error can gain clauses on what was left where. One AsSource, AsTarget or
 * AsError argument fills three placeholders, a colour on either side of the text, so a format and
 * its arguments must be counted that way. Most texts have no closing line feed, as Log::Write adds
 * it; a few, such as VersionLine, bring their own.
 */
#include "core/messages.h"

#include "core/options.h"

namespace mklinks {

const std::string_view kInUseDetail = "in use: another program holds it open and keeps it from being moved";
// Worded to fit two sentences: after "it is" in ForeignLinkError and after the colon in
// KeptForeignLinkNote. A change must read well in both.
const std::string_view kForeignLinkDetail = "a WSL symbolic link, which Windows cannot follow";
const std::string_view kDeviceNameDetail =
    "the name CON, PRN, AUX, NUL, COM0-9 or LPT0-9, with or without an extension, names a device";

std::string NoWorkingDirectoryError(std::string_view field, std::string_view failure) {
  return Message("cannot resolve relative path '%s': the working directory is unavailable (%s)", field, failure);
}

// Shows the byte as two hexadecimal digits, the high four bits first: for 0xE9, 0xE9 >> 4 is 14
// and picks 'E', 0xE9 & 0xf is 9 and picks '9', which gives "0xE9". The byte is unsigned, so the
// shift cannot yield a negative index.
std::string NotUtf8Error(std::size_t offset, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char value[] = {'0', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
  // The array has no closing NUL, so the view must be given its length, four bytes.
  return Message("the byte at offset %s (%s) is not UTF-8 - save the instruction file as UTF-8", std::to_string(offset),
                 std::string_view(value, sizeof value));
}

// Adds after what out already holds and does not clear it: an entry composed through
// Log::WriteComposed may already start with the time header.
void AppendSameNote(std::string& out, std::string_view source, std::string_view target) {
  // "Source %s%s%s and target %s%s%s are the same, nothing to do...", filled
  // piece by piece: every line already in place writes it.
  AppendPieces(out, {"Source ", SourceColor(), source, TextColor(), " and target ", TargetColor(), target, TextColor(),
                     " are the same, nothing to do..."});
}

std::string RemovingNote(std::string_view target) { return Message("Removing symlink at %s%s%s", AsTarget(target)); }

std::string CreatingDirectoryNote(std::string_view directory) {
  return Message("Creating directory %s%s%s", AsTarget(directory));
}

std::string BackingUpNote(std::string_view target, std::string_view backup) {
  return Message("Backing up %s%s%s to %s%s%s", AsTarget(target), AsTarget(backup));
}

// The old content is coloured as a source, since it is where the link led. It is shown as it was
// passed in, so relative content stays relative here.
std::string ReplacedLinkContentNote(std::string_view target, std::string_view content) {
  return Message("The link at %s%s%s led to %s%s%s", AsTarget(target), AsSource(content));
}

std::string SourceMissingError(std::string_view source) {
  return Message("instruction source %s%s%s does not exist", AsSource(source));
}

std::string TargetExistsError(std::string_view target) {
  return Message("target %s%s%s exists - handle manually or set the 'forced' flag (3rd field)", AsTarget(target));
}

// isSource picks only the colour; the wording is the same for both fields. DeviceNameError has the
// same frame with another detail, so the two are best changed together.
std::string DataStreamError(std::string_view path, bool isSource) {
  return Message("refusing %s%s%s: %s, not a file or link of its own", isSource ? AsSource(path) : AsTarget(path),
                 kDataStreamDetail);
}

std::string DeviceNameError(std::string_view path, bool isSource) {
  return Message("refusing %s%s%s: %s, not a file or link of its own", isSource ? AsSource(path) : AsTarget(path),
                 kDeviceNameDetail);
}

// Kept apart from ShortNameError, which puts its refusal and the coloured path before this text,
// so that the advice can also stand without them.
std::string ShortNameDetail(std::string_view longName) {
  return Message("its last element is the short name of %s: write that name", longName);
}

std::string ShortNameError(std::string_view path, bool isSource, std::string_view longName) {
  return Message("refusing %s%s%s: %s", isSource ? AsSource(path) : AsTarget(path), ShortNameDetail(longName));
}

std::string TargetIsSourceError(std::string_view target) {
  return Message("refusing to replace %s%s%s: it is the source itself", AsTarget(target));
}

std::string SourceWithinTargetError(std::string_view target) {
  return Message("refusing to replace %s%s%s: the source's path runs through it", AsTarget(target));
}

// RemoveExaminedLink uses this when the entry it moved aside cannot be queried: target is then the
// name the user knows, while the probe error speaks of the temporary one.
std::string LinkProbeError(std::string_view target, std::string_view probeError) {
  return Message("could not determine whether %s%s%s is a sym link or not, stopping; err: %s%+v%s", AsTarget(target),
                 AsError(probeError));
}

std::string RealEntryError(std::string_view target) {
  return Message("refusing to delte actual (non symlink) file %s%s%s", AsTarget(target));
}

std::string ForeignLinkError(std::string_view target) {
  return Message("refusing to replace %s%s%s: it is %s", AsTarget(target), kForeignLinkDetail);
}

// Covers both ways a removal can fail in RemoveExaminedLink, the move aside and the deletion after
// it. Either way the failure is described with the target's name, not the temporary one.
std::string DeletionError(std::string_view target, std::string_view failure) {
  return Message("failed deleting %s%s%s due to %s%+v%s", AsTarget(target), AsError(failure));
}

std::string CreationError(std::string_view source, std::string_view target, std::string_view failure) {
  return Message("failed creating symlink between %s%s%s and %s%s%s with error %s%+v%s", AsSource(source),
                 AsTarget(target), AsError(failure));
}

// Reports a partial success: target holds the new link already, and left is where the old one
// still lies. The arguments follow the order of the placeholders, so swapping the two paths would
// compile and mislead.
std::string OldLinkLeftError(std::string_view target, std::string_view left, std::string_view failure) {
  return Message(
      "the new link is in place at %s%s%s, but the old one could not be removed: it is left at %s%s%s (%s%+v%s)",
      AsTarget(target), AsTarget(left), AsError(failure));
}

std::string NoBackupNameError(std::string_view target, std::string_view failure) {
  return Message("failed backing up %s%s%s due to %s%+v%s", AsTarget(target), AsError(failure));
}

std::string BackupInTheWayReason(std::string_view entry) {
  return Message("%s is in the way: no backup name after it can be had", entry);
}

// Joins two failures in one clause: failure is what went wrong first, and removal is why the name
// taken for the backup could not be cleared away afterwards. Like the other reasons here it has no
// colours of its own, so it can stand within a message that colours it as a whole.
std::string ReservationLeftReason(std::string_view failure, std::string_view name, std::string_view removal) {
  return Message("%s; %s, taken for the backup, is left (%s)", failure, name, removal);
}

std::string LeftAsideReason(std::string_view failure, std::string_view aside, std::string_view back) {
  return Message("%s; what was at the target is left at %s (%s)", failure, aside, back);
}

std::string BackupsUnexaminedReason(std::string_view directory, std::string_view failure) {
  return Message("the backups in %s cannot be looked for (%s)", directory, failure);
}

// Extends a finished error in place, so the error must not end in a line feed yet. After
// DeletionError the whole reads "failed deleting T due to F; the link is left at A (G)", where F
// is the first failure and G is why the link could not go back. The caller words what, which
// begins the clause and so needs its article.
void AppendLeftBehind(std::string& error, std::string_view what, std::string_view path, std::string_view failure) {
  AppendMessage(error, "; %s is left at %s%s%s (%s%+v%s)", what, AsTarget(path), AsError(failure));
}

// The same clause as AppendLeftBehind gives for an arrived entry, but with no failure in
// parentheses, for a caller that has none to tell.
void AppendArrivalLeft(std::string& error, std::string_view path) {
  AppendMessage(error, "; the entry that arrived at the target is left at %s%s%s", AsTarget(path));
}

void AppendBackupBack(std::string& error, std::string_view backup, std::string_view target) {
  AppendMessage(error, "; %s%s%s is back at %s%s%s", AsTarget(backup), AsTarget(target));
}

// Says "may be left" because the text does not claim to know how far the replacement got; left is
// the place to look.
std::string OutOfMemoryError(std::string_view target, std::string_view left) {
  return Message("out of memory while replacing %s%s%s: what was there may be left at %s%s%s", AsTarget(target),
                 AsTarget(left));
}

std::string RelativeContentError(std::string_view target, std::string_view problem) {
  return Message("cannot make a relative link at %s%s%s: %s%+v%s", AsTarget(target), AsError(problem));
}

std::string StaleLinkNote(std::string_view link, std::string_view content) {
  return Message("Removing stale link at %s%s%s, which led to %s%s%s", AsTarget(link), AsSource(content));
}

std::string StaleLinkFailedEntry(std::string_view link, std::string_view error) {
  return Message("Failed removing stale link at %s%s%s due to %s%+v%s", AsTarget(link), AsError(error));
}

std::string UnlistedDirectoryEntry(std::string_view directory, std::string_view failure) {
  return Message("Failed looking for stale links in %s%s%s due to %s%+v%s", AsTarget(directory), AsError(failure));
}

// An empty sourcesDirectory means that the sources have no directory in common; otherwise it is
// the shared directory that was found too broad. Both refusals end in the same advice, which
// begins with a comma because it continues the sentence before it.
std::string PruneRefusal(std::string_view sourcesDirectory) {
  constexpr std::string_view kWhy =
      ", where links of every kind lead; --prune needs every source inside one repository, such as ~/dotfiles";
  if (sourcesDirectory.empty()) {
    return Message("refusing --prune: the sources share no directory%s", kWhy);
  }
  return Message(
      "refusing --prune: the directory that holds every source, %s, is a root, the home directory or "
      "one above it%s",
      sourcesDirectory, kWhy);
}

std::string OptionNotTakenError(std::string_view program, std::string_view option) {
  // Only the exact name "mklinks-remove" selects the first owners; any other program is told that
  // the option belongs to mklinks-remove. So "mklinks-check" with "--x" gives "mklinks-check does
  // not take --x: it is an option of mklinks-remove (see mklinks-check --help)".
  const std::string_view owners = program == "mklinks-remove" ? "mklinks and mklinks-check" : "mklinks-remove";
  return Message("%s does not take %s: it is an option of %s (see %s --help)", program, option, owners, program);
}

std::string NothingToRemoveNote(std::string_view target) {
  return Message("Nothing to remove at %s%s%s", AsTarget(target));
}

std::string KeptNotALinkNote(std::string_view target) {
  return Message("Keeping %s%s%s: not a symlink", AsTarget(target));
}

std::string KeptForeignLinkNote(std::string_view target) {
  return Message("Keeping %s%s%s: %s", AsTarget(target), kForeignLinkDetail);
}

// RemoveExaminedLink chooses between this and KeptNotALinkNote by whether the entry it moved aside
// is a symlink, and logs the note only once that entry is back at target.
std::string KeptLinksElsewhereNote(std::string_view target) {
  return Message("Keeping %s%s%s: it links to something else", AsTarget(target));
}

std::string KeptIsSourceNote(std::string_view target) {
  return Message("Keeping %s%s%s: it is the source itself", AsTarget(target));
}

std::string RestoringNote(std::string_view backup, std::string_view target) {
  return Message("Restoring %s%s%s to %s%s%s", AsTarget(backup), AsTarget(target));
}

std::string RestoreError(std::string_view backup, std::string_view target, std::string_view failure) {
  return Message("failed restoring %s%s%s to %s%s%s due to %s%+v%s", AsTarget(backup), AsTarget(target),
                 AsError(failure));
}

std::string NoRestoreError(std::string_view target, std::string_view reason) {
  return Message("failed restoring a backup to %s%s%s due to %s%+v%s", AsTarget(target), AsError(reason));
}

namespace {

// Why an entry in a directory others may write is not taken as this user's.
constexpr std::string_view kUntrustedEntry =
    "it belongs to neither this user nor the directory's owner, and others may write to the directory";

}  // namespace

std::string UntrustedBackupError(std::string_view backup, std::string_view target) {
  return Message("refusing to restore %s%s%s to %s%s%s: %s", AsTarget(backup), AsTarget(target), kUntrustedEntry);
}

// Shares its reason with UntrustedBackupError, but comes without colours and opens like a failed
// system call, "mkdir" and the path, so it can be passed on as the failure inside another message.
std::string UntrustedLinkOnTheWayFailure(std::string_view directory) {
  return Message("mkdir %s: a symbolic link is there, and %s", directory, kUntrustedEntry);
}

std::string ContentError(std::string_view target, std::string_view readError) {
  return Message("could not read the symlink at %s%s%s, stopping; err: %s%+v%s", AsTarget(target), AsError(readError));
}

// Deliberately short of details: RemoveExaminedLink adds through AppendLeftBehind where the
// arrived entry now lies and why it could not be put back.
std::string ChangedBeforeRemovalError(std::string_view target) {
  return Message("%s%s%s changed before its link could be removed", AsTarget(target));
}

std::string ParentsMadeDetail(std::string_view firstDirectory) { return Message("makes %s", firstDirectory); }

std::string NoBackupDetail(std::string_view failure) { return Message("no backup name: %s", failure); }

// Wraps JobsValueError, which has neither program name nor line feed, so the wording of the limits
// stays in one place.
std::string CheckJobsValueError(std::string_view option, std::string_view value, bool given) {
  return "mklinks-check: " + JobsValueError(option, value, given) + "\n";
}

std::string CheckInputError(bool whileReading, std::string_view failure) {
  // Both formats take exactly one argument, the failure; a placeholder added to one must be added
  // to the other.
  return Message(whileReading ? "mklinks-check: cannot read standard input: %s\n"
                              : "mklinks-check: cannot examine standard input: %s\n",
                 failure);
}

// given tells a missing value from an empty one, which value alone cannot: with given false the
// text ends in "and none was given", while an empty value that was given ends in "not ''".
std::string JobsValueError(std::string_view option, std::string_view value, bool given) {
  const std::string most = std::to_string(kMostJobs);
  if (!given) {
    return Message("%s takes the number of lines placed at once, from 0 (one per processor) to %s, and none was given",
                   option, most);
  }
  return Message("%s takes the number of lines placed at once, from 0 (one per processor) to %s, not '%s'", option,
                 most, value);
}

std::string CheckUnlistedError(std::string_view directory, std::string_view failure) {
  return Message("mklinks-check: cannot look for stale links in %s: %s\n", directory, failure);
}

std::string StdinStatError(std::string_view failure) {
  return Message("Failed to stat stdin: %s%+v%s", AsError(failure));
}

std::string StdinReadError(std::string_view failure) {
  return Message("Error reading from stdin: %s%+v%s", AsError(failure));
}

std::string ViaStdinLine(std::string_view programName) {
  return Message("or via stdin (cat <file> | %s)", programName);
}

// The quotes lie inside the colour, around the line, so blanks at either end of a malformed line
// can be seen.
std::string ParseErrorEntry(std::string_view line, std::string_view error) {
  return Message("Error parsing line: %s'%s'%s, error: %s%+v%s", SourceColor(), line, TextColor(), AsError(error));
}

void AppendProcessingEntry(std::string& out, const LinkInstruction& instruction) {
  out.append("Processing: ");  // "Processing: %s", the instruction rendered
  AppendInstruction(out, instruction);
}

std::string FailedInstructionEntry(std::string_view rendering, std::string_view error) {
  return Message("Failed parsing instruction %s%s%s due to %s%+v%s", AsSource(rendering), AsError(error));
}

namespace {

// Whether a backslash in a double-quoted word would escape what follows it:
// inside double quotes a POSIX shell takes "\\" before "\\", "$", "`", '"' or
// a line end (or before the closing quote) as an escape, and keeps every
// other one as it is.
bool HasEscapingBackslash(std::string_view word) {
  for (std::size_t at = word.find('\\'); at != std::string_view::npos; at = word.find('\\', at + 1)) {
    if (at + 1 == word.size() || std::string_view("\\$`\"\n").find(word[at + 1]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A word as a shell takes it back: as it is where nothing in it is special;
// else in double quotes, which a POSIX shell, cmd and PowerShell all read
// alike for a name without $, `, ", ! or a backslash that would escape;
// else in a POSIX shell's single quotes. A leading "-" gets "./" so that no
// command takes it for an option. As a command's name, an "=" would make
// the word an assignment, so it is quoted there.
std::string ShellWord(std::string_view word, bool commandName = false) {
  if (word.empty()) return "''";
  // Reading word[0] relies on the empty word having been returned above. The "./" stays outside
  // any quotes, which a POSIX shell joins to the rest: "-my file" becomes ./"-my file".
  std::string out = word[0] == '-' ? "./" : "";
  // A list of what is allowed, so a character nobody thought of is quoted rather than let through:
  // blanks, "~", "&" and bytes beyond ASCII all count as special. The word a=b stays plain as a
  // file but is quoted as a command's name.
  const bool plain = word.find_first_not_of(
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                         "0123456789_./@%+=:,-") == std::string_view::npos &&
                     !(commandName && word.find('=') != std::string_view::npos);
  if (plain) return out.append(word);
  if (word.find_first_of("$`\"!") == std::string_view::npos && !HasEscapingBackslash(word)) {
    return out.append("\"").append(word).append("\"");
  }
  out.push_back('\'');
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped within single quotes, so the quote is closed, an escaped one
      // written and a new one opened: it's $5 becomes 'it'\''s $5'. Without the "$" that word
      // would have been put in double quotes above.
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace

// The file appears twice, first as it is for reading and then as a shell word for pasting: "my
// links" and mklinks give: to read instructions from my links: cat "my links" | mklinks.
std::string InstructionFileHint(std::string_view file, std::string_view programName) {
  return Message("to read instructions from %s: cat %s | %s", file, ShellWord(file), ShellWord(programName, true));
}

std::string RedirectedFileHint(std::string_view programName) {
  return Message("standard input is a file, which is not read; to read instructions from it: cat <file> | %s",
                 ShellWord(programName, true));
}

std::string NotAnOptionHint(std::string_view programName) {
  return Message("(not an option of %s: see %s --help)", programName, programName);
}

std::string FieldWarning(const OddField& odd) {
  // The text for any oddity that the two tests below do not name, so a new FieldOddity needs a
  // test of its own or it will be reported as a leading blank.
  std::string_view oddity = "begins with a blank";
  if (odd.oddity == FieldOddity::kEndsInBlank) oddity = "ends in a blank";
  if (odd.oddity == FieldOddity::kHoldsComment) oddity = "holds ' #': a comment must be a line of its own";
  return Message("Warning: the %s field '%s' %s", odd.isSource ? "source" : "target", odd.field, oddity);
}

std::string SummaryHintEntry(std::uint64_t count, std::string_view hint) {
  return Message("%s failed %s", std::to_string(count), hint);
}

// Pairs outcomes and counts by position, stopping at the end of the shorter, and leaves out zeros:
// created, kept and failed with 2, 0 and 1 give "Done: 2 created, 1 failed". Where nothing was
// counted the entry is "Done: no instructions".
std::string SummaryEntry(const std::vector<std::string_view>& outcomes, const std::vector<std::uint64_t>& counts) {
  std::string entry = "Done:";
  bool any = false;
  for (std::size_t at = 0; at < outcomes.size() && at < counts.size(); ++at) {
    if (counts[at] == 0) continue;
    // any turns true only after an outcome is written, so skipped zeros at the front leave no
    // stray comma.
    entry.append(any ? ", " : " ");
    entry.append(std::to_string(counts[at])).append(" ").append(outcomes[at]);
    any = true;
  }
  if (!any) entry.append(" no instructions");
  return entry;
}

std::string InputTooLargeError(std::size_t linesRead) {
  return Message("out of memory after %s lines: the input is too large", std::to_string(linesRead));
}

std::string VersionLine(std::string_view name, std::string_view version) { return Message("%s %s\n", name, version); }

std::string OutputFailedLine(std::string_view name, std::string_view failure) {
  return Message("%s: cannot write standard output: %s\n", name, failure);
}

}  // namespace mklinks
