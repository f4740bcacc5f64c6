// Helpers for the tests that run the built mklinks-remove: running it, the
// log entries it writes, and a description of a tree by what removal could
// change (each entry's kind, identity and content), without the times that
// any change in a directory moves on.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "posix_test_support.h"

namespace mklinks::test {

// Every entry below root and root itself, by its path relative to root:
// its kind, device and inode, and a file's content or a link's text.
// Links are never followed.
std::map<std::string, std::string> DescribeEntries(const std::string& root);

}  // namespace mklinks::test
