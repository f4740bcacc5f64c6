// Placing one link: carrying out the verdict on an instruction, which makes,
// skips, refuses or replaces the link at its target.
#pragma once

#include <string_view>

#include "core/decision.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/log.h"

namespace mklinks {

// Carries out one instruction. Writes only its two notes ("are the same",
// "Removing symlink at") to the log; every failure comes back as the error.
// A link replaced under force stays in place when the new one cannot be
// made, and only the link that was examined is ever replaced.
Error processInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log);

}  // namespace mklinks
