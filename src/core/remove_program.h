// mklinks-remove: the links of mklinks' instructions taken away again. The
// target of a line goes only when it is a symbolic link that is the line's
// own: one that leads to the source's object, or that holds the very text
// mklinks writes for the source, so that a link left dangling by a source
// that moved or was deleted goes too. Nothing else is ever removed, and
// nothing is removed recursively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/decision.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/instruction.h"
#include "core/log.h"
#include "core/process.h"

namespace mklinks {

// What the file system showed of an instruction, for its removal.
struct RemovalFacts {
  // The target's entry; for a link that is not the source's own entry, also
  // the source and the object the target leads to.
  Examination link;
  // The target is the source's own entry: the same path, or a link that is
  // the source's entry under another path.
  bool targetIsSource = false;
  // A link's content, read where the object it leads to did not tell.
  enum class Content {
    kNotAsked,
    kOurs,  // the text mklinks writes for the source
    kOther,
    kUnreadable,  // contentError says why
  };
  Content content = Content::kNotAsked;
  std::string linkContent;   // kOurs, kOther: the content read
  std::string contentError;  // kUnreadable: "operation target: reason"
};

enum class RemovalVerdict {
  kRemove,          // the line's own link: it goes
  kAbsent,          // nothing at the target
  kNotALink,        // a file, directory, hard link or other real entry
  kLeadsElsewhere,  // a link that is not the line's
  kIsSource,        // the target is the source itself
  kUndetermined,    // the target, or its content, could not be examined
};

// The verdict of the facts; asks nothing.
RemovalVerdict DecideRemoval(const RemovalFacts& facts);

// Every fact the removal of the instruction's link is decided on, without
// changing anything; asks only what the verdict needs.
RemovalFacts ExamineRemoval(const LinkInstruction& instruction, FileSystem& files);

struct RemovalOptions {
  bool restore = false;  // put the most recent backup back where a link went
};

// What removing one line's link came to.
enum class Removal {
  kRemoved,
  kRestored,  // removed (or nothing was there), and the latest backup put back
  kKept,      // not the line's link, or the source itself
  kAbsent,    // nothing at the target
  kFailed,
};

struct RemovalOutcome {
  RemovalOutcome(Removal removal, Error error, std::string restored = {})
      : removal(removal), error(std::move(error)), restored(std::move(restored)) {}

  Removal removal = Removal::kFailed;
  Error error;           // kFailed: the finished text; nothing otherwise
  std::string restored;  // kRestored: the backup put back
};

// Carries out one instruction: writes one entry for a target that is kept
// or absent, "Removing symlink at" for one that goes and "Restoring" for a
// backup put back, and answers every failure as the error. The link is moved
// aside under a temporary name and removed only when a query there shows it
// is the link that was examined; anything else goes back to the target, and
// what cannot go back is named.
RemovalOutcome RemoveInstruction(const LinkInstruction& instruction, const RemovalOptions& options, FileSystem& files,
                                 Log& log);

// The same without options, answering only the error.
Error RemoveInstruction(const LinkInstruction& instruction, FileSystem& files, Log& log);

// The whole program: the loop of line_program.h with RemoveInstruction and
// the option --restore; a line whose link was kept as not the line's own, or
// was not there, counts as carried out.
int RunRemove(const std::vector<std::string>& arguments, Process& process, StandardOutput& output, FileSystem& files,
              Log& log);

}  // namespace mklinks
