// The Windows platform's decisions, on every host. The Win32 calls are a
// scripted fake here; the documented numbers are spelled out, so a wrong
// constant in the rules fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "platform/win32/win32_operations.h"
#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// ---------------------------------------------------------------------------
// A scripted stand-in for the Win32 calls.

struct FakeEntry {
  // A non-zero code makes OpenForMetadata return it before a handle exists, so the entry is
  // refused without openHandles changing.
  std::uint32_t openError = 0;
  // With this default an entry passes as an ordinary disk file. A test that wants a pipe, a device
  // or an unusable handle sets the type itself, together with fileTypeError where the call has to
  // fail.
  std::uint32_t fileType = 0x1;  // FILE_TYPE_DISK
  std::uint32_t fileTypeError = 0;
  HandleInformation information;
  std::uint32_t informationError = 0;
  std::uint32_t tag = 0;
  std::uint32_t tagError = 0;
  std::optional<FileIdInformation> fileId;  // nothing: FileIdInfo fails, as on FAT
  // Read by FindEntry alone, so one entry can refuse its open with one code and its directory
  // lookup with another, as D:\hidden does with 32 and then 5.
  std::uint32_t findError = 0;
  std::optional<std::u16string> pipeName;  // nothing: FileNameInfo fails
  std::optional<std::u16string> finalPath;  // nothing: GetFinalPathNameByHandleW fails
  // As a redirected drive does: the file index is a number that no other
  // open handle has (the lowest free one), handed out again once closed.
  bool idPerOpenHandle = false;
};

// Every call but SystemMessage writes a line to log before its answer is chosen, so a test can
// compare the whole sequence of calls, refused ones included. Opens and queries are answered from
// entries and followed. Calls that change something are answered from the queues and leave those
// maps as they are: after a successful DeleteFile the entry can still be opened. A test that needs
// a changed tree must set it up itself.
class FakeCalls final : public SystemCalls {
 public:
  // What opening a path finds, by the UTF-8 form of the path handed over.
  // followed holds what a following open finds where that differs.
  std::map<std::string, FakeEntry> entries;
  // A following open looks here first and falls back to entries, so a plain file needs one record,
  // while a link whose object is examined needs two.
  std::map<std::string, FakeEntry> followed;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> messages;  // (code, language)

  // Scripted answers, taken in order; an empty queue answers success.
  std::deque<std::uint32_t> deleteAnswers, removeDirectoryAnswers, writeAttributesAnswers, linkAnswers,
      moveAnswers;
  // One value answers for whatever path is asked about, and it is separate from the attributes in
  // FakeEntry. The log line shows which path the code under test chose to ask for.
  std::optional<std::uint32_t> attributes;  // nothing: ReadAttributes fails with attributesError
  std::uint32_t attributesError = 2;
  // ReadFile's answers: a code and the bytes it reads; once they run out,
  // the writer has closed the pipe.
  std::deque<std::pair<std::uint32_t, std::string>> reads;
  // WriteFile's answers: a code and how many bytes it takes at most; once
  // they run out, every write takes all. What was taken is in written.
  std::deque<std::pair<std::uint32_t, std::uint32_t>> writes;
  std::string written;

  // Tests clear this between steps so that the comparison covers the calls of the step under test
  // and not those of its setup.
  std::vector<std::string> log;
  // Goes up in Opened and down in CloseHandle. A test that expects 0 after a query catches a
  // handle leaked on an error path.
  int openHandles = 0;

  // The texts end in CR LF, as the system's own do, while the failures expected further down have
  // no line end: the code under test has to trim it. Codes without a text here, such as 183 or
  // 206, come out as "winapi error #183" and the like.
  FakeCalls() {
    messages[{2, 0x0409}] = "The system cannot find the file specified.\r\n";
    messages[{3, 0x0409}] = "The system cannot find the path specified.\r\n";
    messages[{5, 0x0409}] = "Access is denied.\r\n";
    messages[{6, 0x0409}] = "The handle is invalid.\r\n";
    messages[{32, 0x0409}] = "The process cannot access the file because it is being used by another process.\r\n";
    messages[{145, 0x0409}] = "The directory is not empty.\r\n";
    messages[{267, 0x0409}] = "The directory name is invalid.\r\n";
    messages[{1314, 0x0409}] = "A required privilege is not held by the client.\r\n";
  }

  // A handle of entry that no open made, as a standard stream is.
  Handle Adopt(const FakeEntry& entry) {
    // The entry is copied because callers pass temporaries such as FakeEntry{}, and the handle
    // keeps a pointer to it. A deque does not move its elements on push_back, so pointers to
    // earlier adopted entries stay good.
    adopted_.push_back(entry);
    // Going straight to Opened leaves no "Open" line in the log, so the logs expected for reads
    // and writes start with the first ReadFile or WriteFile.
    return Opened("stdin", adopted_.back());
  }

  // The pair must match exactly. The texts are filed under 0x0409 (US English), so a request for a
  // code in another language finds nothing. The call is not logged, which keeps the expected logs
  // free of message lookups.
  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    auto found = messages.find({code, language});
    if (found == messages.end()) return std::nullopt;
    return found->second;
  }

  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override {
    std::string name = Utf16ToUtf8(path);
    log.push_back("Open " + name + (openReparsePoint ? " reparse" : " follow"));
    FakeEntry* entry = nullptr;
    // An open of the entry itself must not see followed, or a link would be described as its
    // object. With D:\link in both maps, "reparse" finds the link and "follow" the directory
    // behind it.
    if (!openReparsePoint && followed.count(name)) {
      entry = &followed[name];
    } else if (entries.count(name)) {
      entry = &entries[name];
    }
    // Code 2 is ERROR_FILE_NOT_FOUND. On this and the next return the caller's handle is left as
    // it was, so there is nothing to close after a failed open.
    if (entry == nullptr) return 2;
    if (entry->openError) return entry->openError;
    handle = Opened(name, *entry);
    return 0;
  }
  void CloseHandle(Handle handle) override {
    OpenHandle& open = Of(handle);
    log.push_back("CloseHandle " + open.name);
    // A second close is reported as a test failure but does not stop the call, so the count below
    // still goes down.
    if (!open.open) ADD_FAILURE() << "closed twice: " << open.name;
    // Clearing the flag also frees the handle's slot for the next Opened. The record itself stays
    // in handles_, which is how a second close of the same handle can be noticed.
    open.open = false;
    --openHandles;
  }
  std::uint32_t QueryFileType(Handle handle, std::uint32_t& lastError) override {
    log.push_back("GetFileType");
    const FakeEntry& entry = *Of(handle).entry;
    // A type of 0 has two meanings that the last error tells apart: with 6 the handle is unusable,
    // with 0 the type is merely unknown. Both numbers are handed over so that tests can ask for
    // either.
    lastError = entry.fileTypeError;
    return entry.fileType;
  }
  std::uint32_t QueryInformation(Handle handle, HandleInformation& information) override {
    log.push_back("GetFileInformationByHandle");
    const OpenHandle& open = Of(handle);
    if (open.entry->informationError) return open.entry->informationError;
    information = open.entry->information;
    // The slot replaces the index after the entry's information has been copied. Two paths that
    // share a FakeEntry therefore differ while both are open, and agree when each is opened after
    // the other was closed.
    if (open.entry->idPerOpenHandle) information.fileIndexLow = open.slot;
    return 0;
  }
  std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& found, std::uint32_t& tag) override {
    log.push_back("GetFileInformationByHandleEx FileAttributeTagInfo");
    const FakeEntry& entry = *Of(handle).entry;
    if (entry.tagError) return entry.tagError;
    found = entry.information.attributes;
    tag = entry.tag;
    return 0;
  }
  std::uint32_t QueryFileId(Handle handle, FileIdInformation& information) override {
    log.push_back("GetFileInformationByHandleEx FileIdInfo");
    const OpenHandle& open = Of(handle);
    // This is the answer of a file system without 128-bit ids. The code under test then has to
    // fall back to the serial and index from QueryInformation.
    if (!open.entry->fileId) return 87;  // ERROR_INVALID_PARAMETER
    information = *open.entry->fileId;
    if (open.entry->idPerOpenHandle) information.idLow = open.slot;
    return 0;
  }
  std::uint32_t QueryFileName(Handle handle, std::u16string& name) override {
    log.push_back("GetFileInformationByHandleEx FileNameInfo");
    const FakeEntry& entry = *Of(handle).entry;
    if (!entry.pipeName) return 1;  // ERROR_INVALID_FUNCTION
    name = *entry.pipeName;
    return 0;
  }
  std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& found, std::uint32_t& tag) override {
    std::string name = Utf16ToUtf8(path);
    log.push_back("FindFirstFile " + name);
    // Looks in entries alone, because a directory lookup describes the entry itself and not what a
    // link leads to. openError plays no part, so a file that refuses to be opened can still be
    // found here.
    auto at = entries.find(name);
    if (at == entries.end()) return 2;
    if (at->second.findError) return at->second.findError;
    found = at->second.information.attributes;
    tag = at->second.tag;
    return 0;
  }

  std::uint32_t DeleteAsFile(const std::u16string& path) override {
    return Scripted("DeleteFile " + Utf16ToUtf8(path), deleteAnswers);
  }
  std::uint32_t RemoveAsDirectory(const std::u16string& path) override {
    return Scripted("RemoveDirectory " + Utf16ToUtf8(path), removeDirectoryAnswers);
  }
  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& found) override {
    log.push_back("GetFileAttributes " + Utf16ToUtf8(path));
    if (!attributes) return attributesError;
    found = *attributes;
    return 0;
  }
  std::uint32_t WriteAttributes(const std::u16string& path, std::uint32_t value) override {
    // The value is logged in decimal. Clearing the read-only bit of 0x21 (33) therefore shows as
    // "SetFileAttributes D:\x 32", and putting it back as 33.
    return Scripted("SetFileAttributes " + Utf16ToUtf8(path) + " " + std::to_string(value), writeAttributesAnswers);
  }
  std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                 std::uint32_t flags) override {
    // The log names the link first and its content after the arrow, the reverse of CreateLink's
    // parameters. The flags are in decimal: 2 or 3 for the unprivileged mode, 0 or 1 without it,
    // the odd ones being directory links.
    return Scripted("CreateSymbolicLink " + Utf16ToUtf8(linkPath) + " -> " + Utf16ToUtf8(content) + " flags " +
                        std::to_string(flags),
                    linkAnswers);
  }
  std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) override {
    return Scripted("MoveFileEx " + Utf16ToUtf8(from) + " " + Utf16ToUtf8(to) + " flags " + std::to_string(flags),
                    moveAnswers);
  }

  std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) override {
    log.push_back("GetFinalPathNameByHandle");
    const FakeEntry& entry = *Of(handle).entry;
    if (!entry.finalPath) return 1;  // ERROR_INVALID_FUNCTION
    path = *entry.finalPath;
    return 0;
  }

  std::uint32_t ReadFrom(Handle, char* buffer, std::uint32_t size, std::uint32_t& got) override {
    log.push_back("ReadFile");
    if (reads.empty()) return 109;  // ERROR_BROKEN_PIPE
    auto [code, bytes] = reads.front();
    reads.pop_front();
    // Bytes are handed over whatever the code is, so an answer such as {234, "part"} gives both a
    // code and data. What does not fit into size is dropped, not kept for the next read.
    got = static_cast<std::uint32_t>(bytes.copy(buffer, size));
    return code;
  }
  std::uint32_t WriteTo(Handle, const char* bytes, std::uint32_t size, std::uint32_t& taken) override {
    log.push_back("WriteFile " + std::to_string(size));
    std::uint32_t code = 0;
    taken = size;
    if (!writes.empty()) {
      code = writes.front().first;
      // A failed write takes nothing, and a successful one may take less than offered. With {0, 2}
      // and "abcdef", "ab" is taken, and the caller has to offer the remaining 4 bytes again.
      taken = code == 0 ? std::min(size, writes.front().second) : 0;
      writes.pop_front();
    }
    written.append(bytes, taken);
    return code;
  }
  // The wait is logged but not slept, so the tests can check the growing delays without taking
  // that time.
  void Pause(std::uint32_t milliseconds) override { log.push_back("Sleep " + std::to_string(milliseconds)); }
  void HoldInterrupts() override { log.push_back("hold interrupts"); }
  void ReleaseInterrupts() override { log.push_back("release interrupts"); }

 private:
  // What a Handle points to. The entry is not owned: it lies in entries, followed or adopted_, and
  // it must not be removed from there while the handle is in use.
  struct OpenHandle {
    std::string name;
    const FakeEntry* entry;
    // Stands in for the file index when the entry has idPerOpenHandle. Unique among the handles
    // open at one time, and used again after a close.
    std::uint32_t slot;
    bool open;
  };

  Handle Opened(const std::string& name, const FakeEntry& entry) {
    std::uint32_t slot = 1;
    // Tries 1, 2, 3 and so on until no open handle has the number. With slot 1 open the next
    // handle gets 2; once the first is closed, the one after that gets 1 again.
    while (std::any_of(handles_.begin(), handles_.end(),
                       [slot](const OpenHandle& h) { return h.open && h.slot == slot; })) {
      ++slot;
    }
    handles_.push_back({name, &entry, slot, true});
    ++openHandles;
    return &handles_.back();
  }
  OpenHandle& Of(Handle handle) { return *static_cast<OpenHandle*>(handle); }

  // Shared by the calls that change something. The line is logged first, so a refused call shows
  // too; then one answer is used up. With deleteAnswers {5, 0} the first DeleteFile is refused
  // with access denied, and the second and all later ones succeed.
  std::uint32_t Scripted(std::string call, std::deque<std::uint32_t>& answers) {
    log.push_back(std::move(call));
    if (answers.empty()) return 0;
    std::uint32_t answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<OpenHandle> handles_;  // a deque keeps each handle's address
  std::deque<FakeEntry> adopted_;
};

