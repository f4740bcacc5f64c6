// The sources' directory of a run: the deepest directory that holds every
// normalised source of its lines, as a repository of dotfiles does. A link
// whose content lies in it is taken for one that mklinks placed.
#pragma once

#include <string>
#include <string_view>

#include "core/file_system.h"
#include "core/line_list.h"
#include "core/process.h"

namespace mklinks {

struct SourcesDirectory {
  std::string path;  // empty when no line has a source
  // A root, a volume's root, the home directory itself or one that holds
  // it: too wide to tell mklinks' links from anybody else's.
  bool tooWide = false;
};

// Parses every line (blank, comment and unparsable lines add nothing) and
// answers the directory that holds all their sources.
SourcesDirectory FindSourcesDirectory(const LineList& lines, Environment& environment);

// The sources' directory as named and where it finally is (its links
// resolved), for telling what lies in it; by default, none, which holds
// nothing.
class SourcesPlace {
 public:
  SourcesPlace() = default;
  SourcesPlace(std::string_view named, FileSystem& files);

  bool empty() const { return named_.empty(); }
  // Whether path lies below it.
  bool Holds(std::string_view path) const;
  // Whether path lies below it or is it.
  bool HoldsOrIs(std::string_view path) const;
  // Whether a link in the directory that finally is realDirectory, holding
  // content, leads into it: a relative content is read from there, an
  // extended-length Windows content in its plain form. The one rule by which
  // a link is taken for one that mklinks placed from these sources.
  bool HoldsLinkContent(std::string_view realDirectory, std::string_view content) const;

 private:
  PathStyle style_ = PathStyle::kPosix;
  std::string named_;
  std::string real_;
};

}  // namespace mklinks
