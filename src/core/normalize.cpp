/*
 * Turns a raw path field into an absolute, cleaned path in two separate steps. ConvertHome swaps a
 * leading "~" for the home directory while the field still has its quotes; NormalizePath then
 * drops quotes, turns backslashes into slashes and resolves what is relative. The home step must
 * come first, since NormalizePath gives "~" no special meaning.
 */
#include "core/normalize.h"

#include "core/format.h"
#include "core/messages.h"
#include "core/path_rules.h"

namespace mklinks {
namespace {

std::size_t LeadingQuotes(std::string_view input) {
  std::size_t quotes = 0;
  while (quotes < input.size() && input[quotes] == '"') ++quotes;
  return quotes;
}

// The field with its double quotes dropped and each "\" turned into "/",
// as every system reads a field (so one instruction file serves them all).
std::string WithoutQuotesAndBackslashes(std::string_view input) {
  std::string path(input);
  // Most fields hold neither.
  if (input.find('"') == std::string_view::npos && input.find('\\') == std::string_view::npos) return path;
  // The kept bytes are packed towards the front while reading from input, so no unread byte is
  // overwritten. For "a\b" in its quotes, five bytes, kept ends at 3 and the resize cuts the two
  // left over.
  std::size_t kept = 0;
  for (char c : input) {
    if (c != '"') path[kept++] = c == '\\' ? '/' : c;
  }
  path.resize(kept);
  return path;
}

// Whether the field, once its quotes and backslashes are gone, is absolute.
bool IsAbsoluteField(PathStyle style, std::string_view input) {
  // A leading quote can hide an absolute path, so the stripped copy is tested when either
  // character occurs; other fields avoid the copy.
  if (input.find('"') == std::string_view::npos && input.find('\\') == std::string_view::npos) {
    return IsAbsolutePath(style, input);
  }
  return IsAbsolutePath(style, WithoutQuotesAndBackslashes(input));
}

// A relative path, cleaned after the working directory.
std::string Resolved(PathStyle style, std::string_view path, std::string_view workingDirectory) {
  std::string joined;
  joined.reserve(workingDirectory.size() + 1 + path.size());
  // The "/" is added even after an empty working directory, which is what makes the root its
  // meaning: "a" becomes "/a".
  joined.append(workingDirectory).append("/").append(path);
  return CleanPath(style, std::move(joined));
}

}  // namespace

bool HasHomeMarker(std::string_view input) {
  std::size_t at = LeadingQuotes(input);
  if (at >= input.size() || input[at] != '~') return false;
  if (at + 1 == input.size()) return true;
  char next = input[at + 1];
  // A quote may follow because it is dropped later: "~"/x means ~/x, while ~bob/x has no marker.
  return next == '\\' || next == '/' || next == '"';
}

// Call it only when HasHomeMarker(input) holds, as the byte after the leading quotes is dropped
// unseen. Those quotes stay in the result for NormalizePath to remove.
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
  if (!home) return {std::string(input), std::string(kNoHomeDirectory)};
  return {ReplaceHomeMarker(input, *home), std::nullopt};
}

std::string NormalizePathText(PathStyle style, std::string_view input, std::string_view workingDirectory) {
  std::string path = WithoutQuotesAndBackslashes(input);
  if (IsAbsolutePath(style, path)) return CleanPath(style, std::move(path));
  return Resolved(style, path, workingDirectory);
}

Result<std::string> NormalizePath(std::string_view input, Environment& environment) {
  const PathStyle style = environment.PathSyntax();
  std::string workingDirectory;
  // This test must agree with the one in NormalizePathText: a relative field let through here
  // would be resolved against the root, as workingDirectory is still empty.
  if (!IsAbsoluteField(style, input)) {
    // Fetched afresh for every relative field.
    if (OsError failed = environment.AppendWorkingDirectory(workingDirectory)) {
      return {std::string(), NoWorkingDirectoryError(input, DescribeFailure(*failed, "."))};
    }
  }
  return {NormalizePathText(style, input, workingDirectory), std::nullopt};
}

}  // namespace mklinks
