// The process-wide log on standard error: one entry per message, each
// written in a single call, with an optional time-of-day header.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "core/process.h"

namespace mklinks {

// "HH:MM:SS.ffffff " with the microseconds truncated, never rounded.
void AppendTimeHeader(std::string& out, const LocalTime& time);

class Log {
 public:
  Log(ErrorOutput& output, Clock& clock) : output_(output), clock_(clock) {}

  // From now on every entry starts with the local time of day.
  void SetTimeHeader() { timeHeader_ = true; }

  // Formats one entry (see format.h), ends it with a line feed unless it
  // already has one, and writes it. A failed write is not reported.
  void Print(std::string_view format, std::initializer_list<std::string_view> args);

 private:
  ErrorOutput& output_;
  Clock& clock_;
  bool timeHeader_ = false;
  std::mutex mutex_;
  std::string entry_;  // reused, so an entry costs no allocation
};

}  // namespace mklinks
