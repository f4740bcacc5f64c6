// The process-wide log on standard error: one entry per message, each
// written in a single call, so that entries never interleave, with an
// optional time-of-day header.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/process.h"

namespace mklinks {

// Where the entries of a log that tells nothing go: nowhere.
class DiscardedOutput : public ErrorOutput {
 public:
  void Write(std::string_view) override {}
  bool IsTerminal() override { return false; }
};

class Log {
 public:
  Log(ErrorOutput& output, Clock& clock) : output_(output), clock_(clock) {}

  // From now on every entry starts with the local time of day,
  // "HH:MM:SS.ffffff " with the microseconds truncated.
  void SetTimeHeader() { timeHeader_ = true; }
  bool HasTimeHeader() const { return timeHeader_; }

  // What the entries go to, and the time they are stamped with.
  ErrorOutput& Output() const { return output_; }
  Clock& TimeSource() const { return clock_; }

  // Writes a finished message as one entry, ending it with a line feed
  // unless it already has one; the message is not read as a format. A failed
  // write is not reported.
  void Write(std::string_view message);
  // Writes one entry whose text compose(std::string&) appends, after the
  // header: for the entries of every line, which so need no text of their
  // own first.
  template <typename Compose>
  void WriteComposed(Compose compose) {
    entry_.clear();
    if (timeHeader_) AppendTimeHeader(entry_, clock_.Now());
    compose(entry_);
    Finish();
  }
  // Formats one entry (see format.h) and writes it.
  void Print(std::string_view format, std::initializer_list<std::string_view> args);

 private:
  // "HH:MM:SS.ffffff ", the microseconds truncated, never rounded up.
  static void AppendTimeHeader(std::string& out, const LocalTime& time);
  // Ends the entry with a line feed unless it has one, and writes it.
  void Finish();

  ErrorOutput& output_;
  Clock& clock_;
  bool timeHeader_ = false;
  std::string entry_;  // reused, so an entry costs no allocation once it has grown
};

}  // namespace mklinks
