// A description of a tree fine enough to show any change a program could
// make to it, for the tests of mklinks-check.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

#include "posix_test_support.h"

namespace mklinks::test {

// Every entry below root and root itself, one line each in a fixed order:
// the kind and mode, inode, link count, size, modification and change
// times, the access time of everything but links, a file's content and a
// link's text. Files and directories are read without touching their access
// times.
std::string DescribeTree(const std::string& root);

// A link's text, empty when it cannot be read; a file's content, or
// "unreadable".
std::string LinkText(const std::string& path);
std::string FileContent(const std::string& path);

// Every entry below root and root itself, by its name relative to root
// ("." for root), each described by describe from its path and lstat;
// "lstat failed" where that fails and " unlistable" after a directory that
// cannot be listed. Links are never followed; directories are listed
// without touching their access times where the test may.
using DescribeEntry = std::function<std::string(const std::string& path, const struct stat& st)>;
std::map<std::string, std::string> DescribeEach(const std::string& root, const DescribeEntry& describe);

}  // namespace mklinks::test
