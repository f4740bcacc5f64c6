// Temporary names beside an entry, for a link that is about to take its
// place or has just left it, and the moves of an entry aside and back.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_system.h"
#include "core/path_rules.h"

namespace mklinks {

// A name in use is skipped for another this many times.
inline constexpr int kTemporaryNameAttempts = 8;

// A short, random name beside path: ".mklinks-<16 hex digits>.tmp". Short,
// so that a target whose own name is near the length limit can still be
// replaced; random, so that neither another run nor a leftover of a killed
// one is in the way.
std::string TemporaryNameBeside(std::string_view path, PathStyle style);

// Makes an entry under a fresh temporary name beside target, held in name:
// make() is tried again with another name while the name is in use.
template <typename Make>
OsError UnderTemporaryName(std::string_view target, FileSystem& files, std::string& name, Make make) {
  OsError failed;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name = TemporaryNameBeside(target, files.PathSyntax());
    failed = make();
    if (!failed || failed->cause != FailureCause::kEntryExists) break;
  }
  return failed;
}

// Moves the entry at from to aside, a fresh name that nothing else uses.
OsError MoveAside(std::string_view from, std::string_view aside, FileSystem& files);

// Moves the entry at aside back to target without ever replacing what may
// have arrived there. Where the system cannot rename without replacing, the
// entry gets the target's name as a second name first; a directory, which
// cannot, stays under aside.
OsError MoveBack(std::string_view aside, std::string_view target, FileSystem& files);

}  // namespace mklinks
