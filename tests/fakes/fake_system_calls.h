// Stand-ins for the Win32 calls (win32::SystemCalls), so that the Windows
// platform's decisions run and are tested on every host:
//  - ScriptedCalls answers each call as a test scripted it (per path, or in
//    order) and logs every call, for tests of which calls an operation makes;
//  - CountingCalls keeps a small tree of files, directories and links and
//    counts the calls by name, for what a whole instruction costs;
//  - OneCallAtATime lets several threads use either, one call at a time,
//    over a console interrupt hold of its own.
// Both fail the running test when a handle is closed twice.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_interrupts.h"

namespace mklinks::test {

// What a ScriptedCalls open of a path finds.
struct ScriptedEntry {
  std::uint32_t openError = 0;
  std::uint32_t fileType = 0x1;  // FILE_TYPE_DISK
  std::uint32_t fileTypeError = 0;
  win32::HandleInformation information;
  std::uint32_t informationError = 0;
  std::uint32_t tag = 0;
  std::uint32_t tagError = 0;
  std::optional<win32::FileIdInformation> fileId;  // nothing: FileIdInfo fails, as on FAT
  std::uint32_t findError = 0;
  // FindFirstFileW's names of the entry: its own and its 8.3 short name.
  std::u16string ownName;
  std::u16string shortName;
  std::optional<std::u16string> pipeName;   // nothing: FileNameInfo fails
  std::optional<std::u16string> finalPath;  // nothing: GetFinalPathNameByHandleW fails
  // As a redirected drive does: the file index is a number that no other
  // open handle has (the lowest free one), handed out again once closed.
  bool idPerOpenHandle = false;
  // FSCTL_GET_REPARSE_POINT's answer: the buffer, or nothing to fail with
  // reparseError.
  std::optional<std::vector<unsigned char>> reparseData;
  std::uint32_t reparseError = 4390;  // ERROR_NOT_A_REPARSE_POINT
  // An open for adding entries: its failure, and the volume's flags.
  std::uint32_t addError = 0;
  // An open for taking the entry away: its failure.
  std::uint32_t deleteError = 0;
  std::uint32_t volumeFlags = 0;
  std::uint32_t volumeFlagsError = 0;
};

class ScriptedCalls final : public win32::SystemCalls {
 public:
  // What opening a path finds, by the UTF-8 form of the path handed over.
  // followed holds what a following open finds where that differs.
  std::map<std::string, ScriptedEntry> entries;
  std::map<std::string, ScriptedEntry> followed;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> messages;  // (code, language)

  // Scripted answers, taken in order; an empty queue answers success.
  std::deque<std::uint32_t> deleteAnswers, removeDirectoryAnswers, writeAttributesAnswers, linkAnswers, moveAnswers,
      makeDirectoryAnswers;
  std::optional<std::uint32_t> attributes;  // nothing: ReadAttributes fails with attributesError
  std::uint32_t attributesError = 2;
  // ReadFile's answers: a code and the bytes it reads; once they run out,
  // the writer has closed the pipe.
  std::deque<std::pair<std::uint32_t, std::string>> reads;
  // WriteFile's answers: a code and how many bytes it takes at most; once
  // they run out, every write takes all. What was taken is in written.
  std::deque<std::pair<std::uint32_t, std::uint32_t>> writes;
  std::string written;

  // The token's link privilege and the Developer Mode setting; where either
  // cannot be read, the code it fails with.
  bool linkPrivilege = true;
  std::uint32_t privilegeError = 0;
  std::uint32_t developerMode = 0;
  std::uint32_t developerModeError = 2;  // ERROR_FILE_NOT_FOUND: never set
  bool wine = false;
  // LCMapStringEx's failure, if any.
  std::uint32_t upcaseError = 0;
  // The mode of a console (nothing: no console), and SetConsoleMode's
  // answer.
  std::optional<std::uint32_t> consoleMode;
  std::uint32_t setConsoleModeError = 0;

  std::vector<std::string> log;
  int openHandles = 0;

  ScriptedCalls();

