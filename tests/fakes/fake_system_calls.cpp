// The two stand-ins for the Win32 calls: ScriptedCalls, then CountingCalls.
#include "fakes/fake_system_calls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_case_folding.h"
#include "platform/win32/win32_text.h"

namespace mklinks::test {

using namespace win32;

namespace {

// Win32 error codes. The methods below that return a std::uint32_t answer such a code, with 0 for
// success, apart from QueryFileType, which returns the file type.
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kDirectoryNotEmpty = 145;
constexpr std::uint32_t kAlreadyExists = 183;
constexpr std::uint32_t kNotAReparsePoint = 4390;

}  // namespace

// ---------------------------------------------------------------------------
// ScriptedCalls

ScriptedCalls::ScriptedCalls() {
  // Keyed by code and language, here US English, so asking for another language finds nothing
  // unless a message is added for it. The texts keep the line ending that FormatMessage leaves on
  // system messages, so the caller has to deal with it.
  messages[{2, 0x0409}] = "The system cannot find the file specified.\r\n";
  messages[{3, 0x0409}] = "The system cannot find the path specified.\r\n";
  messages[{5, 0x0409}] = "Access is denied.\r\n";
  messages[{6, 0x0409}] = "The handle is invalid.\r\n";
  messages[{32, 0x0409}] = "The process cannot access the file because it is being used by another process.\r\n";
  messages[{145, 0x0409}] = "The directory is not empty.\r\n";
  messages[{267, 0x0409}] = "The directory name is invalid.\r\n";
  messages[{1314, 0x0409}] = "A required privilege is not held by the client.\r\n";
}

// The handle points at the stored copy, so the caller's entry may go away. That needs adopted_ to
// keep its elements in place as it grows.
ScriptedCalls::Handle ScriptedCalls::Adopt(const ScriptedEntry& entry) {
  adopted_.push_back(entry);
  return Opened("stdin", adopted_.back());
}

std::optional<std::string> ScriptedCalls::SystemMessage(std::uint32_t code, std::uint32_t language) {
  auto found = messages.find({code, language});
  if (found == messages.end()) return std::nullopt;
  return found->second;
}

std::uint32_t ScriptedCalls::OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) {
  std::string name = Utf16ToUtf8(path);
  log.push_back("Open " + name + (openReparsePoint ? " reparse" : " follow"));
  ScriptedEntry* entry = nullptr;
  // An open that follows links prefers the entry in followed and falls back to entries, so just a
  // path whose end differs from the path itself needs both. Opening the reparse point looks at
  // entries alone.
  if (!openReparsePoint && followed.count(name)) {
    entry = &followed[name];
  } else if (entries.count(name)) {
    entry = &entries[name];
  }
  if (entry == nullptr) return 2;
  // A scripted error leaves handle as it was and opens nothing, so there is nothing to close.
  if (entry->openError) return entry->openError;
  handle = Opened(name, *entry);
  return 0;
}

void ScriptedCalls::CloseHandle(Handle handle) {
  OpenHandle& open = Of(handle);
  log.push_back("CloseHandle " + open.name);
  // The record outlives its closing, which is how a second close is noticed. ADD_FAILURE marks the
  // test as failed but lets it run on.
  if (!open.open) ADD_FAILURE() << "closed twice: " << open.name;
  open.open = false;
  --openHandles;
}

// GetFileType uses the same return value for an unknown type and for a failure, and the last error
// tells them apart, so the two are scripted separately.
std::uint32_t ScriptedCalls::QueryFileType(Handle handle, std::uint32_t& lastError) {
  log.push_back("GetFileType");
  const ScriptedEntry& entry = *Of(handle).entry;
  lastError = entry.fileTypeError;
  return entry.fileType;
}

std::uint32_t ScriptedCalls::QueryInformation(Handle handle, HandleInformation& information) {
  log.push_back("GetFileInformationByHandle");
  const OpenHandle& open = Of(handle);
  if (open.entry->informationError) return open.entry->informationError;
  information = open.entry->information;
  // The index becomes the handle's slot, so an object has a different identity through each handle
  // open at the same time. Two opens together give 1 and 2; open, close and open again gives 1
  // both times.
  if (open.entry->idPerOpenHandle) information.fileIndexLow = open.slot;
  return 0;
}

