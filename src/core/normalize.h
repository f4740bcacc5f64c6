// Turns an instruction's path field into an absolute path cleaned by the
// system's path rules: "~" at the front becomes the home directory, "\" and
// "/" are both separators, double quotes go, and a relative path is resolved
// against the working directory.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/path_rules.h"
#include "core/process.h"

namespace mklinks {

// Whether input holds a "~" that means the home directory: the first byte
// after any leading double quotes, followed by "\", "/", a double quote or
// the end. Any other "~" is an ordinary character, so Windows short names
// (PROGRA~1) and backup names (vimrc~) stay as written.
bool HasHomeMarker(std::string_view input);

// Replaces the home marker (see HasHomeMarker) with home.
std::string ReplaceHomeMarker(std::string_view input, std::string_view home);

// Replaces the home marker with the home directory. Without a marker the
// home directory is not looked up; when it is unavailable, the text comes
// back unchanged with an error.
Result<std::string> ConvertHome(std::string_view input, Environment& environment);

// The pure part of NormalizePath, which is built on it: the field made
// absolute against workingDirectory (an empty one stands for the root) and
// cleaned.
std::string NormalizePathText(PathStyle style, std::string_view input, std::string_view workingDirectory);

// Absolute, cleaned path of input. The working directory is fetched, afresh,
// only for a relative field; when it cannot be determined, a relative field
// fails rather than being resolved against some other directory.
Result<std::string> NormalizePath(std::string_view input, Environment& environment);

}  // namespace mklinks
