#include "core/format.h"

namespace mklinks {

void AppendFormatted(std::string& out, std::string_view format,
                     std::initializer_list<std::string_view> args) {
  const std::string_view* next = args.begin();
  size_t pos = 0;
  while (pos < format.size()) {
    size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    out.append(format.substr(pos, percent - pos));
    std::string_view rest = format.substr(percent);
    size_t placeholder = 0;
    if (rest.substr(0, 2) == "%s") {
      placeholder = 2;
    } else if (rest.substr(0, 3) == "%+v") {
      placeholder = 3;
    }
    if (placeholder == 0) {
      out.push_back('%');
      pos = percent + 1;
      continue;
    }
    if (next != args.end()) out.append(*next++);
    pos = percent + placeholder;
  }
}

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  AppendFormatted(out, format, args);
  return out;
}

}  // namespace mklinks
