// mklinks: places the link of each instruction line, from the arguments or
// a pipe on standard input.
#include "core/guard.h"
#include "core/log.h"
#include "core/mklinks_program.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  mklinks::Process& process = mklinks::SystemProcess();
  return mklinks::RunGuarded("mklinks", process, [&] {
    mklinks::Log log(process, process);
    return mklinks::RunMklinks(mklinks::CommandLineArguments(argc, argv), process, mklinks::SystemStandardOutput(),
                               mklinks::SystemFileSystem(), log);
  });
}
