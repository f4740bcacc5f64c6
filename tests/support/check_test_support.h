// Helpers for the tests that run the built mklinks-check: running it with
// a chosen standard input and output, both captured, and a description of
// a tree fine enough to show any change a program could make to it.
#pragma once

#include <string>

#include "posix_test_support.h"

namespace mklinks::testing {

struct CheckOptions {
  // Arguments, standard input, working directory, environment. Its binary
  // is mklinks-check's and its output, removeWorkingDirectory and
  // stdinIsWriteEnd are taken from the fields below.
  RunOptions run;
  OutputKind output = OutputKind::kFile;
  // The working directory is removed before the program starts, so it has
  // none.
  bool removeWorkingDirectory = false;
  // With StdinKind::kPipe: standard input is the pipe's writing end, which
  // is a pipe that cannot be read.
  bool stdinIsWriteEnd = false;
};

struct CheckRun {
  int status = -1;     // the exit status, or 128 plus the signal
  std::string output;  // standard output (kFile, kSlowNonBlockingPipe)
  std::string errors;  // standard error
};

CheckRun RunCheckProgram(const CheckOptions& options);

// Every entry below root and root itself, one line each in a fixed order:
// the kind and mode, inode, link count, size, modification and change
// times, the access time of everything but links, a file's content and a
// link's text. Files and directories are read without touching their access
// times.
std::string DescribeTree(const std::string& root);

}  // namespace mklinks::testing
