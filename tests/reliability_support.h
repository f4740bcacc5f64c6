// Helpers shared by the reliability, concurrency and hostile-input tests:
// starting the built binary on descriptors of the test's choosing, so that
// several runs can share one standard error or stream large outputs, and
// the log checks that those tests need.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "expected_text.h"

namespace mklinks::testing {

inline constexpr std::string_view kNotEnoughFieldsText =
    "invalid format - not enough parameters (must have at least source and target)";

// The log entries of the tool, without their time headers and line ends.
namespace entry {
std::string Rendering(std::string_view source, std::string_view target, bool force);
std::string Processing(std::string_view source, std::string_view target, bool force);
std::string ParseError(std::string_view line);
std::string Failed(std::string_view source, std::string_view target, bool force, std::string_view error);
std::string SourceMissing(std::string_view source);
std::string TargetExists(std::string_view target);
std::string Refusing(std::string_view target);
std::string CreationFailed(std::string_view source, std::string_view target, std::string_view reason);
std::string Same(std::string_view source, std::string_view target);
std::string Removing(std::string_view target);
}  // namespace entry

struct Launch {
  std::vector<std::string> arguments;         // after argument 0
  int stdinFd = -1;                           // -1: /dev/null
  int stderrFd = -1;                          // -1: the test's own
  std::string workingDirectory;               // empty: the test's own
  std::vector<std::string> environment;       // NAME=value, added or replacing
  std::vector<std::string> unsetEnvironment;  // names
};

// Starts the binary; the caller keeps its own copies of the descriptors.
pid_t StartMklinks(const Launch& launch);
// The exit status, or 128 plus the signal that ended the process.
int WaitForExit(pid_t child);

// Writes bytes to fd from a thread of its own and closes fd at the end, so a
// child can be fed a pipe while the test reads what it writes.
class Feeder {
 public:
  Feeder(int fd, std::string bytes);
  ~Feeder();
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

 private:
  std::thread thread_;
};

// A pipe whose ends are closed on exec; [0] reads, [1] writes.
struct Pipe {
  Pipe();
  ~Pipe();
  void CloseRead();
  void CloseWrite();
  int fds[2] = {-1, -1};
};

// Whether line starts with a well-formed "HH:MM:SS.ffffff " header.
bool HasTimeHeader(std::string_view line);

// The printable form of a log text: escapes and control bytes as \xNN.
std::string Printable(std::string_view text);

// An environment value as a number, or fallback when unset or not a number.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback);

}  // namespace mklinks::testing
