#include "core/log.h"

#include "core/format.h"

namespace mklinks {
namespace {

void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

void AppendTimeHeader(std::string& out, const LocalTime& time) {
  AppendTwoDigits(out, time.hour);
  out.push_back(':');
  AppendTwoDigits(out, time.minute);
  out.push_back(':');
  AppendTwoDigits(out, time.second);
  out.push_back('.');
  long micro = time.nanosecond / 1000;
  char digits[6];
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + micro % 10);
    micro /= 10;
  }
  out.append(digits, sizeof digits);
  out.push_back(' ');
}

void Log::Print(std::string_view format, std::initializer_list<std::string_view> args) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry_.clear();
  if (timeHeader_) AppendTimeHeader(entry_, platform_.Now());
  AppendFormatted(entry_, format, args);
  if (entry_.empty() || entry_.back() != '\n') entry_.push_back('\n');
  platform_.WriteStderr(entry_);
}

}  // namespace mklinks
