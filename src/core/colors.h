// The colour marks: terminal escape sequences that frame paths and error
// texts in messages. They are written as raw bytes whatever standard error
// is, unless the program switched them off (NO_COLOR) before its first
// message.
#pragma once

#include <string>
#include <string_view>

#include "core/process.h"

namespace mklinks {

// The marks in use: the sequences, or all empty.
struct Palette {
  std::string_view source;
  std::string_view target;
  std::string_view error;
  std::string_view text;  // closes every coloured span
};

// For a log written to a file or a pipe: spans close with white, the bytes
// such logs have always held.
inline constexpr Palette kColours{"\x1b[35m", "\x1b[33m", "\x1b[31m", "\x1b[37m"};
// For a terminal: spans close with the default colour, so that no text
// turns white on a light background and the terminal is left as it was.
inline constexpr Palette kTerminalColours{"\x1b[35m", "\x1b[33m", "\x1b[31m", "\x1b[39m"};
inline constexpr Palette kNoColours{};

namespace palette_detail {
inline Palette inUse = kColours;
}

inline std::string_view SourceColor() { return palette_detail::inUse.source; }
inline std::string_view TargetColor() { return palette_detail::inUse.target; }
inline std::string_view ErrorColor() { return palette_detail::inUse.error; }
inline std::string_view TextColor() { return palette_detail::inUse.text; }

// Chooses the palette. Called once at start-up, before any message is
// built: a message keeps the marks it was built with.
inline void UsePalette(const Palette& palette) { palette_detail::inUse = palette; }
inline void SetColorsEnabled(bool enabled) { UsePalette(enabled ? kColours : kNoColours); }

// The palette for the log: none when NO_COLOR is set and not empty, or when
// the log's reader would see the marks as text (ErrorOutput::
// TakesColorMarks, not asked under NO_COLOR); the terminal's on a terminal;
// else the one for files and pipes.
const Palette& PaletteFor(Environment& environment, ErrorOutput& log);

// The message without the marks it was built with, for output that carries
// no colour. The marks are taken out as the palette in use writes them, so a
// path that itself holds one of those sequences loses it too.
std::string WithoutColorMarks(std::string_view message);

}  // namespace mklinks
