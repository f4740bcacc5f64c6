/*
 * Builds a log on the system platform and exits with the status RunMklinks returns.
 */
#include "core/driver.h"
#include "core/log.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  mklinks::Platform& platform = mklinks::SystemPlatform();
  mklinks::Log log(platform);
  return mklinks::RunMklinks(mklinks::CommandLineArguments(argc, argv), platform, log);
}
