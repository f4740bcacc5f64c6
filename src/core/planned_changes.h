// mklinks-check's file system: the real one as the lines checked so far
// would leave it. What mklinks would do for a line (a link at its target,
// the entry that was there moved to its backup name, the directories made
// for it) is recorded here, never done; a question about a path is answered
// as if it had been done, through the links and directories planned on its
// way, and everything else by the real file system. Nothing is ever changed.
// Its environment has the working directory where those backups take it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_system.h"
#include "core/process.h"

namespace mklinks {

class PlannedChanges final : public FileSystem {
 public:
  explicit PlannedChanges(FileSystem& real) : real_(real) {}

  // A directory made at path, whose parent is there or planned.
  void PlanDirectory(std::string_view path);
  // A link at target holding content, in place of whatever is there.
  void PlanLink(std::string_view target, std::string_view content, bool directoryLink);
  // Whatever is at target moved to backup, a free name beside it; a link
  // planned at target then takes its place.
  void PlanBackup(std::string_view target, std::string_view backup);

  // The process's working directory, at path on disk, as the system names
  // it: a backup of it or of a directory above it moves it, and mklinks
  // resolves the relative fields of the lines after that in its new place.
  void FollowWorkingDirectory(std::string path) { workingDirectory_ = std::move(path); }
  // Where it is as planned; nothing when it is not followed.
  const std::optional<std::string>& WorkingDirectory() const { return workingDirectory_; }

  PathStyle PathSyntax() const override { return real_.PathSyntax(); }
  OsResult<EntryInfo> QueryEntry(std::string_view path) override;
  OsResult<EntryInfo> QueryObject(std::string_view path) override;
  OsResult<std::string> ReadLink(std::string_view path) override;
  // Through planned links and directories, and with the names backups give.
  OsResult<std::string> RealPath(std::string_view directory) override;
  // A planned directory may be changed; a planned link may be replaced.
  OsError CheckCanChange(std::string_view directory) override;
  OsError CheckCanReplace(std::string_view path) override;
  OsError CheckCanMakeLinks() override { return real_.CheckCanMakeLinks(); }
  std::string NameKey(std::string_view name) override { return real_.NameKey(name); }
  // A planned entry has no other name: only a real one is asked.
  std::optional<std::string> LongNameOf(std::string_view path) override { return real_.LongNameOf(path); }
  OsResult<std::vector<std::string>> ListNames(std::string_view directory) override;

  // Every change fails, and nothing is held.
  OsError RemoveEntry(std::string_view path) override;
  OsError CreateDirectory(std::string_view path) override;
  OsError CreateSymlink(std::string_view content, std::string_view linkPath, bool contentIsDirectory) override;
  OsError MoveEntry(std::string_view from, std::string_view to, MoveMode mode) override;
  OsError LinkEntry(std::string_view existing, std::string_view newName) override;
  LinkReplacement LinkReplacementWay() const override { return real_.LinkReplacementWay(); }
  bool LinksKeepIdentityWhenRenamed() const override { return real_.LinksKeepIdentityWhenRenamed(); }
  void BeginReplacement(std::string_view) override {}
  void EndReplacement() override {}
  void HoldInterrupts() override {}
  void DeliverHeldInterrupts() override {}

 private:
  // A planned entry, kept under its directory's key and its name.
  struct Entry {
    enum class Kind {
      kLink,
      kDirectory,
      kMoved,  // an entry on disk, planned under another name
    };
    Kind kind = Kind::kLink;
    std::string name;     // as the line wrote it
    EntryInfo info;       // kLink, kDirectory: an identity of their own; kMoved: the entry's
    std::string content;  // kLink
    std::string path;     // kDirectory: where it would be made; kMoved: where it is on disk
  };
  // Where a walk along a path ended.
  struct Place {
    const Entry* planned = nullptr;  // a planned link or directory
    std::string path;                // else: where the real file system finds it
    std::string shown;               // as the system would name it, with no link on the way
    bool throughPlan = false;        // a planned entry was on the way
    std::string directoryKey;        // the directory that holds it, when it has one
    std::string name;                // its name there
    std::string objectKey;           // a directory it leads to (following)
    OsError failed;                  // planned links that lead round in a circle
  };

  // The path as the plan has it: each element looked up first among the
  // planned entries of the directory reached so far, then on disk, links
  // followed element by element (and the last one too when follow).
  Place Walk(std::string_view path, bool follow);
  // QueryObject when follow, else QueryEntry.
  OsResult<EntryInfo> Query(std::string_view path, bool follow);
  // The path to ask the real file system: the one given, where nothing
  // planned was on its way.
  static std::string_view AskedPath(const Place& place, std::string_view path);
  void Plan(std::string_view path, Entry entry);
  // The working directory follows an entry moved to backup that is it or
  // holds it.
  void MoveWorkingDirectory(const EntryInfo& moved, std::string_view backup);
  OsResult<EntryInfo> CachedEntry(const std::string& path);
  OsResult<std::string> CachedLink(const std::string& path);
  // The directory's key: its identity, else its path on disk.
  static std::string KeyOf(const EntryInfo& info, std::string_view path);
  EntryInfo NewIdentity();

  FileSystem& real_;
  // Key: the directory's key, a NUL byte, the name's NameKey.
  std::map<std::string, Entry> entries_;
  // What the disk showed on the way; the check changes nothing there.
  std::map<std::string, OsResult<EntryInfo>, std::less<>> seenEntries_;
  std::map<std::string, OsResult<std::string>, std::less<>> seenLinks_;
  std::uint64_t lastIdentity_ = 0;
  std::optional<std::string> workingDirectory_;
};

// The environment of the lines mklinks-check judges: the process's own,
// with the working directory where the planned changes leave it.
class PlannedEnvironment final : public Environment {
 public:
  PlannedEnvironment(Environment& real, const PlannedChanges& planned) : real_(real), planned_(planned) {}

  PathStyle PathSyntax() const override { return real_.PathSyntax(); }
  std::optional<std::string> HomeDirectory() override { return real_.HomeDirectory(); }
  std::optional<std::string> Variable(std::string_view name) override { return real_.Variable(name); }
  OsError AppendWorkingDirectory(std::string& out) override;

 private:
  Environment& real_;
  const PlannedChanges& planned_;
};

}  // namespace mklinks
