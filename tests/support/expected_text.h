// Building blocks for the exact texts that tests expect, in the log and out of
// it. The colour marks and words are spelled out here rather than taken from
// the code, so a swapped mark or a changed word fails the comparison.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mklinks::test {

inline constexpr std::string_view kSourceMark = "\x1b[35m";  // before a source
inline constexpr std::string_view kTargetMark = "\x1b[33m";  // before a target
inline constexpr std::string_view kErrorMark = "\x1b[31m";   // before an error text
inline constexpr std::string_view kSpanEnd = "\x1b[37m";     // after each coloured span
// After each coloured span on a terminal: the default colour, not white.
inline constexpr std::string_view kTerminalSpanEnd = "\x1b[39m";

inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// The text as a terminal gets it: every span closed by kTerminalSpanEnd.
inline std::string OnTerminal(std::string text) {
  for (std::size_t at = 0; (at = text.find(kSpanEnd, at)) != std::string::npos; at += kTerminalSpanEnd.size()) {
    text.replace(at, kSpanEnd.size(), kTerminalSpanEnd);
  }
  return text;
}

// text with every colour mark taken out, as a run without colours writes it.
inline std::string WithoutMarks(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    bool mark = false;
    for (std::string_view m : {kSourceMark, kTargetMark, kErrorMark, kSpanEnd}) {
      if (text.substr(at, m.size()) == m) {
        at += m.size();
        mark = true;
        break;
      }
    }
    if (!mark) out.push_back(text[at++]);
  }
  return out;
}

// The words of an entry before its first colour mark ("Backing up "), to
// find or count entries of that kind in a log.
inline std::string Opening(std::string_view text) {
  std::size_t end = text.size();
  for (std::string_view m : {kSourceMark, kTargetMark, kErrorMark, kSpanEnd}) end = std::min(end, text.find(m));
  return std::string(text.substr(0, end));
}

inline constexpr std::string_view kNotEnoughFieldsText =
    "invalid format - not enough parameters (must have at least source and target)";
inline constexpr std::string_view kLineTooLongText = "line too long: more than 65535 bytes";
inline constexpr std::string_view kUtf16InputText =
    "the input is UTF-16 (it begins with a UTF-16 byte-order mark): save the instruction file as UTF-8";

// The line of mklinks-remove's help after the usage text's two.
inline constexpr std::string_view kRemoveHelpSummary =
    "Removes the link mklinks placed at each instruction's target, and nothing else.";

// What the programs write outside the log, each with its line end.
inline std::string OutputFailed(std::string_view program, std::string_view failure) {
  return Cat({program, ": cannot write standard output: ", failure, "\n"});
}
inline std::string StoppedByUnexpectedError(std::string_view program, std::string_view what) {
  return Cat({program, ": stopped by an unexpected error: ", what, "\n"});
}
inline std::string CheckReadFailed(std::string_view failure) {
  return Cat({"mklinks-check: cannot read standard input: ", failure, "\n"});
}
inline std::string CheckExamineFailed(std::string_view failure) {
  return Cat({"mklinks-check: cannot examine standard input: ", failure, "\n"});
}

// A path field on Windows that is not UTF-8; byte as "0xE9".
inline std::string NotUtf8Text(std::string_view offset, std::string_view byte) {
  return Cat({"the byte at offset ", offset, " (", byte, ") is not UTF-8 - save the instruction file as UTF-8"});
}

