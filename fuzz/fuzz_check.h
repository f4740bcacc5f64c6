// Property checks for the fuzz targets: a property that does not hold stops
// the run with a message, in every build type (assert would vanish under
// NDEBUG).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace mklinks::fuzz {

[[noreturn]] inline void PropertyFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace mklinks::fuzz

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::mklinks::fuzz::PropertyFailed(#condition, __FILE__, __LINE__))
