// The sources' directory of a run: the deepest directory that holds every
// normalised source of its lines, as a repository of dotfiles does. A link
// whose content lies in it is taken for one that mklinks placed.
#pragma once

#include <string>

#include "core/line_list.h"
#include "core/process.h"

namespace mklinks {

struct SourcesDirectory {
  std::string path;  // empty when no line has a source
  // A root, a volume's root or the home directory itself: too wide to tell
  // mklinks' links from anybody else's.
  bool tooWide = false;
};

// Parses every line (blank, comment and unparsable lines add nothing) and
// answers the directory that holds all their sources.
SourcesDirectory FindSourcesDirectory(const LineList& lines, Environment& environment);

}  // namespace mklinks
