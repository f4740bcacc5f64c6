#include "reliability_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace mklinks::testing {
namespace {

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace

namespace entry {

std::string Rendering(std::string_view source, std::string_view target, bool force) {
  return Cat({kSourceMark, source, kTextMark, ",", kTargetMark, target, kTextMark, ",", force ? "true" : "false"});
}

std::string Processing(std::string_view source, std::string_view target, bool force) {
  return "Processing: " + Rendering(source, target, force);
}

std::string ParseError(std::string_view line) {
  return Cat({"Error parsing line: ", kSourceMark, "'", line, "'", kTextMark, ", error: ", kErrorMark,
              kNotEnoughFieldsText, kTextMark});
}

std::string Failed(std::string_view source, std::string_view target, bool force, std::string_view error) {
  return Cat({"Failed parsing instruction ", kSourceMark, Rendering(source, target, force), kTextMark, " due to ",
              kErrorMark, error, kTextMark});
}

std::string SourceMissing(std::string_view source) {
  return Cat({"instruction source ", kSourceMark, source, kTextMark, " does not exist"});
}

std::string TargetExists(std::string_view target) {
  return Cat(
      {"target ", kTargetMark, target, kTextMark, " exists - handle manually or set the 'forced' flag (3rd field)"});
}

std::string Refusing(std::string_view target) {
  return Cat({"refusing to delte actual (non symlink) file ", kTargetMark, target, kTextMark});
}

std::string CreationFailed(std::string_view source, std::string_view target, std::string_view reason) {
  return Cat({"failed creating symlink between ", kSourceMark, source, kTextMark, " and ", kTargetMark, target,
              kTextMark, " with error ", kErrorMark, "symlink ", source, " ", target, ": ", reason, kTextMark});
}

std::string Same(std::string_view source, std::string_view target) {
  return Cat({"Source ", kSourceMark, source, kTextMark, " and target ", kTargetMark, target, kTextMark,
              " are the same, nothing to do..."});
}

std::string Removing(std::string_view target) { return Cat({"Removing symlink at ", kTargetMark, target, kTextMark}); }

}  // namespace entry

pid_t StartMklinks(const Launch& launch) {
  std::vector<std::string> environment;
  for (char** pair = environ; *pair != nullptr; ++pair) {
    std::string name(*pair, std::strcspn(*pair, "="));
    bool dropped = false;
    for (const std::string& set : launch.environment) dropped |= set.compare(0, name.size() + 1, name + "=") == 0;
    for (const std::string& unset : launch.unsetEnvironment) dropped |= unset == name;
    if (!dropped) environment.emplace_back(*pair);
  }
  environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
  std::vector<char*> envp;
  for (std::string& pair : environment) envp.push_back(pair.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv{"mklinks"};
  argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argvp;
  for (std::string& argument : argv) argvp.push_back(argument.data());
  argvp.push_back(nullptr);

  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) throw std::runtime_error("open /dev/null");
  const int stdinFd = launch.stdinFd >= 0 ? launch.stdinFd : devNull;
  const char* directory = launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str();

  // Other threads of the test may be running: the child calls only
  // async-signal-safe functions before exec.
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (dup2(stdinFd, STDIN_FILENO) < 0) _exit(125);
    if (launch.stderrFd >= 0 && dup2(launch.stderrFd, STDERR_FILENO) < 0) _exit(125);
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    execve(MKLINKS_BINARY, argvp.data(), envp.data());
    _exit(127);
  }
  close(devNull);
  return child;
}

int WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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

Feeder::~Feeder() { thread_.join(); }

Pipe::Pipe() {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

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
    if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  auto two = [&](std::size_t at) { return (line[at] - '0') * 10 + (line[at + 1] - '0'); };
  return two(0) < 24 && two(3) < 60 && two(6) < 61;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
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

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* value = getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  unsigned long long number = std::strtoull(value, &end, 10);
  return *end == '\0' ? number : fallback;
}

}  // namespace mklinks::testing
