// The arguments every program answers alike, and only as its one argument:
// --help (-h) and --version (-V). Beside other arguments they are ordinary
// instruction lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace mklinks {

// The project version, "1.0.0": the one the build was configured with.
std::string_view ProgramVersion();

struct ProgramDescription {
  std::string_view name;  // for the version line and messages: "mklinks"
  // What --help writes, line ends included: a format (see format.h) whose
  // "%s" is the name the program was started by.
  std::string_view usage;
  int outputFailureStatus;  // the exit status when standard output fails
};

// When the arguments are the program's name and one of those, writes the
// usage text or "NAME VERSION" to standard output and answers the exit
// status: 0, or outputFailureStatus after OutputFailureMessage on standard
// error. Nothing for any other arguments, which are then the program's own.
std::optional<int> AnswerStandardArguments(const std::vector<std::string>& arguments, const ProgramDescription& program,
                                           StandardOutput& output, ErrorOutput& errors);

// "NAME: cannot write standard output: write /dev/stdout: REASON<LF>".
std::string OutputFailureMessage(std::string_view name, const OsFailure& failure);

}  // namespace mklinks
