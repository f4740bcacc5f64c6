#include "core/log.h"

#include <cstring>

namespace mklinks {
namespace {

// "00" to "99", two bytes each.
struct DigitPairs {
  char text[200] = {};
  constexpr DigitPairs() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// The last two decimal digits of value.
void WriteTwoDigits(char* at, int value) {
  std::memcpy(at, kDigitPairs.text + 2 * (static_cast<unsigned>(value) % 100), 2);
}

// "HH:MM:SS." into at.
void WriteSecond(char* at, const LocalTime& time) {
  WriteTwoDigits(at, time.hour);
  at[2] = ':';
  WriteTwoDigits(at + 3, time.minute);
  at[5] = ':';
  WriteTwoDigits(at + 6, time.second);
  at[8] = '.';
}

// "ffffff " into at: the microseconds, truncated, two digits at a time.
void WriteMicroseconds(char* at, long nanosecond) {
  const unsigned micro = static_cast<unsigned>(nanosecond) / 1000 % 1000000;
  const unsigned low = micro % 10000;
  WriteTwoDigits(at, static_cast<int>(micro / 10000));
  WriteTwoDigits(at + 2, static_cast<int>(low / 100));
  WriteTwoDigits(at + 4, static_cast<int>(low % 100));
  at[6] = ' ';
}

}  // namespace

void AppendTimeHeader(std::string& out, const LocalTime& time) {
  char header[kTimeHeaderSize];
  WriteSecond(header, time);
  WriteMicroseconds(header + 9, time.nanosecond);
  out.append(header, sizeof header);
}

char* Log::Reserve(std::size_t size) {
  if (size > capacity_) {
    std::size_t capacity = capacity_ == 0 ? 256 : capacity_;
    while (capacity < size) capacity *= 2;
    entry_.reset(new char[capacity]);
    capacity_ = capacity;
  }
  return entry_.get();
}

const FormatPlan* Log::PlanFor(std::string_view format) {
  for (PlannedFormat& known : planned_) {
    if (known.text.size() == format.size() && std::memcmp(known.text.data(), format.data(), format.size()) == 0) {
      return &known.plan;
    }
  }
  PlannedFormat& fresh = planned_[nextPlanned_];
  nextPlanned_ = (nextPlanned_ + 1) % kPlannedFormats;
  PlanFormat(format, 0, fresh.plan);
  // A format with more placeholders than a plan holds is searched each time.
  if (fresh.plan.end != format.size()) {
    fresh = PlannedFormat{};  // the plan of the empty format, which it still matches
    return nullptr;
  }
  fresh.text.assign(format);
  return &fresh.plan;
}

void Log::Print(std::string_view format, std::initializer_list<std::string_view> args) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The header, the message and a line feed.
  char* const start = Reserve(kTimeHeaderSize + FormattedSizeBound(format, args) + 1);
  char* at = start;
  if (timeHeader_) {
    LocalTime now = clock_.Now();
    if (now.second != headerTime_.second || now.minute != headerTime_.minute || now.hour != headerTime_.hour) {
      WriteSecond(header_, now);
      headerTime_ = now;
    }
    std::memcpy(at, header_, 9);
    WriteMicroseconds(at + 9, now.nanosecond);
    at += kTimeHeaderSize;
  }
  if (const FormatPlan* plan = PlanFor(format)) {
    const std::string_view* next = args.begin();
    at = WritePlanned(at, format, 0, *plan, next, args.end());
  } else {
    at = WriteFormatted(at, format, args);
  }
  if (at == start || at[-1] != '\n') *at++ = '\n';
  output_.Write(std::string_view(start, static_cast<std::size_t>(at - start)));
}

}  // namespace mklinks
