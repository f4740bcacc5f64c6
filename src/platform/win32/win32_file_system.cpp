// WindowsFileSystem: the port's operations, each letting a held handle go.
#include "platform/win32/win32_file_system.h"

#include "platform/win32/win32_access.h"
#include "platform/win32/win32_entries.h"
#include "platform/win32/win32_links.h"
#include "platform/win32/win32_moves.h"
#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_text.h"

namespace mklinks::win32 {

OsResult<EntryInfo> WindowsFileSystem::QueryEntry(std::string_view path) {
  Release();
  return QueryPath(calls_, path, /*follow=*/false, nullptr, Held());
}

OsResult<EntryInfo> WindowsFileSystem::QueryObject(std::string_view path) {
  std::optional<SystemCalls::Handle> opened;
  OsResult<EntryInfo> info = QueryPath(calls_, path, /*follow=*/true, &opened, Held());
  Release();  // only now that this object's identity is read
  held_ = opened;
  return info;
}

OsResult<std::string> WindowsFileSystem::ReadLink(std::string_view path) {
  Release();
  return ReadLinkPath(calls_, path, Held());
}

OsResult<std::string> WindowsFileSystem::RealPath(std::string_view directory) {
  Release();
  return FinalDirectoryPath(calls_, directory);
}

OsError WindowsFileSystem::RemoveEntry(std::string_view path) {
  Release();
  return RemovePath(calls_, path, Held());
}

OsError WindowsFileSystem::CreateDirectory(std::string_view path) {
  Release();
  return MakeDirectoryPath(calls_, path, Held());
}

OsError WindowsFileSystem::CreateSymlink(std::string_view content, std::string_view linkPath, bool contentIsDirectory) {
  Release();
  // Windows refuses a link where an entry is (ERROR_ALREADY_EXISTS), but
  // Wine answers success and makes nothing, or replaces a file there: the
  // entry is looked for first (its attributes, which a link has of its
  // own), so that a creation never replaces anything.
  std::uint32_t attributes = 0;
  if (!HoldsNul(linkPath) && calls_.ReadAttributes(SystemPath(linkPath, Held()), attributes) == kErrorSuccess) {
    return CallFailure(calls_, "symlink", kErrorAlreadyExists);
  }
  return win32::CreateSymlink(calls_, content, linkPath, contentIsDirectory, Held());
}

OsError WindowsFileSystem::MoveEntry(std::string_view from, std::string_view to, MoveMode mode) {
  Release();
  return MovePath(calls_, from, to, mode, Held());
}

LinkReplacement WindowsFileSystem::LinkReplacementWay() const {
  // Windows cannot exchange two entries, and renaming over the target would
  // destroy whatever arrived there after it was examined: every link is
  // moved aside, checked before it goes and moved back when the new one
  // cannot be made.
  return LinkReplacement::kMoveOldAside;
}

bool WindowsFileSystem::LinksKeepIdentityWhenRenamed() const { return !calls_.RunsOnWine(); }

void WindowsFileSystem::BeginReplacement(std::string_view directory) {
  Release();
  directory_ = ResolveDirectory(calls_, directory);
}

void WindowsFileSystem::EndReplacement() {
  Release();
  directory_.reset();
}

void WindowsFileSystem::HoldInterrupts() {
  if (!ownsHold_ || interruptsHeld_) return;
  interruptsHeld_ = true;
  calls_.HoldInterrupts();
}

void WindowsFileSystem::DeliverHeldInterrupts() {
  if (!interruptsHeld_) return;
  interruptsHeld_ = false;
  calls_.DeliverHeldInterrupts();
}

std::unique_ptr<FileSystem> WindowsFileSystem::ForAnotherThread() {
  // The constructor is private: make_unique cannot reach it.
  return std::unique_ptr<FileSystem>(new WindowsFileSystem(calls_, linkRight_));
}

OsError WindowsFileSystem::LinkEntry(std::string_view, std::string_view) {
  // Never needed: MoveFileExW can always refuse to replace.
  return OsFailure{std::nullopt, std::string("not supported"), FailureCause::kUnsupported};
}

void WindowsFileSystem::Release() {
  if (held_) calls_.CloseHandle(*held_);
  held_.reset();
}

OsError WindowsFileSystem::CheckCanChange(std::string_view directory) {
  Release();
  return DirectoryChangeRefusal(calls_, directory, Held());
}

OsError WindowsFileSystem::CheckCanReplace(std::string_view path) {
  Release();
  return EntryRemovalRefusal(calls_, path, Held());
}

OsError WindowsFileSystem::CheckCanMakeLinks() {
  // The token and the setting are the same for every line of a run.
  std::lock_guard<std::mutex> asking(linkRight_->lock);
  if (!linkRight_->answer) linkRight_->answer = LinkRightRefusal(calls_);
  return *linkRight_->answer;
}

std::string WindowsFileSystem::NameKey(std::string_view name) {
  std::string key(name);
  bool ascii = true;
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (ascii) return key;
  std::u16string upper;
  // Where the system cannot say, the name is only its own.
  if (calls_.UpcaseName(Utf8ToUtf16(name), upper) != kErrorSuccess) return std::string(name);
  return Utf16ToUtf8(upper);
}

std::optional<std::string> WindowsFileSystem::LongNameOf(std::string_view path) {
  const std::string_view written = LastElement(PathStyle::kWindows, path);
  // FindFirstFileW takes wildcards, which no name holds.
  if (written.find('~') == std::string_view::npos || written.find_first_of("*?<>\"") != std::string_view::npos ||
      HoldsNul(path)) {
    return std::nullopt;
  }
  Release();
  std::u16string name, shortName;
  if (calls_.FindEntryNames(SystemPath(path, Held()), name, shortName) != kErrorSuccess || shortName.empty()) {
    return std::nullopt;
  }
  std::string longName = Utf16ToUtf8(name);
  if (!SameName(written, Utf16ToUtf8(shortName)) || SameName(written, longName)) return std::nullopt;
  return longName;
}

OsResult<std::vector<std::string>> WindowsFileSystem::ListNames(std::string_view directory) {
  Release();
  std::string pattern(directory);
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern.push_back('\\');
  pattern.push_back('*');
  std::vector<std::u16string> found;
  if (std::uint32_t code = calls_.ListDirectory(SystemPath(pattern), found)) {
    return {{}, CallFailure(calls_, "FindFirstFile", code)};
  }
  OsResult<std::vector<std::string>> names;
  for (const std::u16string& name : found) {
    if (name != u"." && name != u"..") names.value.push_back(Utf16ToUtf8(name));
  }
  return names;
}

}  // namespace mklinks::win32
