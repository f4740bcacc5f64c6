// Helpers for tests that run against the real POSIX file system: a scratch
// directory, and running a built binary with a chosen standard input and
// output.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace mklinks::test {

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

enum class OutputKind {
  kInherited,            // the test's own standard output
  kFile,                 // captured
  kClosed,               // no standard output at all
  kReaderGone,           // a pipe whose reading end is closed
  kSlowNonBlockingPipe,  // a non-blocking pipe, read only after a pause
  kDevFull,              // /dev/full: every write fails, the disk is full
};

// The standard outputs that take nothing, each with the reason a write to
// it fails with.
struct FailingOutput {
  OutputKind kind;
  const char* reason;
};
inline constexpr FailingOutput kFailingOutputs[] = {
    {OutputKind::kDevFull, "No space left on device"},
    {OutputKind::kClosed, "Bad file descriptor"},
    {OutputKind::kReaderGone, "Broken pipe"},
};

// Where a run's standard error goes; whichever it is, what arrives is the
// run's log.
enum class ErrorKind {
  kFile,
  kPipe,
  kTerminal,  // a pseudo-terminal in raw mode, so line ends arrive as written
};

// The programs under test.
enum class Program { kMklinks, kCheck, kRemove };

// The program under test as it is started: which one, its command line,
// where, with what environment, as whom and under which limits. A run to its
// end (RunOptions) and a started child (StartProgram) both take one.
struct Invocation {
  std::vector<std::string> arguments = {};  // after argument 0
  std::string workingDirectory = {};        // empty: the test's own
  // The working directory is removed once the child is in it, so the
  // program has none.
  bool removeWorkingDirectory = false;
  Program program = Program::kMklinks;
  const char* binary = nullptr;                    // nullptr: the program's, as built
  std::string argument0 = {};                      // empty: the program's name
  std::vector<std::string> environment = {};       // NAME=value pairs, added or replacing
  std::vector<std::string> unsetEnvironment = {};  // names
  // As root: the program runs as uid and gid 65534 (nobody), without
  // supplementary groups, so that permissions count. Its exit status is 124
  // when the ids cannot be dropped, 127 when it cannot be run as that user.
  bool dropRoot = false;
  unsigned long fileSizeLimit = 0;      // bytes, as ulimit -f sets it; 0: the test's own limit
  unsigned long addressSpaceLimit = 0;  // bytes; 0: the test's own limit
  bool withoutCoreDump = false;         // a signal that dumps core leaves no file behind
};

// A run to its end: the invocation, and the kinds of its standard streams.
struct RunOptions : Invocation {
  StdinKind stdinKind = StdinKind::kDevNull;
  std::string stdinBytes;
  // With StdinKind::kPipe: standard input is the pipe's writing end, which
  // is a pipe that cannot be read.
  bool stdinIsWriteEnd = false;
  OutputKind output = OutputKind::kFile;
  ErrorKind errorOutput = ErrorKind::kFile;
};

struct RunResult {
  int status = -1;                 // the exit status, or 128 plus the signal
  std::string output;              // standard output (kFile, kSlowNonBlockingPipe)
  std::string log;                 // standard error as written
  std::string entries;             // standard error with each entry's time header removed
  bool headersWellFormed = false;  // every line began with "HH:MM:SS.ffffff "
};

// A started child's side of a program waited for separately (WaitForExit),
// for the tests that need its pid, several runs sharing one standard error,
// or large streamed outputs: the descriptors of the test's choosing, and
// what happens before exec. RunProgram starts its runs through the same.
struct Child {
  int stdinFd = -1;                 // -1: /dev/null
  int stdoutFd = -1;                // -1: the test's own
  int stderrFd = -1;                // -1: the test's own
  bool closeStdin = false;          // no standard input at all
  bool closeStdout = false;         // no standard output at all
  const char* stdinFifo = nullptr;  // standard input opened from this FIFO by the child
  int holdFd = -1;                  // the child waits for a byte here before exec, so its pid is known first
  bool traced = false;              // a ptrace tracee of the test, stopped at exec (Linux)
};

// The child's exit code when it cannot be traced here.
inline constexpr int kNoTracing = 121;

// Starts the program; the caller keeps its own copies of the descriptors.
// The interrupts get their default actions and none is blocked, whatever
// the test inherited (a background job ignores SIGINT).
pid_t StartProgram(const Invocation& invocation, const Child& child = {});
// The exit status, or 128 plus the signal that ended the process.
int WaitForExit(pid_t child);

// Runs the program to its end, its standard input fed all of stdinBytes
// (for the kinds that have a writer) and its standard error captured. It
// starts with the default action for SIGPIPE, whatever the test's own.
RunResult RunProgram(const RunOptions& options);
// The program with these arguments, in workingDirectory (empty: the test's own).
RunResult RunWithArguments(Program program, std::vector<std::string> arguments,
                           const std::string& workingDirectory = "");

// Throws, with errno's text, unless ok: for a fixture's own steps.
void Check(bool ok, const std::string& what);

// For the tests where permissions must count. Root passes every permission
// check, so as root the tree below dir goes to uid 65534 and the run drops to
// that user; anyone else is already a user that permissions count for.
void MakePermissionsCount(const ScratchDirectory& dir, Invocation& invocation);
// Why a run that was to drop root could not (the ids could not be dropped,
// or that user cannot run the binary), or empty when it ran.
std::string DropRootFailure(const Invocation& invocation, const RunResult& run);

// The names in directory that a replacement gives an entry for a while
// (IsReplacementTemporaryName), sorted; one saying so when directory cannot
// be listed.
std::vector<std::string> TemporaryNamesIn(const std::string& directory);

// Everything fd gives until its end (waiting on a non-blocking one).
std::string ReadAllFrom(int fd);
// Writes all of bytes to fd, or as much as its reader takes before it goes.
void WriteAllTo(int fd, std::string_view bytes);

// Whether line starts with a well-formed "HH:MM:SS.ffffff " header.
bool HasTimeHeader(std::string_view line);

// The binary under test: the one built with the tests, or the one that
// MKLINKS_BINARY_OVERRIDE names, to run the same tests against another build;
// MKLINKS_CHECK_BINARY_OVERRIDE and MKLINKS_REMOVE_BINARY_OVERRIDE do the
// same for the other two programs.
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

}  // namespace mklinks::test