  // A handle of entry that no open made, as a standard stream is.
  Handle Adopt(const ScriptedEntry& entry);

  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t language) override;

  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override;
  void CloseHandle(Handle handle) override;
  std::uint32_t QueryFileType(Handle handle, std::uint32_t& lastError) override;
  std::uint32_t QueryInformation(Handle handle, win32::HandleInformation& information) override;
  std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& found, std::uint32_t& tag) override;
  std::uint32_t QueryFileId(Handle handle, win32::FileIdInformation& information) override;
  std::uint32_t QueryFileName(Handle handle, std::u16string& name) override;
  std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& found, std::uint32_t& tag) override;
  std::uint32_t FindEntryNames(const std::u16string& path, std::u16string& name, std::u16string& shortName) override;
  std::uint32_t QueryReparsePoint(Handle handle, std::vector<unsigned char>& data) override;

  std::uint32_t DeleteAsFile(const std::u16string& path) override;
  std::uint32_t RemoveAsDirectory(const std::u16string& path) override;
  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& found) override;
  std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t value) override;
  std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                 std::uint32_t flags) override;
  std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) override;
  std::uint32_t MakeDirectory(const std::u16string& path) override;
  std::uint32_t OpenForAdding(const std::u16string& path, Handle& handle) override;
  std::uint32_t OpenForDeleting(const std::u16string& path, Handle& handle) override;
  std::uint32_t QueryVolumeFlags(Handle handle, std::uint32_t& flags) override;
  std::uint32_t HoldsLinkPrivilege(bool& holds) override;
  std::uint32_t ReadDeveloperMode(std::uint32_t& value) override;
  bool RunsOnWine() override;

  std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) override;
  std::uint32_t UpcaseName(const std::u16string& name, std::u16string& upper) override;

  std::uint32_t QueryConsoleMode(Handle, std::uint32_t& mode) override;
  std::uint32_t WriteConsoleMode(Handle, std::uint32_t mode) override;
  std::uint32_t ReadFrom(Handle, char* buffer, std::uint32_t size, std::uint32_t& got) override;
  std::uint32_t WriteTo(Handle, const char* bytes, std::uint32_t size, std::uint32_t& taken) override;
  void Pause(std::uint32_t milliseconds) override;
  // Logged, over the platform's own hold; a delivery that ends the process
  // logs that too.
  void HoldInterrupts() override;
  void DeliverHeldInterrupts() override;
  bool InterruptWaiting() override;
  // A console event, as the system's handler thread hands it on.
  win32::ConsoleEventAnswer Interrupt(std::uint32_t event);

 private:
  struct OpenHandle {
    std::string name;
    const ScriptedEntry* entry;
    std::uint32_t slot;
    bool open;
  };

  Handle Opened(const std::string& name, const ScriptedEntry& entry);
  OpenHandle& Of(Handle handle);

  std::uint32_t Scripted(std::string call, std::deque<std::uint32_t>& answers);

  std::deque<OpenHandle> handles_;  // a deque keeps each handle's address
  std::deque<ScriptedEntry> adopted_;
  win32::InterruptHold interrupts_;
};

// The Win32 calls over an in-memory tree. Paths are absolute, with "\" only
// and no link before their last element, in the ordinary or the extended
// form; a following open follows links at the last element, as CreateFileW
// does, a relative content (a name, no "..") from the link's directory. A
// link's reparse data holds its content as CreateSymbolicLinkW stores it.
class CountingCalls final : public win32::SystemCalls {
 public:
  // kWslLink: a WSL symbolic link, a reparse point that no open follows.
  enum class Kind { kFile, kDirectory, kLink, kWslLink };
  struct Node {
    Kind kind;
    std::string content;  // a link's text
    bool directoryLink = false;
    std::uint64_t id = 0;
  };

  std::map<std::string, Node> nodes;
  std::map<std::string, int> counts;  // calls by name

  // The token's link privilege, the Developer Mode setting (nothing: never
  // set), the directories that refuse this user, and Wine, which gives a
  // renamed link a new file id.
  bool linkPrivilege = true;
  std::optional<std::uint32_t> developerMode;
  std::set<std::string> refusedDirectories;
  // What an open of an entry for DELETE fails with (access denied, a
  // sharing violation), by path.
  std::map<std::string, std::uint32_t> deleteOpenErrors;
  // Links that no open follows, as an SMB share with remote link evaluation
  // off answers (ERROR_SYMLINK_NOT_SUPPORTED).
  std::set<std::string> unfollowedLinks;
  // 8.3 short names: the alias's path, and the path of the entry it names.
  std::map<std::string, std::string> aliases;
  bool wine = false;