using Log = std::vector<std::string>;

// Puts an error into one string, "operation|reason", so a table row can state both at once:
// "CreateFile|Access is denied.". No error gives "none", which cannot be mistaken for an error,
// since those contain the bar even without an operation.
std::string Failure(const OsError& error) { return error ? error->operation.value_or("") + "|" + error->reason : "none"; }

// A disk file with no fileId, so its identity comes from the serial and index given here.
// Directories are made by passing 0x10 for the attributes.
FakeEntry File(std::uint32_t serial, std::uint32_t indexLow, std::uint32_t attributes = 0x20) {
  FakeEntry entry;
  entry.information.attributes = attributes;
  entry.information.volumeSerial = serial;
  entry.information.fileIndexLow = indexLow;
  return entry;
}

FakeEntry Reparse(std::uint32_t tag, std::uint32_t attributes) {
  // The reparse attribute 0x400 is added here, so callers pass the other bits: 0x10 becomes 0x410,
  // a directory link, and 0x21 becomes 0x421, a read-only file link.
  FakeEntry entry = File(1, 99, attributes | 0x400);
  entry.tag = tag;
  return entry;
}

const std::string kNotFound = "The system cannot find the file specified.";
const std::string kPathNotFound = "The system cannot find the path specified.";

// ---------------------------------------------------------------------------
// Paths handed to the system.

std::string Path(std::string_view path) { return Utf16ToUtf8(SystemPath(path)); }

// Pins two conditions for the extended form. The path must be longer than 247 UTF-16 units, and it
// must be one the ordinary form would not have rewritten. Paths with "..", ".", empty elements or
// elements ending in a dot or blank keep their form however long they are, because the extended
// form would name another entry.
TEST(Win32Paths, LongPathsTakeTheExtendedFormWhereItNamesTheSameEntry) {
  const std::string longName(300, 'n');
  const std::string name247(247 - 3, 'n');  // "D:\" and the name: 247 units
  std::string euro80;
  // Each euro sign is three bytes but one UTF-16 unit. The path built from two of these names has
  // 3 + 80 + 1 + 80 = 164 units, below the threshold, although it has 484 bytes; a limit counted
  // in bytes would extend it.
  for (int i = 0; i < 80; ++i) euro80 += "\xe2\x82\xac";  // 240 bytes, 80 units
  const struct {
    const char* name;
    std::string path;
    std::string systemPath;
  } cases[] = {
      {"short paths stay", "D:\\a\\b", "D:\\a\\b"},
      {"247 units stay", "D:\\" + name247, "D:\\" + name247},
      {"248 units take the form", "D:\\" + name247 + "x", "\\\\?\\D:\\" + name247 + "x"},
      {"units count, not bytes", "D:\\" + euro80 + "\\" + euro80, "D:\\" + euro80 + "\\" + euro80},
      {"a long drive path", "D:\\x\\" + longName, "\\\\?\\D:\\x\\" + longName},
      {"slashes become backslashes", "d:/x/" + longName, "\\\\?\\d:\\x\\" + longName},
      {"a trailing separator is kept", "D:\\" + longName + "\\", "\\\\?\\D:\\" + longName + "\\"},
      {"a long UNC path", "\\\\host\\share\\" + longName, "\\\\?\\UNC\\host\\share\\" + longName},
      {"a UNC path with slashes", "//host/share/" + longName, "\\\\?\\UNC\\host\\share\\" + longName},
      {"already extended", "\\\\?\\D:\\" + longName, "\\\\?\\D:\\" + longName},
      {"an extended UNC path", "\\\\?\\UNC\\host\\share\\" + longName, "\\\\?\\UNC\\host\\share\\" + longName},
      {"a device path", "\\\\.\\D:\\" + longName, "\\\\.\\D:\\" + longName},
      {"an NT path", "\\??\\D:\\" + longName, "\\??\\D:\\" + longName},
      {"rooted without a drive", "\\" + longName, "\\" + longName},
      {"relative", longName, longName},
      {"drive-relative", "D:" + longName, "D:" + longName},
      {"a share and nothing after it", "\\\\host\\" + longName, "\\\\host\\" + longName},
      {"a .. element the system must resolve", "D:\\" + longName + "\\..\\x", "D:\\" + longName + "\\..\\x"},
      {"a . element", "D:\\.\\" + longName, "D:\\.\\" + longName},
      {"an empty element", "D:\\a\\\\" + longName, "D:\\a\\\\" + longName},
      // The ordinary form drops a trailing dot or blank of an element, the
      // extended one keeps it: "x." is "x" below the threshold, so it stays
      // in the ordinary form above it too.
      {"a last element ending in a dot", "D:\\" + longName + "\\x.", "D:\\" + longName + "\\x."},
      {"a last element ending in a blank", "D:\\" + longName + "\\x ", "D:\\" + longName + "\\x "},
      {"an inner element ending in a dot", "D:\\x.\\" + longName, "D:\\x.\\" + longName},
      {"an inner element ending in a blank", "D:\\x \\" + longName, "D:\\x \\" + longName},
      {"three dots end in a dot too", "D:\\...\\" + longName, "D:\\...\\" + longName},
      {"dots and blanks inside names are names", "D:\\a.b c\\.x\\" + longName,
       "\\\\?\\D:\\a.b c\\.x\\" + longName},
  };
  for (const auto& c : cases) EXPECT_EQ(Path(c.path), c.systemPath) << c.name;
}

