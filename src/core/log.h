// The process-wide log on standard error: one entry per message, each
// written in a single call under the log's own lock, with an optional
// time-of-day header.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/process.h"

namespace mklinks {

// "HH:MM:SS.ffffff " with the microseconds truncated, never rounded.
void AppendTimeHeader(std::string& out, const LocalTime& time);
inline constexpr std::size_t kTimeHeaderSize = 16;

class Log {
 public:
  Log(ErrorOutput& output, Clock& clock) : output_(output), clock_(clock) {}

  // From now on every entry starts with the local time of day.
  void SetTimeHeader() { timeHeader_ = true; }

  // Formats one entry (see format.h), ends it with a line feed unless it
  // already has one, and writes it. A failed write is not reported.
  void Print(std::string_view format, std::initializer_list<std::string_view> args);

 private:
  // Room for size bytes in entry_.
  char* Reserve(std::size_t size);

  ErrorOutput& output_;
  Clock& clock_;
  std::mutex mutex_;  // one entry at a time, whoever logs
  bool timeHeader_ = false;
  // The last formats printed, each with its plan: most entries repeat one
  // of a few formats, which are then not searched again.
  struct PlannedFormat {
    std::string text;
    FormatPlan plan;
  };
  static constexpr std::size_t kPlannedFormats = 4;
  const FormatPlan* PlanFor(std::string_view format);
  PlannedFormat planned_[kPlannedFormats];
  std::size_t nextPlanned_ = 0;

  // Reused, so an entry costs no allocation once it has grown.
  std::unique_ptr<char[]> entry_;
  std::size_t capacity_ = 0;
  // "HH:MM:SS." of the second the last entry was written in: only the
  // microseconds change within a second.
  LocalTime headerTime_{-1, -1, -1, 0};
  char header_[kTimeHeaderSize] = {};
};

}  // namespace mklinks
