// How many Win32 calls one instruction costs, per workload, on every host:
// the shared decision and carrying out (processInstruction) over the
// Windows file system of mklinks.exe (WindowsFileSystem), whose calls go to
// a counting stand-in that keeps a small tree of files, directories and
// links in memory. Each workload runs three instructions, so that a count
// that changes from one instruction to the next shows too; the tree and the
// log afterwards show that the workload did what it is named for.
//
// The totals per instruction are asserted; the calls by kind are printed,
// not asserted, so that the test follows what an instruction costs rather
// than how the Windows operations spend it.
#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/placement.h"
#include "fakes/fake_process.h"
#include "platform/win32/win32_operations.h"
#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kDirectoryNotEmpty = 145;
constexpr std::uint32_t kAlreadyExists = 183;

// The Win32 calls over an in-memory tree. Paths are absolute, with "\" only
// and no link before their last element, in the ordinary or the extended
// form; a following open follows links at the last element, as CreateFileW
// does.
class CountingCalls final : public SystemCalls {
 public:
  enum class Kind { kFile, kDirectory, kLink };
  struct Node {
    Kind kind;
    std::string content;  // a link's text
    bool directoryLink = false;
    std::uint64_t id = 0;
  };

  std::map<std::string, Node> nodes;
  std::map<std::string, int> counts;  // calls by name

  void Add(const std::string& path, Kind kind, std::string content = "", bool directoryLink = false) {
    nodes[path] = Node{kind, std::move(content), directoryLink, nextId_++};
  }
  int Total() const {
    int total = 0;
    for (const auto& [name, count] : counts) total += count;
    return total;
  }

  std::optional<std::string> SystemMessage(std::uint32_t code, std::uint32_t) override {
    ++counts["FormatMessage"];
    return "message " + std::to_string(code);
  }

  std::uint32_t OpenForMetadata(const std::u16string& path, bool openReparsePoint, Handle& handle) override {
    ++counts["CreateFile"];
    std::string name = Name(path);
    for (int hops = 0;; ++hops) {
      if (!ParentIsDirectory(name)) return kPathNotFound;
      auto found = nodes.find(name);
      if (found == nodes.end()) return kFileNotFound;
      if (found->second.kind != Kind::kLink || openReparsePoint) {
        handles_.push_back({&found->second, name, true});
        handle = &handles_.back();
        return 0;
      }
      if (hops == 31) return 1921;  // ERROR_CANT_RESOLVE_FILENAME
      name = found->second.content;
    }
  }
  void CloseHandle(Handle handle) override {
    ++counts["CloseHandle"];
    OpenHandle& open = *static_cast<OpenHandle*>(handle);
    EXPECT_TRUE(open.open) << "a handle closed twice";
    open.open = false;
  }
  std::uint32_t QueryFileType(Handle, std::uint32_t& lastError) override {
    ++counts["GetFileType"];
    lastError = 0;
    return kFileTypeDisk;
  }
  std::uint32_t QueryInformation(Handle handle, HandleInformation& information) override {
    ++counts["GetFileInformationByHandle"];
    const Node& node = *static_cast<OpenHandle*>(handle)->node;
    information.attributes = Attributes(node);
    information.volumeSerial = kVolume;
    information.fileIndexHigh = 0;
    information.fileIndexLow = static_cast<std::uint32_t>(node.id);
    return 0;
  }
  std::uint32_t QueryAttributeTag(Handle handle, std::uint32_t& attributes, std::uint32_t& tag) override {
    ++counts["GetFileInformationByHandleEx"];
    const Node& node = *static_cast<OpenHandle*>(handle)->node;
    attributes = Attributes(node);
    tag = node.kind == Kind::kLink ? kReparseTagSymlink : 0;
    return 0;
  }
  std::uint32_t QueryFileId(Handle handle, FileIdInformation& information) override {
    ++counts["GetFileInformationByHandleEx"];
    information.volumeSerial = kVolume;
    information.idLow = static_cast<OpenHandle*>(handle)->node->id;
    information.idHigh = 0;
    return 0;
  }
  std::uint32_t QueryFileName(Handle, std::u16string&) override {
    ++counts["GetFileInformationByHandleEx"];
    return 1;  // ERROR_INVALID_FUNCTION: no pipe here
  }
  std::uint32_t FindEntry(const std::u16string& path, std::uint32_t& attributes, std::uint32_t& tag) override {
    ++counts["FindFirstFile"];
    auto found = nodes.find(Name(path));
    if (found == nodes.end()) return kFileNotFound;
    attributes = Attributes(found->second);
    tag = found->second.kind == Kind::kLink ? kReparseTagSymlink : 0;
    return 0;
  }

