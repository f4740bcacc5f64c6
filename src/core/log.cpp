#include "core/log.h"

namespace mklinks {
namespace {

void AppendTwoDigits(std::string& out, unsigned value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// "HH:MM:SS.ffffff ", the microseconds truncated, never rounded up.
void AppendTimeHeader(std::string& out, const LocalTime& time) {
  AppendTwoDigits(out, static_cast<unsigned>(time.hour));
  out.push_back(':');
  AppendTwoDigits(out, static_cast<unsigned>(time.minute));
  out.push_back(':');
  AppendTwoDigits(out, static_cast<unsigned>(time.second));
  out.push_back('.');
  const unsigned micro = static_cast<unsigned>(time.nanosecond) / 1000 % 1000000;
  AppendTwoDigits(out, micro / 10000);
  AppendTwoDigits(out, micro / 100);
  AppendTwoDigits(out, micro);
  out.push_back(' ');
}

}  // namespace

void Log::Print(std::string_view format, std::initializer_list<std::string_view> args) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry_.clear();
  if (timeHeader_) AppendTimeHeader(entry_, clock_.Now());
  AppendFormatted(entry_, format, args);
  if (entry_.empty() || entry_.back() != '\n') entry_.push_back('\n');
  output_.Write(entry_);
}

}  // namespace mklinks
