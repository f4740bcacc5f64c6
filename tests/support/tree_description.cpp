/*
 * Walks a directory tree depth first and records one text per entry in a map keyed by path, so
 * that two snapshots can be compared as values. One recursive walk does the listing and a callback
 * passed in chooses what each line says, with or without times. Reads go through an open that
 * leaves access times alone where the system allows it, because the snapshot with times would
 * otherwise be changed by taking it.
 */
#include "tree_description.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "posix_test_support.h"
#include "reliability_support.h"

namespace mklinks::test {

namespace {

// Opens without changing the access time, where the test may (its own files).
int OpenQuietly(const std::string& path, int flags) {
  // Linux refuses O_NOATIME with EPERM on a file the caller neither owns nor has the privilege
  // for, hence the second try without it. Other errors are returned as -1 at once.
  int fd = open(path.c_str(), flags | O_NOATIME | O_CLOEXEC);
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags | O_CLOEXEC);
  return fd;
}

// The nanoseconds are not padded: 5 s and 7 ns gives "5.7". Different times still give different
// texts, which is what a comparison needs.
std::string Time(const struct timespec& at) { return std::to_string(at.tv_sec) + "." + std::to_string(at.tv_nsec); }

void Walk(const std::string& path, const std::string& name, const DescribeEntry& describe, EntryDescriptions& out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    out[name] = "lstat failed";
    return;
  }
  out[name] = describe(path, st);
  if (!S_ISDIR(st.st_mode)) return;
  int fd = OpenQuietly(path, O_RDONLY | O_DIRECTORY);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) {
    // A successful fdopendir takes over the descriptor and closedir closes it, so only its failure
    // leaves fd to be closed here.
    if (fd >= 0) close(fd);
    out[name] += " unlistable";
    return;
  }
  // The names are collected and the listing closed before going down, so a deep tree does not hold
  // one open descriptor per level.
  std::vector<std::string> children;
  while (dirent* item = readdir(listing)) {
    std::string child = item->d_name;
    if (child != "." && child != "..") children.push_back(child);
  }
  closedir(listing);
  for (const std::string& child : children) Walk(path + "/" + child, name + "/" + child, describe, out);
}

}  // namespace

std::string LinkText(const std::string& path) {
  char buffer[8192];
  ssize_t got = readlink(path.c_str(), buffer, sizeof buffer);
  // readlink adds no NUL, so the length it returns sets the end of the text. A text longer than
  // the buffer is cut at 8192 bytes.
  return std::string(buffer, got < 0 ? 0 : static_cast<std::size_t>(got));
}

std::string FileContent(const std::string& path) {
  int fd = OpenQuietly(path, O_RDONLY);
  if (fd < 0) return "unreadable";
  std::string content = ReadAllFrom(fd);
  close(fd);
  return content;
}

EntryDescriptions DescribeEachEntry(const std::string& root, const DescribeEntry& describe) {
  EntryDescriptions entries;
  Walk(root, ".", describe, entries);
  return entries;
}

std::string DescribeTreeWithTimes(const std::string& root) {
  const EntryDescriptions entries = DescribeEachEntry(root, [](const std::string& path, const struct stat& st) {
    std::string line = "mode " + std::to_string(st.st_mode) + " inode " + std::to_string(st.st_ino) + " links " +
                       std::to_string(st.st_nlink) + " size " + std::to_string(st.st_size) + " modified " +
                       Time(st.st_mtim) + " changed " + Time(st.st_ctim);
    // A link's access time is not compared: following a link to examine what
    // it leads to is reading it, which the kernel may record.
    if (!S_ISLNK(st.st_mode)) line += " accessed " + Time(st.st_atim);
    if (S_ISREG(st.st_mode)) line += " content \"" + Printable(FileContent(path)) + "\"";
    if (S_ISLNK(st.st_mode)) line += " holds \"" + Printable(LinkText(path)) + "\"";
    return line;
  });
  std::string out;
  // The map iterates in key order, so the result does not depend on the order in which readdir
  // gave the names.
  for (const auto& [name, line] : entries) out += "  " + Printable(name) + ": " + line + "\n";
  return out;
}

EntryDescriptions DescribeEntries(const std::string& root) {
  return DescribeEachEntry(root, [](const std::string& path, const struct stat& st) {
    const char* kind = S_ISREG(st.st_mode)    ? "file"
                       : S_ISDIR(st.st_mode)  ? "directory"
                       : S_ISLNK(st.st_mode)  ? "link"
                       : S_ISFIFO(st.st_mode) ? "fifo"
                                              : "other";
    std::string line = std::string(kind) + " mode " + std::to_string(st.st_mode & 07777) + " id " +
                       std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (S_ISREG(st.st_mode)) line += " \"" + FileContent(path) + "\"";
    if (S_ISLNK(st.st_mode)) line += " -> \"" + LinkText(path) + "\"";
    return line;
  });
}

}  // namespace mklinks::test
