#include "core/normalize.h"

#include "core/path_rules.h"

namespace mklinks {
namespace {

std::size_t LeadingQuotes(std::string_view input) {
  std::size_t quotes = 0;
  while (quotes < input.size() && input[quotes] == '"') ++quotes;
  return quotes;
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

Result<std::string> ConvertHome(std::string_view input, Platform& platform) {
  if (!HasHomeMarker(input)) return {std::string(input), std::nullopt};
  std::optional<std::string> home = platform.HomeDirectory();
  if (!home) return {std::string(input), std::string("home directory not available")};
  return {ReplaceHomeMarker(input, *home), std::nullopt};
}

std::string NormalizePathText(PathStyle style, std::string_view input,
                              std::string_view workingDirectory) {
  // Most fields are absolute paths with nothing to filter out.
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

std::string NormalizePath(std::string_view input, Platform& platform) {
  // Fetched afresh on every call, into storage kept from the last one.
  thread_local std::string workingDirectory;
  workingDirectory.clear();
  platform.AppendWorkingDirectory(workingDirectory);
  return NormalizePathText(platform.Paths(), input, workingDirectory);
}

}  // namespace mklinks
