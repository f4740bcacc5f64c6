#include "core/format.h"

namespace mklinks {

void AppendFormatted(std::string& out, std::string_view format,
                     std::initializer_list<std::string_view> args) {
  // Formats are short constants: a plain scan beats searching for each "%".
  const std::string_view* next = args.begin();
  const std::size_t size = format.size();
  std::size_t literalStart = 0;
  for (std::size_t pos = 0; pos < size; ++pos) {
    if (format[pos] != '%') continue;
    std::size_t placeholder = 0;
    if (pos + 1 < size && format[pos + 1] == 's') {
      placeholder = 2;
    } else if (pos + 2 < size && format[pos + 1] == '+' && format[pos + 2] == 'v') {
      placeholder = 3;
    } else {
      continue;
    }
    out.append(format.data() + literalStart, pos - literalStart);
    if (next != args.end()) out.append(*next++);
    pos += placeholder - 1;
    literalStart = pos + 1;
  }
  out.append(format.data() + literalStart, size - literalStart);
}

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  AppendFormatted(out, format, args);
  return out;
}

}  // namespace mklinks
