// The FileSystem port on Windows: each operation over the calls, one handle
// held between object queries, and a replacement's directory and interrupts.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_paths.h"

namespace mklinks::win32 {

// The file system of Windows over the calls.
//
// Its object queries keep the handle of the newest one open until the next
// has read its identity, so that the two the same-object test compares
// were read while both objects were open: redirected drives hand out ids
// per open handle and give them again once it closes. At most one handle
// is held; every other call lets it go first.
//
// It tells no owners (EntryInfo::ownerKnown stays false, and ActingUser has
// the port's default): whose an entry is cannot be told cheaply from its
// security descriptor, so every entry counts as trusted.
//
// Each instance holds its own handle and replacement directory, so each
// thread placing lines has one of its own (ForAnotherThread). What they
// share is safe to share: the calls keep no state but the process's
// interrupt hold, which has its own lock, and the link right's answer is
// asked once behind a lock.
class WindowsFileSystem final : public FileSystem {
 public:
  explicit WindowsFileSystem(SystemCalls& calls)
      : calls_(calls), ownsHold_(true), linkRight_(std::make_shared<LinkRightAnswer>()) {}
  ~WindowsFileSystem() override { Release(); }
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  PathStyle PathSyntax() const override { return PathStyle::kWindows; }
  OsResult<EntryInfo> QueryEntry(std::string_view path) override;
  OsResult<EntryInfo> QueryObject(std::string_view path) override;
  OsResult<std::string> ReadLink(std::string_view path) override;
  OsResult<std::string> RealPath(std::string_view directory) override;
  OsError RemoveEntry(std::string_view path) override;
  OsError CreateDirectory(std::string_view path) override;
  OsError CreateSymlink(std::string_view content, std::string_view linkPath, bool contentIsDirectory) override;
  OsError MoveEntry(std::string_view from, std::string_view to, MoveMode mode) override;
  OsError LinkEntry(std::string_view existing, std::string_view newName) override;
  // Every link is moved aside: Windows cannot exchange two entries, and a
  // rename over the old link would replace whatever had arrived at the
  // target in the meantime.
  LinkReplacement LinkReplacementWay() const override;
  // NTFS and ReFS keep a renamed link's file id; Wine gives it a new one.
  bool LinksKeepIdentityWhenRenamed() const override;
  // The directory is resolved to its final path, in which the replacement's
  // entries are named until it ends.
  void BeginReplacement(std::string_view directory) override;
  void EndReplacement() override;
  // Console interrupts reach a console program on a thread of their own
  // and end it; while held they are only noted. Only the instance that
  // made the others holds and delivers.
  void HoldInterrupts() override;
  void DeliverHeldInterrupts() override;
  // Another instance over the same calls, sharing the link right's answer;
  // its hold is this one's.
  std::unique_ptr<FileSystem> ForAnotherThread() override;
  // The hold covers every thread already, and no wait lets an interrupt
  // through it.
  void HoldInterruptsThroughout() override { HoldInterrupts(); }
  bool InterruptsWaiting() override { return calls_.InterruptWaiting(); }
  // Whether this user may add entries to the directory, by an open that
  // asks for that and changes nothing, and the volume's read-only flag.
  OsError CheckCanChange(std::string_view directory) override;
  // Whether the entry may be taken away: its own permissions (DELETE, or
  // its directory's FILE_DELETE_CHILD), and whether it is held open.
  OsError CheckCanReplace(std::string_view path) override;
  // Whether the token holds the link privilege or Developer Mode is on;
  // asked of the system once for this instance and those it made.
  OsError CheckCanMakeLinks() override;
  OsResult<std::vector<std::string>> ListNames(std::string_view directory) override;
  // The name in upper case by the system's table, as NTFS compares names;
  // ASCII without a call.
  std::string NameKey(std::string_view name) override;
  // The entry's own name where the last element is its 8.3 short name, by
  // its directory entry (FindFirstFileW); asked only of a name with a "~",
  // as every generated short name of a long one has.
  std::optional<std::string> LongNameOf(std::string_view path) override;

 private:
  struct LinkRightAnswer {
    std::mutex lock;
    std::optional<OsError> answer;
  };

  WindowsFileSystem(SystemCalls& calls, std::shared_ptr<LinkRightAnswer> linkRight)
      : calls_(calls), ownsHold_(false), linkRight_(std::move(linkRight)) {}

  void Release();
  const HeldDirectory* Held() const { return directory_ ? &*directory_ : nullptr; }

  SystemCalls& calls_;
  const bool ownsHold_;
  std::optional<SystemCalls::Handle> held_;
  bool interruptsHeld_ = false;
  std::optional<HeldDirectory> directory_;
  std::shared_ptr<LinkRightAnswer> linkRight_;
};

}  // namespace mklinks::win32