// The log entries of mklinks, without their time headers and line ends.
namespace entry {

inline std::string Rendering(std::string_view source, std::string_view target, bool force) {
  return Cat({kSourceMark, source, kSpanEnd, ",", kTargetMark, target, kSpanEnd, ",", force ? "true" : "false"});
}

inline std::string Processing(std::string_view source, std::string_view target, bool force = false) {
  return "Processing: " + Rendering(source, target, force);
}

inline std::string ParseErrorWith(std::string_view line, std::string_view error) {
  return Cat({"Error parsing line: ", kSourceMark, "'", line, "'", kSpanEnd, ", error: ", kErrorMark, error, kSpanEnd});
}

inline std::string ParseError(std::string_view line) { return ParseErrorWith(line, kNotEnoughFieldsText); }

// A relative field when the working directory cannot be had.
inline std::string Unresolved(std::string_view field, std::string_view failure) {
  return Cat({"cannot resolve relative path '", field, "': the working directory is unavailable (", failure, ")"});
}

inline std::string Failed(std::string_view source, std::string_view target, bool force, std::string_view error) {
  return Cat({"Failed parsing instruction ", kSourceMark, Rendering(source, target, force), kSpanEnd, " due to ",
              kErrorMark, error, kSpanEnd});
}

inline std::string SourceMissing(std::string_view source) {
  return Cat({"instruction source ", kSourceMark, source, kSpanEnd, " does not exist"});
}

inline std::string TargetExists(std::string_view target) {
  return Cat(
      {"target ", kTargetMark, target, kSpanEnd, " exists - handle manually or set the 'forced' flag (3rd field)"});
}

inline std::string Refusing(std::string_view target) {
  return Cat({"refusing to delte actual (non symlink) file ", kTargetMark, target, kSpanEnd});
}

inline std::string TargetIsSource(std::string_view target) {
  return Cat({"refusing to replace ", kTargetMark, target, kSpanEnd, ": it is the source itself"});
}

// A source or target whose name is a device's; mark is kSourceMark or
// kTargetMark.
inline constexpr std::string_view kDeviceNameDetailText =
    "the name CON, PRN, AUX, NUL, COM0-9 or LPT0-9, with or without an extension, names a device";
inline std::string DeviceName(std::string_view mark, std::string_view path) {
  return Cat({"refusing ", mark, path, kSpanEnd, ": ", kDeviceNameDetailText, ", not a file or link of its own"});
}

// A source or target written by its 8.3 short name.
inline std::string ShortNameDetailText(std::string_view longName) {
  return Cat({"its last element is the short name of ", longName, ": write that name"});
}
inline std::string ShortName(std::string_view mark, std::string_view path, std::string_view longName) {
  return Cat({"refusing ", mark, path, kSpanEnd, ": ", ShortNameDetailText(longName)});
}

inline constexpr std::string_view kInUseDetailText =
    "in use: another program holds it open and keeps it from being moved";
inline constexpr std::string_view kForeignLinkDetailText = "a WSL symbolic link, which Windows cannot follow";
inline std::string ForeignLink(std::string_view target) {
  return Cat({"refusing to replace ", kTargetMark, target, kSpanEnd, ": it is ", kForeignLinkDetailText});
}

inline constexpr std::string_view kSourceWithinTargetDetailText = "the source's path runs through the target";
inline constexpr std::string_view kDataStreamText =
    "a ':' after the volume name is the stream syntax (file:stream), which names a data stream of a file";

// A source's or target's path that names a data stream of a file.
inline std::string DataStreamRefused(std::string_view path, bool isSource) {
  return Cat({"refusing ", isSource ? kSourceMark : kTargetMark, path, kSpanEnd, ": ", kDataStreamText,
              ", not a file or link of its own"});
}

inline std::string SourceWithinTarget(std::string_view target) {
  return Cat({"refusing to replace ", kTargetMark, target, kSpanEnd, ": the source's path runs through it"});
}

// The creation's failure with the whole error text of the call that failed.
inline std::string CreationError(std::string_view source, std::string_view target, std::string_view error) {
  return Cat({"failed creating symlink between ", kSourceMark, source, kSpanEnd, " and ", kTargetMark, target, kSpanEnd,
              " with error ", kErrorMark, error, kSpanEnd});
}

// The same, when it was the link's own creation that failed, for reason.
inline std::string CreationFailed(std::string_view source, std::string_view target, std::string_view reason) {
  return CreationError(source, target, Cat({"symlink ", source, " ", target, ": ", reason}));
}

inline std::string ProbeFailed(std::string_view target, std::string_view error) {
  return Cat({"could not determine whether ", kTargetMark, target, kSpanEnd,
              " is a sym link or not, stopping; err: ", kErrorMark, error, kSpanEnd});
}

inline std::string DeletionFailed(std::string_view target, std::string_view failure) {
  return Cat({"failed deleting ", kTargetMark, target, kSpanEnd, " due to ", kErrorMark, failure, kSpanEnd});
}

inline std::string OldLinkLeft(std::string_view target, std::string_view left, std::string_view failure) {
  return Cat({"the new link is in place at ", kTargetMark, target, kSpanEnd,
              ", but the old one could not be removed: it is left at ", kTargetMark, left, kSpanEnd, " (", kErrorMark,
              failure, kSpanEnd, ")"});
}

inline std::string OutOfMemory(std::string_view target, std::string_view left) {
  return Cat({"out of memory while replacing ", kTargetMark, target, kSpanEnd, ": what was there may be left at ",
              kTargetMark, left, kSpanEnd});
}

inline std::string ArrivalLeft(std::string_view path) {
  return Cat({"; the entry that arrived at the target is left at ", kTargetMark, path, kSpanEnd});
}

// What an error adds when an entry is left out of its place.
inline std::string LeftAt(std::string_view what, std::string_view path, std::string_view failure) {
  return Cat({"; ", what, " is left at ", kTargetMark, path, kSpanEnd, " (", kErrorMark, failure, kSpanEnd, ")"});
}

inline std::string Same(std::string_view source, std::string_view target) {
  return Cat({"Source ", kSourceMark, source, kSpanEnd, " and target ", kTargetMark, target, kSpanEnd,
              " are the same, nothing to do..."});
}

inline std::string Removing(std::string_view target) {
  return Cat({"Removing symlink at ", kTargetMark, target, kSpanEnd});
}

// -j or --jobs without a count it takes after it.
inline std::string JobsRefused(std::string_view option, std::string_view value, bool given = true) {
  const std::string count =
      Cat({option, " takes the number of lines placed at once, from 0 (one per processor) to 1024"});
  return given ? Cat({count, ", not '", value, "'"}) : count + ", and none was given";
}

inline std::string CreatingDirectory(std::string_view directory) {
  return Cat({"Creating directory ", kTargetMark, directory, kSpanEnd});
}

inline std::string BackingUp(std::string_view target, std::string_view backup) {
  return Cat({"Backing up ", kTargetMark, target, kSpanEnd, " to ", kTargetMark, backup, kSpanEnd});
}

// What a failed line's error adds when the backup went back to its target.
inline std::string BackupBack(std::string_view backup, std::string_view target) {
  return Cat({"; ", kTargetMark, backup, kSpanEnd, " is back at ", kTargetMark, target, kSpanEnd});
}

// The three entries of the usage text, after no input.
inline constexpr std::string_view kNoInput = "No input provided";
inline constexpr std::string_view kSupplyInput = "Supply input as either arguments (source,target,force?)";
inline std::string ViaStdin(std::string_view program) { return Cat({"or via stdin (cat <file> | ", program, ")"}); }

inline std::string StdinStatFailed(std::string_view error) {
  return Cat({"Failed to stat stdin: ", kErrorMark, error, kSpanEnd});
}
inline std::string StdinReadFailed(std::string_view error) {
  return Cat({"Error reading from stdin: ", kErrorMark, error, kSpanEnd});
}

// After Removing, where --backup replaces a link an earlier run placed.
inline std::string LinkLedTo(std::string_view target, std::string_view content) {
  return Cat({"The link at ", kTargetMark, target, kSpanEnd, " led to ", kSourceMark, content, kSpanEnd});
}

inline std::string BackupFailed(std::string_view target, std::string_view reason) {
  return Cat({"failed backing up ", kTargetMark, target, kSpanEnd, " due to ", kErrorMark, reason, kSpanEnd});
}

// The reasons a backup name cannot be had, in mklinks' errors and in
// mklinks-check's "no backup name: REASON" alike.
inline std::string BackupInTheWay(std::string_view entry) {
  return Cat({entry, " is in the way: no backup name after it can be had"});
}
inline std::string BackupsUnexamined(std::string_view directory, std::string_view failure) {
  return Cat({"the backups in ", directory, " cannot be looked for (", failure, ")"});
}
inline std::string NoBackupNameDetail(std::string_view reason) { return Cat({"no backup name: ", reason}); }
// What went aside for a backup, without a no-replace rename, turned out a
// directory: it goes back.
inline constexpr std::string_view kBecameDirectory = "the entry at the target became a directory meanwhile";
// A backup that failed after what was at the target went aside, when it
// could not go back either.
inline std::string LeftAside(std::string_view failure, std::string_view aside, std::string_view back) {
  return Cat({failure, "; what was at the target is left at ", aside, " (", back, ")"});
}

// A word as a shell reads it back: plain where nothing in it is special
// (and, as a command's name, no "="), else double-quoted where it has no $,
// `, " or ! and no backslash before a backslash, a line end or the end,
// else single-quoted; "./" before a leading "-".
inline std::string ShellQuoted(std::string_view word, bool commandName = false) {
  std::string out = !word.empty() && word[0] == '-' ? "./" : "";
  bool plain = !word.empty(), doubled = !word.empty();
  for (std::size_t at = 0; at < word.size(); ++at) {
    const char c = word[at];
    plain &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view(commandName ? "_./@%+:,-" : "_./@%+=:,-").find(c) != std::string_view::npos;
    doubled &= std::string_view("$`\"!").find(c) == std::string_view::npos;
    if (c == '\\') doubled &= at + 1 < word.size() && word[at + 1] != '\\' && word[at + 1] != '\n';
  }
  if (plain) return out + std::string(word);
  if (doubled) return out + "\"" + std::string(word) + "\"";
  out += "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// After the parse error of an argument that names a file: the hint with
// the command it gives.
inline std::string InstructionFileHintWith(std::string_view file, std::string_view command) {
  return Cat({"to read instructions from ", file, ": ", command});
}
inline std::string InstructionFileHint(std::string_view file, std::string_view program = "mklinks") {
  return InstructionFileHintWith(file, Cat({"cat ", ShellQuoted(file), " | ", ShellQuoted(program, true)}));
}

// After the usage text, when standard input is a redirected file.
inline std::string RedirectedFileHint(std::string_view program) {
  return Cat({"standard input is a file, which is not read; to read instructions from it: cat <file> | ",
              ShellQuoted(program, true)});
}

// After the parse error of a first argument that looks like an option.
inline std::string NotAnOption(std::string_view program = "mklinks") {
  return Cat({"(not an option of ", program, ": see ", program, " --help)"});
}

// Before the Processing entry of a line with an odd path field; field is
// "source" or "target".
inline std::string BeginsWithBlank(std::string_view field, std::string_view text) {
  return Cat({"Warning: the ", field, " field '", text, "' begins with a blank"});
}
inline std::string EndsInBlank(std::string_view field, std::string_view text) {
  return Cat({"Warning: the ", field, " field '", text, "' ends in a blank"});
}
inline std::string HoldsComment(std::string_view field, std::string_view text) {
  return Cat({"Warning: the ", field, " field '", text, "' holds ' #': a comment must be a line of its own"});
}

// The summary on a terminal, and what would have helped its failed lines.
inline std::string Summary(std::string_view counts) { return Cat({"Done: ", counts}); }
inline std::string InTheWayHint(int count) {
  return std::to_string(count) +
         " failed with a real file, directory or other entry in the way: --backup moves it aside";
}
inline std::string NoParentHint(int count) {
  return std::to_string(count) + " failed with a missing parent directory: --parents makes it";
}
inline std::string LinkElsewhereHint(int count) {
  return std::to_string(count) +
         " failed with a link elsewhere on an unforced line: --force, or ,true on the line, replaces it";
}

// --prune: a stale link removed, with what it led to; a failed removal.
inline std::string RemovingStale(std::string_view link, std::string_view content) {
  return Cat(
      {"Removing stale link at ", kTargetMark, link, kSpanEnd, ", which led to ", kSourceMark, content, kSpanEnd});
}
inline std::string StaleRemovalFailed(std::string_view link, std::string_view error) {
  return Cat({"Failed removing stale link at ", kTargetMark, link, kSpanEnd, " due to ", kErrorMark, error, kSpanEnd});
}
inline std::string UnlistedDirectory(std::string_view directory, std::string_view failure) {
  return Cat({"Failed looking for stale links in ", kTargetMark, directory, kSpanEnd, " due to ", kErrorMark, failure,
              kSpanEnd});
}

// Why --prune does not run; plain, as mklinks logs it and mklinks-check
// writes it after "mklinks-check: ".
inline std::string PruneRefused(std::string_view sourcesDirectory) {
  constexpr std::string_view kWhy =
      ", where links of every kind lead; --prune needs every source inside one repository, such as ~/dotfiles";
  if (sourcesDirectory.empty()) return Cat({"refusing --prune: the sources share no directory", kWhy});
  return Cat({"refusing --prune: the directory that holds every source, ", sourcesDirectory,
              ", is a root, the home directory or one above it", kWhy});
}

// --relative where no relative content can be made.
inline constexpr std::string_view kAcrossVolumesText =
    "the source is on another volume, and no relative path leads from one volume to another";
inline std::string NoRelativeContent(std::string_view target, std::string_view problem) {
  return Cat({"cannot make a relative link at ", kTargetMark, target, kSpanEnd, ": ", kErrorMark, problem, kSpanEnd});
}

// An option of another program's, refused.
inline std::string OptionNotTaken(std::string_view program, std::string_view option) {
  const std::string_view owners = program == "mklinks-remove" ? "mklinks and mklinks-check" : "mklinks-remove";
  return Cat({program, " does not take ", option, ": it is an option of ", owners, " (see ", program, " --help)"});
}

// Why --parents does not follow a link at a directory it was to make.
inline std::string UntrustedLinkOnTheWay(std::string_view directory) {
  return Cat({"mkdir ", directory,
              ": a symbolic link is there, and it belongs to neither this user nor the directory's owner, and others "
              "may write to the directory"});
}

}  // namespace entry

// The entries of mklinks-remove, without their time headers and line ends.
namespace remove_entry {

using entry::Removing;
inline std::string NothingToRemove(std::string_view target) {
  return Cat({"Nothing to remove at ", kTargetMark, target, kSpanEnd});
}
inline std::string NotALink(std::string_view target) {
  return Cat({"Keeping ", kTargetMark, target, kSpanEnd, ": not a symlink"});
}
inline std::string KeptForeignLink(std::string_view target) {
  return Cat({"Keeping ", kTargetMark, target, kSpanEnd, ": ", entry::kForeignLinkDetailText});
}
inline std::string LinksElsewhere(std::string_view target) {
  return Cat({"Keeping ", kTargetMark, target, kSpanEnd, ": it links to something else"});
}
inline std::string IsTheSource(std::string_view target) {
  return Cat({"Keeping ", kTargetMark, target, kSpanEnd, ": it is the source itself"});
}
inline std::string ContentUnreadable(std::string_view target, std::string_view error) {
  return Cat({"could not read the symlink at ", kTargetMark, target, kSpanEnd, ", stopping; err: ", kErrorMark, error,
              kSpanEnd});
}
inline std::string ChangedBeforeRemoval(std::string_view target) {
  return Cat({kTargetMark, target, kSpanEnd, " changed before its link could be removed"});
}
inline std::string RestoreFailed(std::string_view backup, std::string_view target, std::string_view failure) {
  return Cat({"failed restoring ", kTargetMark, backup, kSpanEnd, " to ", kTargetMark, target, kSpanEnd, " due to ",
              kErrorMark, failure, kSpanEnd});
}
inline std::string Restoring(std::string_view backup, std::string_view target) {
  return Cat({"Restoring ", kTargetMark, backup, kSpanEnd, " to ", kTargetMark, target, kSpanEnd});
}
// No backup could be looked for; the reason is entry::BackupsUnexamined.
inline std::string NoRestore(std::string_view target, std::string_view reason) {
  return Cat(
      {"failed restoring a backup to ", kTargetMark, target, kSpanEnd, " due to ", kErrorMark, reason, kSpanEnd});
}
inline std::string UntrustedBackup(std::string_view backup, std::string_view target) {
  return Cat({"refusing to restore ", kTargetMark, backup, kSpanEnd, " to ", kTargetMark, target, kSpanEnd,
              ": it belongs to neither this user nor the directory's owner, and others may write to the directory"});
}

}  // namespace remove_entry

}  // namespace mklinks::test
