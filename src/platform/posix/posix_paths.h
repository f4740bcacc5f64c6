// The paths the *at calls take: an entry of the directory a replacement
// holds open is named relative to it, and a path longer than the system
// takes whole is reached through its own directory.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

namespace mklinks::posix {

// How a directory is opened to name entries relative to it: for its path
// alone where the system can (O_PATH), so that a directory with write and
// search permission but no read permission can be held too.
#ifdef O_PATH
inline constexpr int kDirectoryHandleFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kDirectoryHandleFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A directory held open, with the path it was opened by.
struct HeldDirectory {
  int fd = -1;
  std::string path;  // ends in "/"
};

// A path as the *at calls take it: relative to the held directory when it
// names an entry in it; else whole, or, when it is too long for the system
// to take whole, its last element relative to its own directory, opened for
// the call.
class AtPath {
 public:
  AtPath() = default;
  AtPath(const AtPath&) = delete;
  AtPath& operator=(const AtPath&) = delete;
  ~AtPath() { Close(); }

  // Fails with the errno to report: EINVAL for a NUL byte, ENAMETOOLONG
  // where even the directory is too long, or what opening it said.
  int Open(std::string_view path, const HeldDirectory& held);

  int directory() const { return directory_; }
  const char* name() const { return text_.c_str(); }

 private:
  void Close();

  int directory_ = AT_FDCWD;
  int owned_ = -1;
  std::string text_;
};

}  // namespace mklinks::posix
