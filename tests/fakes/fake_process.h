// A process for tests: a scripted standard input, captured standard error,
// a fixed clock and a settable environment; and a captured standard output
// that can be made to fail.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/process.h"

namespace mklinks::testing {

class FakeProcess : public Process {
 public:
  explicit FakeProcess(PathStyle style = PathStyle::kPosix) : style_(style) {}

  std::optional<std::string> home;
  std::map<std::string, std::string, std::less<>> variables;  // beside the home directory
  std::optional<std::string> workingDirectory = std::string("/work");
  std::string stdinBytes;
  bool stdinIsPipe = false;
  bool stdinIsFile = false;
  bool stderrIsTerminal = false;
  OsError stdinFailure;
  // Sizes of the reads, cycled: small, so lines straddle reads.
  std::vector<std::size_t> readSizes = {7};
  OsError readFailure;  // answered once the bytes are all read
  std::string stderrBytes;
  std::vector<std::string> stderrWrites;
  int homeLookups = 0;
  int workingDirectoryLookups = 0;
  LocalTime now{12, 34, 56, 789012345};

  OsResult<bool> IsPipe() override;
  bool IsRedirectedFile() override { return stdinIsFile; }
  bool IsTerminal() override { return stderrIsTerminal; }
  OsResult<std::size_t> Read(char* buffer, std::size_t size) override;
  void Write(std::string_view bytes) override;
  LocalTime Now() override { return now; }
  PathStyle PathSyntax() const override { return style_; }
  std::optional<std::string> HomeDirectory() override;
  std::optional<std::string> Variable(std::string_view name) override;
  OsError AppendWorkingDirectory(std::string& out) override;

 private:
  PathStyle style_;
  std::size_t stdinOffset_ = 0;
  std::size_t reads_ = 0;
};

class FakeOutput : public StandardOutput {
 public:
  std::string bytes;
  std::vector<std::string> writes;
  // From the write after this many on, every write fails with failure and
  // nothing of it arrives.
  std::size_t writesBeforeFailure = static_cast<std::size_t>(-1);
  OsFailure failure{"write", "no space left on device"};
  std::size_t failedWrites = 0;

  OsError WriteOutput(std::string_view text) override;
};

}  // namespace mklinks::testing
