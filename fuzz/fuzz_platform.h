// The platform as the fuzz targets see it: fixed home and working
// directories, a standard input served in chunks of the target's choosing,
// and standard error captured. Every other call is a fault of the code under
// test and stops the run.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace mklinks::fuzz {

class FuzzPlatform final : public Platform {
 public:
  explicit FuzzPlatform(PathStyle style) : style_(style) {}

  std::optional<std::string> home;
  std::optional<std::string> workingDirectory;
  std::string stdinBytes;
  std::vector<std::size_t> readSizes;  // cycled; 0 stands for 1
  std::vector<std::string> stderrWrites;
  LocalTime now;

  PathStyle Paths() const override { return style_; }
  LinkReplacement Replacement() const override { return LinkReplacement::kRenameNewOverOld; }

  OsResult<bool> StdinIsPipe() override { return {true, std::nullopt}; }
  OsResult<std::size_t> ReadStdin(char* buffer, std::size_t size) override {
    std::size_t want = readSizes.empty() ? size : readSizes[reads_++ % readSizes.size()];
    if (want == 0) want = 1;
    std::size_t count = std::min({want, size, stdinBytes.size() - offset_});
    std::memcpy(buffer, stdinBytes.data() + offset_, count);
    offset_ += count;
    return {count, std::nullopt};
  }
  void WriteStderr(std::string_view bytes) override { stderrWrites.emplace_back(bytes); }
  LocalTime Now() override { return now; }
  std::uint64_t ProcessId() override { return 1; }
  std::optional<std::string> HomeDirectory() override { return home; }
  bool AppendWorkingDirectory(std::string& out) override {
    if (!workingDirectory) return false;
    out.append(*workingDirectory);
    return true;
  }

  OsResult<EntryInfo> QueryEntry(std::string_view) override { std::abort(); }
  OsResult<EntryInfo> QueryObject(std::string_view) override { std::abort(); }
  OsError RemoveEntry(std::string_view) override { std::abort(); }
  OsError CreateSymlink(std::string_view, std::string_view) override { std::abort(); }
  OsError MoveEntry(std::string_view, std::string_view, bool) override { std::abort(); }

 private:
  PathStyle style_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
};

// Stops the run with a message when a property does not hold, in every
// build type (assert would vanish under NDEBUG).
[[noreturn]] inline void PropertyFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace mklinks::fuzz

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::mklinks::fuzz::PropertyFailed(#condition, __FILE__, __LINE__))
