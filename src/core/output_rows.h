// The rows the programs write on standard output for scripts: one record a
// line, its fields apart by tabs, each field escaped so that neither a tab
// nor a line end inside a path can split or join records.
#pragma once

#include <string>
#include <string_view>

namespace mklinks {

// The word of the row of a line that did not parse, in every program's rows.
inline constexpr std::string_view kInvalidRowWord = "invalid";

// A field of an output line: a backslash, tab, line feed and carriage return
// as "\\", "\t", "\n" and "\r", every other control byte (0x00 to 0x1F,
// 0x7F) as "\xHH" in lower-case hex, the rest as it is. So a line is one
// record, and its fields are apart, whatever the paths hold.
void AppendOutputField(std::string& out, std::string_view field);

// "word<TAB>subject<LF>", with "<TAB>detail" before the line feed when there
// is one; the subject and the detail are output fields, the word is not.
void AppendOutputRow(std::string& out, std::string_view word, std::string_view subject, std::string_view detail = {});

}  // namespace mklinks
