// An in-memory file system for tests: entries keyed by their exact path
// text, every call recorded in order, and faults or changes of the tree
// injected by operation and path pattern, so a test can say "the target was
// never examined" or "a real file arrives just before the exchange".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace mklinks::test {

enum class Op {
  kQueryEntry,
  kQueryObject,
  kCheckChange,
  kList,
  kRemove,
  kCreateSymlink,
  kMove,
  kLink,
  kBeginReplacement,
  kEndReplacement,
  kHoldInterrupts,
  kDeliverInterrupts,
  kCreateDirectory,
  kReadLink,
  kRealPath,
};

// Which paths a fault or a hook applies to.
using PathMatch = std::function<bool(std::string_view path)>;
PathMatch Exactly(std::string path);
PathMatch AnyPath();
// The temporary names that replacements use beside a target.
PathMatch TemporaryName();

struct Call {
  Op op;
  std::string path;   // the path, or for a move the path moved
  std::string other;  // a new link's content, or where a move goes
  MoveMode mode = MoveMode::kKeepExisting;
  bool inReplacement = false;
};

class FakeFileSystem : public FileSystem {
 public:
  enum class Kind { kFile, kDirectory, kSymlink };
  struct Entry {
    Kind kind;
    std::string content;  // a link's text
    std::uint64_t id;
    bool directoryLink = false;
    std::uint64_t owner = kActingUser;
    bool othersMayWrite = false;  // a directory
  };
  // The user the fake acts as, and owns every entry it makes.
  static constexpr std::uint64_t kActingUser = 1000;

  explicit FakeFileSystem(PathStyle style = PathStyle::kPosix) : style_(style) {}

  // Without exchange the file system behaves like one that cannot swap two
  // entries, without keepExisting like one whose rename always replaces;
  // moveAside makes every link replaced by moving it aside, as on Windows.
  bool canExchange = true;
  bool canKeepExisting = true;
  bool moveAside = false;
  // With checkParents, a directory or link is made only where its parent is
  // a directory (or a root); without, anywhere, so that a test need not
  // build every directory above its paths.
  bool checkParents = false;
  // Without renamesKeepIdentity a renamed entry gets a new identity, as
  // links do under Wine.
  bool renamesKeepIdentity = true;

  // Set-up and inspection of the tree.
  void AddFile(const std::string& path) { entries_[path] = Entry{Kind::kFile, "", nextId_++}; }
  void AddDirectory(const std::string& path) { entries_[path] = Entry{Kind::kDirectory, "", nextId_++}; }
  void AddSymlink(const std::string& path, const std::string& content) {
    entries_[path] = Entry{Kind::kSymlink, content, nextId_++};
  }
  // A second name for the object at existing.
  void AddHardLink(const std::string& path, const std::string& existing) { entries_[path] = entries_.at(existing); }
  // Gives the entry at path the identity of one gone, as a file system
  // that reuses a deleted entry's inode does.
  void SetIdentity(const std::string& path, std::uint64_t id) { entries_.at(path).id = id; }
  // Whose the entry at path is; a directory others may write to (sticky or
  // world-writable).
  void SetOwner(const std::string& path, std::uint64_t owner) { entries_.at(path).owner = owner; }
  void SetOthersMayWrite(const std::string& path) { entries_.at(path).othersMayWrite = true; }
  const std::map<std::string, Entry>& entries() const { return entries_; }
  // Whether any entry's path is directory, a separator and more.
  bool HasEntriesIn(const std::string& directory) const;
  std::optional<std::string> LinkContent(const std::string& path) const;

  // The next times calls of op on a matching path fail with reason
  // (times < 0: every time). A directory the user may not change is
  // Fail(Op::kCheckChange, ..., FailureCause::kDenied).
  void Fail(Op op, PathMatch match, std::string reason, int times = 1, FailureCause cause = FailureCause::kOther);
  // Runs change once, just before the next call of op on a matching path.
  void Before(Op op, PathMatch match, std::function<void(FakeFileSystem&)> change);

  const std::vector<Call>& calls() const { return calls_; }
  // The calls of op (any op when unset) that named path.
  std::vector<Call> CallsOn(std::string_view path, std::optional<Op> op = std::nullopt) const;
  void ClearCalls() { calls_.clear(); }

  PathStyle PathSyntax() const override { return style_; }
  OsResult<EntryInfo> QueryEntry(std::string_view path) override;
  // Follows links as a file system does, a relative content from the link's
  // own directory (lexically: no link on the way is followed).
  OsResult<EntryInfo> QueryObject(std::string_view path) override;
  // A link's content; "invalid argument" for any other entry, as readlink.
  OsResult<std::string> ReadLink(std::string_view path) override;
  // Follows every link on the way, a relative content from the link's own
  // directory; fails unless it ends at a directory (or a root).
  OsResult<std::string> RealPath(std::string_view directory) override;
  // Every directory may be changed, unless a fault says otherwise.
  OsError CheckCanChange(std::string_view directory) override;
  // The entries whose path is directory, a separator and a name.
  OsResult<std::vector<std::string>> ListNames(std::string_view directory) override;
  // With the Windows style, the name in upper case (FakeUpperName); the
  // entries themselves are still keyed by their exact text.
  std::string NameKey(std::string_view name) override;
  OsError RemoveEntry(std::string_view path) override;
  OsError CreateDirectory(std::string_view path) override;
  OsError CreateSymlink(std::string_view content, std::string_view linkPath, bool contentIsDirectory) override;
  OsError MoveEntry(std::string_view from, std::string_view to, MoveMode mode) override;
  OsError LinkEntry(std::string_view existing, std::string_view newName) override;
  LinkReplacement LinkReplacementWay() const override;
  bool LinksKeepIdentityWhenRenamed() const override { return renamesKeepIdentity; }
  std::optional<std::uint64_t> ActingUser() override { return kActingUser; }
  void BeginReplacement(std::string_view directory) override;
  void EndReplacement() override;
  void HoldInterrupts() override;
  void DeliverHeldInterrupts() override;
  // Whether signals are held now, from HoldInterrupts until the program lets
  // them through.
  bool interruptsHeld() const { return interruptsHeld_; }

 private:
  struct Fault {
    Op op;
    PathMatch match;
    std::string reason;
    int times;
    FailureCause cause;
  };
  struct Hook {
    Op op;
    PathMatch match;
    std::function<void(FakeFileSystem&)> change;
  };

  // Records the call, runs its hooks, and answers an injected fault.
  OsError Enter(Call call);
  // Whether a new entry at path has a directory to go into.
  bool ParentAllows(std::string_view path) const;
  static EntryInfo Info(const Entry& entry);

  PathStyle style_;
  std::map<std::string, Entry> entries_;
  std::vector<Fault> faults_;
  std::vector<Hook> hooks_;
  std::vector<Call> calls_;
  std::uint64_t nextId_ = 1;
  bool inReplacement_ = false;
  bool interruptsHeld_ = false;
};

}  // namespace mklinks::test
