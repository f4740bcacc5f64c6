// mklinks-check: reports, line by line, what mklinks would do with the same
// instructions, and changes nothing.
#include "core/check.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  return mklinks::RunCheck(mklinks::CommandLineArguments(argc, argv), mklinks::SystemProcess(),
                           mklinks::SystemStandardOutput(), mklinks::SystemFileSystem());
}