std::uint32_t ScriptedCalls::QueryAttributeTag(Handle handle, std::uint32_t& found, std::uint32_t& tag) {
  log.push_back("GetFileInformationByHandleEx FileAttributeTagInfo");
  const ScriptedEntry& entry = *Of(handle).entry;
  if (entry.tagError) return entry.tagError;
  // Taken from the same information that QueryInformation answers with, so the two queries agree
  // on the attributes.
  found = entry.information.attributes;
  tag = entry.tag;
  return 0;
}

std::uint32_t ScriptedCalls::QueryFileId(Handle handle, FileIdInformation& information) {
  log.push_back("GetFileInformationByHandleEx FileIdInfo");
  const OpenHandle& open = Of(handle);
  // An entry without a fileId fails this query while QueryInformation can still answer for it.
  if (!open.entry->fileId) return 87;  // ERROR_INVALID_PARAMETER
  information = *open.entry->fileId;
  // Replaces the low half just as QueryInformation replaces its index; the volume and the high
  // half stay as scripted.
  if (open.entry->idPerOpenHandle) information.idLow = open.slot;
  return 0;
}

std::uint32_t ScriptedCalls::QueryFileName(Handle handle, std::u16string& name) {
  log.push_back("GetFileInformationByHandleEx FileNameInfo");
  const ScriptedEntry& entry = *Of(handle).entry;
  if (!entry.pipeName) return 1;  // ERROR_INVALID_FUNCTION
  name = *entry.pipeName;
  return 0;
}

std::uint32_t ScriptedCalls::FindEntry(const std::u16string& path, std::uint32_t& found, std::uint32_t& tag) {
  std::string name = Utf16ToUtf8(path);
  log.push_back("FindFirstFile " + name);
  auto at = entries.find(name);
  if (at == entries.end()) return 2;
  // findError is separate from openError because no handle is opened here: an entry can refuse to
  // be opened and still be found.
  if (at->second.findError) return at->second.findError;
  found = at->second.information.attributes;
  tag = at->second.tag;
  return 0;
}

std::uint32_t ScriptedCalls::FindEntryNames(const std::u16string& path, std::u16string& name,
                                            std::u16string& shortName) {
  const std::string at = Utf16ToUtf8(path);
  log.push_back("FindFirstFile names " + at);
  auto found = entries.find(at);
  if (found == entries.end()) return kFileNotFound;
  if (found->second.findError) return found->second.findError;
  // The names come from the entry, not from the path asked for, so a test can make them differ in
  // case or length.
  name = found->second.ownName;
  shortName = found->second.shortName;
  return 0;
}

std::uint32_t ScriptedCalls::QueryReparsePoint(Handle handle, std::vector<unsigned char>& data) {
  log.push_back("DeviceIoControl FSCTL_GET_REPARSE_POINT");
  const ScriptedEntry& entry = *Of(handle).entry;
  // reparseError counts only while reparseData is unset.
  if (!entry.reparseData) return entry.reparseError;
  data = *entry.reparseData;
  return 0;
}

// This call and the others answered by Scripted leave entries untouched: a deleted path is still
// found afterwards unless the test removes it.
std::uint32_t ScriptedCalls::DeleteAsFile(const std::u16string& path) {
  return Scripted("DeleteFile " + Utf16ToUtf8(path), deleteAnswers);
}

std::uint32_t ScriptedCalls::RemoveAsDirectory(const std::u16string& path) {
  return Scripted("RemoveDirectory " + Utf16ToUtf8(path), removeDirectoryAnswers);
}

std::uint32_t ScriptedCalls::ReadAttributes(const std::u16string& path, std::uint32_t& found) {
  log.push_back("GetFileAttributes " + Utf16ToUtf8(path));
  // One value serves all paths, and WriteAttributes does not change it.
  if (!attributes) return attributesError;
  found = *attributes;
  return 0;
}

std::uint32_t ScriptedCalls::WriteAttributes(const std::u16string& path, std::uint32_t value) {
  // The value is logged in decimal, so attributes of 0x80 appear as 128.
  return Scripted("SetFileAttributes " + Utf16ToUtf8(path) + " " + std::to_string(value), writeAttributesAnswers);
}

std::uint32_t ScriptedCalls::MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                              std::uint32_t flags) {
  // The flags are part of the log line, so repeated attempts can be told apart. With linkAnswers
  // of {5, 0} the first attempt is denied and the second succeeds.
  return Scripted(
      "CreateSymbolicLink " + Utf16ToUtf8(linkPath) + " -> " + Utf16ToUtf8(content) + " flags " + std::to_string(flags),
      linkAnswers);
}

