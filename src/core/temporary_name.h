// The temporary names a replacement gives an entry beside its target: the
// new link before it takes the target's place, or the old one after it left.
#pragma once

#include <string>
#include <string_view>

#include "core/path_rules.h"

namespace mklinks {

// A short, random name beside path: ".mklinks-<16 hex digits>.tmp". Short,
// so that a target whose own name is near the length limit can still be
// replaced; random, so that neither another run nor a leftover of a killed
// one is in the way.
std::string TemporaryNameBeside(std::string_view path, PathStyle style);

// Whether name has that form: ".mklinks-", 16 lower-case hexadecimal
// digits, ".tmp".
bool IsReplacementTemporaryName(std::string_view name);

}  // namespace mklinks
