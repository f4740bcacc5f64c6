// Terminal escape sequences that frame paths and error texts in messages.
// They are written as raw bytes whatever standard error is, unless the
// program switched them off (NO_COLOR) before its first message.
#pragma once

#include <string_view>

namespace mklinks {

inline constexpr std::string_view kMagenta = "\x1b[35m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kWhite = "\x1b[37m";

// The palette in use: the sequences, or all empty.
inline std::string_view SourceColor = kMagenta;
inline std::string_view TargetColor = kYellow;
inline std::string_view ErrorColor = kRed;
// Closes every coloured span; it selects white rather than resetting.
inline std::string_view TextColor = kWhite;

// Chooses the palette. Called once at start-up, before any message is
// built: a message keeps the marks it was built with.
inline void SetColorsEnabled(bool enabled) {
  SourceColor = enabled ? kMagenta : "";
  TargetColor = enabled ? kYellow : "";
  ErrorColor = enabled ? kRed : "";
  TextColor = enabled ? kWhite : "";
}

}  // namespace mklinks
