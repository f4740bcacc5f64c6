#include "core/sources_directory.h"

#include "core/instruction.h"
#include "core/normalize.h"
#include "core/path_rules.h"

namespace mklinks {

SourcesDirectory FindSourcesDirectory(const LineList& lines, Environment& environment) {
  const PathStyle style = environment.PathSyntax();
  SourcesDirectory found;
  bool any = false;
  lines.ForEach([&](std::string_view line) {
    if (IsBlankOrComment(line)) return;
    Result<LinkInstruction> parsed = parseLine(line, environment);
    if (parsed.error) return;
    const std::string_view holder = ParentDirectory(style, parsed.value.Source);
    found.path = any ? std::string(CommonDirectory(style, found.path, holder)) : std::string(holder);
    any = true;
  });
  if (!any) return found;
  const bool isRoot = found.path.empty() || ParentDirectory(style, found.path).size() == found.path.size();
  bool isHome = false;
  if (std::optional<std::string> home = environment.HomeDirectory()) {
    Result<std::string> normalised = NormalizePath(*home, environment);
    isHome = !normalised.error && IsSamePath(style, normalised.value, found.path);
  }
  found.tooWide = isRoot || isHome;
  return found;
}

}  // namespace mklinks
