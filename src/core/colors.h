// Terminal escape sequences that frame paths and error texts in messages.
// They are written as raw bytes whatever standard error is.
#pragma once

#include <string_view>

namespace mklinks {

inline constexpr std::string_view SourceColor = "\x1b[35m";  // magenta
inline constexpr std::string_view TargetColor = "\x1b[33m";  // yellow
inline constexpr std::string_view ErrorColor = "\x1b[31m";   // red
// Closes every coloured span; it selects white rather than resetting.
inline constexpr std::string_view TextColor = "\x1b[37m";

}  // namespace mklinks
