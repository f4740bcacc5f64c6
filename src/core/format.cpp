/*
 * Builds message text in one pass over the format, copying the stretches between placeholders and
 * putting the next argument in place of each. Sizes are summed first, so the output is reserved
 * once.
 */
#include "core/format.h"

namespace mklinks {

void AppendFormatted(std::string& out, std::string_view format, const std::string_view* args, std::size_t count) {
  const std::string_view* const end = args + count;
  // An upper bound: the placeholders' own bytes are counted though they are not copied.
  std::size_t size = format.size();
  for (const std::string_view* arg = args; arg != end; ++arg) size += arg->size();
  out.reserve(out.size() + size);

  const std::string_view* next = args;
  std::size_t from = 0;
  std::size_t at = format.find('%');
  while (at != std::string_view::npos) {
    std::size_t length = 0;
    if (at + 1 < format.size() && format[at + 1] == 's') length = 2;
    if (at + 2 < format.size() && format[at + 1] == '+' && format[at + 2] == 'v') length = 3;
    if (length == 0) {  // a "%" of its own is copied like any other byte
      // from stays put, so in "5% of %s" the bytes "5% of " are copied together once the
      // placeholder at 6 is reached.
      at = format.find('%', at + 1);
      continue;
    }
    out.append(format, from, at - from);
    // A placeholder with no argument left is still passed over: "%s-%s" with only "a" gives "a-".
    if (next != end) out.append(*next++);
    from = at + length;
    at = format.find('%', from);
  }
  out.append(format, from);
}

void AppendFormatted(std::string& out, std::string_view format, std::initializer_list<std::string_view> args) {
  AppendFormatted(out, format, args.begin(), args.size());
}

void AppendPieces(std::string& out, std::initializer_list<std::string_view> pieces) {
  std::size_t size = out.size();
  for (std::string_view piece : pieces) size += piece.size();
  out.reserve(size);
  for (std::string_view piece : pieces) out.append(piece);
}

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  AppendFormatted(out, format, args);
  return out;
}

}  // namespace mklinks
