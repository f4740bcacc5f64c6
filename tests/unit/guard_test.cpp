/*
 * Checks that RunGuarded passes on the body's own status and turns whatever it throws into one
 * message and status 1. The message uses a fixed text for bad_alloc, what() for out_of_range and
 * "unknown exception" for a thrown int.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "core/guard.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

TEST(Guard, AnythingThrownBecomesAMessageAndStatusOne) {
  struct {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*body)();
    const char* message;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "mklinks: stopped by an unexpected error: out of memory\n"},
      {[] { throw std::out_of_range("basic_string::substr"); },
       "mklinks: stopped by an unexpected error: basic_string::substr\n"},
      {[] { throw 7; }, "mklinks: stopped by an unexpected error: unknown exception\n"},
  };
  for (const auto& c : cases) {
    test::FakeProcess process;
    int status = RunGuarded("mklinks", process, [&] {
      c.body();
      return 0;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(process.stderrBytes, c.message);
  }
  test::FakeProcess process;
  EXPECT_EQ(RunGuarded("mklinks", process, [] { return 3; }), 3);
  EXPECT_EQ(process.stderrBytes, "");
}

}  // namespace
}  // namespace mklinks
