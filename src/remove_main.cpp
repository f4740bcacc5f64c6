// mklinks-remove: takes away the links that mklinks placed for the same
// instructions, and nothing else.
#include "core/guard.h"
#include "core/log.h"
#include "core/remove_program.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  mklinks::Process& process = mklinks::SystemProcess();
  return mklinks::RunGuarded("mklinks-remove", process, [&] {
    mklinks::Log log(process, process);
    return mklinks::RunRemove(mklinks::CommandLineArguments(argc, argv), process, mklinks::SystemStandardOutput(),
                              mklinks::SystemFileSystem(), log);
  });
}
