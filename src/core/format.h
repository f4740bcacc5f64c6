// Message formatting with exactly two placeholders: "%s" inserts a text and
// "%+v" an error's message text, both unchanged. Inserted texts are never
// read as formats, so "%" signs and escape bytes in paths survive.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mklinks {

// Appends the formatted message to out. Placeholders beyond the arguments
// are dropped; any other byte of the format is copied.
void AppendFormatted(std::string& out, std::string_view format, const std::string_view* args, std::size_t count);
void AppendFormatted(std::string& out, std::string_view format, std::initializer_list<std::string_view> args);

std::string Format(std::string_view format, std::initializer_list<std::string_view> args);

// Appends the pieces one after another, reserving once: for the entries
// every line writes, where a pass over a format costs more than the copies.
void AppendPieces(std::string& out, std::initializer_list<std::string_view> pieces);

}  // namespace mklinks
