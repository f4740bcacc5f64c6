// Placing one link: the decision that makes, skips, refuses or replaces the
// link at an instruction's target, and carrying it out.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/log.h"

namespace mklinks {

// An entry is at path (a dangling link counts); any failure answers false.
bool FileExists(std::string_view path, FileSystem& files);

// Whether the entry at path is itself a symbolic link; the query's failure
// is handed on as the finished text "operation path: reason".
Result<bool> IsSymlink(std::string_view path, FileSystem& files);

// Whether both paths lead to the same object; any failure answers false.
bool AreSame(std::string_view lhs, std::string_view rhs, FileSystem& files);

// What placing an instruction's link comes to.
enum class Verdict {
  kSourceMissing,  // nothing at the source, not even a dangling link
  kSame,           // the target already leads to the source's object
  kCreate,         // nothing at the target: a new link is made there
  kOccupied,       // something at the target, and no force
  kUndetermined,   // under force, the target could not be examined
  kRealEntry,      // under force, the target is not a link: it stays
  kReplaceLink,    // under force, the target is a link to something else
};

enum class DecisionMode {
  // Carrying the decision out follows: where the target has not been seen,
  // trying to make the link there is how its presence is tested.
  kApply,
  // Nothing may change: the target is only ever queried.
  kExamineOnly,
};

struct Decision {
  Verdict verdict = Verdict::kCreate;
  // What the source led to when it was examined (the kind of a new link).
  bool sourceIsDirectory = false;
  // The entry at the target, where it was queried (always under kExamineOnly
  // once the target is present; under kApply for the forced verdicts).
  bool targetQueried = false;
  EntryInfo target;
  // kUndetermined: "operation target: reason".
  std::string linkProbeError;
  // kCreate under kApply: the link is made already, or its creation failed.
  bool created = false;
  OsError creationFailure;
};

// Examines the source and target of an instruction and decides, asking the
// file system only what the answer needs. Both programs decide through this,
// so what one reports is what the other does.
Decision DecidePlacement(const LinkInstruction& instruction, FileSystem& files, DecisionMode mode);

// Carries out one instruction. Writes only its two notes ("are the same",
// "Removing symlink at") to the log; every failure comes back as the error.
// A link replaced under force stays in place when the new one cannot be
// made, and only the link that was examined is ever replaced.
Error processInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log);

}  // namespace mklinks
