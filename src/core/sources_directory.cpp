/*
 * Folds the parent directories of the lines' sources into one common directory and judges whether
 * it is too wide to recognise links by. SourcesPlace compares paths with a directory both as named
 * and as resolved. It resolves once, at construction, so later changes to links on the way go
 * unseen.
 */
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
    // The holder views parsed, which dies with this call, so the result is copied. Holders /d/vim
    // and /d/zsh give /d.
    found.path = any ? std::string(CommonDirectory(style, found.path, holder)) : std::string(holder);
    any = true;
  });
  // Leaves before the root test, which would count the empty path as too wide.
  if (!any) return found;
  const bool isRoot = found.path.empty() || ParentDirectory(style, found.path).size() == found.path.size();
  bool isHome = false;
  if (std::optional<std::string> home = environment.HomeDirectory()) {
    Result<std::string> normalised = NormalizePath(*home, environment);
    // A directory that holds the home (/home, /Users) is wider still.
    isHome = !normalised.error &&
             (IsSamePath(style, normalised.value, found.path) || IsBelow(style, normalised.value, found.path));
  }
  found.tooWide = isRoot || isHome;
  return found;
}

SourcesPlace::SourcesPlace(std::string_view named, FileSystem& files) : style_(files.PathSyntax()), named_(named) {
  if (named_.empty()) return;
  OsResult<std::string> real = files.RealPath(named);
  // On failure real_ stays empty and only the named form is compared.
  if (!real.error) real_ = std::move(real.value);
}

bool SourcesPlace::Holds(std::string_view path) const {
  if (named_.empty()) return false;
  return IsBelow(style_, path, named_) || (!real_.empty() && IsBelow(style_, path, real_));
}

bool SourcesPlace::HoldsOrIs(std::string_view path) const {
  if (named_.empty()) return false;
  return Holds(path) || IsSamePath(style_, path, named_) || (!real_.empty() && IsSamePath(style_, path, real_));
}

bool SourcesPlace::HoldsLinkContent(std::string_view realDirectory, std::string_view content) const {
  // In /h/cfg, content ../dots/rc is tested as /h/dots/rc.
  return Holds(ResolveAgainst(style_, realDirectory, PlainWindowsForm(style_, content)));
}

}  // namespace mklinks
