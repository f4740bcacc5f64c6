// The path preparation for the *at calls.
#include "platform/posix/posix_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace mklinks::posix {

// Picks a directory descriptor and a name for it, valid until the next Open or destruction. The
// held directory is tried before any length check: with "/a/" held, "/a/b" becomes "b", while
// "/a/b/c" has a further slash and is handled as an ordinary path.
int AtPath::Open(std::string_view path, const HeldDirectory& held) {
  Close();
  if (path.find('\0') != std::string_view::npos) return EINVAL;
  if (held.fd >= 0 && path.size() > held.path.size() && path.substr(0, held.path.size()) == held.path &&
      path.find('/', held.path.size()) == std::string_view::npos) {
    text_.assign(path.substr(held.path.size()));
    directory_ = held.fd;
    return 0;
  }
  // PATH_MAX counts the terminating NUL, so a path of exactly that length is too long.
  if (path.size() < PATH_MAX) {
    text_.assign(path);
    directory_ = AT_FDCWD;
    return 0;
  }
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos || slash == 0 || slash >= PATH_MAX) return ENAMETOOLONG;
  std::string parent(path.substr(0, slash));
  int opened = open(parent.c_str(), kDirectoryHandleFlags);
  if (opened < 0) return errno;
  directory_ = owned_ = opened;
  text_.assign(path.substr(slash + 1));
  // After a trailing slash no name is left; "." stands for the opened directory itself.
  if (text_.empty()) text_.push_back('.');
  return 0;
}

void AtPath::Close() {
  // Closes only what Open opened; a held descriptor stays with its holder.
  if (owned_ >= 0) close(owned_);
  owned_ = -1;
  directory_ = AT_FDCWD;
}

}  // namespace mklinks::posix
