// What mklinks-check asks of Windows before anything changes, over scripted
// Win32 calls, on every host: may entries be added to a directory, and may
// this process make links at all.
#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/win32_access.h"
#include "platform/win32/win32_file_system.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

// Reduces a refusal to one word for the tables below. No error at all reads as allowed, and it has
// to be tested first because the cause exists only inside an error.
std::string Cause(const OsError& error) {
  if (!error) return "allowed";
  switch (error->cause) {
    case FailureCause::kDenied: return "denied";
    case FailureCause::kReadOnly: return "read-only";
    case FailureCause::kInUse: return "in use";
    default: return "unknown";
  }
}

// C:\ProgramData lets every user add entries but only their creator take
// them away, and an ACL can deny DELETE: only an open of the entry itself
// for DELETE tells, and a program holding it open without sharing its
// deletion shows there too.
TEST(Win32EntryRemoval, AnOpenOfTheEntryForDeleteDecides) {
  // The log shows a close only where the open succeeded, since a refused open leaves no handle to
  // close.
  const std::string open = "Open D:\\dir\\old deleting", close = "CloseHandle D:\\dir\\old";
  const struct {
    const char* name;
    // The error the scripted open for deletion ends with; 0 lets it succeed.
    std::uint32_t deleteError;
    std::string cause;
    Log calls;
  } cases[] = {
      {"an entry this user may take away", 0, "allowed", {open, close}},
      {"an entry whose ACL or directory denies it", 5, "denied", {open}},
      {"an entry held open without sharing its deletion", 32, "in use", {open}},
      {"another failure tells nothing", 2, "allowed", {open}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    ScriptedEntry old = File(1, 7);
    old.deleteError = c.deleteError;
    calls.entries["D:\\dir\\old"] = old;
    WindowsFileSystem files(calls);
    // A failure that speaks neither of denial nor of use is let through here, as the last row
    // shows. CheckCanChange differs: it hands such a failure on as an error of unknown cause.
    OsError refused = files.CheckCanReplace("D:\\dir\\old");
    EXPECT_EQ(Cause(refused), c.cause) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
    // Counted for each case, so a handle left open on any of the ways out shows under that case's
    // name.
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
}

// A granted open is followed by a look at the volume's flags through the same handle. An open
// refused with 5 leaves no handle, so the directory is opened again for its metadata only, to tell
// a read-only volume from a refused user. The errors 19 and 32 settle the answer at once, without
// a second call.
TEST(Win32DirectoryChange, TheSystemsAccessCheckAndTheVolumesFlagDecide) {
  const std::string open = "Open D:\\dir adding", volume = "GetVolumeInformationByHandle";
  const std::string metadata = "Open D:\\dir follow", close = "CloseHandle D:\\dir";
  const struct {
    const char* name;
    std::uint32_t addError;
    std::uint32_t volumeFlags;
    // When the flags cannot be read, the granted open stands and the answer is allowed.
    std::uint32_t volumeFlagsError;
    std::string cause;
    Log calls;
  } cases[] = {
      {"a directory this user may change", 0, 0, 0, "allowed", {open, volume, close}},
      {"a volume whose flags cannot be read", 0, 0, 1, "allowed", {open, volume, close}},
      // The open itself is granted on some read-only file systems.
      {"a granted open on a read-only volume", 0, 0x80000, 0, "read-only", {open, volume, close}},
      {"a write-protected volume", 19, 0, 0, "read-only", {open}},
      {"a refused user", 5, 0, 0, "denied", {open, metadata, volume, close}},
      {"read-only media refuse as a user is refused", 5, 0x80000, 0, "read-only", {open, metadata, volume, close}},
      {"another failure tells nothing", 32, 0, 0, "unknown", {open}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    ScriptedEntry directory = File(1, 7, 0x10);
    directory.addError = c.addError;
    directory.volumeFlags = c.volumeFlags;
    directory.volumeFlagsError = c.volumeFlagsError;
    calls.entries["D:\\dir"] = directory;
    WindowsFileSystem files(calls);
    OsError refused = files.CheckCanChange("D:\\dir");
    EXPECT_EQ(Cause(refused), c.cause) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
    EXPECT_EQ(calls.openHandles, 0) << c.name;
  }
  ScriptedCalls calls;
  EXPECT_EQ(Failure(DirectoryChangeRefusal(calls, "D:\\missing")), "CreateFile|" + kNotFound);
  // The length 5 keeps the zero character in the string; without it the constructor would stop
  // after D:\a. Win32 ends a path at that character and would open another directory than the one
  // named, so such a path must be refused before any call.
  EXPECT_EQ(Failure(DirectoryChangeRefusal(calls, std::string("D:\\a\0", 5))), "CreateFile|invalid argument");
  // One open for two questions: the path with the zero character never reached the system.
  EXPECT_EQ(calls.log, Log{"Open D:\\missing adding"});
}

TEST(Win32DirectoryChange, ALongPathIsAskedInTheExtendedForm) {
  // 303 characters, beyond the 260 that Win32 takes in a plain path.
  const std::string directory = "D:\\" + std::string(300, 'd');
  ScriptedCalls calls;
  calls.entries[Path(directory)] = File(1, 7, 0x10);
  EXPECT_EQ(Cause(DirectoryChangeRefusal(calls, directory)), "allowed");
  // The prefix is added for the call only; the caller passes the plain path.
  EXPECT_EQ(calls.log.front(), "Open \\\\?\\" + directory + " adding");
}

// The questions go from Wine to the token to the setting, and each is asked only if the one before
// did not settle the matter. A refusal needs two clear answers, a token without the privilege and
// a setting that is off or absent. Whatever cannot be read counts as allowed, so that the check
// does not refuse on a guess.
TEST(Win32LinkRight, ThePrivilegeOrDeveloperModeLetsAProcessMakeLinks) {
  const std::string token = "GetTokenInformation TokenPrivileges", wine = "GetProcAddress wine_get_version";
  const std::string setting = "RegGetValue AllowDevelopmentWithoutDevLicense";
  const struct {
    const char* name;
    bool onWine;
    bool privilege;
    std::uint32_t privilegeError;
    // Error 2 stands for a setting that was never made and counts as off, while 5 is a failure to
    // read it and tells nothing.
    std::uint32_t developerMode, developerModeError;
    std::string cause;
    Log calls;
  } cases[] = {
      {"an elevated prompt, or the right given", false, true, 0, 0, 2, "allowed", {wine, token}},
      {"Developer Mode on", false, false, 0, 1, 0, "allowed", {wine, token, setting}},
      {"Developer Mode switched off again", false, false, 0, 0, 0, "denied", {wine, token, setting}},
      {"Developer Mode never switched on", false, false, 0, 0, 2, "denied", {wine, token, setting}},
      {"a token that cannot be read tells nothing", false, false, 5, 0, 2, "allowed", {wine, token}},
      {"a setting that cannot be read tells nothing", false, false, 0, 0, 5, "allowed", {wine, token, setting}},
      // Wine makes links for every user.
      {"Wine", true, false, 0, 0, 2, "allowed", {wine}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.wine = c.onWine;
    calls.linkPrivilege = c.privilege;
    calls.privilegeError = c.privilegeError;
    calls.developerMode = c.developerMode;
    calls.developerModeError = c.developerModeError;
    OsError refused = LinkRightRefusal(calls);
    EXPECT_EQ(Cause(refused), c.cause) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
    if (refused) {
      EXPECT_EQ(refused->reason.Text(), kNoLinkRight) << c.name;
      // No single call failed here, so the refusal names no operation and its reason stands alone.
      EXPECT_FALSE(refused->operation) << c.name;
    }
  }
}

TEST(Win32LinkRight, AskedOfTheSystemOncePerRun) {
  ScriptedCalls calls;
  // Without the privilege the search runs on to the setting, the longest way there is: three
  // calls. Asking anew for each of the three lines would log nine.
  calls.linkPrivilege = false;
  WindowsFileSystem files(calls);
  for (int line = 0; line < 3; ++line) EXPECT_EQ(Cause(files.CheckCanMakeLinks()), "denied") << line;
  EXPECT_EQ(calls.log.size(), 3u) << "one look at Wine, the token and the setting";
}

// The instances of the threads that place lines side by side share the one
// answer, whichever asks first.
TEST(Win32LinkRight, AskedOncePerRunForEveryThread) {
  ScriptedCalls calls;
  calls.linkPrivilege = false;
  WindowsFileSystem files(calls);
  // The instances are declared after files and calls, so they are destroyed before the objects
  // they came from.
  std::unique_ptr<FileSystem> first = files.ForAnotherThread();
  std::unique_ptr<FileSystem> second = files.ForAnotherThread();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // An instance made for another thread asks first, then the original, then the other instance.
  // The answer must therefore be kept where all three reach it, not in the one that happened to
  // ask.
  EXPECT_EQ(Cause(second->CheckCanMakeLinks()), "denied");
  EXPECT_EQ(Cause(files.CheckCanMakeLinks()), "denied");
  EXPECT_EQ(Cause(first->CheckCanMakeLinks()), "denied");
  EXPECT_EQ(calls.log.size(), 3u) << "one look at Wine, the token and the setting";
}

}  // namespace
}  // namespace mklinks::win32
