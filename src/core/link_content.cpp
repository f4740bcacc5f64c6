/*
 * Works out the text a link should hold and compares it with what a link does hold.
 * ResolvedDirectory serves both ends of RelativeContentFor, and HoldsContentFor builds on that to
 * judge an existing link.
 */
#include "core/link_content.h"

#include "core/decision.h"
#include "core/messages.h"
#include "core/path_rules.h"

namespace mklinks {

OsResult<std::string> ResolvedDirectory(std::string_view directory, FileSystem& files) {
  OsResult<std::string> real = files.RealPath(directory);
  if (!real.error || real.error->cause != FailureCause::kNotFound) return real;
  const PathStyle style = files.PathSyntax();
  const std::string_view above = ParentDirectory(style, directory);
  // A parent as long as the directory itself means there is nothing left to climb: the recursion
  // ends with the not-found error.
  if (above.size() == directory.size()) return real;
  OsResult<std::string> resolvedAbove = ResolvedDirectory(above, files);
  if (resolvedAbove.error) return resolvedAbove;
  // Unwinding puts the missing names back: if /a leads to /r and /a/b does not exist, /a/b/c gives
  // /r, then /r/b, then /r/b/c.
  return {ResolveAgainst(style, resolvedAbove.value, LastElement(style, directory)), std::nullopt};
}

Result<std::string> RelativeContentFor(std::string_view source, std::string_view target, FileSystem& files) {
  const PathStyle style = files.PathSyntax();
  const std::string_view targetDirectory = ParentDirectory(style, target);
  OsResult<std::string> from = ResolvedDirectory(targetDirectory, files);
  if (from.error) return {{}, DescribeFailure(*from.error, targetDirectory)};
  const std::string_view sourceDirectory = ParentDirectory(style, source);
  OsResult<std::string> holder = ResolvedDirectory(sourceDirectory, files);
  if (holder.error) return {{}, DescribeFailure(*holder.error, sourceDirectory)};
  const std::string to = ResolveAgainst(style, holder.value, LastElement(style, source));
  std::optional<std::string> relative = RelativePath(style, from.value, to);
  if (!relative) return {{}, std::string(kAcrossVolumesDetail)};
  return {std::move(*relative), std::nullopt};
}

bool HoldsContentFor(std::string_view content, std::string_view linkPath, std::string_view source, FileSystem& files) {
  const PathStyle style = files.PathSyntax();
  if (IsContentFor(content, source, files)) return true;
  // Absolute content that failed the first test cannot equal a relative path, so no directory need
  // be resolved.
  if (IsAbsolutePath(style, content)) return false;
  Result<std::string> relative = RelativeContentFor(source, linkPath, files);
  return !relative.error && relative.value == content;
}

}  // namespace mklinks