  std::uint32_t DeleteAsFile(const std::u16string& path) override {
    ++counts["DeleteFile"];
    auto found = nodes.find(Name(path));
    if (found == nodes.end()) return kFileNotFound;
    if (IsDirectoryEntry(found->second)) return kAccessDenied;
    nodes.erase(found);
    return 0;
  }
  std::uint32_t RemoveAsDirectory(const std::u16string& path) override {
    ++counts["RemoveDirectory"];
    std::string name = Name(path);
    auto found = nodes.find(name);
    if (found == nodes.end()) return kFileNotFound;
    if (!IsDirectoryEntry(found->second)) return 267;  // ERROR_DIRECTORY
    if (found->second.kind == Kind::kDirectory && HasChildren(name)) return kDirectoryNotEmpty;
    nodes.erase(found);
    return 0;
  }
  std::uint32_t ReadAttributes(const std::u16string& path, std::uint32_t& attributes) override {
    ++counts["GetFileAttributes"];
    auto found = nodes.find(Name(path));
    if (found == nodes.end()) return kFileNotFound;
    attributes = Attributes(found->second);
    return 0;
  }
  std::uint32_t WriteAttributes(const std::u16string&, std::uint32_t) override {
    ++counts["SetFileAttributes"];
    return 0;
  }
  std::uint32_t MakeSymbolicLink(const std::u16string& linkPath, const std::u16string& content,
                                 std::uint32_t flags) override {
    ++counts["CreateSymbolicLink"];
    std::string name = Name(linkPath);
    if (!ParentIsDirectory(name)) return kPathNotFound;
    if (nodes.count(name)) return kAlreadyExists;
    Add(name, Kind::kLink, Utf16ToUtf8(content), (flags & kSymlinkFlagDirectory) != 0);
    return 0;
  }
  std::uint32_t MoveTo(const std::u16string& from, const std::u16string& to, std::uint32_t flags) override {
    ++counts["MoveFileEx"];
    std::string source = Name(from), destination = Name(to);
    auto moving = nodes.find(source);
    if (moving == nodes.end()) return kFileNotFound;
    if (!ParentIsDirectory(destination)) return kPathNotFound;
    auto there = nodes.find(destination);
    if (there != nodes.end()) {
      if ((flags & kMoveFlagReplaceExisting) == 0) return kAlreadyExists;
      if (IsDirectoryEntry(there->second)) return kAccessDenied;
    }
    Node node = moving->second;
    nodes.erase(moving);
    nodes[destination] = node;
    return 0;
  }

  std::uint32_t QueryFinalPath(Handle handle, std::u16string& path) override {
    ++counts["GetFinalPathNameByHandle"];
    path = u"\\\\?\\" + Utf8ToUtf16(static_cast<OpenHandle*>(handle)->name);
    return 0;
  }

  std::uint32_t ReadFrom(Handle, char*, std::uint32_t, std::uint32_t& got) override {
    ++counts["ReadFile"];
    got = 0;
    return 109;  // ERROR_BROKEN_PIPE
  }
  std::uint32_t WriteTo(Handle, const char*, std::uint32_t size, std::uint32_t& written) override {
    ++counts["WriteFile"];
    written = size;
    return 0;
  }
  void Pause(std::uint32_t) override { ++counts["Sleep"]; }
  void HoldInterrupts() override { ++counts["SetConsoleCtrlHandler"]; }
  void ReleaseInterrupts() override { ++counts["SetConsoleCtrlHandler"]; }

 private:
  static constexpr std::uint32_t kVolume = 0x1234abcd;
  struct OpenHandle {
    const Node* node;
    std::string name;  // where the open ended, after the links it followed
    bool open;
  };

  // The tree's name for a path in either form.
  static std::string Name(const std::u16string& path) {
    std::string name = Utf16ToUtf8(path);
    return name.rfind("\\\\?\\", 0) == 0 ? name.substr(4) : name;
  }

  static bool IsDirectoryEntry(const Node& node) {
    return node.kind == Kind::kDirectory || (node.kind == Kind::kLink && node.directoryLink);
  }
  static std::uint32_t Attributes(const Node& node) {
    std::uint32_t attributes = IsDirectoryEntry(node) ? kAttributeDirectory : 0x80;  // FILE_ATTRIBUTE_NORMAL
    if (node.kind == Kind::kLink) attributes |= kAttributeReparsePoint;
    return attributes;
  }
  bool ParentIsDirectory(const std::string& path) const {
    std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return false;
    std::string parent = path.substr(0, slash);
    if (parent.size() == 2 && parent[1] == ':') return true;  // the volume root
    auto found = nodes.find(parent);
    return found != nodes.end() && found->second.kind == Kind::kDirectory;
  }
  bool HasChildren(const std::string& directory) const {
    auto after = nodes.upper_bound(directory + "\\");
    return after != nodes.end() && after->first.rfind(directory + "\\", 0) == 0;
  }