std::uint32_t ScriptedCalls::MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) {
  return Scripted("MoveFileEx " + Utf16ToUtf8(from) + " " + Utf16ToUtf8(to) + " flags " + std::to_string(flags),
                  moveAnswers);
}

std::uint32_t ScriptedCalls::MakeDirectory(const std::u16string& path) {
  return Scripted("CreateDirectory " + Utf16ToUtf8(path), makeDirectoryAnswers);
}

std::uint32_t ScriptedCalls::OpenForAdding(const std::u16string& path, Handle& handle) {
  std::string name = Utf16ToUtf8(path);
  log.push_back("Open " + name + " adding");
  auto found = entries.find(name);
  if (found == entries.end()) return 2;
  // openError refuses the other ways of opening too, while addError refuses just this one, so a
  // directory can be readable and still closed to new entries.
  if (found->second.openError) return found->second.openError;
  if (found->second.addError) return found->second.addError;
  handle = Opened(name, found->second);
  return 0;
}

std::uint32_t ScriptedCalls::OpenForDeleting(const std::u16string& path, Handle& handle) {
  std::string name = Utf16ToUtf8(path);
  log.push_back("Open " + name + " deleting");
  auto found = entries.find(name);
  if (found == entries.end()) return 2;
  if (found->second.openError) return found->second.openError;
  // Reached only when openError is unset, so deleteError scripts an entry that opens for its
  // metadata but not for deletion.
  if (found->second.deleteError) return found->second.deleteError;
  handle = Opened(name, found->second);
  return 0;
}

std::uint32_t ScriptedCalls::QueryVolumeFlags(Handle handle, std::uint32_t& flags) {
  log.push_back("GetVolumeInformationByHandle");
  const ScriptedEntry& entry = *Of(handle).entry;
  if (entry.volumeFlagsError) return entry.volumeFlagsError;
  flags = entry.volumeFlags;
  return 0;
}

std::uint32_t ScriptedCalls::HoldsLinkPrivilege(bool& holds) {
  log.push_back("GetTokenInformation TokenPrivileges");
  if (privilegeError) return privilegeError;
  // On an error holds is left as the caller set it, so the caller must look at the code first.
  holds = linkPrivilege;
  return 0;
}

std::uint32_t ScriptedCalls::ReadDeveloperMode(std::uint32_t& value) {
  log.push_back("RegGetValue AllowDevelopmentWithoutDevLicense");
  if (developerModeError) return developerModeError;
  value = developerMode;
  return 0;
}

bool ScriptedCalls::RunsOnWine() {
  log.push_back("GetProcAddress wine_get_version");
  return wine;
}

std::uint32_t ScriptedCalls::UpcaseName(const std::u16string& name, std::u16string& upper) {
  log.push_back("LCMapStringEx");
  if (upcaseError) return upcaseError;
  // FakeUpperName works on UTF-8, hence the way there and back.
  upper = Utf8ToUtf16(FakeUpperName(Utf16ToUtf8(name)));
  return 0;
}

std::uint32_t ScriptedCalls::QueryFinalPath(Handle handle, std::u16string& path) {
  log.push_back("GetFinalPathNameByHandle");
  const ScriptedEntry& entry = *Of(handle).entry;
  if (!entry.finalPath) return 1;  // ERROR_INVALID_FUNCTION
  path = *entry.finalPath;
  return 0;
}

std::uint32_t ScriptedCalls::QueryConsoleMode(Handle, std::uint32_t& mode) {
  log.push_back("GetConsoleMode");
  // The handle is ignored: one console mode stands for all handles, and while it is unset they
  // answer as if none were a console.
  if (!consoleMode) return 6;  // ERROR_INVALID_HANDLE
  mode = *consoleMode;
  return 0;
}

std::uint32_t ScriptedCalls::WriteConsoleMode(Handle, std::uint32_t mode) {
  log.push_back("SetConsoleMode " + std::to_string(mode));
  if (setConsoleModeError) return setConsoleModeError;
  // Stored so that a later QueryConsoleMode reads it back; after a scripted error the old mode
  // stays.
  consoleMode = mode;
  return 0;
}

