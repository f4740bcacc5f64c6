// mklinks-check: reports, line by line, what mklinks would do with the same
// instructions, and changes nothing.
#include "core/check.h"
#include "core/guard.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  mklinks::Process& process = mklinks::SystemProcess();
  return mklinks::RunGuarded("mklinks-check", process, [&] {
    return mklinks::RunCheck(mklinks::CommandLineArguments(argc, argv), process, mklinks::SystemStandardOutput(),
                             mklinks::SystemFileSystem());
  });
}
