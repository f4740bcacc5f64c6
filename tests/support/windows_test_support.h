// Helpers for the tests that run on Windows (or under Wine): a scratch
// directory under the build tree, running the built mklinks.exe with an
// exact command line and a chosen standard input, and reading its log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mklinks::test {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The system's own text for an error code, as the tool should show it: US
// English (else the default language), without its line end. Wine's texts
// differ from Windows', so tests ask the system rather than spell them out.
std::string SystemReason(unsigned long code);

// A fresh directory beside the test binary, removed with everything in it
// when the test ends. Reparse points are removed, never descended into.
class WindowsScratch {
 public:
  explicit WindowsScratch(std::string_view name);
  ~WindowsScratch();
  WindowsScratch(const WindowsScratch&) = delete;
  WindowsScratch& operator=(const WindowsScratch&) = delete;

  const std::string& path() const { return path_; }  // backslashes, no trailing one
  std::string operator/(std::string_view name) const { return path_ + "\\" + std::string(name); }

  // Relative names are taken inside the scratch directory; paths of any
  // length work.
  void WriteFile(std::string_view name, std::string_view content) const;
  std::string ReadFile(std::string_view name) const;
  void MakeDirectory(std::string_view name) const;
  void MakeHardLink(std::string_view name, std::string_view existing) const;
  // A symbolic link at name holding content as written, of the directory
  // kind when asked; and a directory junction at name leading to the
  // absolute directory path, made with FSCTL_SET_REPARSE_POINT as the
  // system's own tools make it.
  void MakeSymlink(std::string_view name, std::string_view content, bool directoryKind) const;
  void MakeJunction(std::string_view name, std::string_view directory) const;
  // The names in a directory (the scratch directory itself when empty),
  // sorted, without "." and "..", and without the Wine artefact below.
  std::vector<std::string> Names(std::string_view directory = {}) const;
  bool Exists(std::string_view name) const;
  unsigned long Attributes(std::string_view name) const;  // INVALID_FILE_ATTRIBUTES when missing
  // SetFileAttributesW, documented as setting a link's own attributes.
  void SetAttributes(std::string_view name, unsigned long attributes) const;

 private:
  std::string Full(std::string_view name) const;
  std::string path_;
};

// Whether CreateSymbolicLinkW really makes links here (Debian's Wine answers
// success and makes nothing); why not, when it does not. Where the
// environment sets MKLINKS_EXPECT_LINKS (a run under a Wine that makes
// links), a system without links also fails the calling test, so the tests
// that need links cannot pass by skipping.
bool PlatformMakesLinks(const WindowsScratch& scratch, std::string& why);
// Empty when the system makes symbolic links in scratch, else why not (as
// PlatformMakesLinks tells it).
std::string WhyNoLinks(const WindowsScratch& scratch);
// "Suite.Test" of the test that runs now, for the scratch directory of each.
std::string CurrentTestName();
// Empty where making a link over an entry already at its name fails and
// leaves the entry, as on Windows; else what this system does instead.
std::string WhyCreationReplaces(const WindowsScratch& scratch);
// The content of the symbolic link at path, or nothing when it is none.
std::optional<std::string> LinkContent(const std::string& path);
// The directory the junction at path leads to (its print name), or nothing
// when it is no junction.
std::optional<std::string> JunctionContent(const std::string& path);

// A Wine that makes links keeps a hidden directory of this name beside every
// link it made, and lists it. It is a Wine artefact: Windows has no such
// entry, so listings leave it out and tree removal never descends into it
// (it holds host links). A link renamed there keeps its record under its
// first name, which its removal then leaves behind, so a scratch directory
// can outlive its test under that Wine; scripts/windows-links-tests.sh
// clears them from the host before each run.
inline constexpr std::wstring_view kWineReparseFolder = L".REPARSE_POINT";

// A run's standard input: the null device, a pipe fed from a thread, a
// file, or no handle at all.
enum class ExeStdin { kNulDevice, kPipe, kFile, kNullHandle };

// One run of a program under test (RunExe), to its end.
struct ExeRun {
  // The program: mklinks.exe when empty.
  std::string exe;
  // The command line after the program name, which is the quoted path of
  // the program unless wholeCommandLine is set.
  std::string arguments;
  std::optional<std::string> wholeCommandLine;
  ExeStdin stdinKind = ExeStdin::kNulDevice;
  std::string stdinBytes;
  std::string workingDirectory;  // empty: the scratch directory of the caller
  // USERPROFILE for the child: a value, or nothing to leave it unset.
  std::optional<std::string> userProfile;
  // Standard output to a file, read back into ExeResult::stdoutBytes;
  // without, to the null device.
  bool captureStdout = false;
};

struct ExeResult {
  unsigned long exitCode = 0;
  std::string stderrBytes;  // raw, as written to a file
  std::string stdoutBytes;  // with ExeRun::captureStdout
};

// The Windows paths of the mklinks.exe, mklinks-check.exe and
// mklinks-remove.exe under test.
std::string MklinksExe();
std::string MklinksCheckExe();
std::string MklinksRemoveExe();

// Runs the program (mklinks.exe unless options.exe names another); its
// standard error goes to a file in scratch.
ExeResult RunExe(const WindowsScratch& scratch, const ExeRun& options);

// The messages of a log, headers removed. Fails the test when an entry does
// not start with "HH:MM:SS.ffffff " or does not end in a lone line feed.
std::vector<std::string> LogMessages(const std::string& stderrBytes);

}  // namespace mklinks::test