std::uint32_t ScriptedCalls::ReadFrom(Handle, char* buffer, std::uint32_t size, std::uint32_t& got) {
  log.push_back("ReadFile");
  // An empty queue plays a pipe whose writer has gone, which ends the input.
  if (reads.empty()) return 109;  // ERROR_BROKEN_PIPE
  auto [code, bytes] = reads.front();
  reads.pop_front();
  // A chunk answers one read and is then gone, and copy takes at most size bytes of it, so a
  // scripted chunk must fit the reader's buffer. The bytes arrive along with the code, even when
  // that is an error.
  got = static_cast<std::uint32_t>(bytes.copy(buffer, size));
  return code;
}

std::uint32_t ScriptedCalls::WriteTo(Handle, const char* bytes, std::uint32_t size, std::uint32_t& taken) {
  log.push_back("WriteFile " + std::to_string(size));
  std::uint32_t code = 0;
  taken = size;
  // A scripted pair is a code and the most bytes to take. A write of 10 against {0, 4} takes 4, a
  // short write; one with an error takes none. Once the queue is empty, writes are taken whole.
  if (!writes.empty()) {
    code = writes.front().first;
    taken = code == 0 ? std::min(size, writes.front().second) : 0;
    writes.pop_front();
  }
  written.append(bytes, taken);
  return code;
}

// Time does not pass: a wait is just logged, so retries with pauses run at once.
void ScriptedCalls::Pause(std::uint32_t milliseconds) { log.push_back("Sleep " + std::to_string(milliseconds)); }

void ScriptedCalls::HoldInterrupts() {
  log.push_back("hold interrupts");
  interrupts_.Hold();
}

void ScriptedCalls::DeliverHeldInterrupts() {
  log.push_back("release interrupts");
  // When End reports that the interrupt ends the program, a log line stands in for that and the
  // test goes on.
  if (interrupts_.End()) log.push_back("ended by the interrupt");
}

bool ScriptedCalls::InterruptWaiting() { return interrupts_.Waiting(); }

win32::ConsoleEventAnswer ScriptedCalls::Interrupt(std::uint32_t event) { return interrupts_.Note(event); }

// Takes the lowest slot no open handle has: with 1 and 3 open it is 2. Slots are reused after
// closing, which makes identities built on them repeat.
ScriptedCalls::Handle ScriptedCalls::Opened(const std::string& name, const ScriptedEntry& entry) {
  std::uint32_t slot = 1;
  while (
      std::any_of(handles_.begin(), handles_.end(), [slot](const OpenHandle& h) { return h.open && h.slot == slot; })) {
    ++slot;
  }
  // The handle given out is the address of this record, and closed records are kept, so handles_
  // must not move its elements as it grows. The entry must likewise stay in place while the handle
  // is in use.
  handles_.push_back({name, &entry, slot, true});
  ++openHandles;
  return &handles_.back();
}

// Valid only for a handle that Opened gave out; a closed one still reaches its record.
ScriptedCalls::OpenHandle& ScriptedCalls::Of(Handle handle) { return *static_cast<OpenHandle*>(handle); }

// The call is logged even when its answer is an error. An empty queue means success, so a test
// scripts just the answers up to the last failure it wants.
std::uint32_t ScriptedCalls::Scripted(std::string call, std::deque<std::uint32_t>& answers) {
  log.push_back(std::move(call));
  if (answers.empty()) return 0;
  std::uint32_t answer = answers.front();
  answers.pop_front();
  return answer;
}

// ---------------------------------------------------------------------------
// CountingCalls

void CountingCalls::Add(const std::string& path, Kind kind, std::string content, bool directoryLink) {
  // Sets the node without checking its parent and replaces one already there, under a new id. The
  // path must be in the form Name returns, or lookups miss it.
  nodes[path] = Node{kind, std::move(content), directoryLink, nextId_++};
}

std::optional<std::string> CountingCalls::SystemMessage(std::uint32_t code, std::uint32_t) {
  // Counted under the name of the system call, not of the method, so several methods can add to
  // one count.
  ++counts["FormatMessage"];
  return "message " + std::to_string(code);
}

