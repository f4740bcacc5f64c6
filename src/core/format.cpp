#include "core/format.h"

#include <cstring>

namespace mklinks {

void AppendFormatted(std::string& out, std::string_view format,
                     std::initializer_list<std::string_view> args) {
  const std::string_view* next = args.begin();
  const char* const end = format.data() + format.size();
  const char* literal = format.data();
  const char* at = literal;
  while (at < end) {
    at = static_cast<const char*>(std::memchr(at, '%', static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    std::size_t placeholder = 0;
    if (end - at >= 2 && at[1] == 's') {
      placeholder = 2;
    } else if (end - at >= 3 && at[1] == '+' && at[2] == 'v') {
      placeholder = 3;
    } else {
      ++at;
      continue;
    }
    out.append(literal, static_cast<std::size_t>(at - literal));
    if (next != args.end()) out.append(*next++);
    at += placeholder;
    literal = at;
  }
  out.append(literal, static_cast<std::size_t>(end - literal));
}

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  AppendFormatted(out, format, args);
  return out;
}

}  // namespace mklinks
