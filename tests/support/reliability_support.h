// Helpers shared by the reliability, concurrency and hostile-input tests:
// feeding a child, and the log checks that those tests need. Also the random numbers and the
// random instruction fields of the tests that draw random trees.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"

namespace mklinks::test {

// Writes bytes to fd from a thread of its own and closes fd at the end, so a
// child can be fed a pipe while the test reads what it writes.
class Feeder {
 public:
  Feeder(int fd, std::string bytes);
  ~Feeder();
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

 private:
  std::thread thread_;
};

// A pipe whose ends are closed on exec; [0] reads, [1] writes.
struct Pipe {
  Pipe();
  ~Pipe();
  void CloseRead();
  void CloseWrite();
  int fds[2] = {-1, -1};
};

// The printable form of a log text: escapes and control bytes as \xNN.
std::string Printable(std::string_view text);

// An environment value as a number, or fallback when unset or not a number.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback);

// The cases of a random test: as many as casesVariable says (fallback when
// unset), case n with the random start MKLINKS_RANDOM_START (default 1)
// plus n, up to the first that fails.
struct RandomCases {
  std::uint64_t cases = 0;
  std::uint64_t start = 0;  // of the first case
  // The first failure's text, after the values that reproduce it alone;
  // empty when every case passed.
  std::string failure;
};
// runCase takes a case's random start and answers the text of its failure,
// or empty.
RandomCases RunRandomCases(const char* casesVariable, std::uint64_t fallback,
                           const std::function<std::string(std::uint64_t)>& runCase);

// Deterministic on every compiler and library (splitmix64).
class Random {
 public:
  explicit Random(std::uint64_t start) : state_(start) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool Percent(unsigned p) { return Below(100) < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[Below(from.size())];
  }

 private:
  std::uint64_t state_;
};

// A path below a scratch root, one element each.
using Components = std::vector<std::string>;

std::string Join(const Components& parts, std::string_view separator);

// Writes places below a scratch root the many ways a line may name them:
// as instruction fields (absolute, relative to the working directory, or
// from "~" when home is the tree's "home"), with random separators, and as
// the text of a link.
class FieldRenderer {
 public:
  // Where the tests that use it differ.
  struct Style {
    // A separator is drawn below this: 0 to 3 give "\", "//", "/./" and
    // "/name/../", the rest "/".
    std::size_t separatorRange = 10;
    // How many of the field forms are relative; one is absolute and, below
    // home, one starts with "~".
    std::size_t relativeForms = 1;
    // How often "~" is followed by "\" instead of "/".
    unsigned homeBackslashPercent = 0;
    // A relative field that would be empty (the working directory itself)
    // is written "./".
    bool dotForEmpty = false;
    // Sometimes a final separator, quotes around the field or one quote
    // anywhere in it.
    bool decorate = false;
  };

  // names: what "/name/../" separators draw from.
  FieldRenderer(Random& random, std::string root, std::vector<std::string> names, Style style);

  // The working directory relative fields start from, and whether "~"
  // stands for the tree's "home".
  void StartRun(Components workingDirectory, bool homeIsHome);

  // The plain absolute path of place.
  std::string Full(const Components& place) const;
  // An instruction field naming place.
  std::string Render(const Components& place);
  // A link's text from directory at to path: absolute, or relative with
  // ".." only as far up as the link's own directory goes.
  std::string LinkText(const Components& at, const Components& path);

 private:
  std::string Separator();
  std::string Decorated(const Components& parts);

  Random& random_;
  std::string root_;
  std::vector<std::string> names_;
  Style style_;
  Components workingDirectory_;
  bool homeIsHome_ = false;
};

}  // namespace mklinks::test
