// Helpers for tests that run against the real POSIX file system: a scratch
// directory, and running the built binary with a chosen standard input.
#pragma once

#include <string>
#include <vector>

namespace mklinks::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it (links removed, never followed) when the test ends.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void WriteFile(const std::string& name, const std::string& content) const;
  std::string ReadFile(const std::string& name) const;
  void MakeDirectory(const std::string& name) const;
  void MakeSymlink(const std::string& name, const std::string& content) const;
  // The link's content, or nothing when name is not a symbolic link.
  std::string LinkContent(const std::string& name) const;
  bool IsSymlink(const std::string& name) const;
  bool Exists(const std::string& name) const;  // without following

 private:
  std::string path_;
};

enum class StdinKind { kPipe, kSocket, kFifo, kRegularFile, kDevNull, kTerminal, kClosed };

struct RunOptions {
  std::vector<std::string> arguments;  // after argument 0
  std::string argument0 = "mklinks";
  StdinKind stdinKind = StdinKind::kDevNull;
  std::string stdinBytes;
  std::string workingDirectory;  // empty: the test's own
  std::vector<std::string> environment;  // NAME=value pairs, added or replacing
  std::vector<std::string> unsetEnvironment;
};

struct RunResult {
  int status = -1;
  std::string log;      // standard error as written
  std::string entries;  // standard error with each entry's time header removed
  bool headersWellFormed = false;  // every line began with "HH:MM:SS.ffffff "
};

RunResult RunProgram(const RunOptions& options);

// The binary under test: the one built with the tests, or the one that
// MKLINKS_BINARY_OVERRIDE names, to run the same tests against another build.
const char* MklinksBinary();

// Argument and environment arrays for execve, built before fork so that the
// child needs no allocation. The environment is the test's own with set
// (NAME=value pairs) added or replacing and the names in unset removed.
class ChildCommandLine {
 public:
  ChildCommandLine(std::string argument0, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& set, const std::vector<std::string>& unset);
  ChildCommandLine(const ChildCommandLine&) = delete;
  ChildCommandLine& operator=(const ChildCommandLine&) = delete;

  char** argv() { return argvPointers_.data(); }
  char** envp() { return envPointers_.data(); }

 private:
  std::vector<std::string> argv_;
  std::vector<std::string> environment_;
  std::vector<char*> argvPointers_;
  std::vector<char*> envPointers_;
};

}  // namespace mklinks::testing
