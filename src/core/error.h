// Error values: every step that can fail hands back what went wrong as a
// value; nothing is thrown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mklinks {

// A finished message text (colour marks included), or nothing on success.
using Error = std::optional<std::string>;

// What a failure tells about the entry, where the caller decides by it.
enum class FailureCause {
  kOther,
  // Something is already at the path that was to be made.
  kEntryExists,
  // The file system cannot do this operation at all (an exchange of two
  // entries, for example); another way may work.
  kUnsupported,
};

// What the operating system said about a failed call: the word naming the
// call ("lstat", "CreateFile", ...) and the platform's reason text. The paths
// are added by the caller, so messages show the paths the user wrote and never
// a temporary or extended-length form.
struct OsFailure {
  // Nothing when the failure came before any call could be made (a process
  // started without a standard input stream, for example).
  std::optional<std::string> operation;
  std::string reason;
  FailureCause cause = FailureCause::kOther;
};
using OsError = std::optional<OsFailure>;

// "operation subject: reason"; just the reason when there is no operation.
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
