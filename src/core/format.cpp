#include "core/format.h"

namespace mklinks {

void PlanFormat(std::string_view format, std::size_t from, FormatPlan& plan) {
  plan.count = 0;
  const char* const begin = format.data();
  const char* const end = begin + format.size();
  const char* at = begin + from;
  while (at < end && plan.count < FormatPlan::kMaxPlaceholders) {
    const char* percent = static_cast<const char*>(std::memchr(at, '%', static_cast<std::size_t>(end - at)));
    if (percent == nullptr) break;
    unsigned char length = 0;
    if (end - percent >= 2 && percent[1] == 's') {
      length = 2;
    } else if (end - percent >= 3 && percent[1] == '+' && percent[2] == 'v') {
      length = 3;
    } else {
      at = percent + 1;  // a "%" of its own is copied like any other byte
      continue;
    }
    plan.start[plan.count] = static_cast<std::size_t>(percent - begin);
    plan.length[plan.count] = length;
    ++plan.count;
    at = percent + length;
  }
  plan.end = plan.count < FormatPlan::kMaxPlaceholders ? format.size() : static_cast<std::size_t>(at - begin);
}

char* WritePlanned(char* out, std::string_view format, std::size_t from, const FormatPlan& plan,
                   const std::string_view*& next, const std::string_view* end) {
  const char* const text = format.data();
  for (std::size_t i = 0; i < plan.count; ++i) {
    out = WriteText(out, std::string_view(text + from, plan.start[i] - from));
    if (next != end) out = WriteText(out, *next++);
    from = plan.start[i] + plan.length[i];
  }
  return WriteText(out, std::string_view(text + from, plan.end - from));
}

char* WriteFormatted(char* out, std::string_view format, std::initializer_list<std::string_view> args) {
  const std::string_view* next = args.begin();
  FormatPlan plan;
  std::size_t from = 0;
  do {
    PlanFormat(format, from, plan);
    out = WritePlanned(out, format, from, plan, next, args.end());
    from = plan.end;
  } while (from < format.size());
  return out;
}

void AppendFormatted(std::string& out, std::string_view format,
                     std::initializer_list<std::string_view> args) {
  const std::size_t start = out.size();
  out.resize(start + FormattedSizeBound(format, args));
  char* end = WriteFormatted(out.data() + start, format, args);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  AppendFormatted(out, format, args);
  return out;
}

}  // namespace mklinks
