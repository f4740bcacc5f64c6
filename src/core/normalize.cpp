#include "core/normalize.h"

#include <cstdint>

#include "core/format.h"
#include "core/path_rules.h"

namespace mklinks {
namespace {

std::size_t LeadingQuotes(std::string_view input) {
  std::size_t quotes = 0;
  while (quotes < input.size() && input[quotes] == '"') ++quotes;
  return quotes;
}

// A field in normal form is read byte by byte through these states.
enum FieldState : unsigned char {
  kAfterSlash,  // an element starts: it must not be empty
  kInElement,   // the element so far is neither empty, "." nor ".."
  kOneDot,      // the element so far is "."
  kTwoDots,     // the element so far is ".."
  kNotNormal,   // an empty, "." or ".." element, or a quote or backslash
  kFieldStates
};
// Each state's row holds, for every byte, the next state's row: the state
// times 256, so that a step is one addition and one load.
struct FieldStates {
  std::uint16_t next[kFieldStates * 256] = {};
  constexpr FieldStates() {
    for (int state = 0; state < kFieldStates; ++state) {
      for (int byte = 0; byte < 256; ++byte) {
        int to = kInElement;
        if (state == kNotNormal || byte == '"' || byte == '\\') {
          to = kNotNormal;
        } else if (byte == '/') {
          to = state == kInElement ? kAfterSlash : kNotNormal;
        } else if (byte == '.' && state == kAfterSlash) {
          to = kOneDot;
        } else if (byte == '.' && state == kOneDot) {
          to = kTwoDots;
        }
        next[state * 256 + byte] = static_cast<std::uint16_t>(to * 256);
      }
    }
  }
};
constexpr FieldStates kFieldStateTable;

// Whether a field is its own normal form under POSIX rules: absolute, with
// no quote or backslash, and no empty, "." or ".." element and no trailing
// "/". Most fields are, and they are then taken as they stand, after one
// table step per byte.
bool IsNormalPosixField(std::string_view input) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(input.data());
  const unsigned char* const end = at + input.size();
  if (at == end || *at != '/') return false;
  if (input.size() == 1) return true;
  const std::uint16_t* const next = kFieldStateTable.next;
  unsigned row = kAfterSlash * 256;
  for (++at; end - at >= 8; at += 8) {
    row = next[row + at[0]];
    row = next[row + at[1]];
    row = next[row + at[2]];
    row = next[row + at[3]];
    row = next[row + at[4]];
    row = next[row + at[5]];
    row = next[row + at[6]];
    row = next[row + at[7]];
  }
  for (; at < end; ++at) row = next[row + *at];
  return row == kInElement * 256;
}

}  // namespace

bool HasHomeMarker(std::string_view input) {
  std::size_t at = LeadingQuotes(input);
  if (at >= input.size() || input[at] != '~') return false;
  if (at + 1 == input.size()) return true;
  char next = input[at + 1];
  return next == '\\' || next == '/' || next == '"';
}

std::string ReplaceHomeMarker(std::string_view input, std::string_view home) {
  std::size_t at = LeadingQuotes(input);
  std::string result;
  result.reserve(input.size() + home.size());
  result.append(input.substr(0, at)).append(home).append(input.substr(at + 1));
  return result;
}

Result<std::string> ConvertHome(std::string_view input, Environment& environment) {
  if (!HasHomeMarker(input)) return {std::string(input), std::nullopt};
  std::optional<std::string> home = environment.HomeDirectory();
  if (!home) return {std::string(input), std::string("home directory not available")};
  return {ReplaceHomeMarker(input, *home), std::nullopt};
}

std::string NormalizePathText(PathStyle style, std::string_view input,
                              std::string_view workingDirectory) {
  if (style == PathStyle::kPosix && IsNormalPosixField(input)) return std::string(input);
  // Most other fields are absolute paths with nothing to filter out.
  bool plain = true;
  for (char c : input) plain = plain && c != '"' && c != '\\';
  if (plain && IsAbsolutePath(style, input)) {
    return CleanPath(style, input);
  }
  // The working directory goes in front now and is cut off again when the
  // field turns out to be absolute, so the field is copied only once.
  std::string joined;
  joined.reserve(workingDirectory.size() + 1 + input.size());
  joined.append(workingDirectory).push_back('/');
  const std::size_t fieldStart = joined.size();
  joined.append(input);
  std::size_t kept = fieldStart;
  for (std::size_t at = fieldStart; at < joined.size(); ++at) {
    char c = joined[at];
    if (c == '"') continue;
    joined[kept++] = c == '\\' ? '/' : c;
  }
  joined.resize(kept);
  std::string_view path = std::string_view(joined).substr(fieldStart);
  if (IsAbsolutePath(style, path)) return CleanPath(style, path);
  return CleanPath(style, joined);
}

bool NeedsWorkingDirectory(PathStyle style, std::string_view input) {
  bool quoted = input.find('"') != std::string_view::npos;
  // Windows rules take "\" as a separator already, so only POSIX needs it turned.
  bool turned = style == PathStyle::kPosix && input.find('\\') != std::string_view::npos;
  if (!quoted && !turned) return !IsAbsolutePath(style, input);
  std::string filtered;
  filtered.reserve(input.size());
  for (char c : input) {
    if (c != '"') filtered.push_back(c == '\\' ? '/' : c);
  }
  return !IsAbsolutePath(style, filtered);
}

Result<std::string> NormalizePath(std::string_view input, Environment& environment) {
  const PathStyle style = environment.PathSyntax();
  if (!NeedsWorkingDirectory(style, input)) return {NormalizePathText(style, input, {}), std::nullopt};
  // Fetched afresh for every relative field, into storage kept from the last one.
  thread_local std::string workingDirectory;
  workingDirectory.clear();
  if (OsError failed = environment.AppendWorkingDirectory(workingDirectory)) {
    return {std::string(), Format("cannot resolve relative path '%s': the working directory is unavailable (%s)",
                                  {input, DescribeFailure(*failed, ".")})};
  }
  return {NormalizePathText(style, input, workingDirectory), std::nullopt};
}

Error NormalizePathInto(std::string& out, std::string_view input, Environment& environment) {
  if (environment.PathSyntax() == PathStyle::kPosix && IsNormalPosixField(input)) {
    out.resize(input.size());
    WriteText(out.data(), input);
    return std::nullopt;
  }
  Result<std::string> normalized = NormalizePath(input, environment);
  if (normalized.error) return std::move(normalized.error);
  out.assign(normalized.value);
  return std::nullopt;
}

}  // namespace mklinks
