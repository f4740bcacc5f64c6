// Names as NTFS sees them, with the .exe programs run as processes against
// the real file system (on Windows, or under Wine): a path field that is not
// UTF-8, a device's name, an 8.3 short name, letter case in backup names and
// in a link's content. The tests that need links skip where the system
// makes none (Debian's Wine); scripts/windows-links-tests.sh runs them under
// a Wine that makes them, in a UTF-8 locale, so that names outside ASCII
// reach the file system intact.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/check_program.h"
#include "expected_text.h"
#include "windows_test_support.h"

namespace mklinks::test {
namespace {

using Messages = std::vector<std::string>;

// mklinks-check's output line, its fields escaped as it writes them.
std::string Row(CheckVerdict verdict, const std::string& target, const std::string& source,
                std::string_view detail = {}) {
  std::string row;
  AppendVerdictLine(row, verdict, LinkInstruction{source, target, false}, detail);
  return row;
}

class WindowsNames : public testing::Test {
 protected:
  ExeResult Run(const std::string& arguments, const std::string& exe = std::string()) {
    ExeRun options;
    options.exe = exe;
    options.arguments = arguments;
    options.captureStdout = true;
    return RunExe(scratch, options);
  }
  ExeResult Piped(const std::string& arguments, const std::string& input, const std::string& exe = std::string()) {
    ExeRun options;
    options.exe = exe;
    options.arguments = arguments;
    options.stdinKind = ExeStdin::kPipe;
    options.stdinBytes = input;
    options.captureStdout = true;
    return RunExe(scratch, options);
  }
  WindowsScratch scratch{CurrentTestName()};
};

// A Windows-1252 "é" (0xE9), as old Notepad or cmd's echo writes it, would
// become U+FFFD in the names made: the line fails before anything is made.
TEST_F(WindowsNames, AFieldThatIsNotUtf8FailsItsLineBeforeAnythingIsMade) {
  scratch.WriteFile("src.txt", "source");
  const std::string line = "src.txt,M\xE9sica/link";
  const std::string error = NotUtf8Text("9", "0xE9");
  for (const char* options : {"--parents", "--parents --backup"}) {
    ExeResult run = Piped(options, line + "\r\n");
    EXPECT_EQ(LogMessages(run.stderrBytes), Messages{entry::ParseErrorWith(line, error)}) << options;
    EXPECT_EQ(run.exitCode, 1u) << options;
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"src.txt"}) << options;
  }
  ExeResult check = Piped("--parents", line + "\n", MklinksCheckExe());
  std::string invalid;
  AppendInvalidLine(invalid, line);
  EXPECT_EQ(check.stdoutBytes, invalid);
  EXPECT_EQ(check.exitCode, 1u);
}

// CON, AUX, NUL.txt, COM1.log name devices in every folder on Windows 10:
// the examination would reach the device and a move name a file, so every
// program refuses the line before it asks anything.
TEST_F(WindowsNames, ADevicesNameIsRefusedByEveryProgram) {
  scratch.WriteFile("src.txt", "source");
  const std::string source = scratch / "src.txt";
  std::string arguments, checkRows;
  Messages placed, removed;
  for (const char* name : {"con", "aux.sh", "NUL.txt", "com1.log"}) {
    const std::string target = scratch / name;
    arguments += std::string(" src.txt,") + name + ",true";
    const std::string refused = entry::DeviceName(kTargetMark, target);
    placed.push_back(entry::Processing(source, target, true));
    placed.push_back(entry::Failed(source, target, true, refused));
    checkRows += Row(CheckVerdict::kConflict, target, source, entry::kDeviceNameDetailText);
  }
  for (const char* options : {"", "--backup"}) {
    ExeResult run = Run(options + arguments);
    EXPECT_EQ(LogMessages(run.stderrBytes), placed) << options;
    EXPECT_EQ(run.exitCode, 1u) << options;
  }
  ExeResult remove = Run(arguments.substr(1), MklinksRemoveExe());
  EXPECT_EQ(LogMessages(remove.stderrBytes), placed);
  ExeResult check = Run(arguments.substr(1), MklinksCheckExe());
  EXPECT_EQ(check.stdoutBytes, checkRows);
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"src.txt"});
}