std::uint32_t CountingCalls::OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) {
  ++counts["CreateFile"];
  std::string name = Name(path);
  // Each pass looks up one name and either returns or follows one link. When the reparse point
  // itself is opened, the first pass returns.
  for (int hops = 0;; ++hops) {
    // Checked anew for each name, so a link into a missing directory answers path not found, and
    // one to a missing name in an existing directory answers file not found.
    if (!ParentIsDirectory(name)) return kPathNotFound;
    auto found = nodes.find(name);
    if (found == nodes.end()) return kFileNotFound;
    if (found->second.kind == Kind::kWslLink && !openReparsePoint) return 1920;  // ERROR_CANT_ACCESS_FILE
    if (found->second.kind != Kind::kLink || openReparsePoint) {
      // The handle keeps a pointer to the node, so queries that read the node need it to stay in
      // nodes; deleting or moving the entry takes it out.
      handles_.push_back({&found->second, name, true});
      handle = &handles_.back();
      return 0;
    }
    // 31 links are followed and a 32nd is refused, which also ends cycles.
    if (hops == 31) return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    // Such a link can be opened itself but not followed, whether the path names it or another link
    // leads to it.
    if (unfollowedLinks.count(name)) return 1463;
    const std::string& content = found->second.content;
    // A relative content replaces the link's last component: C:\a\link with content b becomes
    // C:\a\b. An absolute content replaces the whole name.
    name = IsRelative(content) ? name.substr(0, name.rfind('\\') + 1) + content : content;
  }
}

void CountingCalls::CloseHandle(Handle handle) {
  ++counts["CloseHandle"];
  OpenHandle& open = *static_cast<OpenHandle*>(handle);
  EXPECT_TRUE(open.open) << "a handle closed twice";
  open.open = false;
}

std::uint32_t CountingCalls::QueryFileType(Handle, std::uint32_t& lastError) {
  ++counts["GetFileType"];
  lastError = 0;
  return 0x1;  // FILE_TYPE_DISK
}

std::uint32_t CountingCalls::QueryInformation(Handle handle, HandleInformation& information) {
  ++counts["GetFileInformationByHandle"];
  const Node& node = *static_cast<OpenHandle*>(handle)->node;
  information.attributes = Attributes(node);
  information.volumeSerial = kVolume;
  information.fileIndexHigh = 0;
  // The same id that QueryFileId puts in idLow, with the same volume, so both ways of identifying
  // an object agree.
  information.fileIndexLow = static_cast<std::uint32_t>(node.id);
  return 0;
}

std::uint32_t CountingCalls::QueryAttributeTag(Handle handle, std::uint32_t& attributes, std::uint32_t& tag) {
  ++counts["GetFileInformationByHandleEx"];
  const Node& node = *static_cast<OpenHandle*>(handle)->node;
  attributes = Attributes(node);
  tag = TagOf(node);
  return 0;
}

std::uint32_t CountingCalls::QueryFileId(Handle handle, FileIdInformation& information) {
  // QueryAttributeTag, QueryFileId and QueryFileName share this count, as all three stand for one
  // system call.
  ++counts["GetFileInformationByHandleEx"];
  information.volumeSerial = kVolume;
  information.idLow = static_cast<OpenHandle*>(handle)->node->id;
  information.idHigh = 0;
  return 0;
}

std::uint32_t CountingCalls::QueryFileName(Handle, std::u16string&) {
  ++counts["GetFileInformationByHandleEx"];
  return 1;  // ERROR_INVALID_FUNCTION: no pipe here
}

std::uint32_t CountingCalls::FindEntry(const std::u16string& path, std::uint32_t& attributes, std::uint32_t& tag) {
  ++counts["FindFirstFile"];
  auto found = nodes.find(Name(path));
  // A link is found itself, not followed. The parent is not looked at, so a missing directory also
  // answers file not found.
  if (found == nodes.end()) return kFileNotFound;
  attributes = Attributes(found->second);
  tag = TagOf(found->second);
  return 0;
}

std::uint32_t CountingCalls::FindEntryNames(const std::u16string& path, std::u16string& name,
                                            std::u16string& shortName) {
  ++counts["FindFirstFile"];
  std::string at = Name(path);
  // Gives the part after the last backslash, or the whole text where there is none.
  auto last = [](const std::string& full) { return Utf8ToUtf16(full.substr(full.rfind('\\') + 1)); };
  shortName.clear();
  for (const auto& [aliasPath, entry] : aliases) {
    // An alias is matched in any case. With C:\LONGNA~1 standing for C:\long name, asking for
    // c:\longna~1 gives the name long name and the short name LONGNA~1; the search stops because
    // at now holds the entry's path.
    if (FakeEqualIgnoringCase(aliasPath, at)) {
      shortName = last(aliasPath);
      at = entry;
      break;
    }
    // Asked for by its own path, the entry still reports its short name. The search goes on, since
    // a later alias may match the path.
    if (entry == at) shortName = last(aliasPath);
  }
  if (nodes.find(at) == nodes.end()) return kFileNotFound;
  name = last(at);
  return 0;
}

