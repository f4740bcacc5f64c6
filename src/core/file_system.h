// The file system as the programs see it: what they ask of an entry (its
// metadata, a link's content, whether a directory may be changed, its
// names) and how they change a directory (remove, make a link or directory,
// move, give a second name), the scope of a replacement and the hold of
// interrupts. Implementations answer failures as values and never write to
// the log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/path_rules.h"

namespace mklinks {

// What a metadata query tells about one file-system entry.
struct EntryInfo {
  // A symbolic link (on Windows also a junction or mount point). Such an
  // entry never has isDirectory set.
  bool isSymlink = false;
  bool isDirectory = false;
  // A link of the directory kind (a Windows directory link or junction),
  // for systems whose links come in a file and a directory kind.
  bool isDirectoryLink = false;
  // Identity of the object: device or volume, and inode or file id.
  std::uint64_t volume = 0;
  std::uint64_t fileIndex = 0;
  std::uint64_t fileIndexHigh = 0;  // the upper half of a 128-bit file id
  // From QueryObject, on systems whose links come in a file and a directory
  // kind: the entry at the path is itself a link of the other kind than the
  // object it leads to (a file link to a directory, a directory link or
  // junction to a file), which that system does not use as what it leads to.
  bool linkOfOtherKind = false;
  // The user that owns the entry, where the system tells one (ownerKnown).
  bool ownerKnown = false;
  std::uint64_t owner = 0;
  // A directory that users other than its owner may add entries to: one
  // that is world-writable, or sticky as /tmp is.
  bool othersMayWrite = false;
  // A link of another system that this one cannot follow (on Windows a WSL
  // or Cygwin symbolic link): to the programs a real entry, never replaced,
  // but named for what it is.
  bool isForeignLink = false;
};

// Whether two records describe one object. A record without a file id (its
// index and the index's upper half both zero) is never the same as anything,
// whatever its volume: its identity could not be read, or the file system
// gives every file that same zero (as some network redirectors do).
inline bool SameObject(const EntryInfo& lhs, const EntryInfo& rhs) {
  if (lhs.fileIndex == 0 && lhs.fileIndexHigh == 0) return false;
  return lhs.volume == rhs.volume && lhs.fileIndex == rhs.fileIndex && lhs.fileIndexHigh == rhs.fileIndexHigh;
}

// How a link already at a target is swapped for a new one. Neither way ever
// replaces an entry it has not examined.
enum class LinkReplacement {
  // Make the new link under a temporary name, then exchange it with the old
  // one, so the target is never empty. Where the file system turns out to
  // have no exchange, the old link is moved aside instead.
  kExchangeNewWithOld,
  // Move the old link aside, make the new one (which fails if anything
  // arrived meanwhile), then delete the old one, or move it back when the new
  // one could not be made. The target is empty between the first two steps.
  kMoveOldAside,
};

enum class MoveMode {
  // Fails with FailureCause::kEntryExists when something is at the new name,
  // and with FailureCause::kUnsupported where the system cannot refuse to
  // replace (LinkEntry may then serve).
  kKeepExisting,
  // Atomically replaces whatever is at the new name.
  kReplaceExisting,
  // Atomically swaps the two entries, which must both exist; fails with
  // FailureCause::kUnsupported where the file system cannot.
  kExchange,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The path rules of the system's file names.
  virtual PathStyle PathSyntax() const = 0;

  // Metadata of the entry at path itself (a final link is not followed).
  virtual OsResult<EntryInfo> QueryEntry(std::string_view path) = 0;
  // Metadata of the object that path finally leads to; fails for a dangling
  // link or a loop.
  virtual OsResult<EntryInfo> QueryObject(std::string_view path) = 0;
  // The content of the symbolic link at path as it is stored (on Windows
  // the substitute name of a link or junction, the one the system follows,
  // in the Win32 form); fails for any other entry.
  virtual OsResult<std::string> ReadLink(std::string_view path) = 0;
  // Where the directory at path finally is: absolute and clean, every link
  // on the way followed (on Windows a drive or share path in the Win32
  // form), as a relative link's content is read from it. Fails with cause
  // kNotFound where it is missing.
  virtual OsResult<std::string> RealPath(std::string_view directory) = 0;
  // Whether the user running this may add and remove entries in directory:
  // nothing when it may, or when the system cannot tell cheaply; else a
  // failure whose cause is kDenied (no write or search permission, also
  // where a directory on the way to it cannot be searched) or kReadOnly (a
  // read-only file system), or kOther when the question itself failed.
  virtual OsError CheckCanChange(std::string_view directory) = 0;
  // Whether the user may also take the entry at path out of its directory,
  // which CheckCanChange allows: a sticky directory (as /tmp is) lets only
  // the owner of the entry or of the directory do that; on Windows the
  // entry's own permissions, and whether another program holds it open.
  // Nothing when the user may, or when the system cannot tell cheaply, as by
  // default; else a failure whose cause is kDenied, or kInUse.
  virtual OsError CheckCanReplace(std::string_view) { return std::nullopt; }
  // Whether this process may make symbolic links at all: nothing when it
  // may, or when the system cannot tell; else a failure with cause kDenied
  // whose reason says what is missing. A system that lets every user make
  // links keeps this answer.
  virtual OsError CheckCanMakeLinks() { return std::nullopt; }
  // The user this process acts as, as EntryInfo::owner names users;
  // nothing where the system cannot tell, as by default.
  virtual std::optional<std::uint64_t> ActingUser() { return std::nullopt; }
  // The text by which this file system tells names apart: two names, or two
  // paths written alike, name the same entry when their keys are equal. The
  // name itself, as by default; on Windows its letters in upper case by the
  // system's own table, as NTFS compares names. The one rule for every
  // comparison of names as text (a backup's name, a link's content, the
  // entries mklinks-check plans).
  virtual std::string NameKey(std::string_view name) { return std::string(name); }
  bool SameName(std::string_view lhs, std::string_view rhs) { return lhs == rhs || NameKey(lhs) == NameKey(rhs); }
  // Where the last element of path is not the name of the entry there but
  // another name of it, as an 8.3 short name (MYLO~AB4.CON) is on Windows,
  // the entry's own name; nothing otherwise, also where nothing is there or
  // the system cannot tell, as by default.
  virtual std::optional<std::string> LongNameOf(std::string_view) { return std::nullopt; }
  // The names of the entries in directory, without "." and "..", in no
  // particular order.
  virtual OsResult<std::vector<std::string>> ListNames(std::string_view directory) = 0;

