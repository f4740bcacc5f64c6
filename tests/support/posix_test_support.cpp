/*
 * Starts the programs under test on real POSIX descriptors and collects what they write, in
 * scratch directories that are deleted afterwards. RunProgram is the complete route: it opens the
 * requested kinds of standard input, output and error, hands the child's ends to StartProgram,
 * feeds and drains its own ends, waits, then strips the time headers from the log. StartProgram
 * does the fork, the child's setup and the exec, and reports setup failures as reserved exit codes
 * that DropRootFailure partly translates. Failed setup calls in the test process mostly go through
 * Check, which throws.
 */
#include "posix_test_support.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#ifdef __linux__
#include <sys/ptrace.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/temporary_name.h"

extern char** environ;

namespace mklinks::test {

// The message takes its reason from errno, so nothing that may change errno belongs between the
// failing call and this one.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

RunResult RunWithArguments(Program program, std::vector<std::string> arguments, const std::string& workingDirectory) {
  RunOptions options;
  options.program = program;
  options.arguments = std::move(arguments);
  options.workingDirectory = workingDirectory;
  return RunProgram(options);
}

namespace {

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file.
std::string ReadFileAt(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string out = ReadAllFrom(fd);
  close(fd);
  return out;
}

}  // namespace

// Loops because write may take only part of the bytes. A failure is swallowed, since a child may
// rightly exit before reading all its input; SIGPIPE has to be ignored beforehand, or the failed
// write would end the test process.
void WriteAllTo(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the reader stopped reading
    done += static_cast<std::size_t>(wrote);
  }
}

// Matches the shape first, where '0' stands for any digit and every other character for itself,
// then the ranges. Seconds up to 60 pass, which leaves room for a leap second: "23:59:60.000000 "
// is a header, "24:00:00.000000 " is not.
bool HasTimeHeader(std::string_view line) {
  // "HH:MM:SS.ffffff "
  constexpr std::string_view shape = "00:00:00.000000 ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    char c = line[i];
    if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  // Reads two digits as a number. The shape check above has already established that both are
  // digits and that the line is long enough.
  auto two = [&](std::size_t at) { return (line[at] - '0') * 10 + (line[at + 1] - '0'); };
  return two(0) < 24 && two(3) < 60 && two(6) < 61;
}

// Splits a log into lines without their line ends, dropping the 16-character header where there is
// one. A final line end adds no empty entry, but a blank line in the middle does: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> EntriesOf(std::string_view log) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(at, end - at);
    entries.emplace_back(HasTimeHeader(line) ? line.substr(16) : line);
    at = end + 1;
  }
  return entries;
}

// Reads until the end of input. A non-blocking descriptor with nothing to read yet is waited on
// with poll rather than taken as the end; any other error, such as a terminal's EIO, ends the read
// and keeps what came before.
std::string ReadAllFrom(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      struct pollfd waiting = {fd, POLLIN, 0};
      poll(&waiting, 1, -1);
      continue;
    }
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

ScratchDirectory::ScratchDirectory() {
  // mkdtemp replaces the X characters in place, so it needs this string's own writable buffer.
  std::string templ = (std::filesystem::temp_directory_path() / "mklinks-test-XXXXXX").string();
  Check(mkdtemp(templ.data()) != nullptr, "mkdtemp");
  // Resolve /tmp itself, so paths compare as the tool prints them.
  path_ = std::filesystem::canonical(templ).string();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Restore search and write rights a test may have taken away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Runs before the iterator advances, which is when it opens the directory it stands on, so the
    // rights are back in time. Links are skipped because chmod follows them and would change
    // something outside the scratch directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream out(*this / name, std::ios::binary);
  out << content;
  Check(static_cast<bool>(out), "write " + name);
}

