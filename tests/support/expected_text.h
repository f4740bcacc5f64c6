// Building blocks for the exact log texts that tests expect. The colour marks
// are spelled out here rather than taken from the code, so a swapped or
// mistyped mark fails the comparison.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mklinks::test {

inline constexpr std::string_view kSourceMark = "\x1b[35m";  // before a source
inline constexpr std::string_view kTargetMark = "\x1b[33m";  // before a target
inline constexpr std::string_view kErrorMark = "\x1b[31m";   // before an error text
inline constexpr std::string_view kSpanEnd = "\x1b[37m";     // after each coloured span

inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

inline constexpr std::string_view kNotEnoughFieldsText =
    "invalid format - not enough parameters (must have at least source and target)";

// A path field on Windows that is not UTF-8; byte as "0xE9".
inline std::string NotUtf8Text(std::string_view offset, std::string_view byte) {
  return Cat({"the byte at offset ", offset, " (", byte, ") is not UTF-8 - save the instruction file as UTF-8"});
}

// The log entries of mklinks, without their time headers and line ends.
namespace entry {

inline std::string Rendering(std::string_view source, std::string_view target, bool force) {
  return Cat({kSourceMark, source, kSpanEnd, ",", kTargetMark, target, kSpanEnd, ",", force ? "true" : "false"});
}

inline std::string Processing(std::string_view source, std::string_view target, bool force) {
  return "Processing: " + Rendering(source, target, force);
}

inline std::string ParseError(std::string_view line, std::string_view error = kNotEnoughFieldsText) {
  return Cat({"Error parsing line: ", kSourceMark, "'", line, "'", kSpanEnd, ", error: ", kErrorMark, error, kSpanEnd});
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
inline std::string SourceWithinTarget(std::string_view target) {
  return Cat({"refusing to replace ", kTargetMark, target, kSpanEnd, ": the source's path runs through it"});
}

inline std::string CreationFailed(std::string_view source, std::string_view target, std::string_view reason) {
  return Cat({"failed creating symlink between ", kSourceMark, source, kSpanEnd, " and ", kTargetMark, target, kSpanEnd,
              " with error ", kErrorMark, "symlink ", source, " ", target, ": ", reason, kSpanEnd});
}

inline std::string Same(std::string_view source, std::string_view target) {
  return Cat({"Source ", kSourceMark, source, kSpanEnd, " and target ", kTargetMark, target, kSpanEnd,
              " are the same, nothing to do..."});
}

inline std::string Removing(std::string_view target) {
  return Cat({"Removing symlink at ", kTargetMark, target, kSpanEnd});
}

inline std::string BackingUp(std::string_view target, std::string_view backup) {
  return Cat({"Backing up ", kTargetMark, target, kSpanEnd, " to ", kTargetMark, backup, kSpanEnd});
}

inline std::string Restoring(std::string_view backup, std::string_view target) {
  return Cat({"Restoring ", kTargetMark, backup, kSpanEnd, " to ", kTargetMark, target, kSpanEnd});
}

// After Removing, where --backup replaces a link an earlier run placed.
inline std::string LinkLedTo(std::string_view target, std::string_view content) {
  return Cat({"The link at ", kTargetMark, target, kSpanEnd, " led to ", kSourceMark, content, kSpanEnd});
}

// A word as a shell reads it back: plain where nothing in it is special,
// else double-quoted where it has no $, `, " or !, else single-quoted; "./"
// before a leading "-".
inline std::string ShellQuoted(std::string_view word) {
  std::string out = !word.empty() && word[0] == '-' ? "./" : "";
  bool plain = !word.empty(), doubled = !word.empty() && word.back() != '\\';
  for (char c : word) {
    plain &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("_./@%+=:,-").find(c) != std::string_view::npos;
    doubled &= std::string_view("$`\"!").find(c) == std::string_view::npos;
  }
  if (plain) return out + std::string(word);
  if (doubled) return out + "\"" + std::string(word) + "\"";
  out += "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// After the parse error of an argument that names a file.
inline std::string InstructionFileHint(std::string_view file, std::string_view program = "mklinks") {
  return Cat({"to read instructions from ", file, ": cat ", ShellQuoted(file), " | ", ShellQuoted(program)});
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

}  // namespace remove_entry

}  // namespace mklinks::test