  // Removes the entry at path; a link is removed, never what it points at.
  virtual OsError RemoveEntry(std::string_view path) = 0;
  // Makes a directory at path (on POSIX with mode 0777 less the umask);
  // never replaces: fails with FailureCause::kEntryExists when anything is
  // at path, and with FailureCause::kNotFound when its parent is missing.
  virtual OsError CreateDirectory(std::string_view path) = 0;
  // Makes a new symbolic link at linkPath holding content; never replaces
  // (fails with FailureCause::kEntryExists). contentIsDirectory says what
  // content led to when it was last examined, for systems whose links come
  // in a file and a directory kind.
  virtual OsError CreateSymlink(std::string_view content, std::string_view linkPath, bool contentIsDirectory) = 0;
  virtual OsError MoveEntry(std::string_view from, std::string_view to, MoveMode mode) = 0;
  // Gives the entry at existing (a link itself, never what it leads to) the
  // second name newName; fails with FailureCause::kEntryExists when newName
  // is taken, and for a directory.
  virtual OsError LinkEntry(std::string_view existing, std::string_view newName) = 0;

  // How a link is best replaced on this system.
  virtual LinkReplacement LinkReplacementWay() const = 0;
  // Whether a link keeps its identity (EntryInfo's volume and file index)
  // when it is renamed; where it does not, only its content tells it again.
  virtual bool LinksKeepIdentityWhenRenamed() const = 0;

  // A replacement in directory runs between these two calls. The directory
  // is held, so that the paths of the replacement's entries in it keep
  // naming that directory even when the entry they replace is a link the
  // directory's own path runs through, and however long the directory's path
  // is.
  virtual void BeginReplacement(std::string_view directory) = 0;
  virtual void EndReplacement() = 0;

  // From HoldInterrupts until DeliverHeldInterrupts the interrupts and
  // signals that would end the process wait, so that one can neither leave a
  // change half done nor keep its outcome from being logged. Holding again
  // while held, and delivering while nothing is held, do nothing.
  virtual void HoldInterrupts() = 0;
  virtual void DeliverHeldInterrupts() = 0;

  // For lines placed by several threads at once. A file system of its own
  // for one more thread, whose calls may run beside this one's; nothing
  // where the system serves one thread only, whose lines then run in order.
  // Its HoldInterrupts and DeliverHeldInterrupts do nothing: the hold of
  // the thread that made it covers its changes.
  virtual std::unique_ptr<FileSystem> ForAnotherThread() { return nullptr; }
  // Holds interrupts as HoldInterrupts does, for every thread started from
  // now on, and lets no wait through them until DeliverHeldInterrupts: one
  // of those threads may have a change half done at any time.
  virtual void HoldInterruptsThroughout() { HoldInterrupts(); }
  // Whether an interrupt is held, waiting for DeliverHeldInterrupts to end
  // the process. Any thread may ask.
  virtual bool InterruptsWaiting() { return false; }
};

// Keeps a replacement begun for its lifetime.
class ReplacementScope {
 public:
  ReplacementScope(FileSystem& files, std::string_view directory) : files_(files) {
    files_.BeginReplacement(directory);
  }
  ~ReplacementScope() { files_.EndReplacement(); }
  ReplacementScope(const ReplacementScope&) = delete;
  ReplacementScope& operator=(const ReplacementScope&) = delete;

 private:
  FileSystem& files_;
};

}  // namespace mklinks
