// Placing one link: carrying out the verdict on an instruction, which makes,
// skips, refuses, replaces or backs up what is at its target. How a link is
// replaced, and what is held meanwhile, is told in ARCHITECTURE.md
// ("Replacing a link").
#pragma once

#include <string>

#include "core/decision.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/log.h"

namespace mklinks {

// What placing one line came to.
enum class Placed {
  kMade,            // a new link where nothing was
  kReplaced,        // an old link replaced under force
  kBackedUp,        // what was there went to a backup name, and the link was made
  kAlreadyInPlace,  // the target already was the link asked for
  kFailed,
};

// The option that would have placed a failed line, for the summary's pointers.
enum class Remedy {
  kNone,
  kBackup,   // a real file, directory or other entry is in the way
  kParents,  // the target's parent directory is missing, and makeable
  kForce,    // a link to something else, on an unforced line
};

struct PlacementOutcome {
  PlacementOutcome(Placed placed, Error error, std::string backup = {})
      : placed(placed), error(std::move(error)), backup(std::move(backup)) {}

  Placed placed = Placed::kFailed;
  Error error;                    // kFailed: the finished text; nothing otherwise
  std::string backup;             // kBackedUp: where what was at the target went
  Remedy remedy = Remedy::kNone;  // kFailed: the option that would have placed it
};

// Which the first step at a line's target is. Creation never replaces, so
// making the link first is the whole test of a free target, but costs one
// failed call at a target already taken; looking first costs one call at a
// free target instead.
enum class FirstStep {
  kMakeLink,
  kLookAtTarget,
};

// The first step for the next line, learnt from the lines before it: a run
// whose targets are already there (every run after the first) looks first,
// a run of new targets makes each link first.
struct PlacementOrder {
  FirstStep next = FirstStep::kMakeLink;
  // The walk to the last source's directory that a line letting an entry go
  // made, for the next such line in the same directory.
  WayToDirectory sourceWay;
};

// Carries out one instruction. Writes only its notes ("are the same",
// "Removing symlink at", "Creating directory", "Backing up") to the log;
// every failure comes back as the error. Nothing that is not a link is ever
// removed, only the link that was examined is ever replaced, and a link
// replaced under force stays in place when the new one cannot be made.
PlacementOutcome processInstruction(const LinkInstruction& instruction, const PlacementOptions& options,
                                    FileSystem& files, Log& log);

// The same, taking the first step order says and updating it with what this
// line found at its target.
PlacementOutcome processInstruction(const LinkInstruction& instruction, const PlacementOptions& options,
                                    PlacementOrder& order, FileSystem& files, Log& log);

// The same without options, answering only the error.
Error processInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log);

}  // namespace mklinks
