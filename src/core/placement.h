// Placing one link: the probes of the file system and the decision that
// makes, skips, refuses or replaces the link at an instruction's target.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/instruction.h"
#include "core/log.h"
#include "platform/platform.h"

namespace mklinks {

// An entry is at path (a dangling link counts); any failure answers false.
bool FileExists(std::string_view path, Platform& platform);

// Whether the entry at path is itself a symbolic link; the query's failure
// is handed on as the finished text "operation path: reason".
Result<bool> IsSymlink(std::string_view path, Platform& platform);

// Whether both paths lead to the same object; any failure answers false.
bool AreSame(std::string_view lhs, std::string_view rhs, Platform& platform);

// Carries out one instruction. Writes only its two notes ("are the same",
// "Removing symlink at") to the log; every failure comes back as the error.
// A link replaced under force stays in place when the new one cannot be made.
Error processInstruction(const LinkInstruction& instruction, Platform& platform, Log& log);

}  // namespace mklinks
