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
  // Nothing is at the path (or a directory on the way to it is missing).
  kNotFound,
  // The file system cannot do this operation at all (an exchange of two
  // entries, for example); another way may work.
  kUnsupported,
  // The user may not change the directory (no write or search permission),
  // or may not take that entry out of it.
  kDenied,
  // The directory is on a file system mounted read-only.
  kReadOnly,
  // Another program holds the entry open in a way that keeps it from being
  // moved or removed (on Windows, without sharing its deletion).
  kInUse,
  // The system cannot take the path at all: a NUL byte in it, or a name or
  // the path too long.
  kUnusableName,
};

// The platform's reason text for a failure: given as text, or as the
// system's code and the function that describes it, in which case the text is
// made only when it is read. A failure that is answered as "false" and never
// shown then costs no text at all.
class FailureReason {
 public:
  using Describe = const char* (*)(int code);

  FailureReason() = default;
  FailureReason(std::string text) : text_(std::move(text)) {}
  FailureReason(const char* text) : text_(text) {}
  FailureReason(int code, Describe describe) : code_(code), describe_(describe) {}

  std::string Text() const { return describe_ != nullptr ? std::string(describe_(code_)) : text_; }

  friend bool operator==(const FailureReason& reason, std::string_view text) { return reason.Text() == text; }
  friend std::string operator+(std::string text, const FailureReason& reason) { return text += reason.Text(); }

 private:
  std::string text_;
  int code_ = 0;
  Describe describe_ = nullptr;
};

// What the operating system said about a failed call: the word naming the
// call ("lstat", "CreateFile", ...) and the platform's reason. The paths are
// added by the caller, so messages show the paths the user wrote and never a
// temporary or extended-length form.
struct OsFailure {
  // Nothing when the failure came before any call could be made (a process
  // started without a standard input stream, for example).
  std::optional<std::string> operation;
  FailureReason reason;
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
