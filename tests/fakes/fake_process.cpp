/*
 * Plays back scripted standard input and environment values and captures what is written, so a
 * test can compare bytes and count lookups. FakeProcess reads move an offset through stdinBytes;
 * FakeOutput separately collects output until its allowance of writes is spent.
 */
#include "fakes/fake_process.h"

#include <algorithm>
#include <cstring>

namespace mklinks::test {

OsResult<bool> FakeProcess::IsPipe() {
  if (stdinFailure) return {false, stdinFailure};
  return {stdinIsPipe, std::nullopt};
}

OsResult<std::size_t> FakeProcess::Read(char* buffer, std::size_t size) {
  std::size_t left = stdinBytes.size() - stdinOffset_;
  if (left == 0 && readFailure) return {0, readFailure};
  // The sizes are taken in turn: {3, 5} asks for 3, 5, 3 and so on.
  std::size_t want = readSizes.empty() ? size : readSizes[reads_++ % readSizes.size()];
  // A scripted size of 0 is raised to 1, as a count of 0 would read as the end of input.
  std::size_t count = std::min({size, std::max<std::size_t>(want, 1), left});
  std::memcpy(buffer, stdinBytes.data() + stdinOffset_, count);
  stdinOffset_ += count;
  return {count, std::nullopt};
}

void FakeProcess::Write(std::string_view bytes) {
  stderrBytes.append(bytes);
  stderrWrites.emplace_back(bytes);
}

std::optional<std::string> FakeProcess::HomeDirectory() {
  ++homeLookups;
  return home;
}

std::optional<std::string> FakeProcess::Variable(std::string_view name) {
  auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

OsError FakeOutput::WriteOutput(std::string_view text) {
  // Only writes that succeed are in the list, so once it reaches the limit it stops growing and
  // later writes fail too. With a limit of 2, the third write is the first to fail.
  if (writes.size() >= writesBeforeFailure) {
    ++failedWrites;
    return failure;
  }
  bytes.append(text);
  writes.emplace_back(text);
  return std::nullopt;
}

OsError FakeProcess::AppendWorkingDirectory(std::string& out) {
  ++workingDirectoryLookups;
  if (!workingDirectory) return OsFailure{"getcwd", "no such file or directory"};
  out.append(*workingDirectory);
  return std::nullopt;
}

}  // namespace mklinks::test
