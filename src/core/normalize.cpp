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
  std::string path;
  path.reserve(workingDirectory.size() + 1 + input.size());
  for (char c : input) {
    if (c == '"') continue;
    path.push_back(c == '\\' ? '/' : c);
  }
  if (IsAbsolutePath(style, path)) return CleanPath(style, path);
  std::string joined;
  joined.reserve(workingDirectory.size() + 1 + path.size());
  joined.append(workingDirectory).append("/").append(path);
  return CleanPath(style, joined);
}

std::string NormalizePath(std::string_view input, Platform& platform) {
  std::string workingDirectory;
  platform.AppendWorkingDirectory(workingDirectory);
  return NormalizePathText(platform.Paths(), input, workingDirectory);
}

}  // namespace mklinks
