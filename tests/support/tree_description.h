// Descriptions of a real tree, to compare before and after a run: one with
// every detail a program could change, times included, for the programs
// that must change nothing; one by entry, without the times that any change
// in a directory moves on, for the tests that work out what a run changes.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

namespace mklinks::test {

// Every entry below root and root itself, one line each in a fixed order:
// the kind and mode, inode, link count, size, modification and change
// times, the access time of everything but links, a file's content and a
// link's text. Files and directories are read without touching their access
// times.
std::string DescribeTreeWithTimes(const std::string& root);

// Every entry below root and root itself, by its path relative to root
// ("./a/b", "." for root): its kind ("file", "directory", "link", "fifo" or
// "other") first, its permission bits, device and inode, and a file's
// content or a link's text.
using EntryDescriptions = std::map<std::string, std::string>;
EntryDescriptions DescribeEntries(const std::string& root);

// Every entry below root and root itself, by its path relative to root,
// each described by describe from its path and lstat; "lstat failed" where
// that fails and " unlistable" after a directory that cannot be listed.
// Links are never followed; directories are listed without touching their
// access times where the test may.
using DescribeEntry = std::function<std::string(const std::string& path, const struct stat& st)>;
EntryDescriptions DescribeEachEntry(const std::string& root, const DescribeEntry& describe);

// A link's text, empty when it cannot be read; a file's content, or
// "unreadable".
std::string LinkText(const std::string& path);
std::string FileContent(const std::string& path);

}  // namespace mklinks::test
