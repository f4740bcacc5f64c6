// Error values: every step that can fail hands back what went wrong as a
// value; nothing is thrown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mklinks {

// A finished message text (colour marks included), or nothing on success.
using Error = std::optional<std::string>;

// What the operating system said about a failed call: the word naming the
// call ("lstat", "CreateFile", ...) and the platform's reason text. The paths
// are added by the caller, so messages show the paths the user wrote and never
// a temporary or extended-length form.
struct OsFailure {
  std::string operation;
  std::string reason;
};
using OsError = std::optional<OsFailure>;

// "operation subject: reason"; just the reason when there is no operation word.
std::string DescribeFailure(const OsFailure& failure, std::string_view subject);

// A value together with the error of the step that produced it. The value is
// meaningful only when there is no error.
template <typename T, typename E = Error>
struct Result {
  T value{};
  E error;
};

template <typename T>
using OsResult = Result<T, OsError>;

}  // namespace mklinks
