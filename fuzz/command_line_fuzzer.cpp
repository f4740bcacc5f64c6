// The Windows command-line splitter. The input is read two ways: as a list
// of arguments (separated by 0xFF bytes), which the standard Windows quoting
// turns into a command line that the splitter must give back unchanged; and
// as a command line itself, whose arguments must survive the same round.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_process.h"
#include "fuzz_check.h"
#include "platform/win32/win32_text.h"

namespace {

// One argument as a Windows program is expected to write it: bare when
// nothing in it needs quoting, otherwise between double quotes, with each
// quote and each run of backslashes before a quote (or before the closing
// quote) escaped.
std::string Quote(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out.push_back(argument[i]);
  }
  out.push_back('"');
  return out;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) line.push_back(' ');
    line += Quote(arguments[i]);
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = input.find('\xff', start);
    arguments.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  FUZZ_CHECK(mklinks::win32::SplitCommandLine(CommandLine(arguments)) == arguments);
  // An empty command line is the one case that names the executable instead.
  FUZZ_CHECK(mklinks::win32::ProgramArguments(CommandLine(arguments), [] { return std::string("exe"); }) == arguments);

  std::vector<std::string> split = mklinks::win32::SplitCommandLine(input);
  for (const std::string& argument : split) FUZZ_CHECK(!argument.empty() || input.find('"') != std::string_view::npos);
  FUZZ_CHECK(mklinks::win32::SplitCommandLine(CommandLine(split)) == split);
  return 0;
}
