// The system on POSIX: plain system calls, strerror reasons. Standard error
// and standard output survive their readers and limits (no SIGPIPE, no
// SIGXFSZ, a full non-blocking pipe is waited out, a partial write is
// finished), and paths longer than the system takes whole are reached
// through their directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/path_rules.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_interrupts.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/rename_entries.h"
#include "platform/system.h"

namespace mklinks {
namespace {

using posix::AccessFailure;
using posix::AtPath;
using posix::FailureFromErrno;
using posix::HeldDirectory;
using posix::PathFailure;
using posix::RenameFailure;
using posix::TheInterruptHold;

// Whether a write to fd can wait for a reader: a pipe, a socket or a
// terminal; never a file or a device such as /dev/null.
bool WritesCanWait(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(fd));
}

class PosixProcess final : public Process, public StandardOutput {
 public:
  OsResult<bool> IsPipe() override {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) return {false, FailureFromErrno("fstat", errno)};
    // A socket counts too: programs often hand a child one end of a socket pair.
    return {S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode), std::nullopt};
  }

  bool IsRedirectedFile() override {
    struct stat st;
    return fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  }

  OsResult<std::size_t> Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = read(STDIN_FILENO, buffer, size);
      if (got >= 0) return {static_cast<std::size_t>(got), std::nullopt};
      if (errno == EINTR) continue;
      // A non-blocking pipe whose writer is slow: wait for it.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && TheInterruptHold().WaitUntilReady(STDIN_FILENO, POLLIN)) {
        continue;
      }
      return {0, FailureFromErrno("read", errno)};
    }
  }

  // A reader of the log that fails is not reported: nothing could be told.
  void Write(std::string_view bytes) override { WriteWhole(STDERR_FILENO, bytes); }
  bool IsTerminal() override { return isatty(STDERR_FILENO) == 1; }
  OsError WriteOutput(std::string_view bytes) override {
    if (int code = WriteWhole(STDOUT_FILENO, bytes)) return FailureFromErrno("write", code);
    return std::nullopt;
  }

  LocalTime Now() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A zone's offset can change at any second, so one conversion serves
    // only the entries of its own second.
    if (now.tv_sec != convertedSecond_) {
      struct tm local;
      localtime_r(&now.tv_sec, &local);
      convertedSecond_ = now.tv_sec;
      converted_ = LocalTime{local.tm_hour, local.tm_min, local.tm_sec, 0};
    }
    LocalTime time = converted_;
    time.nanosecond = now.tv_nsec;
    return time;
  }

  PathStyle PathSyntax() const override { return PathStyle::kPosix; }

  std::optional<std::string> HomeDirectory() override {
    const char* home = getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home);
  }

  std::optional<std::string> Variable(std::string_view name) override {
    const char* value = getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  OsError AppendWorkingDirectory(std::string& out) override {
    char stackBuffer[4096];
    if (getcwd(stackBuffer, sizeof stackBuffer) != nullptr) {
      out.append(stackBuffer);
      return std::nullopt;
    }
    if (errno != ERANGE) return FailureFromErrno("getcwd", errno);
    // Deeper than the stack buffer: grow until it fits.
    for (std::size_t size = 2 * sizeof stackBuffer;; size *= 2) {
      std::string buffer(size, '\0');
      if (getcwd(buffer.data(), buffer.size()) != nullptr) {
        out.append(buffer.c_str());
        return std::nullopt;
      }
      if (errno != ERANGE) return FailureFromErrno("getcwd", errno);
    }
  }

 private:
  // Writes all of bytes to fd; answers 0, or the errno it gave up on.
  int WriteWhole(int fd, std::string_view bytes) {
    if (!writeSignalsIgnored_) {
      // A reader that goes away, or a file at its size limit, makes the
      // write fail, not the process end.
      signal(SIGPIPE, SIG_IGN);
      signal(SIGXFSZ, SIG_IGN);
      writeSignalsIgnored_ = true;
    }
    posix::InterruptHold& hold = TheInterruptHold();
    // Held signals wait for no reader while nothing is half done: such a
    // write first waits for room with them let through, then writes no more
    // than a pipe that has room takes without waiting.
    const bool waitFirst = hold.WaitsLetThrough() && CanWait(fd);
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      std::size_t piece = left;
      if (waitFirst) {
        if (!hold.WaitUntilReady(fd, POLLOUT)) return errno;
        piece = std::min<std::size_t>(left, PIPE_BUF);
      }
      ssize_t written = write(fd, at, piece);
      if (written < 0) {
        const int code = errno;
        if (code == EINTR) continue;
        if ((code == EAGAIN || code == EWOULDBLOCK) && hold.WaitUntilReady(fd, POLLOUT)) continue;
        return code;
      }
      if (written == 0) return EIO;
      at += written;
      left -= static_cast<std::size_t>(written);
    }
    return 0;
  }

  // WritesCanWait for standard output and error, asked once each.
  bool CanWait(int fd) {
    int& known = fd == STDOUT_FILENO ? stdoutCanWait_ : stderrCanWait_;
    if (known < 0) known = WritesCanWait(fd) ? 1 : 0;
    return known == 1;
  }

  bool writeSignalsIgnored_ = false;
  int stdoutCanWait_ = -1;
  int stderrCanWait_ = -1;
  time_t convertedSecond_ = -1;
  LocalTime converted_;
};