// A target written as its 8.3 short name would be backed up, and the link
// made, under that name, and the entry's own name lost.
TEST_F(WindowsNames, AShortNameIsRefusedAndNamesTheLongOne) {
  scratch.WriteFile("src.txt", "source");
  scratch.WriteFile("mylongfilename.conf", "mine");
  std::wstring shortPath(MAX_PATH, L'\0');
  const DWORD length = GetShortPathNameW(Wide(scratch / "mylongfilename.conf").c_str(), shortPath.data(), MAX_PATH);
  shortPath.resize(length);
  const std::string alias = Utf8(shortPath.substr(shortPath.rfind(L'\\') + 1));
  if (length == 0 || alias.find('~') == std::string::npos) {
    GTEST_SKIP() << "this volume gives mylongfilename.conf no short name";
  }
  const std::string source = scratch / "src.txt", target = scratch / alias;
  const std::string refused = entry::ShortName(kTargetMark, target, "mylongfilename.conf");
  ExeResult run = Run("--backup --force src.txt," + alias);
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{entry::Processing(source, target, true), entry::Failed(source, target, true, refused)}));
  EXPECT_EQ(run.exitCode, 1u);
  ExeResult check = Run("--backup src.txt," + alias, MklinksCheckExe());
  EXPECT_EQ(check.stdoutBytes,
            Row(CheckVerdict::kConflict, target, source, entry::ShortNameDetailText("mylongfilename.conf")));
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"mylongfilename.conf", "src.txt"}));
  EXPECT_EQ(scratch.ReadFile("mylongfilename.conf"), "mine");
}

// NTFS takes .VimRC for .vimrc: a backup is numbered above every backup of
// that entry whatever the letter case of their names, and --restore brings
// back the latest of them.
TEST_F(WindowsNames, BackupNumbersAndRestoresIgnoreLetterCase) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.WriteFile("src.txt", "source");
  scratch.WriteFile(".vimrc", "mine");
  scratch.WriteFile(".vimrc.mklinks-backup", "first");
  scratch.WriteFile(".vimrc.mklinks-backup.3", "third");
  const std::string source = scratch / "src.txt", upper = scratch / ".VimRC", lower = scratch / ".vimrc";
  ExeResult run = Run("--backup src.txt,.VimRC");
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{entry::Processing(source, upper, false), entry::BackingUp(upper, upper + ".mklinks-backup.4")}));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(scratch.ReadFile(".vimrc.mklinks-backup.4"), "mine");

  run = Run("--restore src.txt,.vimrc", MklinksRemoveExe());
  EXPECT_EQ(LogMessages(run.stderrBytes), (Messages{entry::Processing(source, lower, false), entry::Removing(lower),
                                                    remove_entry::Restoring(lower + ".mklinks-backup.4", lower)}));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(scratch.ReadFile(".vimrc"), "mine");
  EXPECT_EQ(scratch.ReadFile(".vimrc.mklinks-backup.3"), "third");
}

// A link whose content names a dangling source in other letters is that
// source's link to NTFS: mklinks-remove takes it away.
TEST_F(WindowsNames, ALinkToTheSourceInOtherLettersIsRemoved) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.MakeSymlink("t", scratch / "GONE", false);
  const std::string source = scratch / "gone", target = scratch / "t";
  ExeResult run = Run("gone,t", MklinksRemoveExe());
  EXPECT_EQ(LogMessages(run.stderrBytes),
            (Messages{entry::Processing(source, target, false), entry::Removing(target)}));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_FALSE(scratch.Exists("t"));
}

// The source's path runs through the target however each is spelt: NTFS
// folds letter case beyond ASCII, resolves a directory's 8.3 short name,
// and drops the trailing dots and blanks of a name. Replacing or backing up
// such a target would take the source with it and leave a link to itself.
// Each row: the target's entry, made by make; the line's source through it.
struct ThroughTarget {
  std::string name;
  std::string source;  // relative to the scratch directory
  std::string target;
  std::string options;
};

class WindowsSourceThroughTarget : public WindowsNames {
 protected:
  // Runs mklinks and mklinks-check on the row and expects both to refuse,
  // with nothing changed.
  void ExpectRefused(const ThroughTarget& row) {
    const std::vector<std::string> before = scratch.Names("home");
    const std::string source = scratch / row.source, target = scratch / row.target;
    const bool force = row.options.find("-f") != std::string::npos;
    ExeResult run = Run(row.options + " \"" + row.source + "," + row.target + "\"");
    EXPECT_EQ(LogMessages(run.stderrBytes),
              (Messages{entry::Processing(source, target, force),
                        entry::Failed(source, target, force, entry::SourceWithinTarget(target))}))
        << row.name;
    EXPECT_EQ(run.exitCode, 1u) << row.name;
    EXPECT_EQ(scratch.Names("home"), before) << row.name << ": something was moved";
    ExeResult check = Run(row.options + " \"" + row.source + "," + row.target + "\"", MklinksCheckExe());
    EXPECT_EQ(check.stdoutBytes, Row(CheckVerdict::kConflict, target, source, entry::kSourceWithinTargetDetailText))
        << row.name;
  }
};