std::string ScratchDirectory::ReadFile(const std::string& name) const {
  std::ifstream in(*this / name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void ScratchDirectory::MakeDirectory(const std::string& name) const {
  Check(mkdir((*this / name).c_str(), 0755) == 0, "mkdir " + name);
}

// The content is stored as given and need not name anything that exists, so tests can make
// dangling links.
void ScratchDirectory::MakeSymlink(const std::string& name, const std::string& content) const {
  Check(symlink(content.c_str(), (*this / name).c_str()) == 0, "symlink " + name);
}

// readlink writes no terminating zero, so the string is built from the returned length. Content
// beyond the 8192-byte buffer would be cut off.
std::string ScratchDirectory::LinkContent(const std::string& name) const {
  char buffer[8192];
  ssize_t got = readlink((*this / name).c_str(), buffer, sizeof buffer);
  return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
}

bool ScratchDirectory::IsSymlink(const std::string& name) const {
  struct stat st;
  return lstat((*this / name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ScratchDirectory::Exists(const std::string& name) const {
  struct stat st;
  return lstat((*this / name).c_str(), &st) == 0;
}

// Copies everything into owned strings first and takes pointers afterwards. The pointers lead into
// those strings, so neither vector of strings may change once the pointer arrays are filled.
ChildCommandLine::ChildCommandLine(std::string argument0, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& set, const std::vector<std::string>& unset) {
  argv_.push_back(std::move(argument0));
  argv_.insert(argv_.end(), arguments.begin(), arguments.end());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string name(*entry, std::strcspn(*entry, "="));
    bool replaced = false;
    // Compares the name together with its "=", so that a pair "PATHX=1" does not drop an inherited
    // "PATH=/bin".
    for (const std::string& pair : set) replaced |= pair.compare(0, name.size() + 1, name + "=") == 0;
    for (const std::string& dropped : unset) replaced |= dropped == name;
    if (!replaced) environment_.emplace_back(*entry);
  }
  environment_.insert(environment_.end(), set.begin(), set.end());
  for (std::string& argument : argv_) argvPointers_.push_back(argument.data());
  argvPointers_.push_back(nullptr);
  for (std::string& pair : environment_) envPointers_.push_back(pair.data());
  envPointers_.push_back(nullptr);
}

// Root passes permission checks that a test may rely on, so the tree goes to uid 65534 and the
// child is told to become that user. Call it once the tree is complete: entries made later by root
// keep root as their owner. Without root it does nothing.
void MakePermissionsCount(const ScratchDirectory& dir, Invocation& invocation) {
  if (geteuid() != 0) return;
  std::error_code failed;
  // lchown changes a link itself; chown would follow it and change the owner of whatever it leads
  // to.
  Check(lchown(dir.path().c_str(), 65534, 65534) == 0, "lchown " + dir.path());
  for (auto it = std::filesystem::recursive_directory_iterator(dir.path(), failed);
       it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
    Check(lchown(it->path().c_str(), 65534, 65534) == 0, "lchown " + it->path().string());
  }
  Check(!failed, "listing " + dir.path());
  invocation.dropRoot = true;
}

// Tells a run that never got going as uid 65534 from a real result, by the exit codes 124 and 127
// that StartProgram's child uses. An empty string means that no such failure was seen.
std::string DropRootFailure(const Invocation& invocation, const RunResult& run) {
  if (!invocation.dropRoot || geteuid() != 0) return std::string();
  if (run.status == 124) return "the ids cannot be dropped to uid 65534 here";
  if (run.status == 127) return "uid 65534 cannot run the binary (a directory on its way is closed to others)";
  return std::string();
}

// A directory that cannot be listed yields one entry saying so, so a test that expects no
// leftovers fails instead of passing by mistake. Names are sorted because readdir promises no
// order.
std::vector<std::string> TemporaryNamesIn(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return {"(cannot list " + directory + ")"};
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (IsReplacementTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// A variable that is set but empty counts as unset.
const char* BinaryOrOverride(const char* variable, const char* built) {
  const char* chosen = getenv(variable);
  return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

}  // namespace

const char* MklinksBinary() { return BinaryOrOverride("MKLINKS_BINARY_OVERRIDE", MKLINKS_BINARY); }

// Returns as soon as the child is forked; the caller waits for it. Setup failures in the child
// show only as its exit status: 124 for dropping root, 125 for limits and descriptors, 126 for the
// working directory, 127 for a failed exec, and kNoTracing for tracing.
pid_t StartProgram(const Invocation& invocation, const Child& child) {
  const char* binary = invocation.binary;
  std::string argument0 = invocation.argument0;
  switch (invocation.program) {
    case Program::kMklinks:
      if (binary == nullptr) binary = MklinksBinary();
      if (argument0.empty()) argument0 = "mklinks";
      break;
    case Program::kCheck:
      if (binary == nullptr) binary = BinaryOrOverride("MKLINKS_CHECK_BINARY_OVERRIDE", MKLINKS_CHECK_BINARY);
      if (argument0.empty()) argument0 = "mklinks-check";
      break;
    case Program::kRemove:
      if (binary == nullptr) binary = BinaryOrOverride("MKLINKS_REMOVE_BINARY_OVERRIDE", MKLINKS_REMOVE_BINARY);
      if (argument0.empty()) argument0 = "mklinks-remove";
      break;
  }
  ChildCommandLine commandLine(argument0, invocation.arguments, invocation.environment, invocation.unsetEnvironment);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  Check(devNull >= 0, "open /dev/null");
  const int stdinFd = child.stdinFd >= 0 ? child.stdinFd : devNull;
  const char* directory = invocation.workingDirectory.empty() ? nullptr : invocation.workingDirectory.c_str();
  // Only a directory the test named is ever removed, not the one the test itself runs in.
  const bool removeDirectory = invocation.removeWorkingDirectory && directory != nullptr;
  const bool dropRoot = invocation.dropRoot && geteuid() == 0;

  // Other threads of the test may be running: the child calls only
  // async-signal-safe functions before exec.
  pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    if (invocation.addressSpaceLimit != 0) {
      struct rlimit limit = {invocation.addressSpaceLimit, invocation.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (invocation.fileSizeLimit != 0) {
      struct rlimit limit = {invocation.fileSizeLimit, invocation.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (invocation.withoutCoreDump) {
      struct rlimit none = {0, 0};
      if (setrlimit(RLIMIT_CORE, &none) != 0) _exit(125);
    }
    if (child.closeStdin) {
      close(STDIN_FILENO);
    } else {
      // Opening a FIFO for reading blocks until a writer opens it, so this happens in the child,
      // leaving the parent free to go on and open the other end.
      const int from = child.stdinFifo != nullptr ? open(child.stdinFifo, O_RDONLY) : stdinFd;
      // The copy that dup2 makes lacks the close-on-exec flag, so it survives exec while the
      // original descriptor is closed.
      if (dup2(from, STDIN_FILENO) < 0) _exit(125);
    }
    if (child.closeStdout) {
      close(STDOUT_FILENO);
    } else if (child.stdoutFd >= 0 && dup2(child.stdoutFd, STDOUT_FILENO) < 0) {
      _exit(125);
    }
    if (child.stderrFd >= 0 && dup2(child.stderrFd, STDERR_FILENO) < 0) _exit(125);
    // Ignored signals stay ignored across exec, and so does the signal mask. RunProgram ignores
    // SIGPIPE in the test process, so without this reset a later child would inherit that.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    // Removed only after the child has entered it, so the program starts in a working directory
    // that no longer exists.
    if (removeDirectory && rmdir(directory) != 0) _exit(126);
    // Holds the child just before exec until the test writes a byte or closes the last write end.
    if (child.holdFd >= 0) {
      char byte;
      while (read(child.holdFd, &byte, 1) < 0 && errno == EINTR) {
      }
    }
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups or group id.
    if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(124);
#ifdef __linux__
    if (child.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoTracing);
#else
    if (child.traced) _exit(kNoTracing);
#endif
    execve(binary, commandLine.argv(), commandLine.envp());
    _exit(127);
  }
  close(devNull);
  return pid;
}

// A signal's number is added to 128, so a child ended by SIGKILL (9) gives 137. The result is -1
// when there is no such child to wait for.
int WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The scratch directory holds the files and the FIFO of this one run and goes away on return, so
// whatever the result needs is read into it first. output is filled only for the file and the slow
// pipe; stdinBytes goes unused for /dev/null, a terminal, a closed input and a pipe's write end.
RunResult RunProgram(const RunOptions& options) {
  ScratchDirectory io;
  const std::string errPath = io / "stderr";
  const std::string outPath = io / "stdout";
  int errFd = -1;      // the child's standard error
  int errReader = -1;  // the test's end of a pipe or terminal there
  switch (options.errorOutput) {
    case ErrorKind::kFile:
      errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      Check(errFd >= 0, "open stderr file");
      break;
    case ErrorKind::kPipe: {
      int fds[2];
      Check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
      errReader = fds[0];
      errFd = fds[1];
      break;
    }
    case ErrorKind::kTerminal: {
      errReader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      Check(errReader >= 0 && grantpt(errReader) == 0 && unlockpt(errReader) == 0, "posix_openpt");
      errFd = open(ptsname(errReader), O_RDWR | O_NOCTTY | O_CLOEXEC);
      Check(errFd >= 0, "open pts");
      struct termios raw;
      Check(tcgetattr(errFd, &raw) == 0, "tcgetattr");
      // Raw mode stops the terminal from turning each "\n" into "\r\n", so the log holds the bytes
      // the child wrote.
      cfmakeraw(&raw);
      Check(tcsetattr(errFd, TCSANOW, &raw) == 0, "tcsetattr");
      break;
    }
  }

  int outFd = -1;      // the child's standard output; -1 with kInherited: the test's own
  int outReader = -1;  // the test's end of an output pipe
  switch (options.output) {
    case OutputKind::kInherited:
    case OutputKind::kClosed: break;
    case OutputKind::kFile:
      outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      Check(outFd >= 0, "open stdout file");
      break;
    case OutputKind::kDevFull:
      outFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
      Check(outFd >= 0, "open /dev/full");
      break;
    case OutputKind::kReaderGone:
    case OutputKind::kSlowNonBlockingPipe: {
      int fds[2];
      Check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
      outFd = fds[1];
      outReader = fds[0];
      if (options.output == OutputKind::kReaderGone) {
        // With no reader left, the child's writes to the pipe fail.
        close(outReader);
        outReader = -1;
      } else {
        // The flag belongs to the open pipe end, not to one descriptor, so the child's copy is
        // non-blocking too.
        Check(fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK) == 0, "O_NONBLOCK");
      }
      break;
    }
  }

  // The parent's end of a pipe or socket, which it feeds after the fork.
  int feedFd = -1;
  int childStdin = -1;
  const std::string fifoPath = io / "fifo";
  switch (options.stdinKind) {
    case StdinKind::kPipe: {
      int fds[2];
      Check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
      // Gives the child a pipe end that cannot be read, so its reads from standard input fail.
      if (options.stdinIsWriteEnd) {
        childStdin = fds[1];
        close(fds[0]);
      } else {
        childStdin = fds[0];
        feedFd = fds[1];
      }
      break;
    }
    case StdinKind::kSocket: {
      int fds[2];
      Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
      childStdin = fds[0];
      feedFd = fds[1];
      break;
    }
    case StdinKind::kFifo: Check(mkfifo(fifoPath.c_str(), 0600) == 0, "mkfifo"); break;
    case StdinKind::kRegularFile:
      io.WriteFile("stdin", options.stdinBytes);
      childStdin = open((io / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case StdinKind::kDevNull: childStdin = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
    case StdinKind::kTerminal: {
      int leader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      Check(leader >= 0 && grantpt(leader) == 0 && unlockpt(leader) == 0, "posix_openpt");
      childStdin = open(ptsname(leader), O_RDWR | O_NOCTTY | O_CLOEXEC);
      Check(childStdin >= 0, "open pts");
      close(leader);
      break;
    }
    case StdinKind::kClosed: break;
  }

  const Child child{.stdinFd = childStdin,
                    .stdoutFd = outFd,
                    .stderrFd = errFd,
                    .closeStdin = options.stdinKind == StdinKind::kClosed,
                    .closeStdout = options.output == OutputKind::kClosed,
                    .stdinFifo = options.stdinKind == StdinKind::kFifo ? fifoPath.c_str() : nullptr};
  const pid_t pid = StartProgram(options, child);
  // The parent's copy must go, or the reader of the pipe or terminal would never see the end of
  // the log.
  close(errFd);
  // Read as it comes, so that a full pipe never stops the child. The
  // terminal's reader sees the end (EIO) once the child's copy is closed.
  std::string errBytes;
  std::thread errRead;
  // Started before the input is fed: a child blocked on a full error pipe would stop reading, and
  // the feeding below would then block as well.
  if (errReader >= 0) errRead = std::thread([&] { errBytes = ReadAllFrom(errReader); });
  if (outFd >= 0) close(outFd);
  // Once the parent's copy is closed, a write to a child that has exited fails instead of filling
  // the pipe and waiting forever.
  if (childStdin >= 0) close(childStdin);
  // Blocks until the child opens the FIFO for reading, so it can only come after the fork.
  if (options.stdinKind == StdinKind::kFifo) feedFd = open(fifoPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (feedFd >= 0) {
    // Applies to the whole test process and stays in force after this run.
    signal(SIGPIPE, SIG_IGN);
    WriteAllTo(feedFd, options.stdinBytes);
    // Closing the last write end is what gives the child its end of input.
    close(feedFd);
  }
  RunResult result;
  if (outReader >= 0) {
    // Let the child fill the pipe and find it full before anything is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result.output = ReadAllFrom(outReader);
    close(outReader);
  }
  result.status = WaitForExit(pid);
  if (options.output == OutputKind::kFile) result.output = ReadFileAt(outPath);
  if (errRead.joinable()) {
    // errBytes belongs to the reading thread until it is joined, so it is moved out only
    // afterwards.
    errRead.join();
    close(errReader);
    result.log = std::move(errBytes);
  } else {
    result.log = ReadFileAt(errPath);
  }

  // Unlike EntriesOf, this keeps the line ends and notes lines without a header: "12:00:00.000001
  // a\nb\n" gives the entries "a\nb\n" and headersWellFormed false. An empty log leaves it true,
  // so a test that expects entries has to check for them as well.
  result.headersWellFormed = true;
  std::size_t at = 0;
  while (at < result.log.size()) {
    std::size_t end = result.log.find('\n', at);
    std::size_t stop = end == std::string::npos ? result.log.size() : end + 1;
    std::string_view line = std::string_view(result.log).substr(at, stop - at);
    if (HasTimeHeader(line)) {
      result.entries.append(line.substr(16));
    } else {
      result.headersWellFormed = false;
      result.entries.append(line);
    }
    at = stop;
  }
  return result;
}

}  // namespace mklinks::test
