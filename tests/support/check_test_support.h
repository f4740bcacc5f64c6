// A description of a tree fine enough to show any change a program could
// make to it, for the tests of mklinks-check.
#pragma once

#include <string>

#include "posix_test_support.h"

namespace mklinks::testing {

// Every entry below root and root itself, one line each in a fixed order:
// the kind and mode, inode, link count, size, modification and change
// times, the access time of everything but links, a file's content and a
// link's text. Files and directories are read without touching their access
// times.
std::string DescribeTree(const std::string& root);

}  // namespace mklinks::testing
