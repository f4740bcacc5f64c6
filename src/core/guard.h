// The last line of defence of every program: nothing thrown may end one
// with an abort. The logic hands failures back as values; what reaches here
// is a fault (or memory running out), told on standard error as status 1.
#pragma once

#include <exception>
#include <new>
#include <string_view>

#include "core/messages.h"
#include "core/process.h"

namespace mklinks {

// "program: stopped by an unexpected error: what\n".
void ReportUnexpectedError(ErrorOutput& errors, std::string_view program, std::string_view what) noexcept;

// Runs body and answers its status, or 1 with the report above when it throws.
template <typename Body>
int RunGuarded(std::string_view program, ErrorOutput& errors, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    ReportUnexpectedError(errors, program, kOutOfMemory);
  } catch (const std::exception& failure) {
    ReportUnexpectedError(errors, program, failure.what());
  } catch (...) {
    ReportUnexpectedError(errors, program, kUnknownException);
  }
  return 1;
}

}  // namespace mklinks
