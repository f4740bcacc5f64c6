#include "core/log.h"

#include "core/format.h"

namespace mklinks {
void AppendTimeHeader(std::string& out, const LocalTime& time) {
  char header[16] = {'0', '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0', '0', '0', '0', ' '};
  auto twoDigits = [&header](int at, int value) {
    header[at] = static_cast<char>('0' + value / 10 % 10);
    header[at + 1] = static_cast<char>('0' + value % 10);
  };
  twoDigits(0, time.hour);
  twoDigits(3, time.minute);
  twoDigits(6, time.second);
  long micro = time.nanosecond / 1000;
  for (int at = 14; at >= 9; --at) {
    header[at] = static_cast<char>('0' + micro % 10);
    micro /= 10;
  }
  out.append(header, sizeof header);
}

void Log::Print(std::string_view format, std::initializer_list<std::string_view> args) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry_.clear();
  if (timeHeader_) AppendTimeHeader(entry_, clock_.Now());
  AppendFormatted(entry_, format, args);
  if (entry_.empty() || entry_.back() != '\n') entry_.push_back('\n');
  output_.Write(entry_);
}

}  // namespace mklinks
