#include "core/normalize.h"

#include "core/format.h"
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

Result<std::string> ConvertHome(std::string_view input, Environment& environment) {
  if (!HasHomeMarker(input)) return {std::string(input), std::nullopt};
  std::optional<std::string> home = environment.HomeDirectory();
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

}  // namespace mklinks