std::uint32_t CountingCalls::QueryReparsePoint(Handle handle, std::vector<unsigned char>& data) {
  ++counts["DeviceIoControl"];
  const Node& node = *static_cast<OpenHandle*>(handle)->node;
  if (node.kind != Kind::kLink) return kNotAReparsePoint;
  // REPARSE_DATA_BUFFER of a symbolic link: the NT form of an absolute
  // content as the substitute name, the content as the print name.
  const bool relative = IsRelative(node.content);
  const std::u16string print = Utf8ToUtf16(node.content);
  const std::u16string substitute = relative ? print : u"\\??\\" + print;
  data.clear();
  auto put = [&data](std::uint32_t value, int bytes) {
    // Writes the lowest byte first: 0x1234 in two bytes is 34 then 12.
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  const auto substituteBytes = static_cast<std::uint32_t>(2 * substitute.size());
  const auto printBytes = static_cast<std::uint32_t>(2 * print.size());
  put(kReparseTagSymlink, 4);
  // The length counts what follows the 8-byte header: four 2-byte fields and the 4-byte flags make
  // 12, then both names. A relative content of b gives 12 + 2 + 2 = 16, in a buffer of 24 bytes.
  put(12 + substituteBytes + printBytes, 2);
  put(0, 2);
  // Offset and length of the substitute name, then of the print name, in bytes from the start of
  // the names. The print name follows directly, so its offset is the substitute's length; the
  // names must be written in that order below.
  put(0, 2);
  put(substituteBytes, 2);
  put(substituteBytes, 2);
  put(printBytes, 2);
  put(relative ? 1 : 0, 4);  // SYMLINK_FLAG_RELATIVE
  for (char16_t unit : substitute + print) put(unit, 2);
  return 0;
}

std::uint32_t CountingCalls::DeleteAsFile(const std::u16string& path) {
  ++counts["DeleteFile"];
  auto found = nodes.find(Name(path));
  if (found == nodes.end()) return kFileNotFound;
  // A directory link is refused here as well as a directory: both have to go through
  // RemoveAsDirectory.
  if (IsDirectoryEntry(found->second)) return kAccessDenied;
  nodes.erase(found);
  return 0;
}

std::uint32_t CountingCalls::RemoveAsDirectory(const std::u16string& path) {
  ++counts["RemoveDirectory"];
  std::string name = Name(path);
  auto found = nodes.find(name);
  if (found == nodes.end()) return kFileNotFound;
  if (!IsDirectoryEntry(found->second)) return 267;  // ERROR_DIRECTORY
  // Children matter for a real directory alone. A directory link is removed itself, and what it
  // leads to stays.
  if (found->second.kind == Kind::kDirectory && HasChildren(name)) return kDirectoryNotEmpty;
  nodes.erase(found);
  return 0;
}

std::uint32_t CountingCalls::ReadAttributes(const std::u16string& path, std::uint32_t& attributes) {
  ++counts["GetFileAttributes"];
  auto found = nodes.find(Name(path));
  if (found == nodes.end()) return kFileNotFound;
  attributes = Attributes(found->second);
  return 0;
}

std::uint32_t CountingCalls::WriteAttributes(const std::u16string&, std::uint32_t) {
  // The value is not kept: ReadAttributes works its answer out from the node's kind.
  ++counts["SetFileAttributes"];
  return 0;
}

std::uint32_t CountingCalls::MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                              std::uint32_t flags) {
  ++counts["CreateSymbolicLink"];
  std::string name = Name(linkPath);
  // The parent comes first, so a missing directory is reported as such. It must be a directory
  // node; a link to a directory is not followed here.
  if (!ParentIsDirectory(name)) return kPathNotFound;
  if (nodes.count(name)) return kAlreadyExists;
  // The flag alone decides whether this is a directory link; the content is neither looked up nor
  // checked, so the link may lead nowhere.
  Add(name, Kind::kLink, Utf16ToUtf8(content), (flags & kSymlinkFlagDirectory) != 0);
  return 0;
}

