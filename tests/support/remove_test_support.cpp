/*
 * Turns a tree into a map of one-line descriptions by handing DescribeEach a callback that builds
 * each line from a path and its stat data.
 */
#include "remove_test_support.h"

#include <sys/stat.h>

#include "check_test_support.h"

namespace mklinks::test {

std::map<std::string, std::string> DescribeEntries(const std::string& root) {
  return DescribeEach(root, [](const std::string& path, const struct stat& st) {
    std::string kind = S_ISREG(st.st_mode)    ? "file"
                       : S_ISDIR(st.st_mode)  ? "directory"
                       : S_ISLNK(st.st_mode)  ? "link"
                       : S_ISFIFO(st.st_mode) ? "fifo"
                                              : "other";
    // Device and inode together identify an entry, so one deleted and made again under its name
    // normally shows up as changed.
    std::string line = kind + " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (S_ISREG(st.st_mode)) line += " \"" + FileContent(path) + "\"";
    if (S_ISLNK(st.st_mode)) line += " -> \"" + LinkText(path) + "\"";
    return line;
  });
}

}  // namespace mklinks::test
