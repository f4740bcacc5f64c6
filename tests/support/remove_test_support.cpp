#include "remove_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "expected_text.h"

namespace mklinks::testing {

namespace {

void Describe(const std::string& path, const std::string& name, std::map<std::string, std::string>& out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    out[name] = "lstat failed";
    return;
  }
  std::string kind = S_ISREG(st.st_mode)    ? "file"
                     : S_ISDIR(st.st_mode)  ? "directory"
                     : S_ISLNK(st.st_mode)  ? "link"
                     : S_ISFIFO(st.st_mode) ? "fifo"
                                            : "other";
  std::string line = kind + " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  if (S_ISREG(st.st_mode)) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    line += " \"" + (fd < 0 ? std::string("unreadable") : ReadAllFrom(fd)) + "\"";
    if (fd >= 0) close(fd);
  } else if (S_ISLNK(st.st_mode)) {
    char buffer[8192];
    ssize_t got = readlink(path.c_str(), buffer, sizeof buffer);
    line += " -> \"" + std::string(buffer, got < 0 ? 0 : static_cast<std::size_t>(got)) + "\"";
  }
  out[name] = line;
  if (!S_ISDIR(st.st_mode)) return;
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) {
    out[name] += " unlistable";
    return;
  }
  std::vector<std::string> children;
  while (dirent* item = readdir(listing)) {
    std::string child = item->d_name;
    if (child != "." && child != "..") children.push_back(child);
  }
  closedir(listing);
  for (const std::string& child : children) Describe(path + "/" + child, name + "/" + child, out);
}

}  // namespace

std::map<std::string, std::string> DescribeEntries(const std::string& root) {
  std::map<std::string, std::string> entries;
  Describe(root, ".", entries);
  return entries;
}

}  // namespace mklinks::testing