std::uint32_t CountingCalls::MakeDirectory(const std::u16string& path) {
  ++counts["CreateDirectory"];
  std::string name = Name(path);
  if (!ParentIsDirectory(name)) return kPathNotFound;
  if (nodes.count(name)) return kAlreadyExists;
  Add(name, Kind::kDirectory, "", false);
  return 0;
}

std::uint32_t CountingCalls::MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) {
  ++counts["MoveFileEx"];
  std::string source = Name(from), destination = Name(to);
  auto moving = nodes.find(source);
  if (moving == nodes.end()) return kFileNotFound;
  if (!ParentIsDirectory(destination)) return kPathNotFound;
  auto there = nodes.find(destination);
  if (there != nodes.end()) {
    if ((flags & kMoveFlagReplaceExisting) == 0) return kAlreadyExists;
    // Even with the replace flag, a directory or a directory link at the destination is not
    // replaced.
    if (IsDirectoryEntry(there->second)) return kAccessDenied;
  }
  // Copied before erasing, which destroys the node that moving refers to.
  Node node = moving->second;
  nodes.erase(moving);
  // With wine set, a moved link gets a new identity; other nodes, and links without it, keep
  // theirs.
  if (wine && node.kind == Kind::kLink) node.id = nextId_++;
  nodes[destination] = node;
  return 0;
}

std::uint32_t CountingCalls::OpenForAdding(const std::u16string& path, Handle& handle) {
  ++counts["CreateFile"];
  std::string name = Name(path);
  auto found = nodes.find(name);
  // A missing entry and one that is no directory get the same answer, ahead of any refusal.
  if (found == nodes.end() || found->second.kind != Kind::kDirectory) return kFileNotFound;
  if (refusedDirectories.count(name)) return kAccessDenied;
  handles_.push_back({&found->second, name, true});
  handle = &handles_.back();
  return 0;
}

std::uint32_t CountingCalls::OpenForDeleting(const std::u16string& path, Handle& handle) {
  ++counts["CreateFile"];
  std::string name = Name(path);
  auto found = nodes.find(name);
  if (found == nodes.end()) return kFileNotFound;
  // The scripted error applies only while the entry exists; once it is gone the answer is file not
  // found. A link is opened itself, not followed.
  if (auto refused = deleteOpenErrors.find(name); refused != deleteOpenErrors.end()) return refused->second;
  handles_.push_back({&found->second, name, true});
  handle = &handles_.back();
  return 0;
}

std::uint32_t CountingCalls::QueryVolumeFlags(Handle, std::uint32_t& flags) {
  ++counts["GetVolumeInformationByHandle"];
  flags = 0;
  return 0;
}

std::uint32_t CountingCalls::HoldsLinkPrivilege(bool& holds) {
  ++counts["GetTokenInformation"];
  holds = linkPrivilege;
  return 0;
}

std::uint32_t CountingCalls::ReadDeveloperMode(std::uint32_t& value) {
  ++counts["RegGetValue"];
  // An unset developerMode plays a registry value that does not exist, which a caller can tell
  // from one that is set to 0.
  if (!developerMode) return kFileNotFound;
  value = *developerMode;
  return 0;
}

std::uint32_t CountingCalls::UpcaseName(const std::u16string& name, std::u16string& upper) {
  ++counts["LCMapStringEx"];
  upper = Utf8ToUtf16(FakeUpperName(Utf16ToUtf8(name)));
  return 0;
}

std::uint32_t CountingCalls::QueryFinalPath(Handle handle, std::u16string& path) {
  ++counts["GetFinalPathNameByHandle"];
  // The name was recorded on opening, after links were followed: opening C:\l, a link to C:\d,
  // gives \\?\C:\d. It does not change if the entry is moved later.
  path = u"\\\\?\\" + Utf8ToUtf16(static_cast<OpenHandle*>(handle)->name);
  return 0;
}

std::uint32_t CountingCalls::QueryConsoleMode(Handle, std::uint32_t&) {
  ++counts["GetConsoleMode"];
  return 6;  // ERROR_INVALID_HANDLE: no console here
}

std::uint32_t CountingCalls::WriteConsoleMode(Handle, std::uint32_t) {
  ++counts["SetConsoleMode"];
  return 6;
}

