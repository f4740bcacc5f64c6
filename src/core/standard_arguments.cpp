/*
 * Answers a lone help or version argument on standard output, and turns a failed write into a
 * message and the program's own exit status.
 */
#include "core/standard_arguments.h"

#include "core/format.h"

namespace mklinks {

std::string_view ProgramVersion() { return MKLINKS_VERSION; }

std::optional<int> AnswerStandardArguments(const std::vector<std::string>& arguments, const ProgramDescription& program,
                                           StandardOutput& output, ErrorOutput& errors) {
  // The program name counts as one, so a single real argument gives 2; this also makes both
  // indexes below valid.
  if (arguments.size() != 2) return std::nullopt;
  const std::string& argument = arguments[1];
  std::string answer;
  if (argument == "--help" || argument == "-h") {
    answer = Format(program.usage, {arguments[0]});
  } else if (argument == "--version" || argument == "-V") {
    answer.append(program.name).append(" ").append(ProgramVersion()).append("\n");
  } else {
    // Nothing has been written yet, so the caller can still take the argument as its own.
    return std::nullopt;
  }
  if (OsError failed = output.WriteOutput(answer)) {
    errors.Write(OutputFailureMessage(program.name, *failed));
    return program.outputFailureStatus;
  }
  return 0;
}

std::string OutputFailureMessage(std::string_view name, const OsFailure& failure) {
  std::string message(name);
  message.append(": cannot write standard output: ");
  message.append(DescribeFailure(failure, "/dev/stdout"));
  message.push_back('\n');
  return message;
}

}  // namespace mklinks
