// The console as the log's reader, over scripted Win32 calls, on every host:
// virtual terminal processing turned on for the colour marks, and the marks
// left out where a console refuses it.
#include <gtest/gtest.h>

#include "core/colors.h"
#include "core/log.h"
#include "core/mklinks_program.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_process.h"
#include "platform/win32/win32_console.h"
#include "win32_test_support.h"

namespace mklinks::win32 {
namespace {

TEST(Win32Console, VirtualTerminalProcessingIsTurnedOnForTheColourMarks) {
  constexpr std::uint32_t kClassic = 0x3;  // ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT
  const struct {
    const char* name;
    std::optional<std::uint32_t> mode;  // nothing: no console
    std::uint32_t setError;
    bool marks;
    std::optional<std::uint32_t> modeBefore;
    Log calls;
  } cases[] = {
      {"a file or pipe takes them as bytes", std::nullopt, 0, true, std::nullopt, {"GetConsoleMode"}},
      {"a console that acts on them already", kClassic | 0x4, 0, true, std::nullopt, {"GetConsoleMode"}},
      // Windows 10's classic console: the other bits stay as they are.
      {"a console that does not yet", kClassic, 0, true, kClassic, {"GetConsoleMode", "SetConsoleMode 7"}},
      {"a console that refuses them", kClassic, 87, false, std::nullopt, {"GetConsoleMode", "SetConsoleMode 7"}},
  };
  for (const auto& c : cases) {
    ScriptedCalls calls;
    calls.consoleMode = c.mode;
    calls.setConsoleModeError = c.setError;
    std::optional<std::uint32_t> modeBefore;
    EXPECT_EQ(ReadyForColorMarks(calls, nullptr, modeBefore), c.marks) << c.name;
    EXPECT_EQ(modeBefore, c.modeBefore) << c.name;
    EXPECT_EQ(calls.log, c.calls) << c.name;
  }
}

// Every way out puts the mode back: the end of the program, an interrupt's
// ExitProcess, the system's own Ctrl+C handler; the first one does it, once.
TEST(Win32Console, TheModeIsPutBackOnceByTheFirstWayOut) {
  ScriptedCalls calls;
  calls.consoleMode = 0x3;
  ConsoleModeRestorer restorer;
  restorer.PutBack(calls);
  EXPECT_TRUE(calls.log.empty()) << "nothing was changed, nothing to put back";

  std::optional<std::uint32_t> modeBefore;
  ASSERT_TRUE(ReadyForColorMarks(calls, nullptr, modeBefore));
  ASSERT_EQ(modeBefore, 0x3u);
  restorer.Remember(nullptr, *modeBefore);
  calls.log.clear();
  restorer.PutBack(calls);  // the Ctrl+C handler, say
  restorer.PutBack(calls);  // then the end of the program
  EXPECT_EQ(calls.log, Log{"SetConsoleMode 3"});
  EXPECT_EQ(calls.consoleMode, 0x3u);
}

// A process whose standard error takes no colour marks, as a console that
// refuses virtual terminal processing.
class MarklessProcess : public test::FakeProcess {
 public:
  using FakeProcess::FakeProcess;
  bool TakesColorMarks() override {
    ++asked;
    return takesMarks;
  }
  bool takesMarks = false;
  int asked = 0;
};

TEST(Win32Console, TheLogHasNoMarksWhereItsReaderWouldSeeThemAsText) {
  for (bool takesMarks : {false, true}) {
    MarklessProcess process(PathStyle::kWindows);
    process.takesMarks = takesMarks;
    test::FakeFileSystem files(PathStyle::kWindows);
    test::FakeOutput output;
    mklinks::Log log(process, process);
    RunMklinks({"mklinks", "C:\\src,C:\\dst"}, process, output, files, log);
    EXPECT_EQ(process.asked, 1) << "asked once, before the first message";
    EXPECT_EQ(process.stderrBytes.find('\x1b') != std::string::npos, takesMarks) << process.stderrBytes;
    EXPECT_NE(process.stderrBytes.find(" does not exist"), std::string::npos) << process.stderrBytes;
  }
  // NO_COLOR says no already: the console is left as it is.
  MarklessProcess process(PathStyle::kWindows);
  process.variables.emplace("NO_COLOR", "1");
  test::FakeFileSystem files(PathStyle::kWindows);
  test::FakeOutput output;
  mklinks::Log log(process, process);
  RunMklinks({"mklinks", "C:\\src,C:\\dst"}, process, output, files, log);
  EXPECT_EQ(process.asked, 0);
  EXPECT_EQ(process.stderrBytes.find('\x1b'), std::string::npos);
  SetColorsEnabled(true);  // what the other tests expect
}

}  // namespace
}  // namespace mklinks::win32
