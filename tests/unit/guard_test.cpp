/*
 * Runs bodies that throw through RunGuarded and checks that what they throw ends as a message in
 * the fake process's stderr and a status of 1, while a body that returns keeps its own status and
 * writes nothing.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "core/guard.h"
#include "expected_text.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

TEST(Guard, AnythingThrownBecomesAMessageAndStatusOne) {
  struct {
    void (*body)();
    std::string message;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, test::StoppedByUnexpectedError("mklinks", "out of memory")},
      {[] { throw std::out_of_range("basic_string::substr"); },
       test::StoppedByUnexpectedError("mklinks", "basic_string::substr")},
      {[] { throw 7; }, test::StoppedByUnexpectedError("mklinks", "unknown exception")},
  };
  for (const auto& c : cases) {
    test::FakeProcess process;
    // The return of 0 is not reached, since each body throws first, so the status of 1 can come
    // only from the guard.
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