EntryInfo InfoFromStat(const struct stat& st) {
  EntryInfo info;
  info.isSymlink = S_ISLNK(st.st_mode);
  info.isDirectory = S_ISDIR(st.st_mode);
  info.volume = static_cast<std::uint64_t>(st.st_dev);
  info.fileIndex = static_cast<std::uint64_t>(st.st_ino);
  info.ownerKnown = true;
  info.owner = static_cast<std::uint64_t>(st.st_uid);
  info.othersMayWrite = S_ISDIR(st.st_mode) && (st.st_mode & (S_IWOTH | S_ISVTX)) != 0;
  return info;
}

class PosixFileSystem final : public FileSystem {
 public:
  PathStyle PathSyntax() const override { return PathStyle::kPosix; }

  OsResult<EntryInfo> QueryEntry(std::string_view path) override { return Query("lstat", path, AT_SYMLINK_NOFOLLOW); }
  OsResult<EntryInfo> QueryObject(std::string_view path) override { return Query("stat", path, 0); }

  OsResult<std::string> ReadLink(std::string_view path) override {
    if (int code = entryPath_.Open(path, held_)) return {{}, PathFailure("readlink", code)};
    std::string content(256, '\0');
    for (;;) {
      ssize_t got = readlinkat(entryPath_.directory(), entryPath_.name(), content.data(), content.size());
      if (got < 0) return {{}, FailureFromErrno("readlink", errno)};
      // A content that fills the buffer may have been cut off.
      if (static_cast<std::size_t>(got) < content.size()) {
        content.resize(static_cast<std::size_t>(got));
        return {std::move(content), std::nullopt};
      }
      content.resize(2 * content.size());
    }
  }

  OsResult<std::string> RealPath(std::string_view directory) override {
    if (directory.find('\0') != std::string_view::npos) return {{}, FailureFromErrno("realpath", EINVAL)};
    const std::string path(directory);
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {{}, FailureFromErrno("realpath", errno)};
    std::string answer(resolved);
    free(resolved);
    return {std::move(answer), std::nullopt};
  }