// A junction home\Él whose way the source takes as home\él: replaced under
// force it would become a link that runs through itself.
TEST_F(WindowsSourceThroughTarget, AJunctionTheSourceRunsThroughInOtherLettersStays) {
  if (std::string why = WhyNoLinks(scratch); !why.empty()) GTEST_SKIP() << why;
  scratch.MakeDirectory("real");
  scratch.WriteFile("real\\file", "mine");
  scratch.MakeDirectory("home");
  scratch.MakeJunction("home\\\xC3\x89l", scratch / "real");  // "Él"
  if (!scratch.Exists("home\\\xC3\xA9l\\file")) GTEST_SKIP() << "this file system tells \xC3\x89l from \xC3\xA9l";
  ExpectRefused({"a junction", "home\\\xC3\xA9l\\file", "home\\\xC3\x89l", "--force"});
  ExpectRefused({"a junction, backed up", "home\\\xC3\xA9l\\file", "home\\\xC3\x89l", "--backup"});
  EXPECT_EQ(JunctionContent(scratch / "home\\\xC3\x89l"), scratch / "real");
  EXPECT_EQ(scratch.ReadFile("real\\file"), "mine");
}

// --backup of the folder the source is in, written in other letters, as its
// short name, or with a trailing dot: the folder stays where it is.
TEST_F(WindowsSourceThroughTarget, AFolderTheSourceIsInStaysHoweverItIsSpelt) {
  scratch.MakeDirectory("home");
  // Wine in a locale that is not UTF-8 makes no name outside ASCII.
  const bool unicodeNames = CreateDirectoryW(Wide(scratch / "home\\D\xC3\xB6tfiles").c_str(), nullptr) != 0;
  if (unicodeNames) scratch.WriteFile("home\\D\xC3\xB6tfiles\\vimrc", "mine");  // "Dötfiles"
  scratch.MakeDirectory("home\\dotfiles-repository");
  scratch.WriteFile("home\\dotfiles-repository\\vimrc", "mine");
  scratch.MakeDirectory("home\\dots");
  scratch.WriteFile("home\\dots\\file", "mine");
  std::vector<ThroughTarget> rows;
  if (unicodeNames && scratch.Exists("home\\D\xC3\x96tfiles\\vimrc")) {
    rows.push_back({"letter case", "home\\D\xC3\x96tfiles\\vimrc", "home\\D\xC3\xB6tfiles", "--backup"});
  }
  std::wstring shortPath(MAX_PATH, L'\0');
  shortPath.resize(GetShortPathNameW(Wide(scratch / "home\\dotfiles-repository").c_str(), shortPath.data(), MAX_PATH));
  const std::string alias = Utf8(shortPath.substr(shortPath.rfind(L'\\') + 1));
  if (alias.find('~') != std::string::npos) {
    rows.push_back({"a short name", "home\\" + alias + "\\vimrc", "home\\dotfiles-repository", "--backup"});
  }
  // The ordinary form, which the system cleans (Exists takes names literally).
  if (GetFileAttributesW(Wide(scratch / "home\\dots.\\file").c_str()) != INVALID_FILE_ATTRIBUTES) {
    rows.push_back({"a trailing dot", "home\\dots.\\file", "home\\dots", "--backup"});
  }
  if (rows.empty()) GTEST_SKIP() << "this file system shows none of these spellings";
  for (const ThroughTarget& row : rows) ExpectRefused(row);
  if (unicodeNames) {
    EXPECT_EQ(scratch.ReadFile("home\\D\xC3\xB6tfiles\\vimrc"), "mine");
  }
  EXPECT_EQ(scratch.ReadFile("home\\dotfiles-repository\\vimrc"), "mine");
  EXPECT_EQ(scratch.ReadFile("home\\dots\\file"), "mine");
}

}  // namespace
}  // namespace mklinks::test
