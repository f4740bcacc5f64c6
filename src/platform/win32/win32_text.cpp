/*
 * Converts text between UTF-8 and UTF-16, splits a command line, turns tick counts into a time of
 * day and words an error code. The functions keep no state between calls; what must come from the
 * system is passed in as a value or a callback. The two conversions share the surrogate arithmetic
 * in opposite directions, and ProgramArguments hands any non-empty line to SplitCommandLine.
 */
#include "platform/win32/win32_text.h"

#include <utility>

#include "core/utf8.h"

namespace mklinks::win32 {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Surrogates are not rejected here, which is how Utf16ToUtf8 can keep an unpaired one. Example:
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The result views the caller's characters, so it must not outlive them.
std::string_view TrimLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: a byte yields at most one unit, and a four-byte sequence yields
  // two.
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t length = DecodeUtf8(text, code);
    // Stepping over a single byte keeps the loop moving and lets decoding resume at the very next
    // byte.
    if (length == 0) {
      out.push_back(kReplacement);
      text.remove_prefix(1);
      continue;
    }
    if (code >= 0x10000) {
      // Example: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose low ten bits
      // 0x200 give DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, unit);  // an unpaired surrogate too
    }
  }
  return out;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;  // so that "" makes an (empty) argument
  bool quoted = false;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (!quoted && IsBlank(c)) {
      if (inArgument) arguments.push_back(std::exchange(current, std::string()));
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      std::size_t run = 0;
      while (i < line.size() && line[i] == '\\') {
        ++run;
        ++i;
      }
      // Backslashes are special only before a quote. Three and a quote give one backslash and a
      // literal quote; four and a quote give two backslashes, and the quote then opens or closes a
      // span.
      if (i < line.size() && line[i] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current.push_back('"');
          ++i;
        }
        // With an even run the quote is taken next, as a span's quote.
      } else {
        current.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      // A doubled quote inside a span adds one quote and also ends the span, so "a""b c" splits at
      // the blank into a"b and c.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        current.push_back('"');
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    current.push_back(c);
    ++i;
  }
  // Reaching the end also finishes an argument whose quote was never closed.
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::vector<std::string> ProgramArguments(std::string_view commandLine,
                                          const std::function<std::string()>& executablePath) {
  // A line of blanks alone is not empty: it is split and gives no arguments.
  if (commandLine.empty()) return {executablePath()};
  return SplitCommandLine(commandLine);
}

LocalTime TimeOfDayFromTicks(std::uint64_t localTicks) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  // Example: 900,610,000,005 ticks are 90,061 whole seconds, 3,661 into the day, so 01:01:01; the
  // 5 ticks left over become 500 ns.
  std::uint64_t secondOfDay = localTicks / kTicksPerSecond % 86400;
  LocalTime time;
  time.hour = static_cast<int>(secondOfDay / 3600);
  time.minute = static_cast<int>(secondOfDay / 60 % 60);
  time.second = static_cast<int>(secondOfDay % 60);
  time.nanosecond = static_cast<long>(localTicks % kTicksPerSecond * 100);
  return time;
}

LocalTime TimeOfDay(std::uint64_t utcTicks, std::optional<std::uint64_t> localTicks) {
  return TimeOfDayFromTicks(localTicks.value_or(utcTicks));
}

std::string ReasonText(std::uint32_t code, const MessageLookup& lookup) {
  for (std::uint32_t language : {kLanguageEnglishUs, kLanguageDefault}) {
    std::optional<std::string> text = lookup(code, language);
    if (!text) continue;
    std::string_view trimmed = TrimLineEnds(*text);
    // A text of line ends alone counts as none, so the next language is tried. The copy is needed
    // because the view ends with this pass's text.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "winapi error #" + std::to_string(code);
}

}  // namespace mklinks::win32
