/*
 * Builds the log texts that tests expect and runs the built binary on descriptors the test
 * supplies. A test typically makes a Pipe, passes its ends to StartMklinks, closes its own copies,
 * feeds or reads the rest and then calls WaitForExit. Closing those copies matters, because a
 * reader sees the end of a pipe only when its last write end is closed. The remaining helpers
 * check, print or configure what such tests compare.
 */
#include "reliability_support.h"

#include "expected_text.h"
#include "posix_test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mklinks::testing {
namespace entry {

// Leaving out the colour marks, "/a", "/b" and true give "/a,/b,true". The flag itself is not
// coloured.
std::string Rendering(std::string_view source, std::string_view target, bool force) {
  return Cat({S, source, W, ",", T, target, W, ",", force ? "true" : "false"});
}

std::string Processing(std::string_view source, std::string_view target, bool force) {
  return "Processing: " + Rendering(source, target, force);
}

std::string ParseError(std::string_view line) {
  return Cat({"Error parsing line: ", S, "'", line, "'", W, ", error: ", E,
              kNotEnoughFieldsText, W});
}

// The rendering brings its own marks, so the source mark stands twice in a row at its start and
// the error colour follows only after the outer reset.
std::string Failed(std::string_view source, std::string_view target, bool force, std::string_view error) {
  return Cat({"Failed parsing instruction ", S, Rendering(source, target, force), W, " due to ",
              E, error, W});
}

std::string SourceMissing(std::string_view source) {
  return Cat({"instruction source ", S, source, W, " does not exist"});
}

std::string TargetExists(std::string_view target) {
  return Cat(
      {"target ", T, target, W, " exists - handle manually or set the 'forced' flag (3rd field)"});
}

std::string Refusing(std::string_view target) {
  return Cat({"refusing to delte actual (non symlink) file ", T, target, W});
}

// Both paths appear twice: coloured in the sentence, then plain inside the error text.
std::string CreationFailed(std::string_view source, std::string_view target, std::string_view reason) {
  return Cat({"failed creating symlink between ", S, source, W, " and ", T, target,
              W, " with error ", E, "symlink ", source, " ", target, ": ", reason, W});
}

std::string Same(std::string_view source, std::string_view target) {
  return Cat({"Source ", S, source, W, " and target ", T, target, W,
              " are the same, nothing to do..."});
}

std::string Removing(std::string_view target) { return Cat({"Removing symlink at ", T, target, W}); }

}  // namespace entry

pid_t StartMklinks(const Launch& launch) {
  // Built before the fork and kept alive until after it, since the child uses its arrays in
  // execve.
  ChildCommandLine commandLine("mklinks", launch.arguments, launch.environment, launch.unsetEnvironment);

  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) throw std::runtime_error("open /dev/null");
  const int stdinFd = launch.stdinFd >= 0 ? launch.stdinFd : devNull;
  const char* directory = launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str();

  // Other threads of the test may be running: the child calls only
  // async-signal-safe functions before exec.
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    // The exit codes tell setup failures apart: 125 for descriptors, 126 for the working
    // directory, 127 for execve. _exit is used so that the child does not flush output buffers
    // copied from the test.
    if (dup2(stdinFd, STDIN_FILENO) < 0) _exit(125);
    if (launch.stderrFd >= 0 && dup2(launch.stderrFd, STDERR_FILENO) < 0) _exit(125);
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    execve(MKLINKS_BINARY, commandLine.argv(), commandLine.envp());
    _exit(127);
  }
  close(devNull);
  return child;
}

// A process ended by SIGKILL, signal 9, gives 137. -1 means that waitpid itself failed, for
// instance because the child was already collected.
int WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The thread takes over fd and closes it, which is how the reader learns that the input is
// complete. The caller must not close it as well.
Feeder::Feeder(int fd, std::string bytes)
    : thread_([fd, bytes = std::move(bytes)] {
        std::size_t done = 0;
        while (done < bytes.size()) {
          ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
          if (wrote < 0 && errno == EINTR) continue;
          if (wrote <= 0) break;  // the reader is gone
          done += static_cast<std::size_t>(wrote);
        }
        close(fd);
      }) {
  // A reader that stops early must not kill the test.
  signal(SIGPIPE, SIG_IGN);
}

// Blocks until the thread has written everything or a write has failed, so the reading end must be
// drained or closed by then.
Feeder::~Feeder() { thread_.join(); }

Pipe::Pipe() {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

// Setting -1 makes a second call, or the destructor after it, do nothing. Otherwise it could close
// an unrelated descriptor that had been given the same number.
void Pipe::CloseRead() {
  if (fds[0] >= 0) close(fds[0]);
  fds[0] = -1;
}

void Pipe::CloseWrite() {
  if (fds[1] >= 0) close(fds[1]);
  fds[1] = -1;
}

bool HasTimeHeader(std::string_view line) {
  // "HH:MM:SS.ffffff "
  constexpr std::string_view shape = "00:00:00.000000 ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    char c = line[i];
    // A '0' in the shape stands for any digit; the other characters must match exactly.
    if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  auto two = [&](std::size_t at) { return (line[at] - '0') * 10 + (line[at + 1] - '0'); };
  // Seconds may reach 60 to allow a leap second: "23:59:60.000000 " passes and "24:00:00.000000 "
  // does not.
  return two(0) < 24 && two(3) < 60 && two(6) < 61;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    // char may be signed, and a byte such as 0xc3 would then be negative and print as more than
    // two hex digits.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      // A line feed is shown as an escape and also kept, so the output still breaks where the text
      // did.
      out.append("\\n\n");
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out.append(hex);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The whole value must be used up by the number: "12" gives 12, "12x" gives fallback, and so does
// an empty value.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* value = getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  unsigned long long number = std::strtoull(value, &end, 10);
  return *end == '\0' ? number : fallback;
}

}  // namespace mklinks::testing
