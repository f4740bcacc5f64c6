// Text, the command line, the clock and reason texts of Windows, as plain
// code that every host compiles and tests. Nothing here includes a Windows
// header; the constants carry the SDK's documented values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"

namespace mklinks::win32 {

// MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), and the system's default.
inline constexpr std::uint32_t kLanguageEnglishUs = (0x01 << 10) | 0x09;
inline constexpr std::uint32_t kLanguageDefault = 0;

// ---- Text ----

// The system's names are UTF-16 that may hold unpaired surrogates. Both
// directions keep one as its three-byte form (ED A0 80 to ED BF BF, as
// WTF-8 does), so that a working directory or profile path that holds one
// still names the same entry when it goes back to the system.

// UTF-8 to UTF-16; the three-byte form of a surrogate becomes that unit,
// unless it is a high one followed by a low one (a pair has a four-byte
// form); each byte that belongs to no valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate takes its three-byte form.
std::string Utf16ToUtf8(std::u16string_view text);

// ---- Process ----

// Splits a command line into arguments, argument 0 by the same rules as the
// others (unlike the system's own splitter).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument list of a process: an empty command line names the
// executable (asked for only then); any other line is split.
std::vector<std::string> ProgramArguments(std::string_view commandLine,
                                          const std::function<std::string()>& executablePath);

// Local time of day from a local FILETIME (100 ns ticks since 1601).
LocalTime TimeOfDayFromTicks(std::uint64_t localTicks);
// The time of day of the log: local where the conversion to local time
// worked, else the UTC time of day (a time off by the zone beats none).
LocalTime TimeOfDay(std::uint64_t utcTicks, std::optional<std::uint64_t> localTicks);

// ---- Reason texts ----

// The system's message for a code in a language, or nothing.
using MessageLookup = std::function<std::optional<std::string>(std::uint32_t code, std::uint32_t language)>;

// US English where the system has it, else the default language, with
// trailing CR/LF removed; "winapi error #<code>" when neither has a text.
std::string ReasonText(std::uint32_t code, const MessageLookup& lookup);

}  // namespace mklinks::win32
