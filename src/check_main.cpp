// mklinks-check: reports, line by line, what mklinks would do with the same
// instructions, and changes nothing.
#include "core/check.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  mklinks::Process& process = mklinks::SystemProcess();
  // Every platform's process implements StandardOutput beside Process;
  // platform/system.h hands it out as the Process that mklinks needs.
  mklinks::StandardOutput& output = dynamic_cast<mklinks::StandardOutput&>(process);
  return mklinks::RunCheck(mklinks::CommandLineArguments(argc, argv), process, output, mklinks::SystemFileSystem());
}
