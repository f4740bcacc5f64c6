/*
 * Runs the program at MKLINKS_CHECK_BINARY in a forked child with chosen kinds of standard input
 * and output, and renders a directory tree as text, so that comparing two renderings shows whether
 * anything in it changed. RunCheckProgram opens the descriptors, forks, feeds the input, collects
 * the output and then waits for the child. Descriptors are opened close-on-exec, so the program
 * inherits just the copies placed on its standard streams. Setup failures in the parent throw
 * through Check, while those in the child become exit statuses.
 */
#include "check_test_support.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "reliability_support.h"

namespace mklinks::testing {

namespace {

// The message takes its reason from errno, so the tested call has to be the last one that could
// set it.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string ReadAllFrom(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A descriptor in non-blocking mode has nothing to read yet; poll sleeps until data or a
    // hang-up arrives, which avoids a busy loop.
    if (got < 0 && errno == EAGAIN) {
      struct pollfd waiting = {fd, POLLIN, 0};
      poll(&waiting, 1, -1);
      continue;
    }
    // End of file and any other read error both end the loop, so the caller gets the bytes read so
    // far and no sign of the failure.
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

std::string ReadFileAt(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened reads the same as an empty one.
  if (fd < 0) return std::string();
  std::string out = ReadAllFrom(fd);
  close(fd);
  return out;
}

void WriteAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the reader stopped reading
    done += static_cast<std::size_t>(wrote);
  }
}

// Opens without changing the access time, where the test may (its own files).
int OpenQuietly(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NOATIME | O_CLOEXEC);
  // Linux grants O_NOATIME only to the file's owner or a privileged process. For others the plain
  // open still yields the content, but reading may then move the access time.
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags | O_CLOEXEC);
  return fd;
}

// The nanoseconds are not padded: 5 s and 7 ns gives "5.7". That is enough to tell two times
// apart, but the text is not a decimal number.
std::string Time(const struct timespec& at) { return std::to_string(at.tv_sec) + "." + std::to_string(at.tv_nsec); }

// Adds one entry for path under name, then recurses into a directory's children. The lstat comes
// before anything is opened, so the recorded times are those from before this function's own
// reading.
void Describe(const std::string& path, const std::string& name, std::map<std::string, std::string>& out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    out[name] = "lstat failed";
    return;
  }
  std::string line = "mode " + std::to_string(st.st_mode) + " inode " + std::to_string(st.st_ino) + " links " +
                     std::to_string(st.st_nlink) + " size " + std::to_string(st.st_size) + " modified " +
                     Time(st.st_mtim) + " changed " + Time(st.st_ctim);
  // A link's access time is not compared: following a link to examine what
  // it leads to is reading it, which the kernel may record.
  if (!S_ISLNK(st.st_mode)) line += " accessed " + Time(st.st_atim);
  // Only regular files are opened for content; opening a fifo for reading would block until a
  // writer came.
  if (S_ISREG(st.st_mode)) {
    int fd = OpenQuietly(path, O_RDONLY);
    line += " content \"" + Printable(fd < 0 ? "unreadable" : ReadAllFrom(fd)) + "\"";
    if (fd >= 0) close(fd);
  } else if (S_ISLNK(st.st_mode)) {
    char buffer[8192];
    ssize_t got = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink adds no terminating null, so its return value gives the length; a failed call is
    // shown as an empty content.
    line += " holds \"" + Printable(std::string(buffer, got < 0 ? 0 : static_cast<std::size_t>(got))) + "\"";
  }
  out[name] = line;
  if (!S_ISDIR(st.st_mode)) return;
  int fd = OpenQuietly(path, O_RDONLY | O_DIRECTORY);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) {
    // fdopendir takes over the descriptor only when it succeeds, and closedir then closes it.
    // After a failure it still has to be closed here.
    if (fd >= 0) close(fd);
    out[name] += " unlistable";
    return;
  }
  // The names are gathered and the listing closed before the recursion, so a deep tree does not
  // hold one open directory per level.
  std::vector<std::string> children;
  while (dirent* item = readdir(listing)) {
    std::string child = item->d_name;
    if (child != "." && child != "..") children.push_back(child);
  }
  closedir(listing);
  for (const std::string& child : children) Describe(path + "/" + child, name + "/" + child, out);
}

}  // namespace

std::string DescribeTree(const std::string& root) {
  std::map<std::string, std::string> entries;
  Describe(root, ".", entries);
  std::string out;
  // The map iterates in name order, so the text does not depend on the order in which readdir
  // returned the entries.
  for (const auto& [name, line] : entries) out += "  " + Printable(name) + ": " + line + "\n";
  return out;
}

