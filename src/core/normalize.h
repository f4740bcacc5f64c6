// Turns an instruction's path field into an absolute, cleaned path: "~" at
// the front becomes the home directory, "\" becomes "/", double quotes go,
// and a relative path is resolved against the working directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/platform.h"

namespace mklinks {

// Whether input holds a "~" that means the home directory: the first byte
// after any leading double quotes, followed by "\", "/", a double quote or
// the end. Any other "~" is an ordinary character.
bool HasHomeMarker(std::string_view input);

// Replaces the home marker (see HasHomeMarker) with home.
std::string ReplaceHomeMarker(std::string_view input, std::string_view home);

// Replaces the home marker with the platform's home directory. Without a
// marker the home directory is not looked up; when it is unavailable, the
// text comes back unchanged with an error.
Result<std::string> ConvertHome(std::string_view input, Platform& platform);

// The pure part of NormalizePath: workingDirectory is empty when unknown.
std::string NormalizePathText(PathStyle style, std::string_view input,
                              std::string_view workingDirectory);

// Absolute, cleaned path of input against the current working directory,
// which is fetched on every call. Never fails.
std::string NormalizePath(std::string_view input, Platform& platform);

}  // namespace mklinks