  OsError CheckCanChange(std::string_view directory) override {
    if (int code = entryPath_.Open(directory, held_)) return AccessFailure(code);
    // The effective ids, as the calls that would change the directory use.
    if (faccessat(entryPath_.directory(), entryPath_.name(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
    return AccessFailure(errno);
  }

  OsError CheckCanReplace(std::string_view path) override {
    // Root may, as may the owner of the entry or of a sticky directory.
    const uid_t user = geteuid();
    if (user == 0) return std::nullopt;
    struct stat entry;
    if (entryPath_.Open(path, held_) != 0 ||
        fstatat(entryPath_.directory(), entryPath_.name(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || entry.st_uid == user) {
      return std::nullopt;
    }
    struct stat directory;
    if (destinationPath_.Open(ParentDirectory(PathStyle::kPosix, path), held_) != 0 ||
        fstatat(destinationPath_.directory(), destinationPath_.name(), &directory, 0) != 0 ||
        (directory.st_mode & S_ISVTX) == 0 || directory.st_uid == user) {
      return std::nullopt;
    }
    // What the rename or removal would say.
    OsFailure refused = FailureFromErrno("rename", EPERM);
    refused.cause = FailureCause::kDenied;
    return refused;
  }

  // The effective user, as the calls that change entries use.
  std::optional<std::uint64_t> ActingUser() override { return static_cast<std::uint64_t>(geteuid()); }

  OsResult<std::vector<std::string>> ListNames(std::string_view directory) override {
    if (int code = entryPath_.Open(directory, held_)) return {{}, PathFailure("opendir", code)};
    int fd = -1;
#ifdef O_NOATIME
    // A look that leaves even the access time as it was, where the system
    // lets this user (the owner, or root).
    fd = openat(entryPath_.directory(), entryPath_.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno != EPERM) return {{}, FailureFromErrno("opendir", errno)};
#endif
    if (fd < 0) fd = openat(entryPath_.directory(), entryPath_.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {{}, FailureFromErrno("opendir", errno)};
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
      const int code = errno;
      close(fd);
      return {{}, FailureFromErrno("opendir", code)};
    }
    OsResult<std::vector<std::string>> names;
    for (;;) {
      errno = 0;
      const dirent* item = readdir(listing);
      if (item == nullptr) {
        if (errno != 0) names.error = FailureFromErrno("readdir", errno);
        break;
      }
      if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
        names.value.emplace_back(item->d_name);
      }
    }
    closedir(listing);
    return names;
  }

  OsError RemoveEntry(std::string_view path) override {
    if (int code = entryPath_.Open(path, held_)) return PathFailure("remove", code);
    if (unlinkat(entryPath_.directory(), entryPath_.name(), 0) == 0) return std::nullopt;
    int code = errno;
    // Like remove(3): an empty directory goes too.
    if ((code == EISDIR || code == EPERM) && unlinkat(entryPath_.directory(), entryPath_.name(), AT_REMOVEDIR) == 0) {
      return std::nullopt;
    }
    return FailureFromErrno("remove", code);
  }

  OsError CreateSymlink(std::string_view content, std::string_view linkPath, bool) override {
    if (content.find('\0') != std::string_view::npos) return FailureFromErrno("symlink", EINVAL);
    if (int code = entryPath_.Open(linkPath, held_)) return PathFailure("symlink", code);
    linkContent_.assign(content);
    if (symlinkat(linkContent_.c_str(), entryPath_.directory(), entryPath_.name()) == 0) return std::nullopt;
    return FailureFromErrno("symlink", errno);
  }

  OsError MoveEntry(std::string_view from, std::string_view to, MoveMode mode) override {
    if (int code = entryPath_.Open(from, held_)) return PathFailure("rename", code);
    if (int code = destinationPath_.Open(to, held_)) return PathFailure("rename", code);
    int code = RenameEntries(entryPath_.directory(), entryPath_.name(), destinationPath_.directory(),
                             destinationPath_.name(), mode);
    if (code == 0) return std::nullopt;
    return RenameFailure(code, mode);
  }

  OsError LinkEntry(std::string_view existing, std::string_view newName) override {
    if (int code = entryPath_.Open(existing, held_)) return PathFailure("link", code);
    if (int code = destinationPath_.Open(newName, held_)) return PathFailure("link", code);
    // Without AT_SYMLINK_FOLLOW a link gets the second name itself.
    if (linkat(entryPath_.directory(), entryPath_.name(), destinationPath_.directory(), destinationPath_.name(), 0) ==
        0)
      return std::nullopt;
    return FailureFromErrno("link", errno);
  }

  LinkReplacement LinkReplacementWay() const override { return LinkReplacement::kExchangeNewWithOld; }
  bool LinksKeepIdentityWhenRenamed() const override { return true; }

  OsError CreateDirectory(std::string_view path) override {
    if (int code = entryPath_.Open(path, held_)) return PathFailure("mkdir", code);
    if (mkdirat(entryPath_.directory(), entryPath_.name(), 0777) == 0) return std::nullopt;
    return FailureFromErrno("mkdir", errno);
  }

  void HoldInterrupts() override { TheInterruptHold().Hold(); }

  void BeginReplacement(std::string_view directory) override {
    TheInterruptHold().BeginChange();
    // Without the directory held, the paths are used as they are.
    AtPath at;
    HeldDirectory none;
    std::string path(directory);
    if (at.Open(path, none) == 0) {
      held_.fd = openat(at.directory(), at.name(), posix::kDirectoryHandleFlags);
      held_.path = std::move(path);
      if (held_.path.empty() || held_.path.back() != '/') held_.path.push_back('/');
    }
  }

  void EndReplacement() override {
    if (held_.fd >= 0) close(held_.fd);
    held_ = HeldDirectory{};
    TheInterruptHold().EndChange();
  }

  // A signal that came meanwhile is delivered now.
  void DeliverHeldInterrupts() override { TheInterruptHold().Deliver(); }

 private:
  OsResult<EntryInfo> Query(const char* operation, std::string_view path, int flags) {
    if (int code = entryPath_.Open(path, held_)) return {{}, PathFailure(operation, code)};
    struct stat st;
    if (fstatat(entryPath_.directory(), entryPath_.name(), &st, flags) != 0)
      return {{}, FailureFromErrno(operation, errno)};
    return {InfoFromStat(st), std::nullopt};
  }

  HeldDirectory held_;
  // Kept from call to call, so that their buffers are reused: the path of
  // the entry each call is about, where a move or a second name goes, and a
  // new link's content with its terminating NUL.
  AtPath entryPath_;
  AtPath destinationPath_;
  std::string linkContent_;
};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

PosixProcess& TheProcess() {
  static PosixProcess process;
  return process;
}

}  // namespace

Process& SystemProcess() { return TheProcess(); }

StandardOutput& SystemStandardOutput() { return TheProcess(); }

FileSystem& SystemFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace mklinks
