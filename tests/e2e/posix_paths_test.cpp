// The POSIX platform's path preparation for the *at calls, and what its
// errno values mean, against a real tree.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_paths.h"
#include "posix_test_support.h"

namespace mklinks::test {
namespace {

using posix::AtPath;
using posix::HeldDirectory;

// The held directory, open for as long as the test needs it.
class OpenDirectory {
 public:
  // The path is kept with a separator at its end, next to the descriptor. A failed open leaves a
  // negative fd instead of throwing, so a test that relies on the directory checks fd first.
  explicit OpenDirectory(const std::string& path) : held_{open(path.c_str(), O_RDONLY | O_DIRECTORY), path + "/"} {}
  ~OpenDirectory() {
    // Negative when the open failed, and then there is nothing to close.
    if (held_.fd >= 0) close(held_.fd);
  }
  // A copy would share the descriptor, and the second destructor would close it again, by then
  // perhaps another file's number.
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  const HeldDirectory& held() const { return held_; }

 private:
  HeldDirectory held_;
};

// The inode number of the entry that the pair of directory and name leads to, or 0 when it can't
// be reached. The same call serves both forms of AtPath, since with AT_FDCWD the name is the whole
// path.
ino_t InodeAt(const AtPath& at) {
  struct stat st;
  // Without the flag a symlink would give the inode of its target, not its own.
  if (fstatat(at.directory(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_ino;
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(PosixAtPath, OnlyAnEntryDirectlyInTheHeldDirectoryIsNamedRelativeToIt) {
  ScratchDirectory dir;
  dir.MakeDirectory("held");
  OpenDirectory directory(dir / "held");
  ASSERT_GE(directory.held().fd, 0);
  const HeldDirectory none;
  // The held path counts as a prefix only with its separator: "held-not/f" begins with "held" but
  // not with "held/". What follows must be a single name, so "sub/f" and the empty rest of "held/"
  // leave the path whole.
  const struct {
    const char* name;
    std::string path;
    const HeldDirectory& held;
    bool relative;  // else whole, from the working directory
    std::string text;
  } cases[] = {
      {"an entry in it", dir / "held/f", directory.held(), true, "f"},
      {"an entry further down", dir / "held/sub/f", directory.held(), false, dir / "held/sub/f"},
      {"the directory itself", dir / "held/", directory.held(), false, dir / "held/"},
      {"a sibling whose name begins alike", dir / "held-not/f", directory.held(), false, dir / "held-not/f"},
      {"an entry elsewhere", dir / "f", directory.held(), false, dir / "f"},
      {"no directory held", dir / "held/f", none, false, dir / "held/f"},
  };
  for (const auto& c : cases) {
    AtPath at;
    ASSERT_EQ(at.Open(c.path, c.held), 0) << c.name;
    EXPECT_EQ(at.directory(), c.relative ? directory.held().fd : AT_FDCWD) << c.name;
    EXPECT_EQ(at.name(), c.text) << c.name;
  }
}

TEST(PosixAtPath, TheHeldDirectoryIsReachedAfterItsPathHasMoved) {
  ScratchDirectory dir;
  dir.MakeDirectory("held");
  dir.WriteFile("held/f", "x");
  // Taken before the rename, as afterwards this path leads to the second file. The first file
  // lives on under "moved", so the second can't be given its inode number.
  const ino_t file = InodeOf(dir / "held/f");
  OpenDirectory directory(dir / "held");
  ASSERT_EQ(rename((dir / "held").c_str(), (dir / "moved").c_str()), 0);
  dir.MakeDirectory("held");
  dir.WriteFile("held/f", "a file that came after");

  AtPath at;
  ASSERT_EQ(at.Open(dir / "held/f", directory.held()), 0);
  // Going by the path would find the later file; only the descriptor still leads to the first one.
  EXPECT_EQ(InodeAt(at), file);
}

TEST(PosixAtPath, APathLongerThanPathMaxIsReachedThroughItsDirectory) {
  ScratchDirectory dir;
  const std::string name(200, 'n');
  dir.WriteFile(name, "x");
  // "./" elements until the path is too long, with its directory still short
  // enough to be opened whole.
  std::string directoryPath = dir.path();
  while (directoryPath.size() + 1 + name.size() < PATH_MAX + 10) directoryPath += "/.";
  // With a PATH_MAX of 4096 and a 200 byte name, the loop stops at 3905 or 3906 bytes, which makes
  // the whole path 4106 or 4107.
  ASSERT_LT(directoryPath.size(), static_cast<std::size_t>(PATH_MAX));
  const std::string path = directoryPath + "/" + name;
  struct stat st;
  // The premise of the test: were the whole path accepted, reaching the file below would prove
  // nothing.
  ASSERT_NE(lstat(path.c_str(), &st), 0) << "the system takes the path whole";
  EXPECT_EQ(errno, ENAMETOOLONG);

  AtPath at;
  ASSERT_EQ(at.Open(path, HeldDirectory{}), 0);
  EXPECT_NE(at.directory(), AT_FDCWD);
  EXPECT_EQ(at.name(), name);
  // The "/." elements lead nowhere new, so the short path must give the same inode.
  EXPECT_EQ(InodeAt(at), InodeOf(dir / name));

  // A trailing separator names the directory itself: a path of PATH_MAX
  // bytes whose last one is the separator.
  std::string parent = dir.path();
  while (parent.size() + 2 <= PATH_MAX - 1) parent += "/.";
  // The loop adds two bytes at a time and ends at PATH_MAX - 2 or PATH_MAX - 1, depending on the
  // scratch path's length. This evens it out, so that the separator added below makes exactly
  // PATH_MAX bytes, one too many once the terminating NUL is counted.
  if (parent.size() < PATH_MAX - 1) parent += "/";
  ASSERT_EQ(at.Open(parent + "/", HeldDirectory{}), 0);
  EXPECT_NE(at.directory(), AT_FDCWD);
  // Nothing follows the last separator, and an empty name would not reach the directory; "." does.
  EXPECT_EQ(at.name(), std::string("."));
  EXPECT_EQ(InodeAt(at), InodeOf(dir.path()));

  // Opened again for a short path, it takes that whole.
  ASSERT_EQ(at.Open(dir / name, HeldDirectory{}), 0);
  // Neither the descriptor nor the name from the earlier calls may remain.
  EXPECT_EQ(at.directory(), AT_FDCWD);
  EXPECT_EQ(at.name(), dir / name);
}

TEST(PosixAtPath, ALongPathWithoutAnOpenableDirectoryFails) {
  ScratchDirectory dir;
  // PATH_MAX counts the terminating NUL, so this many characters are already one too many.
  const std::string tooLong(PATH_MAX, 'n');
  const struct {
    const char* name;
    std::string path;
    // What Open returns. When the directory part is short enough to be tried, the error is the one
    // from opening it, not ENAMETOOLONG.
    int error;
  } cases[] = {
      {"no separator at all", tooLong, ENAMETOOLONG},
      {"only the root's separator", "/" + tooLong, ENAMETOOLONG},
      {"a directory too long itself", "/" + tooLong + "/f", ENAMETOOLONG},
      {"a directory that is missing", dir / "missing/" + tooLong, ENOENT},
      {"a directory that is a file", dir / "file/" + tooLong, ENOTDIR},
  };
  // The table holds only strings, so the file may come after it, but it must exist before the
  // loop: otherwise its case would give ENOENT.
  dir.WriteFile("file", "x");
  for (const auto& c : cases) {
    AtPath at;
    EXPECT_EQ(at.Open(c.path, HeldDirectory{}), c.error) << c.name;
  }
}

TEST(PosixAtPath, ANulByteIsRefusedWhateverThePath) {
  ScratchDirectory dir;
  OpenDirectory directory(dir.path());
  // The length is given because a plain "\0" literal would make an empty string.
  const std::string nul("\0", 1);
  // A short path, an entry directly in the held directory and a path that is too long take
  // different ways through Open. As a C string each would end at the NUL and name something else:
  // "a" in the first case.
  for (const std::string& path : {"a" + nul + "b", dir / nul + "f", dir / std::string(PATH_MAX, 'n') + nul}) {
    AtPath at;
    EXPECT_EQ(at.Open(path, directory.held()), EINVAL) << path.size();
  }
}

TEST(PosixErrors, AnErrnoGivesItsReasonAndTheCausesTheLogicDecidesBy) {
  const struct {
    int code;
    FailureCause cause;
  } cases[] = {
      {EEXIST, FailureCause::kEntryExists}, {ENOENT, FailureCause::kNotFound},
      {EINVAL, FailureCause::kOther},       {EACCES, FailureCause::kOther},
      {ENOTDIR, FailureCause::kOther},      {ENAMETOOLONG, FailureCause::kUnusableName},
  };
  for (const auto& c : cases) {
    OsFailure failure = posix::FailureFromErrno("symlink", c.code);
    // Comparing with a std::string compares the text, not the addresses of two literals.
    EXPECT_EQ(failure.operation, std::string("symlink")) << c.code;
    EXPECT_EQ(failure.reason, std::strerror(c.code)) << c.code;
    EXPECT_EQ(failure.cause, c.cause) << c.code;
  }
}

TEST(PosixErrors, AccessAndRenameFailuresHaveCausesOfTheirOwn) {
  // The same errno means different things to different calls. EINVAL is kUnsupported for an
  // exchange, kOther for a replacing rename and kUnusableName for a path; EACCES is kDenied from
  // the access check but kOther on the way along a path.
  const struct {
    const char* name;
    OsFailure failure;
    const char* operation;
    FailureCause cause;
  } cases[] = {
      {"no permission", posix::AccessFailure(EACCES), "faccessat", FailureCause::kDenied},
      {"not permitted", posix::AccessFailure(EPERM), "faccessat", FailureCause::kDenied},
      {"a read-only file system", posix::AccessFailure(EROFS), "faccessat", FailureCause::kReadOnly},
      {"no directory", posix::AccessFailure(ENOENT), "faccessat", FailureCause::kNotFound},
      {"an exchange refused", posix::RenameFailure(EINVAL, MoveMode::kExchange), "rename", FailureCause::kUnsupported},
      {"no such call", posix::RenameFailure(ENOSYS, MoveMode::kKeepExisting), "rename", FailureCause::kUnsupported},
      {"not supported here", posix::RenameFailure(ENOTSUP, MoveMode::kExchange), "rename", FailureCause::kUnsupported},
      {"a plain rename's invalid argument", posix::RenameFailure(EINVAL, MoveMode::kReplaceExisting), "rename",
       FailureCause::kOther},
      {"something at the new name", posix::RenameFailure(EEXIST, MoveMode::kKeepExisting), "rename",
       FailureCause::kEntryExists},
      {"another file system", posix::RenameFailure(EXDEV, MoveMode::kExchange), "rename", FailureCause::kOther},
      {"a NUL byte in the path", posix::PathFailure("lstat", EINVAL), "lstat", FailureCause::kUnusableName},
      {"a path too long", posix::PathFailure("lstat", ENAMETOOLONG), "lstat", FailureCause::kUnusableName},
      {"a directory on the way missing", posix::PathFailure("lstat", ENOENT), "lstat", FailureCause::kNotFound},
      {"a directory on the way closed", posix::PathFailure("lstat", EACCES), "lstat", FailureCause::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.operation, std::string(c.operation)) << c.name;
    EXPECT_EQ(c.failure.cause, c.cause) << c.name;
  }
}

}  // namespace
}  // namespace mklinks::test