  std::deque<OpenHandle> handles_;  // a deque keeps each handle's address
  std::uint64_t nextId_ = 1;
};

using Kind = CountingCalls::Kind;

struct Workload {
  const char* name;
  bool directories;  // sources are directories, so links are directory links
  enum { kNew, kSame, kForce } state;
  int callsPerInstruction;  // as measured
};

std::string Source(int i, bool directories) { return "C:\\w\\src\\" + std::string(directories ? "d" : "f") + std::to_string(i); }
std::string Target(int i) { return "C:\\w\\dst\\t" + std::to_string(i); }

class Win32CallCounts : public ::testing::TestWithParam<Workload> {};

TEST_P(Win32CallCounts, PerInstruction) {
  const Workload& workload = GetParam();
  constexpr int kInstructions = 3;
  CountingCalls calls;
  for (const char* directory : {"C:\\w", "C:\\w\\src", "C:\\w\\dst", "C:\\w\\elsewhere"}) {
    calls.Add(directory, Kind::kDirectory);
  }
  calls.Add("C:\\w\\elsewhere.txt", Kind::kFile);
  for (int i = 0; i < kInstructions; ++i) {
    calls.Add(Source(i, workload.directories), workload.directories ? Kind::kDirectory : Kind::kFile);
    if (workload.state == Workload::kSame) {
      calls.Add(Target(i), Kind::kLink, Source(i, workload.directories), workload.directories);
    } else if (workload.state == Workload::kForce) {
      calls.Add(Target(i), Kind::kLink, workload.directories ? "C:\\w\\elsewhere" : "C:\\w\\elsewhere.txt",
                workload.directories);
    }
  }

  testing::FakeProcess process(PathStyle::kWindows);
  Log log(process, process);
  std::vector<int> perInstruction;
  {
    WindowsFileSystem files(calls);
    for (int i = 0; i < kInstructions; ++i) {
      const int start = calls.Total();
      LinkInstruction instruction{Source(i, workload.directories), Target(i), workload.state == Workload::kForce};
      Error failed = processInstruction(instruction, files, log);
      files.DeliverHeldInterrupts();  // as the driver does once the line is logged
      EXPECT_FALSE(failed) << *failed;
      perInstruction.push_back(calls.Total() - start);
    }
  }  // a handle the file system still holds is closed here

  // The workload did what it is named for: every target links to its source.
  for (int i = 0; i < kInstructions; ++i) {
    auto target = calls.nodes.find(Target(i));
    ASSERT_NE(target, calls.nodes.end()) << Target(i);
    EXPECT_EQ(target->second.kind, Kind::kLink) << Target(i);
    EXPECT_EQ(target->second.content, Source(i, workload.directories)) << Target(i);
    EXPECT_EQ(target->second.directoryLink, workload.directories) << Target(i);
  }
  for (const auto& [path, node] : calls.nodes) {
    EXPECT_EQ(path.find(".mklinks-"), std::string::npos) << "left behind: " << path;
  }
  const std::size_t notes = workload.state == Workload::kNew ? 0 : kInstructions;
  EXPECT_EQ(process.stderrWrites.size(), notes);
  for (const std::string& note : process.stderrWrites) {
    EXPECT_NE(note.find(workload.state == Workload::kSame ? "are the same" : "Removing symlink at"),
              std::string::npos)
        << note;
  }

  // The file system may keep the last object's handle open into the next
  // instruction, which then closes it: from the second instruction on, and
  // over all of them with the closing at the end, each costs the same.
  std::string kinds;
  for (const auto& [name, count] : calls.counts) {
    kinds += " " + name + " " + std::to_string(count / kInstructions);
    EXPECT_EQ(count % kInstructions, 0) << name << " is not the same for every instruction";
  }
  std::cout << "[ calls    ] " << workload.name << ": " << calls.Total() / kInstructions
            << " per instruction:" << kinds << "\n";
  EXPECT_EQ(calls.Total(), kInstructions * workload.callsPerInstruction) << workload.name;
  for (int i = 1; i < kInstructions; ++i) EXPECT_EQ(perInstruction[i], workload.callsPerInstruction) << workload.name;
}

INSTANTIATE_TEST_SUITE_P(
    Workloads, Win32CallCounts,
    ::testing::Values(Workload{"new", false, Workload::kNew, 8}, Workload{"same", false, Workload::kSame, 10},
                      // Moved aside like a directory link: nothing is renamed over a target.
                      Workload{"force", false, Workload::kForce, 30},
                      Workload{"new_directory", true, Workload::kNew, 8},
                      Workload{"same_directory", true, Workload::kSame, 10},
                      Workload{"force_directory", true, Workload::kForce, 31}),
    [](const ::testing::TestParamInfo<Workload>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mklinks::win32
