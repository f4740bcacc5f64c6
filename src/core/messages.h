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
#include <string>
#include <string_view>
#include <type_traits>

#include "core/colors.h"
#include "core/format.h"

namespace mklinks {

struct Painted {
  std::string_view mark;
  std::string_view text;
};
inline Painted AsSource(std::string_view path) { return {SourceColor, path}; }
inline Painted AsTarget(std::string_view path) { return {TargetColor, path}; }
inline Painted AsError(std::string_view text) { return {ErrorColor, text}; }

namespace message_pieces {

template <typename Piece>
constexpr std::size_t Width() {
  return std::is_same_v<std::decay_t<Piece>, Painted> ? 3 : 1;
}
inline void Put(std::string_view*& at, std::string_view text) { *at++ = text; }
inline void Put(std::string_view*& at, const Painted& painted) {
  *at++ = painted.mark;
  *at++ = painted.text;
  *at++ = TextColor;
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

// ---- mklinks: the notes of placement ----
std::string SameNote(std::string_view source, std::string_view target);
std::string RemovingNote(std::string_view target);
std::string CreatingDirectoryNote(std::string_view directory);
std::string BackingUpNote(std::string_view target, std::string_view backup);

// ---- mklinks: why a line was not placed ----
std::string SourceMissingError(std::string_view source);
std::string TargetExistsError(std::string_view target);
std::string TargetIsSourceError(std::string_view target);
std::string LinkProbeError(std::string_view target, std::string_view probeError);
std::string RealEntryError(std::string_view target);
std::string DeletionError(std::string_view target, std::string_view failure);
std::string CreationError(std::string_view source, std::string_view target, std::string_view failure);
// The replacement worked; only the cleaning up after it did not.
std::string OldLinkLeftError(std::string_view target, std::string_view left, std::string_view failure);
// A backup name for target could not be found, or used.
std::string NoBackupNameError(std::string_view target, std::string_view failure);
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

// ---- mklinks-remove ----
std::string NothingToRemoveNote(std::string_view target);
std::string KeptNotALinkNote(std::string_view target);
std::string KeptLinksElsewhereNote(std::string_view target);
std::string KeptIsSourceNote(std::string_view target);
std::string RestoringNote(std::string_view backup, std::string_view target);
std::string RestoreError(std::string_view backup, std::string_view target, std::string_view failure);
std::string ContentError(std::string_view target, std::string_view readError);
std::string ChangedBeforeRemovalError(std::string_view target);

// ---- The loop of mklinks and mklinks-remove ----
std::string StdinStatError(std::string_view failure);
std::string StdinReadError(std::string_view failure);
inline constexpr std::string_view kNoInputLine = "No input provided";
inline constexpr std::string_view kSupplyInputLine = "Supply input as either arguments (source,target,force?)";
std::string ViaStdinLine(std::string_view programName);
std::string ParseErrorEntry(std::string_view line, std::string_view error);
std::string ProcessingEntry(std::string_view rendering);
std::string FailedInstructionEntry(std::string_view rendering, std::string_view error);

}  // namespace mklinks