std::uint32_t CountingCalls::ReadFrom(Handle, char*, std::uint32_t, std::uint32_t& got) {
  ++counts["ReadFile"];
  // Standard input is at its end from the first read.
  got = 0;
  return 109;  // ERROR_BROKEN_PIPE
}

std::uint32_t CountingCalls::WriteTo(Handle, const char*, std::uint32_t size, std::uint32_t& written) {
  ++counts["WriteFile"];
  written = size;
  return 0;
}

void CountingCalls::Pause(std::uint32_t) { ++counts["Sleep"]; }

// Holding and delivering count under one name, so a matched pair adds 2.
void CountingCalls::HoldInterrupts() { ++counts["SetConsoleCtrlHandler"]; }

void CountingCalls::DeliverHeldInterrupts() { ++counts["SetConsoleCtrlHandler"]; }

bool CountingCalls::InterruptWaiting() { return false; }

std::string CountingCalls::Name(const std::u16string& path) {
  std::string name = Utf16ToUtf8(path);
  // Removes the long-path prefix, so \\?\C:\a and C:\a reach the same node.
  return name.rfind("\\\\?\\", 0) == 0 ? name.substr(4) : name;
}

bool CountingCalls::IsRelative(const std::string& content) {
  // Absolute means a colon as the second character or two leading backslashes: C:\x and \\server\x
  // are absolute, while ..\x and an empty content are relative.
  return !(content.size() >= 2 && content[1] == ':') && content.rfind("\\\\", 0) != 0;
}

bool CountingCalls::IsDirectoryEntry(const Node& node) {
  // A link counts by the flag it was made with, not by what it leads to; a kWslLink does not count
  // as a directory.
  return node.kind == Kind::kDirectory || (node.kind == Kind::kLink && node.directoryLink);
}

std::uint32_t CountingCalls::Attributes(const Node& node) {
  std::uint32_t attributes = IsDirectoryEntry(node) ? kAttributeDirectory : 0x80;  // FILE_ATTRIBUTE_NORMAL
  if (node.kind == Kind::kLink || node.kind == Kind::kWslLink) attributes |= kAttributeReparsePoint;
  return attributes;
}

std::uint32_t CountingCalls::TagOf(const Node& node) {
  if (node.kind == Kind::kLink) return kReparseTagSymlink;
  return node.kind == Kind::kWslLink ? kReparseTagLxSymlink : 0;
}

bool CountingCalls::ParentIsDirectory(const std::string& path) const {
  std::size_t slash = path.rfind('\\');
  // A name without a backslash has no parent to go into, so it is refused.
  if (slash == std::string::npos) return false;
  std::string parent = path.substr(0, slash);
  // For C:\a the parent is C: and needs no node; for C:\a\b the node C:\a must exist and be a
  // directory.
  if (parent.size() == 2 && parent[1] == ':') return true;  // the volume root
  auto found = nodes.find(parent);
  return found != nodes.end() && found->second.kind == Kind::kDirectory;
}

bool CountingCalls::HasChildren(const std::string& directory) const {
  // Names are sorted, so the first one after the directory and its backslash shows whether there
  // are children. The backslash keeps C:\d2 from counting as a child of C:\d.
  auto after = nodes.upper_bound(directory + "\\");
  return after != nodes.end() && after->first.rfind(directory + "\\", 0) == 0;
}

std::uint32_t OneCallAtATime::MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) {
  // The move is finished before lock_ is taken for afterMove.
  const std::uint32_t code = Change(&SystemCalls::MoveTo, from, to, flags);
  std::lock_guard<std::mutex> hold(lock_);
  // Runs with lock_ held, so afterMove must not take that lock again. It gets the number of the
  // move, counted while afterMove is set and whether or not the move succeeded.
  if (afterMove) afterMove(++moves_);
  return code;
}

void OneCallAtATime::HoldInterrupts() {
  Call(&SystemCalls::HoldInterrupts);
  interrupts_.Hold();
}

void OneCallAtATime::DeliverHeldInterrupts() {
  Call(&SystemCalls::DeliverHeldInterrupts);
  std::lock_guard<std::mutex> hold(lock_);
  // Done under lock_, so ended_ is set before onEnd runs and onEnd must not take the lock itself.
  if (interrupts_.End()) {
    ended_ = true;
    if (onEnd) onEnd();
  }
}

}  // namespace mklinks::test
