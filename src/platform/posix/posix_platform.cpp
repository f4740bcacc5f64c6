// The platform on POSIX systems: plain system calls, strerror reasons.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace mklinks {
namespace {

// Implements Platform with direct system calls, reporting a failure as the operation's name and
// strerror's text. Path calls refuse a NUL byte with EINVAL before the system sees it, then copy
// the path into the shared scratch_ buffer; a call with two paths keeps the other in a local
// string. That buffer and the cached minute belong to the one static instance, so calls must not
// overlap.
OsFailure FailureFromErrno(const char* operation, int code) {
  return OsFailure{operation, std::strerror(code)};
}

// The system calls take NUL-terminated paths; one holding a NUL cannot be named.
bool ToCPath(std::string_view path, std::string& out) {
  // The system would stop reading at the NUL, so "a\0b" would act on the entry "a".
  if (path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

EntryInfo InfoFromStat(const struct stat& st) {
  EntryInfo info;
  info.isSymlink = S_ISLNK(st.st_mode);
  info.isDirectory = S_ISDIR(st.st_mode);
  // An inode number is unique only within its device, so both are needed to tell whether two paths
  // reach the same object.
  info.volume = static_cast<std::uint64_t>(st.st_dev);
  info.fileIndex = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() : processId_(static_cast<std::uint64_t>(getpid())) {}

  PathStyle Paths() const override { return PathStyle::kPosix; }
  LinkReplacement Replacement() const override { return LinkReplacement::kRenameNewOverOld; }

  OsResult<bool> StdinIsPipe() override {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) return {false, FailureFromErrno("fstat", errno)};
    // A socket counts too: programs often hand a child one end of a socket pair.
    return {S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode), std::nullopt};
  }

  OsResult<std::size_t> ReadStdin(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = read(STDIN_FILENO, buffer, size);
      // Zero bytes is a success too: the end of the input.
      if (got >= 0) return {static_cast<std::size_t>(got), std::nullopt};
      if (errno != EINTR) return {0, FailureFromErrno("read", errno)};
    }
  }

  void WriteStderr(std::string_view bytes) override {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t written = write(STDERR_FILENO, at, left);
      if (written < 0 && errno == EINTR) continue;
      // Gives up silently on any other error, dropping the rest, since there is nowhere left to
      // report it.
      if (written <= 0) return;
      at += written;
      left -= static_cast<std::size_t>(written);
    }
  }

  LocalTime Now() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Zone offsets change only at whole minutes, so the conversion of the
    // current minute serves every entry written within it.
    if (now.tv_sec < minuteStart_ || now.tv_sec >= minuteStart_ + 60) {
      struct tm local;
      localtime_r(&now.tv_sec, &local);
      // Stepping back by tm_sec finds the minute's first second: at 1000 with tm_sec 40 it is 960,
      // which serves 960 to 1019, and 1005 then reads as second 45.
      minuteStart_ = now.tv_sec - local.tm_sec;
      minuteHour_ = local.tm_hour;
      minuteMinute_ = local.tm_min;
      // A leap second (tm_sec 60) is not worth caching.
      if (local.tm_sec > 59) {
        // With -1 the cached range ends at 58, so a present-day clock misses it and the next call
        // converts afresh.
        minuteStart_ = -1;
        return LocalTime{local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec};
      }
    }
    return LocalTime{minuteHour_, minuteMinute_, static_cast<int>(now.tv_sec - minuteStart_), now.tv_nsec};
  }

  std::uint64_t ProcessId() override { return processId_; }

  std::optional<std::string> HomeDirectory() override {
    const char* home = getenv("HOME");
    // An empty HOME counts as unset.
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home);
  }

  bool AppendWorkingDirectory(std::string& out) override {
    char stackBuffer[4096];
    if (getcwd(stackBuffer, sizeof stackBuffer) != nullptr) {
      out.append(stackBuffer);
      return true;
    }
    // ERANGE alone means the buffer was too small; other errors would not go away with a larger
    // one, and out is left untouched.
    if (errno != ERANGE) return false;
    // Deeper than the stack buffer: grow until it fits.
    for (std::size_t size = 2 * sizeof stackBuffer;; size *= 2) {
      std::string buffer(size, '\0');
      if (getcwd(buffer.data(), buffer.size()) != nullptr) {
        // Appending through c_str stops at the path's NUL, leaving out the unused zeros behind it.
        out.append(buffer.c_str());
        return true;
      }
      if (errno != ERANGE) return false;
    }
  }

  OsResult<EntryInfo> QueryEntry(std::string_view path) override { return Query("lstat", path, lstat); }
  OsResult<EntryInfo> QueryObject(std::string_view path) override { return Query("stat", path, stat); }

  OsError RemoveEntry(std::string_view path) override {
    if (!ToCPath(path, scratch_)) return FailureFromErrno("remove", EINVAL);
    if (unlink(scratch_.c_str()) == 0) return std::nullopt;
    // Saved because rmdir overwrites errno; if both calls fail, unlink's code is the one reported.
    int code = errno;
    // Like remove(3): an empty directory goes too.
    if ((code == EISDIR || code == EPERM) && rmdir(scratch_.c_str()) == 0) return std::nullopt;
    return FailureFromErrno("remove", code);
  }

  OsError CreateSymlink(std::string_view content, std::string_view linkPath) override {
    // The content needs its own string, as scratch_ holds the link's path for the same call. It is
    // stored as given and need not name anything that exists.
    std::string cContent;
    if (!ToCPath(content, cContent) || !ToCPath(linkPath, scratch_)) return FailureFromErrno("symlink", EINVAL);
    if (symlink(cContent.c_str(), scratch_.c_str()) == 0) return std::nullopt;
    return FailureFromErrno("symlink", errno);
  }

  OsError MoveEntry(std::string_view from, std::string_view to, bool replace) override {
    std::string cFrom;
    if (!ToCPath(from, cFrom) || !ToCPath(to, scratch_)) return FailureFromErrno("rename", EINVAL);
    // With RENAME_NOREPLACE the kernel checks and renames in one step, failing with EEXIST if the
    // target exists, so no entry can slip in between.
    unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, cFrom.c_str(), AT_FDCWD, scratch_.c_str(), flags) == 0) return std::nullopt;
    return FailureFromErrno("rename", errno);
  }

 private:
  // Serves both queries: given lstat it describes a symlink itself, given stat the object the link
  // leads to.
  template <typename StatCall>
  OsResult<EntryInfo> Query(const char* operation, std::string_view path, StatCall call) {
    if (!ToCPath(path, scratch_)) return {{}, FailureFromErrno(operation, EINVAL)};
    struct stat st;
    if (call(scratch_.c_str(), &st) != 0) return {{}, FailureFromErrno(operation, errno)};
    return {InfoFromStat(st), std::nullopt};
  }

  std::uint64_t processId_;
  time_t minuteStart_ = -1;  // first second of the cached minute
  int minuteHour_ = 0;
  int minuteMinute_ = 0;
  std::string scratch_;  // reused for NUL-terminated paths
};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

Platform& SystemPlatform() {
  // Constructed on the first call, which is when the process id is read.
  static PosixPlatform platform;
  return platform;
}

}  // namespace mklinks
