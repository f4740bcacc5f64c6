#include "core/format.h"

namespace mklinks {

void AppendFormatted(std::string& out, std::string_view format,
                     std::initializer_list<std::string_view> args) {
  const std::string_view* next = args.begin();
  std::size_t from = 0;
  for (std::size_t percent = format.find('%'); percent != std::string_view::npos;
       percent = format.find('%', percent + 1)) {
    std::string_view rest = format.substr(percent);
    std::size_t length = rest.substr(0, 2) == "%s" ? 2 : rest.substr(0, 3) == "%+v" ? 3 : 0;
    if (length == 0) continue;  // a "%" of its own is copied like any other byte
    out.append(format.substr(from, percent - from));
    if (next != args.end()) out.append(*next++);
    from = percent + length;
    percent = from - 1;
  }
  out.append(format.substr(from));
}

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  AppendFormatted(out, format, args);
  return out;
}

}  // namespace mklinks
