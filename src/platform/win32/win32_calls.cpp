// The shared failures of the Win32 operations.
#include "platform/win32/win32_calls.h"

#include "platform/win32/win32_text.h"

namespace mklinks::win32 {

std::string Reason(SystemCalls& calls, std::uint32_t code) {
  // ReasonText gets the message lookup as a callback, so the language is its choice.
  return ReasonText(code,
                    [&calls](std::uint32_t c, std::uint32_t language) { return calls.SystemMessage(c, language); });
}

OsFailure CallFailure(SystemCalls& calls, const char* operation, std::uint32_t code) {
  OsFailure failure{operation, Reason(calls, code)};
  // Codes 80 and 183 give kEntryExists, 2 and 3 kNotFound; any other, such as 5, keeps the default
  // cause.
  if (code == kErrorFileExists || code == kErrorAlreadyExists) failure.cause = FailureCause::kEntryExists;
  if (code == kErrorFileNotFound || code == kErrorPathNotFound) failure.cause = FailureCause::kNotFound;
  return failure;
}

OsFailure InvalidArgument(const char* operation) { return OsFailure{operation, std::string(kInvalidArgument)}; }

OsFailure UnknownFileType(SystemCalls& calls, std::uint32_t lastError) {
  // The message for code 0 reports success, so it cannot serve as the reason for a failure.
  if (lastError == kErrorSuccess) return InvalidArgument("GetFileType");
  return CallFailure(calls, "GetFileType", lastError);
}

}  // namespace mklinks::win32