  void Add(const std::string& path, Kind kind, std::string content = "", bool directoryLink = false);
  int Total() const {
    int total = 0;
    for (const auto& [name, count] : counts) total += count;
    return total;
  }

  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t) override;

  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override;
  void CloseHandle(Handle handle) override;
  std::uint32_t QueryFileType(Handle, std::uint32_t& lastError) override;
  std::uint32_t QueryInformation(Handle handle, win32::HandleInformation& information) override;
  std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& attributes, std::uint32_t& tag) override;
  std::uint32_t QueryFileId(Handle handle, win32::FileIdInformation& information) override;
  std::uint32_t QueryFileName(Handle, std::u16string&) override;
  std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& attributes, std::uint32_t& tag) override;

  std::uint32_t FindEntryNames(const std::u16string& path, std::u16string& name, std::u16string& shortName) override;
  std::uint32_t QueryReparsePoint(Handle handle, std::vector<unsigned char>& data) override;

  std::uint32_t DeleteAsFile(const std::u16string& path) override;
  std::uint32_t RemoveAsDirectory(const std::u16string& path) override;
  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& attributes) override;
  std::uint32_t WriteAttributes(const std::u16string&, std::uint32_t) override;
  std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                 std::uint32_t flags) override;
  std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) override;
  std::uint32_t MakeDirectory(const std::u16string& path) override;
  std::uint32_t OpenForAdding(const std::u16string& path, Handle& handle) override;
  std::uint32_t OpenForDeleting(const std::u16string& path, Handle& handle) override;
  std::uint32_t QueryVolumeFlags(Handle, std::uint32_t& flags) override;
  std::uint32_t HoldsLinkPrivilege(bool& holds) override;
  std::uint32_t ReadDeveloperMode(std::uint32_t&) override;
  bool RunsOnWine() override { return wine; }

  std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) override;
  std::uint32_t UpcaseName(const std::u16string& name, std::u16string& upper) override;

  std::uint32_t QueryConsoleMode(Handle, std::uint32_t&) override;
  std::uint32_t WriteConsoleMode(Handle, std::uint32_t) override;
  std::uint32_t ReadFrom(Handle, char*, std::uint32_t, std::uint32_t& got) override;
  std::uint32_t WriteTo(Handle, const char*, std::uint32_t size, std::uint32_t& written) override;
  void Pause(std::uint32_t) override;
  void HoldInterrupts() override;
  void DeliverHeldInterrupts() override;
  bool InterruptWaiting() override;

 private:
  static constexpr std::uint32_t kVolume = 0x1234abcd;
  struct OpenHandle {
    const Node* node;
    std::string name;  // where the open ended, after the links it followed
    bool open;
  };

  // The tree's name for a path in either form.
  static std::string Name(const std::u16string& path);

  static bool IsRelative(const std::string& content);
  static bool IsDirectoryEntry(const Node& node);
  static std::uint32_t Attributes(const Node& node);
  static std::uint32_t TagOf(const Node& node);
  bool ParentIsDirectory(const std::string& path) const;
  bool HasChildren(const std::string& directory) const;

  std::deque<OpenHandle> handles_;  // a deque keeps each handle's address
  std::uint64_t nextId_ = 1;
};

// Another fake's calls for several threads: each call waits for the one
// under way, and the threads that called are kept. The interrupt hold is
// its own, as the system's is: a test may send an event (Interrupt) from
// inside a call, as the system's handler thread would, and a delivery that
// ends the process calls onEnd instead, after which no call changes an
// entry any more (changesAfterEnd counts those that still do).
class OneCallAtATime final : public win32::SystemCalls {
 public:
  explicit OneCallAtATime(win32::SystemCalls& calls) : calls_(calls) {}

  // Called with the calls' lock held: after each MoveFileEx with the count
  // so far, and where a delivery ends the process.
  std::function<void(int moves)> afterMove;
  std::function<void()> onEnd;