CheckRun RunCheckProgram(const CheckOptions& options) {
  ScratchDirectory io;
  const std::string errPath = io / "stderr";
  const std::string outPath = io / "stdout";
  int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(errFd >= 0, "open stderr file");

  int outFd = -1;      // the child's standard output
  int outReader = -1;  // the test's end of an output pipe
  switch (options.output) {
    case OutputKind::kFile:
      outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      Check(outFd >= 0, "open stdout file");
      break;
    // outFd stays -1, which tells the child to close its standard output.
    case OutputKind::kClosed:
      break;
    case OutputKind::kReaderGone:
    case OutputKind::kSlowNonBlockingPipe: {
      int fds[2];
      Check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
      outFd = fds[1];
      outReader = fds[0];
      if (options.output == OutputKind::kReaderGone) {
        // With the only reading end closed before the fork, the child's first write meets a broken
        // pipe.
        close(outReader);
        outReader = -1;
      } else {
        // The flag belongs to the open file description, which the child's dup2 copy shares, so
        // the program itself sees a full pipe as EAGAIN.
        Check(fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK) == 0, "O_NONBLOCK");
      }
      break;
    }
  }

  const RunOptions& run = options.run;
  int feedFd = -1;
  int childStdin = -1;
  const std::string fifoPath = io / "fifo";
  switch (run.stdinKind) {
    case StdinKind::kPipe: {
      int fds[2];
      Check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
      // Given the writing end, the child has a pipe on which read fails. feedFd then stays -1 and
      // stdinBytes is not sent.
      childStdin = options.stdinIsWriteEnd ? fds[1] : fds[0];
      feedFd = options.stdinIsWriteEnd ? -1 : fds[1];
      if (options.stdinIsWriteEnd) close(fds[0]);
      break;
    }
    case StdinKind::kSocket: {
      int fds[2];
      Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
      childStdin = fds[0];
      feedFd = fds[1];
      break;
    }
    case StdinKind::kFifo:
      // The fifo is only created here. Opening one end blocks until the other is opened, so the
      // child opens it for reading after the fork while the parent opens it for writing.
      Check(mkfifo(fifoPath.c_str(), 0600) == 0, "mkfifo");
      break;
    case StdinKind::kRegularFile:
      io.WriteFile("stdin", run.stdinBytes);
      childStdin = open((io / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case StdinKind::kDevNull:
      childStdin = open("/dev/null", O_RDONLY | O_CLOEXEC);
      break;
    case StdinKind::kTerminal: {
      int leader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      Check(leader >= 0 && grantpt(leader) == 0 && unlockpt(leader) == 0, "posix_openpt");
      childStdin = open(ptsname(leader), O_RDWR | O_NOCTTY | O_CLOEXEC);
      Check(childStdin >= 0, "open pts");
      close(leader);
      break;
    }
    case StdinKind::kClosed:
      break;
  }

  // Built before the fork, so the child has nothing left to allocate before execve.
  ChildCommandLine commandLine(run.argument0, run.arguments, run.environment, run.unsetEnvironment);
  const char* directory = run.workingDirectory.empty() ? nullptr : run.workingDirectory.c_str();
  const bool removeDirectory = options.removeWorkingDirectory;

  pid_t child = fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    if (run.stdinKind == StdinKind::kFifo) childStdin = open(fifoPath.c_str(), O_RDONLY);
    if (run.stdinKind == StdinKind::kClosed) {
      close(STDIN_FILENO);
    } else if (dup2(childStdin, STDIN_FILENO) < 0) {
      _exit(125);
    }
    if (outFd < 0) {
      close(STDOUT_FILENO);
    } else if (dup2(outFd, STDOUT_FILENO) < 0) {
      _exit(125);
    }
    if (dup2(errFd, STDERR_FILENO) < 0) _exit(125);
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    // The path is resolved after the chdir, so workingDirectory must be absolute here, and the
    // directory must be empty for rmdir to succeed.
    if (removeDirectory && rmdir(directory) != 0) _exit(126);
    // The test's own disposition must not hide what the program does.
    signal(SIGPIPE, SIG_DFL);
    execve(MKLINKS_CHECK_BINARY, commandLine.argv(), commandLine.envp());
    // Reached only if execve failed. The caller sees 125 for a descriptor, 126 for a directory and
    // 127 for the program itself, in the same field as the program's own statuses.
    _exit(127);
  }
  close(errFd);
  // While the parent held this writing end, ReadAllFrom would never reach the end of the output
  // pipe.
  if (outFd >= 0) close(outFd);
  if (childStdin >= 0) close(childStdin);
  if (run.stdinKind == StdinKind::kFifo) feedFd = open(fifoPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (feedFd >= 0) {
    // If the child exits without reading its input, write now fails and WriteAllTo returns, where
    // the signal would end the test. The setting outlasts this call and would pass through execve,
    // hence the reset in the child.
    signal(SIGPIPE, SIG_IGN);
    WriteAllTo(feedFd, run.stdinBytes);
    // Closing the feeding end is what gives the child its end of input.
    close(feedFd);
  }
  CheckRun result;
  if (outReader >= 0) {
    // Let the child fill the pipe and find it full before anything is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result.output = ReadAllFrom(outReader);
    close(outReader);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal is reported as a shell does it: SIGPIPE, 13, becomes 141.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The files are read only after waitpid, when the child has finished writing them.
  if (options.output == OutputKind::kFile) result.output = ReadFileAt(outPath);
  result.errors = ReadFileAt(errPath);
  return result;
}

}  // namespace mklinks::testing