TEST(Win32Paths, AnUnpairedSurrogateReachesTheSystemAsItself) {
  const std::string longName(300, 'n');
  // The bytes ED A0 80 are the three-byte form of the lone unit D800. The result is compared as
  // UTF-16, without Path's conversion back to UTF-8, so the test sees the very units that reach
  // the system.
  const std::u16string expected = u"\\\\?\\D:\\" + std::u16string{char16_t(0xD800)} + u"\\" +
                                  std::u16string(longName.begin(), longName.end());
  EXPECT_EQ(SystemPath("D:\\\xed\xa0\x80\\" + longName), expected);
}

// A path that ends in a separator names the object even when the entry was asked for. "D:" has no
// separator and does not count, and neither does an empty path. QueryPath's effect of this rule is
// checked in WhichOpenEachQueryMakes.
TEST(Win32Paths, OnlyATrailingSeparatorMakesTheEntryQueryFollow) {
  const struct {
    std::string path;
    bool follows;
  } cases[] = {
      {"D:\\", true}, {"D:/", true}, {"\\\\host\\share\\", true}, {"D:\\x", false},
      {"D:\\x.", false}, {"D:", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryQueryFollows(c.path), c.follows) << c.path;
}

// ---------------------------------------------------------------------------
// Entry types.

TEST(Win32EntryTypes, ReparseTagsAndAttributesGiveTheType) {
  // A link needs both the reparse attribute and one of two tags, the symbolic link's or the mount
  // point's. With another tag, or with a tag but no attribute, the entry keeps the type its
  // directory bit gives. A directory link sets isDirectoryLink and not isDirectory, so code that
  // asks for directories does not take a link for one.
  const struct {
    const char* name;
    std::uint32_t attributes, tag;
    bool isSymlink, isDirectory, isDirectoryLink;
  } cases[] = {
      {"a plain file", 0x20, 0, false, false, false},
      {"a directory", 0x10, 0, false, true, false},
      {"a file symbolic link", 0x400 | 0x20, 0xA000000C, true, false, false},
      {"a directory symbolic link is no directory", 0x400 | 0x10, 0xA000000C, true, false, true},
      {"a junction or mount point", 0x400 | 0x10, 0xA0000003, true, false, true},
      {"a tag without the reparse attribute is ignored", 0x10, 0xA000000C, false, true, false},
      {"a deduplicated file is a plain file", 0x400 | 0x20, 0x80000013, false, false, false},
      {"a file reparse point of another kind is no link", 0x400 | 0x20, 0x8000001B, false, false, false},
      {"a reparse directory of another kind stays a directory", 0x400 | 0x10, 0x9000001A, false, true, false},
  };
  for (const auto& c : cases) {
    // A new record for each row, so that a flag left over from the row before cannot satisfy an
    // expectation.
    EntryInfo info;
    SetEntryType(info, c.attributes, c.tag);
    EXPECT_EQ(info.isSymlink, c.isSymlink) << c.name;
    EXPECT_EQ(info.isDirectory, c.isDirectory) << c.name;
    EXPECT_EQ(info.isDirectoryLink, c.isDirectoryLink) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Standard input.

TEST(Win32Stdin, PtyPipesOfCygwinAndMsysAreKnownByName) {
  // The accepted names consist of a leading backslash, "msys" or "cygwin", hex digits of either
  // case, "-pty" with a decimal number, and the direction. The rows after those each break one
  // part: an empty or non-hex id, no pty number, a wrong direction, a longer last word, no leading
  // backslash, another prefix.
  const struct {
    std::string name;
    bool pty;
  } cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\cygwin-e022582115c10879-pty12-from-master", true},
      {"\\msys-1888AE32E00D56AA-pty3-to-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-to-master-nat", true},
      {"\\msys-1888ae32e00d56aa-pty0-from-master-cyg", true},
      // A pipe of the same runtime (cat x | mklinks in Git Bash) is a pipe.
      {"\\msys-1888ae32e00d56aa-13280-pipe-nt-0x1", false},
      {"\\Win32Pipes.000012a4.00000002", false},
      {"\\msys-1888ae32e00d56aa-pty0-from-masters", false},
      {"\\msys-1888ae32e00d56aa-pty0-sideways-master", false},
      {"\\msys-1888ae32e00d56aa-ptyA-to-master", false},
      {"\\msys-1888ae32e00d56aa-pty-to-master", false},
      {"\\msys--pty0-to-master", false},
      {"\\msys-18g8-pty0-to-master", false},
      {"\\msys-1888ae32e00d56aa-pty0", false},
      {"msys-1888ae32e00d56aa-pty0-to-master", false},
      {"\\mingw-1888ae32e00d56aa-pty0-to-master", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPtyPipeName(c.name), c.pty) << c.name;
}

TEST(Win32Stdin, OnlyAPipeIsAPipeAPtyIsATerminalAndUnknownTypesFail) {
  // What a wrong answer would mix up: a pty of Cygwin or MSYS is a pipe by its type (3) and is
  // told from a real one by its name. If the name cannot be read, the input counts as a pipe.
  // 0x8003 is a pipe with the remote bit 0x8000 set, so the bit has to be masked off before the
  // type is compared.
  const struct {
    const char* name;
    bool invalidHandle;
    std::uint32_t fileType, lastError;
    std::optional<std::u16string> pipeName;
    bool pipe;
    std::string failure;  // as the log shows it for "/dev/stdin"
  } cases[] = {
      {"a pipe", false, 0x3, 0, u"\\Win32Pipes.000012a4.00000002", true, ""},
      {"a pipe whose name cannot be read", false, 0x3, 0, std::nullopt, true, ""},
      {"a remote pipe", false, 0x8003, 0, std::nullopt, true, ""},
      {"mintty's pty", false, 0x3, 0, u"\\msys-1888ae32e00d56aa-pty0-from-master", false, ""},
      {"a Cygwin pty", false, 0x3, 0, u"\\cygwin-e022582115c10879-pty1-from-master", false, ""},
      {"a console or the null device", false, 0x2, 0, std::nullopt, false, ""},
      {"a redirected file", false, 0x1, 0, std::nullopt, false, ""},
      {"an unusable handle", false, 0x0, 6, std::nullopt, false, "GetFileType /dev/stdin: The handle is invalid."},
      {"a type nobody knows", false, 0x0, 0, std::nullopt, false, "GetFileType /dev/stdin: invalid argument"},
      {"the invalid-handle value", true, 0x0, 0, std::nullopt, false, "invalid argument"},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    FakeEntry input;
    input.fileType = c.fileType;
    input.fileTypeError = c.lastError;
    input.pipeName = c.pipeName;
    // The flag for the invalid-handle value is passed apart from the handle. In that row the
    // failure names no operation, in contrast to the rows where GetFileType was asked and gave
    // type 0.
    OsResult<bool> answer = StdinIsPipe(calls, calls.Adopt(input), c.invalidHandle);
    EXPECT_EQ(answer.error ? DescribeFailure(*answer.error, "/dev/stdin") : "", c.failure) << c.name;
    // The value means something only without an error, so the rows that expect a failure leave it
    // unchecked.
    if (!answer.error) {
      EXPECT_EQ(answer.value, c.pipe) << c.name;
    }
  }
}

TEST(Win32Stdin, ReadsWaitOnAnEmptyNonBlockingPipeAndEndWithIt) {
  using Reads = std::deque<std::pair<std::uint32_t, std::string>>;
  // Nine empty reads give nine waits that double from 1 to 64 ms and then stay at 64:
  // 1+2+4+8+16+32+64+64+64 = 255 ms in all. The tenth read delivers the bytes.
  const Log nineWaits = {"ReadFile", "Sleep 1",  "ReadFile", "Sleep 2",  "ReadFile", "Sleep 4",  "ReadFile",
                         "Sleep 8",  "ReadFile", "Sleep 16", "ReadFile", "Sleep 32", "ReadFile", "Sleep 64",
                         "ReadFile", "Sleep 64", "ReadFile", "Sleep 64", "ReadFile"};
  // Three codes that are no failures when reading: 109 ends the input, 232 means the pipe is empty
  // for now and is waited on, and 234 means the message is longer than the buffer, so the part
  // already read is returned. Any other code is reported under the operation "read".
  const struct {
    const char* name;
    Reads reads;
    std::string bytes;
    std::string failure;
    Log calls;
  } cases[] = {
      {"bytes", {{0, "a,b\n"}}, "a,b\n", "none", {"ReadFile"}},
      {"the writer closed the pipe", {{109, ""}}, "", "none", {"ReadFile"}},
      {"an empty non-blocking pipe is waited on", {{232, ""}, {232, ""}, {232, ""}, {0, "x"}}, "x", "none",
       {"ReadFile", "Sleep 1", "ReadFile", "Sleep 2", "ReadFile", "Sleep 4", "ReadFile"}},
      {"the waits stop growing", [] { Reads r(9, {232, ""}); r.push_back({0, "late"}); return r; }(), "late", "none",
       nineWaits},
      {"a waited-on pipe that closes ends the input", {{232, ""}, {109, ""}}, "", "none",
       {"ReadFile", "Sleep 1", "ReadFile"}},
      {"part of a longer message is data", {{234, "part"}}, "part", "none", {"ReadFile"}},
      {"another failure", {{5, ""}}, "", "read|Access is denied.", {"ReadFile"}},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.reads = c.reads;
    char buffer[16] = {};
    OsResult<std::size_t> got = ReadInput(calls, calls.Adopt(FakeEntry{}), buffer, sizeof buffer);
    EXPECT_EQ(Failure(got.error), c.failure) << c.name;
    // On failure and at the end of the input the count has to be 0, because the string is built
    // from it in those rows too.
    EXPECT_EQ(std::string(buffer, got.value), c.bytes) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Standard error and output, when they are a file or pipe.

TEST(Win32Output, WritesWaitOnAFullNonBlockingPipeAndStopWhenTheReaderHasGone) {
  using Writes = std::deque<std::pair<std::uint32_t, std::uint32_t>>;
  // Ten attempts with nine waits between them. Each attempt offers all 6 bytes again, as none were
  // taken, and the delays follow the same steps as for reads.
  const Log nineWaits = {"WriteFile 6", "Sleep 1",  "WriteFile 6", "Sleep 2",  "WriteFile 6", "Sleep 4",
                         "WriteFile 6", "Sleep 8",  "WriteFile 6", "Sleep 16", "WriteFile 6", "Sleep 32",
                         "WriteFile 6", "Sleep 64", "WriteFile 6", "Sleep 64", "WriteFile 6", "Sleep 64",
                         "WriteFile 6"};
  // The log holds the sizes and written holds the bytes; together they show that a partial write
  // goes on at the right place. In the row {0,0}, {0,0}, {0,2}, {0,0} the waits are 1 and 2 ms,
  // then "ab" is taken, and the next wait is 1 ms again, not 4, with 4 bytes offered.
  const struct {
    const char* name;
    Writes writes;
    std::string written;
    Log calls;
  } cases[] = {
      {"all at once", {}, "abcdef", {"WriteFile 6"}},
      {"in parts", {{0, 2}, {0, 1}}, "abcdef", {"WriteFile 6", "WriteFile 4", "WriteFile 3"}},
      // A full non-blocking pipe answers success with nothing written.
      {"a full non-blocking pipe is waited on", {{0, 0}, {0, 0}}, "abcdef",
       {"WriteFile 6", "Sleep 1", "WriteFile 6", "Sleep 2", "WriteFile 6"}},
      {"the waits start again from the shortest once the reader takes some", {{0, 0}, {0, 0}, {0, 2}, {0, 0}},
       "abcdef", {"WriteFile 6", "Sleep 1", "WriteFile 6", "Sleep 2", "WriteFile 6", "WriteFile 4", "Sleep 1",
                  "WriteFile 4"}},
      {"the waits stop growing", Writes(9, {0, 0}), "abcdef", nineWaits},
      {"the reader has gone (ERROR_NO_DATA)", {{0, 2}, {232, 0}}, "ab", {"WriteFile 6", "WriteFile 4"}},
      {"the reader has gone (ERROR_BROKEN_PIPE)", {{0, 0}, {109, 0}}, "", {"WriteFile 6", "Sleep 1", "WriteFile 6"}},
      {"another failure ends the writing too", {{5, 0}}, "", {"WriteFile 6"}},
  };
  // Code 232 means the opposite of what it means for a read: here the reader has gone, and the
  // writing stops instead of waiting. WriteOutput's outcome is judged by the bytes taken and the
  // calls made, as no error is looked at.
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.writes = c.writes;
    WriteOutput(calls, calls.Adopt(FakeEntry{}), "abcdef");
    EXPECT_EQ(calls.written, c.written) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }

  // With no bytes to write even a first WriteFile would be wrong, so the log has to stay empty.
  FakeCalls calls;
  WriteOutput(calls, calls.Adopt(FakeEntry{}), "");
  EXPECT_TRUE(calls.log.empty()) << "nothing to write is no write";
}

// ---------------------------------------------------------------------------
// Metadata queries.

const std::string kIdInfo = "GetFileInformationByHandleEx FileIdInfo";
// Both names belong to one Win32 function, and the second word is the kind of information asked
// for. It is in the log so that an expected sequence can tell the reparse tag query from the
// identity query.
const std::string kTagInfo = "GetFileInformationByHandleEx FileAttributeTagInfo";

TEST(Win32Query, WhichOpenEachQueryMakes) {
  const std::string longPath = "D:\\" + std::string(300, 'x');
  const struct {
    const char* name;
    std::string path;
    bool follow;
    std::string open;
  } cases[] = {
      {"the entry query opens the entry itself", "D:\\x", false, "Open D:\\x reparse"},
      {"the object query follows", "D:\\x", true, "Open D:\\x follow"},
      {"a trailing separator makes the entry query follow", "D:\\", false, "Open D:\\ follow"},
      {"a long path is opened in the extended form", longPath, false, "Open \\\\?\\" + longPath + " reparse"},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    // No entry is set up, so each open fails with code 2. The result is not looked at, because the
    // first log line already shows the path's form and whether the open follows.
    QueryPath(calls, c.path, c.follow);
    ASSERT_FALSE(calls.log.empty()) << c.name;
    EXPECT_EQ(calls.log.front(), c.open) << c.name;
  }
}

// Each step of QueryPath is made to fail in turn, and the operation in the error has to be that
// step's. An empty path and one with a NUL byte are turned down under the query's own name, Lstat
// for the entry and Stat for the object. The explicit length 6 keeps the NUL and what follows it
// in the string.
TEST(Win32Query, FailuresNameTheStepThatFailed) {
  const struct {
    const char* name;
    std::string path;
    bool follow;
    std::optional<FakeEntry> entry;  // at the path; nothing: missing
    std::string failure;
  } cases[] = {
      {"a missing entry", "D:\\x", false, std::nullopt, "CreateFile|" + kNotFound},
      {"a missing object", "D:\\x", true, std::nullopt, "CreateFile|" + kNotFound},
      {"a refused open", "D:\\x", false, [] { FakeEntry e; e.openError = 5; return e; }(), "CreateFile|Access is denied."},
      {"an empty path, entry query", "", false, std::nullopt, "Lstat|" + kPathNotFound},
      {"an empty path, object query", "", true, std::nullopt, "Stat|" + kPathNotFound},
      {"a NUL byte, entry query", std::string("D:\\x\0y", 6), false, std::nullopt, "Lstat|invalid argument"},
      {"a NUL byte, object query", std::string("D:\\x\0y", 6), true, std::nullopt, "Stat|invalid argument"},
      {"an unusable handle", "D:\\x", false, [] { FakeEntry e; e.fileType = 0; e.fileTypeError = 6; return e; }(),
       "GetFileType|The handle is invalid."},
      {"an unknown file type", "D:\\x", false, [] { FakeEntry e; e.fileType = 0; return e; }(),
       "GetFileType|invalid argument"},
      {"no information", "D:\\x", false, [] { FakeEntry e; e.informationError = 5; return e; }(),
       "GetFileInformationByHandle|Access is denied."},
      {"no reparse tag", "D:\\x", false, [] { FakeEntry e = Reparse(0xA000000C, 0); e.tagError = 5; return e; }(),
       "GetFileInformationByHandleEx|Access is denied."},
      {"a code without a text", "D:\\x", false, [] { FakeEntry e; e.openError = 4242; return e; }(),
       "CreateFile|winapi error #4242"},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    // A row without an entry leaves the map empty, and the open then answers 2, file not found.
    if (c.entry) calls.entries[c.path] = *c.entry;
    OsResult<EntryInfo> info = QueryPath(calls, c.path, c.follow);
    EXPECT_EQ(Failure(info.error), c.failure) << c.name;
    // Matters most in the rows that fail after the open, such as the one without information: the
    // handle has to be closed on that way out too.
    EXPECT_EQ(calls.openHandles, 0) << c.name << ": a handle was left open";
  }
}

TEST(Win32Query, TheRecordCarriesTheType) {
  // An entry without the reparse attribute costs no tag query. The other sequence has one extra
  // call, placed before the identity query, and it is made for any reparse point, the deduplicated
  // file included, since the tag is what decides whether it is a link.
  const Log plain = {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle", kIdInfo, "CloseHandle D:\\x"};
  const Log reparse = {"Open D:\\x reparse", "GetFileType", "GetFileInformationByHandle", kTagInfo, kIdInfo,
                       "CloseHandle D:\\x"};
  const struct {
    const char* name;
    FakeEntry entry;
    bool isSymlink, isDirectory, isDirectoryLink;
    Log calls;
  } cases[] = {
      {"a file", File(7, 8), false, false, false, plain},
      {"a directory", File(7, 8, 0x10), false, true, false, plain},
      {"a file link", Reparse(0xA000000C, 0x20), true, false, false, reparse},
      {"a directory link", Reparse(0xA000000C, 0x10), true, false, true, reparse},
      {"a junction", Reparse(0xA0000003, 0x10), true, false, true, reparse},
      {"a deduplicated file", Reparse(0x80000013, 0x20), false, false, false, reparse},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.entries["D:\\x"] = c.entry;
    OsResult<EntryInfo> info = QueryPath(calls, "D:\\x", false);
    ASSERT_FALSE(info.error) << c.name;
    EXPECT_EQ(info.value.isSymlink, c.isSymlink) << c.name;
    EXPECT_EQ(info.value.isDirectory, c.isDirectory) << c.name;
    EXPECT_EQ(info.value.isDirectoryLink, c.isDirectoryLink) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
}

// The id and volume from FileIdInfo are taken together when they are there. Otherwise both come
// from the older query, where the two index halves are joined: high 1 and low 2 give
// 0x0000000100000002, and the upper 64 bits stay 0. Mixing the two sources would give one file two
// identities.
TEST(Win32Query, TheIdentityIsFileIdInfosWhereTheFileSystemGivesOne) {
  const struct {
    const char* name;
    std::optional<FileIdInformation> fileId;
    std::uint64_t volume, fileIndex, fileIndexHigh;
  } cases[] = {
      {"the 128-bit id and the 64-bit serial", FileIdInformation{0x1122334455667788, 0x0A, 0x0B},
       0x1122334455667788, 0x0A, 0x0B},
      {"no FileIdInfo: the serial and the 64-bit index", std::nullopt, 0xDEADBEEF, 0x0000000100000002, 0},
      {"a zero id from FileIdInfo reads as none", FileIdInformation{0x1122334455667788, 0, 0}, 0xDEADBEEF,
       0x0000000100000002, 0},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    FakeEntry entry = File(0xDEADBEEF, 0x00000002);
    entry.information.fileIndexHigh = 0x00000001;
    entry.fileId = c.fileId;
    calls.entries["D:\\x"] = entry;
    EntryInfo info = QueryPath(calls, "D:\\x", true).value;
    EXPECT_EQ(info.volume, c.volume) << c.name;
    EXPECT_EQ(info.fileIndex, c.fileIndex) << c.name;
    EXPECT_EQ(info.fileIndexHigh, c.fileIndexHigh) << c.name;
  }

  // Two ReFS files whose 64-bit indexes agree but whose ids do not.
  FakeCalls calls;
  FakeEntry a = File(7, 5);
  // The three numbers are the volume serial, the lower half of the id and the upper half. The two
  // files below agree in the first two and differ in the upper half alone, 1 against 2.
  a.fileId = FileIdInformation{7, 5, 1};
  FakeEntry b = a;
  b.fileId->idHigh = 2;
  calls.entries["D:\\a"] = a;
  calls.entries["D:\\b"] = b;
  EntryInfo first = QueryPath(calls, "D:\\a", true).value;
  EXPECT_FALSE(SameObject(first, QueryPath(calls, "D:\\b", true).value));
  // An entry query and an object query of a path that is no link have to give the same identity,
  // so that the results of the two can be compared with each other.
  EXPECT_TRUE(SameObject(first, QueryPath(calls, "D:\\a", false).value));
}

TEST(Win32Query, AFollowingQueryDescribesTheFinalObject) {
  FakeCalls calls;
  calls.entries["D:\\link"] = Reparse(0xA000000C, 0x10);
  // What is behind the link has the same serial and index as D:\dir, so the object query through
  // the link and the one of the directory have to agree.
  calls.followed["D:\\link"] = File(3, 4, 0x10);
  calls.entries["D:\\dir"] = File(3, 4, 0x10);
  OsResult<EntryInfo> object = QueryPath(calls, "D:\\link", true);
  ASSERT_FALSE(object.error);
  EXPECT_TRUE(object.value.isDirectory);
  EXPECT_FALSE(object.value.isSymlink);
  EXPECT_TRUE(SameObject(object.value, QueryPath(calls, "D:\\dir", true).value));
  EXPECT_TRUE(QueryPath(calls, "D:\\link", false).value.isSymlink);
}

TEST(Win32Query, PipesAndDevicesHaveNoIdentityAndAreNeverTheSame) {
  FakeCalls calls;
  FakeEntry pipe;
  // For a type other than disk the query ends after GetFileType, as the expected log shows: no
  // information or id is asked for, and the identity stays zero.
  pipe.fileType = 0x3;
  calls.entries["\\\\.\\pipe\\p"] = pipe;
  FakeEntry device;
  device.fileType = 0x2;
  calls.entries["D:\\NUL"] = device;
  calls.entries["D:\\file"] = File(0, 0);  // a redirector's serial 0 and index 0

  OsResult<EntryInfo> first = QueryPath(calls, "\\\\.\\pipe\\p", true);
  OsResult<EntryInfo> second = QueryPath(calls, "\\\\.\\pipe\\p", true);
  ASSERT_FALSE(first.error);
  EXPECT_EQ(calls.log, (Log{"Open \\\\.\\pipe\\p follow", "GetFileType", "CloseHandle \\\\.\\pipe\\p",
                            "Open \\\\.\\pipe\\p follow", "GetFileType", "CloseHandle \\\\.\\pipe\\p"}));
  EXPECT_FALSE(first.value.isSymlink || first.value.isDirectory);
  EXPECT_FALSE(SameObject(first.value, second.value));
  EXPECT_FALSE(SameObject(QueryPath(calls, "D:\\NUL", true).value, QueryPath(calls, "D:\\NUL", true).value));
  // The pipe's identity and this file's are both all zero. Plain equality would call them one
  // object, so a zero id must count as unknown on either side.
  EXPECT_FALSE(SameObject(first.value, QueryPath(calls, "D:\\file", true).value));
  EXPECT_FALSE(SameObject(QueryPath(calls, "D:\\file", true).value, QueryPath(calls, "D:\\file", true).value));
  EXPECT_EQ(calls.openHandles, 0);
}

TEST(Win32Query, AnEntryOpenedWithoutSharingIsDescribedFromItsDirectory) {
  FakeCalls calls;
  FakeEntry locked = File(1, 2);
  locked.openError = 32;  // ERROR_SHARING_VIOLATION
  calls.entries["D:\\pagefile.sys"] = locked;
  OsResult<EntryInfo> info = QueryPath(calls, "D:\\pagefile.sys", false);
  ASSERT_FALSE(info.error);
  // The refused open is followed by a directory lookup under the same name, and there is no
  // CloseHandle, since no handle was made.
  EXPECT_EQ(calls.log, (Log{"Open D:\\pagefile.sys reparse", "FindFirstFile D:\\pagefile.sys"}));
  // The lookup gives the type but no identity, so the same locked file asked for twice is not
  // reported as the same object.
  EXPECT_FALSE(SameObject(info.value, QueryPath(calls, "D:\\pagefile.sys", false).value));

  // A locked reparse point cannot be described that way: the open's failure stands.
  FakeEntry lockedLink = Reparse(0xA000000C, 0);
  // The lookup itself succeeds for this entry, and what it reports is a reparse point. The object
  // behind the link is still unknown, so the error is the one from the open and not a description
  // of the link.
  lockedLink.openError = 32;
  calls.entries["D:\\link"] = lockedLink;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\link", true).error),
            "CreateFile|The process cannot access the file because it is being used by another process.");

  FakeEntry lockedHidden = File(1, 2);
  lockedHidden.openError = 32;
  // If the lookup fails as well, its own failure is reported and no longer the sharing violation
  // of the open.
  lockedHidden.findError = 5;
  calls.entries["D:\\hidden"] = lockedHidden;
  EXPECT_EQ(Failure(QueryPath(calls, "D:\\hidden", true).error), "FindFirstFile|Access is denied.");
}

// ---------------------------------------------------------------------------
// The same-object test.

TEST(Win32SameObject, AZeroFileIdIsUnknownWhateverTheVolume) {
  // The numbers in each record are the volume, the lower and the upper half of the id, after three
  // type flags. An id is unknown when both halves are zero: 7, 0, 5 can match, 7, 0, 0 cannot, not
  // even against itself. The volume has to agree as well.
  const struct {
    const char* name;
    EntryInfo lhs, rhs;
    bool same;
  } cases[] = {
      {"the same id on the same volume", {false, false, false, 7, 3, 0}, {false, false, false, 7, 3, 0}, true},
      {"the same id on another volume", {false, false, false, 7, 3, 0}, {false, false, false, 8, 3, 0}, false},
      {"another id", {false, false, false, 7, 3, 0}, {false, false, false, 7, 4, 0}, false},
      {"another upper half", {false, false, false, 7, 3, 1}, {false, false, false, 7, 3, 2}, false},
      {"an id whose lower half is zero", {false, false, false, 7, 0, 5}, {false, false, false, 7, 0, 5}, true},
      {"a zero id on a volume", {false, false, false, 7, 0, 0}, {false, false, false, 7, 0, 0}, false},
      {"a zero id on no volume", {}, {}, false},
      {"a zero id against an id", {false, false, false, 7, 0, 0}, {false, false, false, 7, 3, 0}, false},
      {"an id against a zero id", {false, false, false, 7, 3, 0}, {false, false, false, 7, 0, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameObject(c.lhs, c.rhs), c.same) << c.name;

  // A redirector that gives every file its volume's serial and index 0, and
  // no FileIdInfo: two files there are not one, nor is one file itself.
  FakeCalls calls;
  calls.entries["\\\\nas\\share\\a"] = File(0x5EA1, 0);
  calls.entries["\\\\nas\\share\\b"] = File(0x5EA1, 0);
  WindowsFileSystem files(calls);
  EntryInfo a = files.QueryObject("\\\\nas\\share\\a").value;
  // The volume is recorded although the index is 0, so a matching volume on its own must not make
  // the two files the same.
  EXPECT_EQ(a.volume, 0x5EA1u);
  EXPECT_FALSE(SameObject(a, files.QueryObject("\\\\nas\\share\\b").value));
  EXPECT_FALSE(SameObject(a, files.QueryObject("\\\\nas\\share\\a").value));
}

// The same-object test through the file system: both objects open at once.

TEST(Win32SameObject, IdsHandedOutPerOpenHandleNeverMakeTwoFilesTheSame) {
  FakeCalls calls;
  FakeEntry redirected = File(0x5EA1, 0);
  // Both paths get the same record, so the number of the open handle is the one thing that can
  // tell them apart.
  redirected.idPerOpenHandle = true;
  calls.entries["\\\\tsclient\\c\\a"] = redirected;
  calls.entries["\\\\tsclient\\c\\b"] = redirected;
  // Read one handle at a time, such a drive gives both files the same id.
  ASSERT_TRUE(SameObject(QueryPath(calls, "\\\\tsclient\\c\\a", true).value,
                         QueryPath(calls, "\\\\tsclient\\c\\b", true).value));

  WindowsFileSystem files(calls);
  // QueryObject keeps its handle open after returning. The first file therefore still holds number
  // 1 when the second is opened and gets 2, and the two identities differ. If the first handle
  // were closed before the second identity is read, both would be 1.
  EntryInfo a = files.QueryObject("\\\\tsclient\\c\\a").value;
  EntryInfo b = files.QueryObject("\\\\tsclient\\c\\b").value;
  EXPECT_FALSE(SameObject(a, b));
  // And one object asked for twice in a row is still itself.
  FakeCalls plain;
  // The counterpart: with an index that belongs to the file, holding the first handle during the
  // second query must not make one file look like two.
  plain.entries["D:\\a"] = File(1, 2);
  WindowsFileSystem plainFiles(plain);
  EntryInfo first = plainFiles.QueryObject("D:\\a").value;
  EXPECT_TRUE(SameObject(first, plainFiles.QueryObject("D:\\a").value));
}

TEST(Win32SameObject, TheOlderHandleClosesOnlyOnceTheNewerIdentityIsRead) {
  FakeCalls calls;
  calls.entries["D:\\a"] = File(1, 2);
  calls.entries["D:\\b"] = File(1, 3);
  WindowsFileSystem files(calls);
  files.QueryObject("D:\\a");
  // One handle stays open on purpose after an object query; the next call on the file system, or
  // its end, closes it.
  EXPECT_EQ(calls.openHandles, 1);
  calls.log.clear();
  files.QueryObject("D:\\b");
  // D:\a is closed after the last query on D:\b. The handle of D:\b is not closed here, as it is
  // the one held from now on, which is why the count stays at 1.
  EXPECT_EQ(calls.log, (Log{"Open D:\\b follow", "GetFileType", "GetFileInformationByHandle", kIdInfo,
                            "CloseHandle D:\\a"}));
  EXPECT_EQ(calls.openHandles, 1);
  // A query that fails lets the held one go too.
  files.QueryObject("D:\\missing");
  EXPECT_EQ(calls.openHandles, 0);
}

// On Windows a deleted name can linger until the last handle to the file is closed, so a handle
// kept from a comparison must be gone before an entry is removed, moved or replaced. Each row
// makes one such call and expects the close ahead of its first own call.
TEST(Win32SameObject, EveryOtherCallClosesTheHeldHandleFirst) {
  using Call = void (*)(WindowsFileSystem&);
  const struct {
    const char* name;
    Call call;
    std::string firstCall;
  } cases[] = {
      {"an entry query", [](WindowsFileSystem& f) { f.QueryEntry("D:\\b"); }, "Open D:\\b reparse"},
      {"a removal", [](WindowsFileSystem& f) { f.RemoveEntry("D:\\b"); }, "DeleteFile D:\\b"},
      {"a creation", [](WindowsFileSystem& f) { f.CreateSymlink("D:\\a", "D:\\b", false); },
       "CreateSymbolicLink D:\\b -> D:\\a flags 2"},
      {"a move", [](WindowsFileSystem& f) { f.MoveEntry("D:\\b", "D:\\c", MoveMode::kKeepExisting); },
       "MoveFileEx D:\\b D:\\c flags 0"},
      {"a replacement", [](WindowsFileSystem& f) { f.BeginReplacement("D:\\"); }, "hold interrupts"},
  };
  // A new fake and file system for each row, so that the handle closed is the one this row's
  // QueryObject left open.
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.entries["D:\\a"] = File(1, 2);
    calls.entries["D:\\b"] = File(1, 3);
    WindowsFileSystem files(calls);
    files.QueryObject("D:\\a");
    calls.log.clear();
    c.call(files);
    // Both of the first two lines are read below; with a shorter log the indexing would go past
    // the end.
    ASSERT_GE(calls.log.size(), 2u) << c.name;
    EXPECT_EQ(calls.log[0], "CloseHandle D:\\a") << c.name;
    EXPECT_EQ(calls.log[1], c.firstCall) << c.name;
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }

  FakeCalls calls;
  calls.entries["D:\\a"] = File(1, 2);
  {
    WindowsFileSystem files(calls);
    files.QueryObject("D:\\a");
  }
  EXPECT_EQ(calls.openHandles, 0) << "the file system's end closes what it holds";
}

// ---------------------------------------------------------------------------
// Replacement.

TEST(Win32Replacement, EveryLinkIsMovedAside) {
  // A rename over the old link would replace whatever had arrived at the
  // target since it was examined, and Windows has no exchange.
  const struct {
    // The rows cross the kind of the old link with the kind of the new one and add a junction and
    // a read-only link, so the answer is shown not to depend on either of them.
    const char* name;
    FakeEntry entry;
    bool newLinkIsDirectory;
  } cases[] = {
      {"a file link by a file link", Reparse(0xA000000C, 0x20), false},
      {"a file link by a directory link", Reparse(0xA000000C, 0x20), true},
      {"a directory link by a file link", Reparse(0xA000000C, 0x10), false},
      {"a directory link by a directory link", Reparse(0xA000000C, 0x10), true},
      {"a junction", Reparse(0xA0000003, 0x10), false},
      {"a read-only file link", Reparse(0xA000000C, 0x21), false},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.entries["D:\\target"] = c.entry;
    WindowsFileSystem files(calls);
    OsResult<EntryInfo> entry = files.QueryEntry("D:\\target");
    ASSERT_FALSE(entry.error) << c.name;
    // The decision is made from the record QueryEntry returned, and not from the path.
    EXPECT_EQ(files.ReplacementFor(entry.value, c.newLinkIsDirectory), LinkReplacement::kMoveOldAside) << c.name;
  }
}

TEST(Win32Replacement, EntriesOfTheHeldDirectoryAreNamedInItsFinalPath) {
  const std::string longName(300, 'n');
  // A held directory pairs the path as the instruction writes it with the path it resolved to.
  // Here "up" is a link, so the two have different last elements.
  const HeldDirectory up{"D:\\d\\up", u"\\\\?\\D:\\d"};
  // A root's final path already ends in a separator. Adding a second one would give an empty
  // element, which the extended form does not tidy up.
  const HeldDirectory root{"D:\\", u"\\\\?\\D:\\"};
  const HeldDirectory share{"\\\\nas\\s\\up", u"\\\\?\\UNC\\nas\\s\\d"};
  const struct {
    const char* name;
    const HeldDirectory* held;
    std::string path;
    std::string systemPath;
  } cases[] = {
      {"an entry in it", &up, "D:\\d\\up\\up", "\\\\?\\D:\\d\\up"},
      {"a temporary name in it", &up, "D:\\d\\up\\.mklinks-0123456789abcdef.tmp",
       "\\\\?\\D:\\d\\.mklinks-0123456789abcdef.tmp"},
      {"after a slash", &up, "D:\\d\\up/x", "\\\\?\\D:\\d\\x"},
      {"a name of any script", &up, "D:\\d\\up\\\xc3\xa4\xe2\x82\xac", "\\\\?\\D:\\d\\\xc3\xa4\xe2\x82\xac"},
      {"a long name", &up, "D:\\d\\up\\" + longName, "\\\\?\\D:\\d\\" + longName},
      {"in a root, one separator", &root, "D:\\x", "\\\\?\\D:\\x"},
      {"on a share", &share, "\\\\nas\\s\\up\\x", "\\\\?\\UNC\\nas\\s\\d\\x"},
      // Everything else is named as it is.
      {"the directory itself", &up, "D:\\d\\up", "D:\\d\\up"},
      {"deeper down", &up, "D:\\d\\up\\sub\\x", "D:\\d\\up\\sub\\x"},
      {"another directory", &up, "D:\\d\\x", "D:\\d\\x"},
      {"a directory whose name begins the same", &up, "D:\\d\\upper\\x", "D:\\d\\upper\\x"},
      {"a long path elsewhere", &up, "D:\\e\\" + longName, "\\\\?\\D:\\e\\" + longName},
      // The ordinary form cleans these, the extended form would not.
      {"a name ending in a dot", &up, "D:\\d\\up\\x.", "D:\\d\\up\\x."},
      {"a name ending in a blank", &up, "D:\\d\\up\\x ", "D:\\d\\up\\x "},
      {"..", &up, "D:\\d\\up\\..", "D:\\d\\up\\.."},
      {"nothing held", nullptr, "D:\\d\\up\\x", "D:\\d\\up\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(SystemPath(c.path, c.held)), c.systemPath) << c.name;
}

// d\up is a directory link to d, and the target d\up\up is that link itself:
// once it is moved aside, d\up\... names nothing. Each call of the
// replacement names the entry in d's final path instead.
TEST(Win32Replacement, TheDirectoryIsResolvedOnceAndItsEntriesStayThere) {
  FakeCalls calls;
  FakeEntry d = File(1, 2, 0x10);
  d.finalPath = u"\\\\?\\D:\\d";
  calls.followed["D:\\d\\up"] = d;
  calls.entries["\\\\?\\D:\\d\\.mklinks-1.tmp"] = Reparse(0xA000000C, 0x10);
  WindowsFileSystem files(calls);

  files.BeginReplacement("D:\\d\\up");
  EXPECT_EQ(calls.log, (Log{"hold interrupts", "Open D:\\d\\up follow", "GetFinalPathNameByHandle",
                            "CloseHandle D:\\d\\up"}));
  // The directory is opened just to learn its final path and closed again. What lasts through the
  // replacement is the text of the path, not a handle.
  EXPECT_EQ(calls.openHandles, 0);
  calls.log.clear();
  const std::string target = "D:\\d\\up\\up", aside = "D:\\d\\up\\.mklinks-1.tmp";
  EXPECT_EQ(Failure(files.MoveEntry(target, aside, MoveMode::kKeepExisting)), "none");
  EXPECT_TRUE(files.QueryEntry(aside).value.isSymlink);
  // The link's path is translated, but its content D:\src goes into the link as written. The flags
  // 3 are the unprivileged mode (2) and the directory kind (1).
  EXPECT_EQ(Failure(files.CreateSymlink("D:\\src", target, true)), "none");
  EXPECT_EQ(Failure(files.RemoveEntry(aside)), "none");
  // Ends the translation of paths and makes no system call. The line "release interrupts" comes
  // from DeliverHeldInterrupts after it.
  files.EndReplacement();
  files.DeliverHeldInterrupts();
  EXPECT_EQ(calls.log,
            (Log{"MoveFileEx \\\\?\\D:\\d\\up \\\\?\\D:\\d\\.mklinks-1.tmp flags 0",
                 "Open \\\\?\\D:\\d\\.mklinks-1.tmp reparse", "GetFileType", "GetFileInformationByHandle", kTagInfo,
                 kIdInfo, "CloseHandle \\\\?\\D:\\d\\.mklinks-1.tmp",
                 "CreateSymbolicLink \\\\?\\D:\\d\\up -> D:\\src flags 3", "DeleteFile \\\\?\\D:\\d\\.mklinks-1.tmp",
                 "release interrupts"}));

  // Once the replacement is over, paths are named as they are again.
  calls.log.clear();
  files.RemoveEntry(aside);
  EXPECT_EQ(calls.log, Log{"DeleteFile " + aside});
}

// Failing to resolve the directory does not stop the replacement. BeginReplacement reports
// nothing, and later paths are used as given. A final path counts only if it starts with the
// extended prefix and has something after it.
TEST(Win32Replacement, ADirectoryThatCannotBeResolvedLeavesThePathsAsTheyAre) {
  FakeEntry noFinalPath = File(1, 2, 0x10);
  FakeEntry notExtended = File(1, 2, 0x10);
  notExtended.finalPath = u"D:\\d";
  FakeEntry bare = File(1, 2, 0x10);
  bare.finalPath = u"\\\\?\\";
  const struct {
    const char* name;
    std::optional<FakeEntry> directory;  // nothing: it cannot be opened
    Log resolution;
  } cases[] = {
      {"it cannot be opened", std::nullopt, {"Open D:\\d\\up follow"}},
      {"it has no final path", noFinalPath,
       {"Open D:\\d\\up follow", "GetFinalPathNameByHandle", "CloseHandle D:\\d\\up"}},
      {"the final path is not in the extended form", notExtended,
       {"Open D:\\d\\up follow", "GetFinalPathNameByHandle", "CloseHandle D:\\d\\up"}},
      {"the final path is only the prefix", bare,
       {"Open D:\\d\\up follow", "GetFinalPathNameByHandle", "CloseHandle D:\\d\\up"}},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    // Put into followed, so an open of the link itself would not find it: the resolution has to be
    // a following open.
    if (c.directory) calls.followed["D:\\d\\up"] = *c.directory;
    WindowsFileSystem files(calls);
    files.BeginReplacement("D:\\d\\up");
    Log expected{"hold interrupts"};
    // The interrupts are held before the directory is opened, so the hold is there whether or not
    // the resolution works.
    expected.insert(expected.end(), c.resolution.begin(), c.resolution.end());
    EXPECT_EQ(calls.log, expected) << c.name;
    calls.log.clear();
    files.RemoveEntry("D:\\d\\up\\x");
    EXPECT_EQ(calls.log, Log{"DeleteFile D:\\d\\up\\x"}) << c.name;
    files.EndReplacement();
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
}

TEST(Win32Replacement, InterruptsWaitWhileAReplacementIsUnderWay) {
  FakeCalls calls;
  FakeEntry directory = File(1, 2, 0x10);
  directory.finalPath = u"\\\\?\\D:\\d";
  calls.followed["D:\\d"] = directory;
  WindowsFileSystem files(calls);
  {
    // The scope begins the replacement when it is made and ends it when it is left. The holding of
    // interrupts outlasts it, as the count after the block shows, until DeliverHeldInterrupts is
    // called.
    ReplacementScope scope(files, "D:\\d");
    ASSERT_FALSE(calls.log.empty());
    EXPECT_EQ(calls.log.front(), "hold interrupts") << "held before anything else";
    EXPECT_NE(calls.log.back(), "release interrupts");
  }
  EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "release interrupts"), 0)
      << "held until the line's outcome is logged";
  files.DeliverHeldInterrupts();
  EXPECT_EQ(calls.log.back(), "release interrupts");
  // A second call with nothing held must do nothing, so a caller can make it after each
  // instruction whether or not there was a replacement.
  files.DeliverHeldInterrupts();
  EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "release interrupts"), 1) << "nothing held, nothing called";
}

// ---------------------------------------------------------------------------
// Removal.

TEST(Win32Remove, AsAFileThenAsADirectoryThenWithoutReadOnly) {
  // The order is DeleteFile, then RemoveDirectory, and after both have failed a look at the
  // attributes. If the entry is read-only, the bit is cleared and the call that fits its kind is
  // tried once more: 0x21 (33) becomes 32 and goes as a file, 0x411 (1041) becomes 1040 and goes
  // as a directory. A retry that fails puts the old value back. When RemoveDirectory answers 267,
  // not a directory, the file's failure is the one reported.
  const struct {
    const char* name;
    std::deque<std::uint32_t> deleteAnswers, removeDirectoryAnswers, writeAnswers;
    std::optional<std::uint32_t> attributes;
    Log calls;
    std::string failure;
  } cases[] = {
      {"a file or file link goes as a file", {}, {}, {}, std::nullopt, {"DeleteFile D:\\x"}, "none"},
      {"a directory link or junction goes as a directory", {5}, {}, {}, std::nullopt,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x"}, "none"},
      {"a read-only file loses the attribute and goes", {5, 0}, {267}, {}, 0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32",
        "DeleteFile D:\\x"},
       "none"},
      {"a read-only directory link goes as a directory", {5}, {5, 0}, {}, 0x411,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 1040",
        "RemoveDirectory D:\\x"},
       "none"},
      {"a read-only file that still cannot go gets its attribute back", {5, 32}, {267}, {}, 0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32",
        "DeleteFile D:\\x", "SetFileAttributes D:\\x 33"},
       "remove|The process cannot access the file because it is being used by another process."},
      {"the attribute cannot be cleared: the file's failure", {5}, {267}, {5}, 0x21,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x", "SetFileAttributes D:\\x 32"},
       "remove|Access is denied."},
      {"a non-empty directory: the directory's failure", {5}, {145}, {}, 0x10,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"}, "remove|The directory is not empty."},
      {"a file in use: the file's failure", {32}, {267}, {}, 0x20,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"},
       "remove|The process cannot access the file because it is being used by another process."},
      {"a missing entry: the attribute query's failure", {2}, {2}, {}, std::nullopt,
       {"DeleteFile D:\\x", "RemoveDirectory D:\\x", "GetFileAttributes D:\\x"}, "remove|" + kNotFound},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    // Copied because each call uses up its answers, and the table is const. An answer left over
    // would go unnoticed here, but the log comparison below shows the calls that were made.
    calls.deleteAnswers = c.deleteAnswers;
    calls.removeDirectoryAnswers = c.removeDirectoryAnswers;
    calls.writeAttributesAnswers = c.writeAnswers;
    calls.attributes = c.attributes;
    EXPECT_EQ(Failure(RemovePath(calls, "D:\\x")), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

TEST(Win32Remove, ANulByteIsRefusedBeforeAnyCallAndLongPathsAreExtended) {
  FakeCalls calls;
  // As a C string this path would end at the NUL and name D:\a, another entry. It is refused
  // first, and the empty log shows that nothing was deleted.
  EXPECT_EQ(Failure(RemovePath(calls, std::string("D:\\a\0b", 6))), "remove|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  // 3 + 260 = 263 units, over the threshold of 247, so the call has to get the extended form.
  std::string longPath = "D:\\" + std::string(260, 'l');
  EXPECT_EQ(Failure(RemovePath(calls, longPath)), "none");
  EXPECT_EQ(calls.log, Log{"DeleteFile \\\\?\\" + longPath});
}

// ---------------------------------------------------------------------------
// Link creation.

TEST(Win32Symlink, FlagsAskForTheUnprivilegedModeFirst) {
  // Bit 0x2 asks for creation without the privilege, and bit 0x1 makes a directory link. The
  // second attempt drops the first bit and keeps the other, so a retry cannot change the kind of
  // link.
  EXPECT_EQ(SymlinkAttempts(false), (std::vector<std::uint32_t>{0x2, 0x0}));
  EXPECT_EQ(SymlinkAttempts(true), (std::vector<std::uint32_t>{0x3, 0x1}));
}

// The kind comes from the caller's argument, and CreateLink does not examine the source: the fake
// has no entries, and a query would show up in the log. When both attempts fail, the second
// failure is the one reported, as it comes from the mode that does not depend on the unprivileged
// flag.
TEST(Win32Symlink, TheKindAsAskedAndTheSecondFailureIsReported) {
  const std::string make = "CreateSymbolicLink D:\\link -> D:\\src flags ";
  const struct {
    const char* name;
    bool directory;
    std::deque<std::uint32_t> answers;
    Log links;
    std::string failure;
  } cases[] = {
      {"a directory gets a directory link", true, {}, {make + "3"}, "none"},
      {"anything else gets a file link", false, {}, {make + "2"}, "none"},
      {"a refused unprivileged mode is retried without it", false, {87}, {make + "2", make + "0"}, "none"},
      {"a directory link is retried as a directory link", true, {1314}, {make + "3", make + "1"}, "none"},
      {"the second call's failure is reported", false, {87, 1314}, {make + "2", make + "0"},
       "symlink|A required privilege is not held by the client."},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.linkAnswers = c.answers;
    EXPECT_EQ(Failure(CreateLink(calls, "D:\\src", "D:\\link", c.directory)), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.links) << c.name << ": no query of its own";
  }
}

TEST(Win32Symlink, TheContentIsStoredAsWrittenAndOnlyTheLinkPathIsExtended) {
  FakeCalls calls;
  EXPECT_EQ(Failure(CreateLink(calls, std::string("D:\\a\0", 5), "D:\\l", false)), "symlink|invalid argument");
  EXPECT_EQ(Failure(CreateLink(calls, "D:\\a", std::string("D:\\l\0", 5), false)), "symlink|invalid argument");
  EXPECT_TRUE(calls.log.empty());
  // 253 units, so the link's own path is extended. The content below has 303 units and is passed
  // on with its forward slash and without a prefix, because it is what the link will store.
  const std::string longLink = "D:\\" + std::string(250, 'l');
  const std::string longContent = "D:/" + std::string(300, 'c');
  EXPECT_EQ(Failure(CreateLink(calls, "D:\\a", longLink, false)), "none");
  EXPECT_EQ(Failure(CreateLink(calls, longContent, "D:\\l", true)), "none");
  EXPECT_EQ(calls.log, (Log{"CreateSymbolicLink \\\\?\\" + longLink + " -> D:\\a flags 2",
                            "CreateSymbolicLink D:\\l -> " + longContent + " flags 3"}));
}

TEST(Win32Symlink, LongContentRefusedForItsLengthIsStoredInTheExtendedForm) {
  const std::string longContent = "D:\\" + std::string(300, 'c');
  const std::string extended = "\\\\?\\" + longContent;
  // Long enough to be refused, but with a ".." that the extended form would take as a name. The
  // content therefore stays as written, and the only retry is the one with other flags.
  const std::string dotted = "D:\\" + std::string(300, 'c') + "\\..\\x";
  const std::string share = "\\\\nas\\s\\" + std::string(300, 'c');
  auto make = [](const std::string& content, int flags) {
    return "CreateSymbolicLink D:\\l -> " + content + " flags " + std::to_string(flags);
  };
  // Two retries work together. If long content is refused with 206, 123, 3 or 87 and has an
  // extended form, that form is tried with the same flags; if it is refused too, it is kept and
  // the unprivileged bit is dropped. So {206, 3, 3} gives three calls: as written with 2, extended
  // with 2, extended with 0. Code 87 could mean either the length or the flag, and the form is
  // tried first.
  const struct {
    const char* name;
    std::string content;
    std::deque<std::uint32_t> answers;
    Log links;
    std::string failure;
  } cases[] = {
      {"taken as written where long paths are enabled", longContent, {}, {make(longContent, 2)}, "none"},
      {"too long (ERROR_FILENAME_EXCED_RANGE)", longContent, {206}, {make(longContent, 2), make(extended, 2)},
       "none"},
      {"an invalid name (ERROR_INVALID_NAME)", longContent, {123}, {make(longContent, 2), make(extended, 2)},
       "none"},
      {"a path not found (ERROR_PATH_NOT_FOUND)", longContent, {3}, {make(longContent, 2), make(extended, 2)},
       "none"},
      {"an invalid parameter, and then the unprivileged mode refused", longContent, {87, 87},
       {make(longContent, 2), make(extended, 2), make(extended, 0)}, "none"},
      {"a share's path takes its own extended form", share, {206},
       {make(share, 2), make("\\\\?\\UNC\\nas\\s\\" + std::string(300, 'c'), 2)}, "none"},
      {"the extended form fails too: its failure is reported", longContent, {206, 3, 3},
       {make(longContent, 2), make(extended, 2), make(extended, 0)}, "symlink|" + kPathNotFound},
      {"a failure of another kind is not for the length", longContent, {1314, 1314},
       {make(longContent, 2), make(longContent, 0)}, "symlink|A required privilege is not held by the client."},
      {"short content is never too long", "D:\\src", {3, 3}, {make("D:\\src", 2), make("D:\\src", 0)},
       "symlink|" + kPathNotFound},
      // The extended form would keep the "..", which the ordinary form resolves.
      {"content the extended form would name otherwise", dotted, {206, 206}, {make(dotted, 2), make(dotted, 0)},
       "symlink|winapi error #206"},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    // Where the queue is shorter than the list of calls, the last call succeeds: {87, 87} leaves
    // the third one to the default answer, 0.
    calls.linkAnswers = c.answers;
    EXPECT_EQ(Failure(CreateLink(calls, c.content, "D:\\l", false)), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.links) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Moving.

TEST(Win32Move, EachModeGetsItsFlagsAndExchangeIsUnsupported) {
  const std::string longName = "D:\\" + std::string(260, 'm');
  // Both 183 and 80 have to come out as kEntryExists, since the caller can see from the cause
  // alone that the name is taken. An exchange and a NUL byte are turned down without a call, and
  // the two share a text but differ in their cause.
  const struct {
    const char* name;
    std::string from, to;
    MoveMode mode;
    std::deque<std::uint32_t> answers;
    Log calls;
    std::string failure;
    FailureCause cause;
  } cases[] = {
      // MOVEFILE_REPLACE_EXISTING (1) alone: never MOVEFILE_COPY_ALLOWED,
      // whose copy would follow the link.
      {"keeping what is there", "D:\\a", "D:\\b", MoveMode::kKeepExisting, {}, {"MoveFileEx D:\\a D:\\b flags 0"},
       "none", FailureCause::kOther},
      {"replacing what is there", "D:\\a", "D:\\b", MoveMode::kReplaceExisting, {},
       {"MoveFileEx D:\\a D:\\b flags 1"}, "none", FailureCause::kOther},
      {"something in the way", "D:\\a", "D:\\b", MoveMode::kKeepExisting, {183}, {"MoveFileEx D:\\a D:\\b flags 0"},
       "rename|winapi error #183", FailureCause::kEntryExists},
      {"a file there", "D:\\a", "D:\\b", MoveMode::kKeepExisting, {80}, {"MoveFileEx D:\\a D:\\b flags 0"},
       "rename|winapi error #80", FailureCause::kEntryExists},
      {"another failure", "D:\\a", "D:\\b", MoveMode::kReplaceExisting, {5},
       {"MoveFileEx D:\\a D:\\b flags 1", "GetFileAttributes D:\\b"}, "rename|Access is denied.", FailureCause::kOther},
      {"no exchange on Windows, and no call", "D:\\a", "D:\\b", MoveMode::kExchange, {}, {},
       "rename|invalid argument", FailureCause::kUnsupported},
      {"long paths on both sides", longName + "1", longName + "2", MoveMode::kReplaceExisting, {},
       {"MoveFileEx \\\\?\\" + longName + "1 \\\\?\\" + longName + "2 flags 1"}, "none", FailureCause::kOther},
      {"a NUL byte, and no call", std::string("D:\\a\0", 5), "D:\\b", MoveMode::kKeepExisting, {}, {},
       "rename|invalid argument", FailureCause::kOther},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.moveAnswers = c.answers;
    OsError moved = MovePath(calls, c.from, c.to, c.mode);
    EXPECT_EQ(Failure(moved), c.failure) << c.name;
    // The cause is part of the error, so on success there is nothing to compare, and the value in
    // those rows is a filler.
    if (moved) {
      EXPECT_EQ(moved->cause, c.cause) << c.name;
    }
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

TEST(Win32Move, AReadOnlyEntryTakenAwayLosesTheAttributeForOneMoreTry) {
  const std::string keep = "MoveFileEx D:\\a D:\\b flags 0", replace = "MoveFileEx D:\\a D:\\b flags 1";
  // Which entry is examined depends on the mode: the source when nothing may be replaced, the
  // destination when it is to be overwritten. Clearing bit 1 of 0x421 (1057) gives 1056. After a
  // successful move aside the bit is put back at the new name D:\b, after a failed retry at D:\a,
  // and after a replacement not at all, because the entry that had it is gone.
  const struct {
    const char* name;
    MoveMode mode;
    std::deque<std::uint32_t> moveAnswers, writeAnswers;
    std::optional<std::uint32_t> attributes;
    Log calls;
    std::string failure;
  } cases[] = {
      // Moved aside, the link keeps its attribute at its new name; and the
      // retry still never replaces.
      {"a read-only link moved aside", MoveMode::kKeepExisting, {5, 0}, {}, 0x421,
       {keep, "GetFileAttributes D:\\a", "SetFileAttributes D:\\a 1056", keep, "SetFileAttributes D:\\b 1057"},
       "none"},
      {"a read-only link renamed over", MoveMode::kReplaceExisting, {5, 0}, {}, 0x421,
       {replace, "GetFileAttributes D:\\b", "SetFileAttributes D:\\b 1056", replace}, "none"},
      {"the retry fails: the entry gets its attribute back", MoveMode::kKeepExisting, {5, 32}, {}, 0x421,
       {keep, "GetFileAttributes D:\\a", "SetFileAttributes D:\\a 1056", keep, "SetFileAttributes D:\\a 1057"},
       "rename|The process cannot access the file because it is being used by another process."},
      {"a refusal with no read-only attribute stands", MoveMode::kKeepExisting, {5}, {}, 0x420,
       {keep, "GetFileAttributes D:\\a"}, "rename|Access is denied."},
      {"attributes that cannot be read: the refusal stands", MoveMode::kKeepExisting, {5}, {}, std::nullopt,
       {keep, "GetFileAttributes D:\\a"}, "rename|Access is denied."},
      {"an attribute that cannot be cleared: the refusal stands", MoveMode::kKeepExisting, {5}, {5}, 0x421,
       {keep, "GetFileAttributes D:\\a", "SetFileAttributes D:\\a 1056"}, "rename|Access is denied."},
      {"another failure is not retried", MoveMode::kKeepExisting, {183}, {}, 0x421, {keep},
       "rename|winapi error #183"},
  };
  for (const auto& c : cases) {
    FakeCalls calls;
    calls.moveAnswers = c.moveAnswers;
    calls.writeAttributesAnswers = c.writeAnswers;
    // A value for any path, so the paths in the expected log are what proves that the right entry
    // was asked for and changed.
    calls.attributes = c.attributes;
    // When the attribute cannot be read or cleared, the error has to be the first refusal, access
    // denied, and not that of the attribute call. The queues give the attribute calls their own
    // answers, so the two can be told apart by the calls logged.
    EXPECT_EQ(Failure(MovePath(calls, "D:\\a", "D:\\b", c.mode)), c.failure) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace mklinks::win32
