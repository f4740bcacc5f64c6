/*
 * Builds tab-separated rows at the end of the caller's string, passing subject and detail through
 * the escaper, which copies stretches of plain bytes whole.
 */
#include "core/output_rows.h"

namespace mklinks {

void AppendOutputField(std::string& out, std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // where the stretch that needs no escape began
  for (std::size_t at = 0; at < field.size(); ++at) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass as plain where char is signed.
    const unsigned char byte = static_cast<unsigned char>(field[at]);
    if (byte >= 0x20 && byte != 0x7f && byte != '\\') continue;
    out.append(field.substr(plain, at - plain));
    out.push_back('\\');
    switch (byte) {
      case '\\': out.push_back('\\'); break;
      case '\t': out.push_back('t'); break;
      case '\n': out.push_back('n'); break;
      case '\r': out.push_back('r'); break;
      default:
        out.push_back('x');
        // High half first: 0x1b gives "\x1b".
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
    }
    plain = at + 1;
  }
  // After a final escaped byte, plain equals the size and this appends nothing.
  out.append(field.substr(plain));
}

void AppendOutputRow(std::string& out, std::string_view word, std::string_view subject, std::string_view detail) {
  out.append(word);
  out.push_back('\t');
  AppendOutputField(out, subject);
  if (!detail.empty()) {
    out.push_back('\t');
    AppendOutputField(out, detail);
  }
  out.push_back('\n');
}

}  // namespace mklinks
