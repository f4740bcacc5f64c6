// An in-memory platform for tests: entries keyed by their exact path text,
// a scripted standard input, captured standard error, and failures that a
// test injects per operation and path.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace mklinks::testing {

enum class Op { kQueryEntry, kQueryObject, kRemove, kCreate, kMove };

class FakePlatform : public Platform {
 public:
  enum class Kind { kFile, kDirectory, kSymlink };
  struct Entry {
    Kind kind;
    std::string content;  // a link's text
    std::uint64_t id;
  };

  explicit FakePlatform(PathStyle style = PathStyle::kPosix,
                        LinkReplacement replacement = LinkReplacement::kRenameNewOverOld)
      : style_(style), replacement_(replacement) {}

  // File system set-up and inspection.
  void AddFile(const std::string& path) { entries_[path] = Entry{Kind::kFile, "", nextId_++}; }
  void AddDirectory(const std::string& path) { entries_[path] = Entry{Kind::kDirectory, "", nextId_++}; }
  void AddSymlink(const std::string& path, const std::string& content) {
    entries_[path] = Entry{Kind::kSymlink, content, nextId_++};
  }
  // A second name for the object at existing.
  void AddHardLink(const std::string& path, const std::string& existing) { entries_[path] = entries_.at(existing); }
  const std::map<std::string, Entry>& entries() const { return entries_; }
  std::optional<std::string> LinkContent(const std::string& path) const;

  // The next call of op on path fails with reason (once, or every time).
  void Fail(Op op, const std::string& path, const std::string& reason, bool always = false) {
    failures_[{op, path}] = {reason, always};
  }

  // Process environment.
  std::optional<std::string> home;
  std::optional<std::string> workingDirectory = std::string("/work");
  std::string stdinBytes;
  bool stdinIsPipe = false;
  OsError stdinFailure;
  std::size_t readChunk = 7;  // small, so lines straddle reads
  std::optional<OsFailure> readFailure;
  std::string stderrBytes;
  int stderrWrites = 0;
  int homeLookups = 0;
  LocalTime now{12, 34, 56, 789012345};

  PathStyle Paths() const override { return style_; }
  LinkReplacement Replacement() const override { return replacement_; }
  OsResult<bool> StdinIsPipe() override;
  OsResult<std::size_t> ReadStdin(char* buffer, std::size_t size) override;
  void WriteStderr(std::string_view bytes) override {
    stderrBytes.append(bytes);
    ++stderrWrites;
  }
  LocalTime Now() override { return now; }
  std::uint64_t ProcessId() override { return 42; }
  std::optional<std::string> HomeDirectory() override {
    ++homeLookups;
    return home;
  }
  bool AppendWorkingDirectory(std::string& out) override {
    if (!workingDirectory) return false;
    out.append(*workingDirectory);
    return true;
  }
  OsResult<EntryInfo> QueryEntry(std::string_view path) override;
  OsResult<EntryInfo> QueryObject(std::string_view path) override;
  OsError RemoveEntry(std::string_view path) override;
  OsError CreateSymlink(std::string_view content, std::string_view linkPath) override;
  OsError MoveEntry(std::string_view from, std::string_view to, bool replace) override;

 private:
  OsError Injected(Op op, std::string_view path);
  static EntryInfo Info(const Entry& entry);

  PathStyle style_;
  LinkReplacement replacement_;
  std::map<std::string, Entry> entries_;
  std::map<std::pair<Op, std::string>, std::pair<std::string, bool>> failures_;
  std::uint64_t nextId_ = 1;
  std::size_t stdinOffset_ = 0;
};

}  // namespace mklinks::testing