  win32::ConsoleEventAnswer Interrupt(std::uint32_t event) { return interrupts_.Note(event); }
  std::size_t Threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_.size();
  }
  bool Ended() const { return ended_; }
  int changesAfterEnd = 0;

  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    return Call(&SystemCalls::SystemMessage, code, language);
  }
  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override {
    return Call(&SystemCalls::OpenForMetadata, path, openReparsePoint, handle);
  }
  void CloseHandle(Handle handle) override { Call(&SystemCalls::CloseHandle, handle); }
  std::uint32_t QueryFileType(Handle handle, std::uint32_t& lastError) override {
    return Call(&SystemCalls::QueryFileType, handle, lastError);
  }
  std::uint32_t QueryInformation(Handle handle, win32::HandleInformation& information) override {
    return Call(&SystemCalls::QueryInformation, handle, information);
  }
  std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& attributes, std::uint32_t& tag) override {
    return Call(&SystemCalls::QueryAttributeTag, handle, attributes, tag);
  }
  std::uint32_t QueryFileId(Handle handle, win32::FileIdInformation& information) override {
    return Call(&SystemCalls::QueryFileId, handle, information);
  }
  std::uint32_t QueryFileName(Handle handle, std::u16string& name) override {
    return Call(&SystemCalls::QueryFileName, handle, name);
  }
  std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& attributes, std::uint32_t& tag) override {
    return Call(&SystemCalls::FindEntry, path, attributes, tag);
  }
  std::uint32_t FindEntryNames(const std::u16string& path, std::u16string& name, std::u16string& shortName) override {
    return Call(&SystemCalls::FindEntryNames, path, name, shortName);
  }
  std::uint32_t QueryReparsePoint(Handle handle, std::vector<unsigned char>& data) override {
    return Call(&SystemCalls::QueryReparsePoint, handle, data);
  }
  std::uint32_t DeleteAsFile(const std::u16string& path) override { return Change(&SystemCalls::DeleteAsFile, path); }
  std::uint32_t RemoveAsDirectory(const std::u16string& path) override {
    return Change(&SystemCalls::RemoveAsDirectory, path);
  }
  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& attributes) override {
    return Call(&SystemCalls::ReadAttributes, path, attributes);
  }
  std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t attributes) override {
    return Change(&SystemCalls::WriteAttributes, path, attributes);
  }
  std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                 std::uint32_t flags) override {
    return Change(&SystemCalls::MakeSymbolicLink, linkPath, content, flags);
  }
  std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) override;
  std::uint32_t MakeDirectory(const std::u16string& path) override { return Change(&SystemCalls::MakeDirectory, path); }
  std::uint32_t OpenForAdding(const std::u16string& path, Handle& handle) override {
    return Call(&SystemCalls::OpenForAdding, path, handle);
  }
  std::uint32_t OpenForDeleting(const std::u16string& path, Handle& handle) override {
    return Call(&SystemCalls::OpenForDeleting, path, handle);
  }
  std::uint32_t QueryVolumeFlags(Handle handle, std::uint32_t& flags) override {
    return Call(&SystemCalls::QueryVolumeFlags, handle, flags);
  }
  std::uint32_t HoldsLinkPrivilege(bool& holds) override { return Call(&SystemCalls::HoldsLinkPrivilege, holds); }
  std::uint32_t ReadDeveloperMode(std::uint32_t& value) override {
    return Call(&SystemCalls::ReadDeveloperMode, value);
  }
  bool RunsOnWine() override { return Call(&SystemCalls::RunsOnWine); }
  std::uint32_t UpcaseName(const std::u16string& name, std::u16string& upper) override {
    return Call(&SystemCalls::UpcaseName, name, upper);
  }
  std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) override {
    return Call(&SystemCalls::QueryFinalPath, handle, path);
  }
  std::uint32_t QueryConsoleMode(Handle handle, std::uint32_t& mode) override {
    return Call(&SystemCalls::QueryConsoleMode, handle, mode);
  }
  std::uint32_t WriteConsoleMode(Handle handle, std::uint32_t mode) override {
    return Call(&SystemCalls::WriteConsoleMode, handle, mode);
  }
  std::uint32_t ReadFrom(Handle handle, char* buffer, std::uint32_t size, std::uint32_t& got) override {
    return Call(&SystemCalls::ReadFrom, handle, buffer, size, got);
  }
  std::uint32_t WriteTo(Handle handle, const char* bytes, std::uint32_t size, std::uint32_t& written) override {
    return Call(&SystemCalls::WriteTo, handle, bytes, size, written);
  }
  void Pause(std::uint32_t milliseconds) override { Call(&SystemCalls::Pause, milliseconds); }
  void HoldInterrupts() override;
  void DeliverHeldInterrupts() override;
  bool InterruptWaiting() override { return interrupts_.Waiting(); }
  std::uint32_t ListDirectory(const std::u16string& pattern, std::vector<std::u16string>& names) override {
    return Call(&SystemCalls::ListDirectory, pattern, names);
  }

 private:
  // The inner calls' method, once the call under way is over, the calling
  // thread noted.
  template <typename Result, typename... Parameters, typename... Arguments>
  Result Call(Result (SystemCalls::*method)(Parameters...), Arguments&&... arguments) {
    std::lock_guard<std::mutex> hold(lock_);
    threads_.insert(std::this_thread::get_id());
    return (calls_.*method)(std::forward<Arguments>(arguments)...);
  }
  // The same for a call that changes an entry.
  template <typename Result, typename... Parameters, typename... Arguments>
  Result Change(Result (SystemCalls::*method)(Parameters...), Arguments&&... arguments) {
    std::lock_guard<std::mutex> hold(lock_);
    threads_.insert(std::this_thread::get_id());
    if (ended_) ++changesAfterEnd;
    return (calls_.*method)(std::forward<Arguments>(arguments)...);
  }

  win32::SystemCalls& calls_;
  std::mutex lock_;
  std::set<std::thread::id> threads_;
  win32::InterruptHold interrupts_;
  bool ended_ = false;
  int moves_ = 0;
};

}  // namespace mklinks::test
