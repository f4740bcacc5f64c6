/*
 * Builds each entry in the one reused string entry_ and hands it to the error output in a single
 * call. Write and Print both end in WriteComposed, which clears the entry, adds the header if it
 * is set, and calls Finish last.
 */
#include "core/log.h"

namespace mklinks {
namespace {

// Writes the last two decimal digits of value into at[0] and at[1].
void WriteTwoDigits(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void Log::AppendTimeHeader(std::string& out, const LocalTime& time) {
  char header[] = "00:00:00.000000 ";
  WriteTwoDigits(header, static_cast<unsigned>(time.hour));
  WriteTwoDigits(header + 3, static_cast<unsigned>(time.minute));
  WriteTwoDigits(header + 6, static_cast<unsigned>(time.second));
  // 123456789 ns gives 123456, written as 12, 34 and 56, because WriteTwoDigits drops the higher
  // digits of 1234 and 123456.
  const unsigned micro = static_cast<unsigned>(time.nanosecond) / 1000 % 1000000;
  WriteTwoDigits(header + 9, micro / 10000);
  WriteTwoDigits(header + 11, micro / 100);
  WriteTwoDigits(header + 13, micro);
  out.append(header, sizeof header - 1);
}

void Log::Finish() {
  // The empty test comes first because back() needs at least one character.
  if (entry_.empty() || entry_.back() != '\n') entry_.push_back('\n');
  output_.Write(entry_);
}

void Log::Write(std::string_view message) {
  WriteComposed([message](std::string& entry) { entry.append(message); });
}

void Log::Print(std::string_view format, std::initializer_list<std::string_view> args) { Write(Format(format, args)); }

}  // namespace mklinks
