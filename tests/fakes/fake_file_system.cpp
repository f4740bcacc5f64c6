/*
 * Answers file-system calls from a map of exact path text to entry, so a test sees a whole tree
 * without touching a disk. An operation that can fail first passes its Call to Enter, which logs
 * it, may run one hook that changes the tree, and may return an injected fault; the map is read
 * only after that, so the answer reflects the hook's change. Symbolic links are followed by
 * rewriting path text and looking it up again. New entries take their identity from nextId_. The
 * replacement and interrupt methods keep flags and log markers.
 */
#include "fakes/fake_file_system.h"

#include <utility>

#include "core/path_rules.h"
#include "core/temporary_name.h"
#include "fakes/fake_case_folding.h"

namespace mklinks::test {
namespace {

// Operations that are just logged, such as kBeginReplacement, report no failure and fall to the
// empty word.
const char* Word(Op op) {
  switch (op) {
    case Op::kQueryEntry: return "lstat";
    case Op::kQueryObject: return "stat";
    case Op::kCheckChange: return "faccessat";
    case Op::kList: return "opendir";
    case Op::kRemove: return "remove";
    case Op::kCreateSymlink: return "symlink";
    case Op::kMove: return "rename";
    case Op::kLink: return "link";
    case Op::kReadLink: return "readlink";
    case Op::kCreateDirectory: return "mkdir";
    case Op::kRealPath: return "realpath";
    default: return "";
  }
}

// inReplacement starts false here and is stamped by Enter; marker calls pushed straight onto
// calls_ keep the false.
Call MakeCall(Op op, std::string_view path, std::string_view other = {}, MoveMode mode = MoveMode::kKeepExisting) {
  return Call{op, std::string(path), std::string(other), mode, false};
}

OsFailure Missing(Op op) { return OsFailure{Word(op), "no such file or directory", FailureCause::kNotFound}; }

OsFailure Exists(Op op) { return OsFailure{Word(op), "file exists", FailureCause::kEntryExists}; }

// Cuts at the last slash of either kind whatever the path style, so /a/b and C:\a\b both give b; a
// path without a separator comes back whole.
std::string_view NameOf(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where a link's content leads: a relative content is read from the link's
// own directory, as a file system reads it.
std::string LinkDestination(PathStyle style, std::string_view link, std::string_view content) {
  return ResolveAgainst(style, ParentDirectory(style, link), content);
}

}  // namespace

// The returned function owns its copy of the path, so a fault or hook can keep it after the
// caller's string is gone. The text is compared as it stands: /a/ does not match /a.
PathMatch Exactly(std::string path) {
  return [path = std::move(path)](std::string_view candidate) { return candidate == path; };
}

PathMatch AnyPath() {
  return [](std::string_view) { return true; };
}

PathMatch TemporaryName() {
  return [](std::string_view path) { return IsReplacementTemporaryName(NameOf(path)); };
}

std::optional<std::string> FakeFileSystem::LinkContent(const std::string& path) const {
  auto found = entries_.find(path);
  if (found == entries_.end() || found->second.kind != Kind::kSymlink) return std::nullopt;
  return found->second.content;
}

// Enter answers the first fault that matches, in the order added, so a later fault for the same
// calls waits until an earlier one is used up.
void FakeFileSystem::Fail(Op op, PathMatch match, std::string reason, int times, FailureCause cause) {
  faults_.push_back(Fault{op, std::move(match), std::move(reason), times, cause});
}

void FakeFileSystem::Before(Op op, PathMatch match, std::function<void(FakeFileSystem&)> change) {
  hooks_.push_back(Hook{op, std::move(match), std::move(change)});
}

std::vector<Call> FakeFileSystem::CallsOn(std::string_view path, std::optional<Op> op) const {
  std::vector<Call> found;
  for (const Call& call : calls_) {
    // A move is found under both its names; for other operations just path is compared, since
    // other may hold a link's content.
    if ((call.path == path || (call.op == Op::kMove && call.other == path)) && (!op || call.op == *op)) {
      found.push_back(call);
    }
  }
  return found;
}

// The call is logged before a fault can end it, so failed calls show in the log too. Faults are
// looked up after the hook has run, so a hook can add a fault for the very call that set it off.
OsError FakeFileSystem::Enter(Call call) {
  call.inReplacement = inReplacement_;
  calls_.push_back(call);
  for (auto hook = hooks_.begin(); hook != hooks_.end(); ++hook) {
    if (hook->op == call.op && hook->match(call.path)) {
      // The change is moved out and its hook erased before it runs, because it may call operations
      // or Before on this object: that would run the same hook again or invalidate the iterator.
      // For the same reason the loop ends here.
      auto change = std::move(hook->change);
      hooks_.erase(hook);
      change(*this);
      break;
    }
  }
  for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
    if (fault->op != call.op || !fault->match(call.path)) continue;
    OsFailure failure{Word(call.op), fault->reason, fault->cause};
    // The failure is built first, since erasing destroys the reason it is copied from. With times
    // 2 the first call leaves 1 and the fault stays; the second reaches 0 and removes it.
    if (fault->times > 0 && --fault->times == 0) faults_.erase(fault);
    return failure;
  }
  return std::nullopt;
}

// All entries share one volume number, so fileIndex alone tells objects apart; names joined by
// LinkEntry or AddHardLink share it and count as one object.
EntryInfo FakeFileSystem::Info(const Entry& entry) {
  EntryInfo info;
  info.isSymlink = entry.kind == Kind::kSymlink;
  info.isDirectory = entry.kind == Kind::kDirectory;
  info.isDirectoryLink = entry.directoryLink;
  info.volume = 7;
  info.fileIndex = entry.id;
  info.ownerKnown = true;
  info.owner = entry.owner;
  info.othersMayWrite = entry.othersMayWrite;
  return info;
}

OsResult<EntryInfo> FakeFileSystem::QueryEntry(std::string_view path) {
  if (OsError failed = Enter(MakeCall(Op::kQueryEntry, path))) return {{}, failed};
  auto found = entries_.find(std::string(path));
  if (found == entries_.end()) return {{}, Missing(Op::kQueryEntry)};
  return {Info(found->second), std::nullopt};
}

OsResult<EntryInfo> FakeFileSystem::QueryObject(std::string_view path) {
  if (OsError failed = Enter(MakeCall(Op::kQueryObject, path))) return {{}, failed};
  std::string at(path);
  // The bound ends link cycles: a link to itself is looked up 40 times and then fails. A chain of
  // 39 links still resolves, as the 40th lookup finds its end.
  for (int hops = 0; hops < 40; ++hops) {
    auto found = entries_.find(at);
    if (found == entries_.end()) return {{}, Missing(Op::kQueryObject)};
    if (found->second.kind != Kind::kSymlink) return {Info(found->second), std::nullopt};
    at = LinkDestination(style_, at, found->second.content);
  }
  return {{}, OsFailure{"stat", "too many levels of symbolic links"}};
}

OsResult<std::string> FakeFileSystem::ReadLink(std::string_view path) {
  if (OsError failed = Enter(MakeCall(Op::kReadLink, path))) return {{}, failed};
  auto found = entries_.find(std::string(path));
  if (found == entries_.end()) return {{}, Missing(Op::kReadLink)};
  if (found->second.kind != Kind::kSymlink) return {{}, OsFailure{"readlink", "invalid argument"}};
  return {found->second.content, std::nullopt};
}

OsResult<std::string> FakeFileSystem::RealPath(std::string_view directory) {
  if (OsError failed = Enter(MakeCall(Op::kRealPath, directory))) return {{}, failed};
  std::string at = CleanPath(style_, std::string(directory));
  for (int hops = 0; hops < 40; ++hops) {
    // The ways up from at, the shortest first: the first link among them is
    // followed, and the rest of at is read from where it leads.
    std::vector<std::string_view> ways;
    // For /a/b this gathers /a/b, /a and /, stopping at the root, which is its own parent. The
    // views are prefixes of at, so at is not assigned until they are done with.
    for (std::string_view up = at;; up = ParentDirectory(style_, up)) {
      ways.emplace_back(up);
      if (ParentDirectory(style_, up) == up) break;
    }
    std::optional<std::string> followed;
    // Goes from the root downwards. With at /a/b/c and /a/b a link to x, the ways /, /a and /a/b
    // are tried in turn, and followed becomes /a/x plus the rest, /c.
    for (auto way = ways.rbegin(); way != ways.rend() && !followed; ++way) {
      auto found = entries_.find(std::string(*way));
      if (found == entries_.end() || found->second.kind != Kind::kSymlink) continue;
      followed = ResolveAgainst(style_, ParentDirectory(style_, *way), found->second.content) + at.substr(way->size());
    }
    if (!followed) {
      auto found = entries_.find(at);
      // With no link left on the way, the end itself must be a directory entry, while a root
      // passes without one. Directories between them are not checked.
      const bool root = ParentDirectory(style_, at) == at;
      if (root || (found != entries_.end() && found->second.kind == Kind::kDirectory)) return {at, std::nullopt};
      return {{}, Missing(Op::kRealPath)};
    }
    at = CleanPath(style_, std::move(*followed));
  }
  return {{}, OsFailure{"realpath", "too many levels of symbolic links"}};
}

OsError FakeFileSystem::CheckCanChange(std::string_view directory) {
  return Enter(MakeCall(Op::kCheckChange, directory));
}

std::string FakeFileSystem::NameKey(std::string_view name) {
  return style_ == PathStyle::kWindows ? FakeUpperName(name) : std::string(name);
}

OsResult<std::vector<std::string>> FakeFileSystem::ListNames(std::string_view directory) {
  if (OsError failed = Enter(MakeCall(Op::kList, directory))) return {{}, failed};
  auto found = entries_.find(std::string(directory));
  if (found == entries_.end() || found->second.kind != Kind::kDirectory) return {{}, Missing(Op::kList)};
  const char separator = style_ == PathStyle::kWindows ? '\\' : '/';
  std::string prefix(directory);
  // A root already ends in its separator, which must not be doubled or no key would match.
  if (prefix.empty() || prefix.back() != separator) prefix.push_back(separator);
  OsResult<std::vector<std::string>> names;
  // Keys are sorted, so those sharing the prefix lie together and the loop can stop at the first
  // that does not. For /a the prefix /a/ passes over /a-b, yields x from /a/x, and drops /a/x/y
  // because its rest holds a separator.
  for (auto at = entries_.lower_bound(prefix); at != entries_.end() && at->first.rfind(prefix, 0) == 0; ++at) {
    std::string_view name = std::string_view(at->first).substr(prefix.size());
    if (!name.empty() && name.find(separator) == std::string_view::npos) names.value.emplace_back(name);
  }
  return names;
}

bool FakeFileSystem::HasEntriesIn(const std::string& directory) const {
  const std::string prefix = directory + (style_ == PathStyle::kWindows ? '\\' : '/');
  // The first key not below the prefix decides: if it does not start with the prefix, no key does.
  auto at = entries_.lower_bound(prefix);
  return at != entries_.end() && at->first.rfind(prefix, 0) == 0;
}

OsError FakeFileSystem::RemoveEntry(std::string_view path) {
  if (OsError failed = Enter(MakeCall(Op::kRemove, path))) return failed;
  if (entries_.erase(std::string(path)) == 0) return Missing(Op::kRemove);
  return std::nullopt;
}

bool FakeFileSystem::ParentAllows(std::string_view path) const {
  if (!checkParents) return true;
  const std::string_view parent = ParentDirectory(style_, path);
  if (ParentDirectory(style_, parent) == parent) return true;  // a root
  // The parent's own entry must be a directory; a link leading to one is not followed and does not
  // count.
  auto above = entries_.find(std::string(parent));
  return above != entries_.end() && above->second.kind == Kind::kDirectory;
}

OsError FakeFileSystem::CreateDirectory(std::string_view path) {
  if (OsError failed = Enter(MakeCall(Op::kCreateDirectory, path))) return failed;
  // Checked before the parent, so a path already taken is reported as existing even where its
  // parent is missing.
  if (entries_.count(std::string(path)) != 0) return Exists(Op::kCreateDirectory);
  if (!ParentAllows(path)) return Missing(Op::kCreateDirectory);
  if (!entries_.try_emplace(std::string(path), Entry{Kind::kDirectory, "", nextId_}).second) {
    return Exists(Op::kCreateDirectory);
  }
  // The number is used up only when an entry was really made, so a failed call does not shift
  // later identities.
  ++nextId_;
  return std::nullopt;
}

OsError FakeFileSystem::CreateSymlink(std::string_view content, std::string_view linkPath, bool contentIsDirectory) {
  if (OsError failed = Enter(MakeCall(Op::kCreateSymlink, linkPath, content))) return failed;
  // The content is stored as given, neither resolved nor checked, so a link may lead nowhere.
  Entry link{Kind::kSymlink, std::string(content), nextId_, contentIsDirectory};
  if (entries_.count(std::string(linkPath)) == 0 && !ParentAllows(linkPath)) return Missing(Op::kCreateSymlink);
  if (!entries_.try_emplace(std::string(linkPath), link).second) return Exists(Op::kCreateSymlink);
  ++nextId_;
  return std::nullopt;
}

OsError FakeFileSystem::MoveEntry(std::string_view from, std::string_view to, MoveMode mode) {
  if (OsError failed = Enter(MakeCall(Op::kMove, from, to, mode))) return failed;
  // What the file system cannot do is refused before either path is looked up, so kUnsupported is
  // answered even for a missing source.
  if ((mode == MoveMode::kExchange && !canExchange) || (mode == MoveMode::kKeepExisting && !canKeepExisting)) {
    return OsFailure{"rename", "invalid argument", FailureCause::kUnsupported};
  }
  auto source = entries_.find(std::string(from));
  if (source == entries_.end()) return Missing(Op::kMove);
  auto destination = entries_.find(std::string(to));
  if (mode == MoveMode::kExchange) {
    if (destination == entries_.end()) return Missing(Op::kMove);
    // Whole entries change places, ids included, so each path then answers with the other's former
    // identity.
    std::swap(source->second, destination->second);
    return std::nullopt;
  }
  if (mode == MoveMode::kKeepExisting && destination != entries_.end()) return Exists(Op::kMove);
  // A rename that replaces takes the place of an entry of its own kind only,
  // and of a directory only while it is empty.
  if (destination != entries_.end()) {
    const bool fromDirectory = source->second.kind == Kind::kDirectory;
    const bool toDirectory = destination->second.kind == Kind::kDirectory;
    if (fromDirectory && !toDirectory) return OsFailure{"rename", "not a directory"};
    if (!fromDirectory && toDirectory) return OsFailure{"rename", "is a directory"};
    if (toDirectory && HasEntriesIn(destination->first)) return OsFailure{"rename", "directory not empty"};
  }
  // The entry is copied because erasing ends source, and erased before the write so that a
  // replacing move onto its own path keeps the entry.
  Entry moved = source->second;
  if (!renamesKeepIdentity) moved.id = nextId_++;
  entries_.erase(source);
  entries_[std::string(to)] = moved;
  return std::nullopt;
}

OsError FakeFileSystem::LinkEntry(std::string_view existing, std::string_view newName) {
  if (OsError failed = Enter(MakeCall(Op::kLink, existing, newName))) return failed;
  auto found = entries_.find(std::string(existing));
  if (found == entries_.end()) return Missing(Op::kLink);
  if (found->second.kind == Kind::kDirectory) return OsFailure{"link", "operation not permitted"};
  // The copy carries the id of the existing entry, and a symbolic link is linked itself, not
  // followed.
  if (!entries_.try_emplace(std::string(newName), found->second).second) return Exists(Op::kLink);
  return std::nullopt;
}

LinkReplacement FakeFileSystem::LinkReplacementWay() const {
  return moveAside ? LinkReplacement::kMoveOldAside : LinkReplacement::kExchangeNewWithOld;
}

void FakeFileSystem::BeginReplacement(std::string_view directory) {
  // Pushed directly, so no hook or fault can apply to a marker; the flag set next marks the calls
  // between the two markers.
  calls_.push_back(MakeCall(Op::kBeginReplacement, directory));
  inReplacement_ = true;
}

void FakeFileSystem::HoldInterrupts() {
  // A repeated hold leaves no second marker, so holds and deliveries alternate in the log.
  if (interruptsHeld_) return;
  interruptsHeld_ = true;
  calls_.push_back(MakeCall(Op::kHoldInterrupts, ""));
}

void FakeFileSystem::EndReplacement() {
  inReplacement_ = false;
  calls_.push_back(MakeCall(Op::kEndReplacement, ""));
}

void FakeFileSystem::DeliverHeldInterrupts() {
  if (!interruptsHeld_) return;
  interruptsHeld_ = false;
  calls_.push_back(MakeCall(Op::kDeliverInterrupts, ""));
}

}  // namespace mklinks::test
