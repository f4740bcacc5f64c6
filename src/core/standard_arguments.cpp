/*
 * Answers a lone help or version argument on standard output, and turns a failed write into a
 * message on standard error and the program's own exit status.
 */
#include "core/standard_arguments.h"

#include "core/format.h"
#include "core/messages.h"

namespace mklinks {

std::string_view ProgramVersion() { return MKLINKS_VERSION; }

std::optional<int> AnswerStandardArguments(const std::vector<std::string>& arguments, const ProgramDescription& program,
                                           StandardOutput& output, ErrorOutput& errors) {
  // The program's name counts as one, so this leaves exactly one real argument and makes
  // arguments[1] valid to read below.
  if (arguments.size() != 2) return std::nullopt;
  const std::string& argument = arguments[1];
  std::string answer;
  if (argument == "--help" || argument == "-h") {
    answer = Format(program.usage, {arguments[0]});
  } else if (argument == "--version" || argument == "-V") {
    answer = VersionLine(program.name, ProgramVersion());
  } else {
    return std::nullopt;
  }
  if (OsError failed = output.WriteOutput(answer)) {
    errors.Write(OutputFailureMessage(program.name, *failed));
    return program.outputFailureStatus;
  }
  return 0;
}

std::string OutputFailureMessage(std::string_view name, const OsFailure& failure) {
  return OutputFailedLine(name, DescribeFailure(failure, "/dev/stdout"));
}

}  // namespace mklinks
