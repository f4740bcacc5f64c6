// The process-wide log on standard error: one entry per message, each
// written in a single call under the log's own lock, with an optional
// time-of-day header.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/process.h"

namespace mklinks {

class Log {
 public:
  Log(ErrorOutput& output, Clock& clock) : output_(output), clock_(clock) {}

  // From now on every entry starts with the local time of day,
  // "HH:MM:SS.ffffff " with the microseconds truncated.
  void SetTimeHeader() { timeHeader_ = true; }

  // Formats one entry (see format.h), ends it with a line feed unless it
  // already has one, and writes it. A failed write is not reported.
  void Print(std::string_view format, std::initializer_list<std::string_view> args);
  // Writes a finished message as one entry; it is not read as a format.
  void Write(std::string_view message);

 private:
  ErrorOutput& output_;
  Clock& clock_;
  std::mutex mutex_;  // one entry at a time, whoever logs
  bool timeHeader_ = false;
  std::string entry_;  // reused, so an entry costs no allocation once it has grown
};

}  // namespace mklinks
