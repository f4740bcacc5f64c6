// Building blocks for the exact log texts that tests expect. The colour marks
// are spelled out here rather than taken from the code, so a swapped or
// mistyped mark fails the comparison.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mklinks::testing {

inline constexpr std::string_view S = "\x1b[35m";  // before a source
inline constexpr std::string_view T = "\x1b[33m";  // before a target
inline constexpr std::string_view E = "\x1b[31m";  // before an error text
inline constexpr std::string_view W = "\x1b[37m";  // after each coloured span

inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

inline constexpr std::string_view kNotEnoughFieldsText =
    "invalid format - not enough parameters (must have at least source and target)";

// The log entries of mklinks, without their time headers and line ends.
namespace entry {

inline std::string Rendering(std::string_view source, std::string_view target, bool force) {
  return Cat({S, source, W, ",", T, target, W, ",", force ? "true" : "false"});
}

inline std::string Processing(std::string_view source, std::string_view target, bool force) {
  return "Processing: " + Rendering(source, target, force);
}

inline std::string ParseError(std::string_view line) {
  return Cat({"Error parsing line: ", S, "'", line, "'", W, ", error: ", E,
              kNotEnoughFieldsText, W});
}

inline std::string Failed(std::string_view source, std::string_view target, bool force, std::string_view error) {
  return Cat({"Failed parsing instruction ", S, Rendering(source, target, force), W, " due to ",
              E, error, W});
}

inline std::string SourceMissing(std::string_view source) {
  return Cat({"instruction source ", S, source, W, " does not exist"});
}

inline std::string TargetExists(std::string_view target) {
  return Cat(
      {"target ", T, target, W, " exists - handle manually or set the 'forced' flag (3rd field)"});
}

inline std::string Refusing(std::string_view target) {
  return Cat({"refusing to delte actual (non symlink) file ", T, target, W});
}

inline std::string TargetIsSource(std::string_view target) {
  return Cat({"refusing to replace ", T, target, W, ": it is the source itself"});
}

inline std::string SourceWithinTarget(std::string_view target) {
  return Cat({"refusing to replace ", T, target, W, ": the source's path runs through it"});
}

inline std::string CreationFailed(std::string_view source, std::string_view target, std::string_view reason) {
  return Cat({"failed creating symlink between ", S, source, W, " and ", T, target,
              W, " with error ", E, "symlink ", source, " ", target, ": ", reason, W});
}

inline std::string Same(std::string_view source, std::string_view target) {
  return Cat({"Source ", S, source, W, " and target ", T, target, W,
              " are the same, nothing to do..."});
}

inline std::string Removing(std::string_view target) { return Cat({"Removing symlink at ", T, target, W}); }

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
inline std::string NothingToRemove(std::string_view target) { return Cat({"Nothing to remove at ", T, target, W}); }
inline std::string NotALink(std::string_view target) { return Cat({"Keeping ", T, target, W, ": not a symlink"}); }
inline std::string LinksElsewhere(std::string_view target) {
  return Cat({"Keeping ", T, target, W, ": it links to something else"});
}
inline std::string IsTheSource(std::string_view target) {
  return Cat({"Keeping ", T, target, W, ": it is the source itself"});
}

}  // namespace remove_entry

}  // namespace mklinks::testing
