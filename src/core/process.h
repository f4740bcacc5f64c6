// The process as the logic sees it: standard input, output and error, the
// clock and the environment, each a small interface of its own so that every
// part takes only what it uses. Implementations never write to the log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/path_rules.h"

namespace mklinks {

class StandardInput {
 public:
  virtual ~StandardInput() = default;
  // Fails when standard input cannot be examined. A terminal, a file or the
  // null device is not a pipe.
  virtual OsResult<bool> IsPipe() = 0;
  // Whether standard input is a regular file redirected into it, which is
  // not read (only a pipe is); false when that cannot be told.
  virtual bool IsRedirectedFile() = 0;
  // Waits for input; answers 0 at the end.
  virtual OsResult<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

class ErrorOutput {
 public:
  virtual ~ErrorOutput() = default;
  // Writes the whole text, in one piece where the system allows, or gives up
  // silently: nothing a reader does stops the process.
  virtual void Write(std::string_view bytes) = 0;
  // Whether standard error is a terminal (on Windows a console), where a
  // person reads it as it comes.
  virtual bool IsTerminal() = 0;
  // Whether the colour marks are to be written: true unless standard error
  // is a console that would show them as text, which the system readies
  // for them here where it can. Asked once, before the first message.
  virtual bool TakesColorMarks() { return true; }
};

// Standard output, for a program whose results are its output. Not part of
// Process: the system process implements it beside Process.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // Writes the whole text. Unlike ErrorOutput it reports a failure (a full
  // disk, a closed descriptor, a reader gone): output that did not arrive
  // is a result lost.
  virtual OsError WriteOutput(std::string_view bytes) = 0;
};

// Local wall-clock time of day.
struct LocalTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  long nanosecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // The path rules of the system's file names.
  virtual PathStyle PathSyntax() const = 0;
  // Nothing when unset, empty or unavailable.
  virtual std::optional<std::string> HomeDirectory() = 0;
  // The environment variable's value; nothing when it is unset.
  virtual std::optional<std::string> Variable(std::string_view name) = 0;
  // Appends the working directory to out; fails (out unchanged) when it
  // cannot be determined, for example after it was deleted.
  virtual OsError AppendWorkingDirectory(std::string& out) = 0;
};

// Everything of the process at once, for the programs and main.
class Process : public StandardInput, public ErrorOutput, public Clock, public Environment {};

}  // namespace mklinks
