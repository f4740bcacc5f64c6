// Message formatting and log entries. The input gives a time of day, a
// format and up to four argument texts. Properties: only "%s" and "%+v"
// take an argument and everything else is copied; an inserted text is
// never read as a format; an entry is one write of the header, the message
// and exactly one final line feed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "fakes/fake_process.h"
#include "fuzz_check.h"

namespace {

std::string Reference(std::string_view format, const std::vector<std::string>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size();) {
    std::size_t placeholder = format.compare(i, 2, "%s") == 0 ? 2 : format.compare(i, 3, "%+v") == 0 ? 3 : 0;
    if (placeholder == 0) {
      out.push_back(format[i++]);
      continue;
    }
    if (next < arguments.size()) out += arguments[next++];
    i += placeholder;
  }
  return out;
}

template <typename Call>
void WithArguments(const std::vector<std::string>& a, Call call) {
  switch (a.size()) {
    case 0: return call({});
    case 1: return call({a[0]});
    case 2: return call({a[0], a[1]});
    case 3: return call({a[0], a[1], a[2]});
    default: return call({a[0], a[1], a[2], a[3]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  mklinks::LocalTime now;
  now.hour = input.ConsumeIntegralInRange(0, 23);
  now.minute = input.ConsumeIntegralInRange(0, 59);
  now.second = input.ConsumeIntegralInRange(0, 60);
  now.nanosecond = input.ConsumeIntegralInRange(0L, 999999999L);
  const bool header = input.ConsumeBool();
  std::vector<std::string> arguments(input.ConsumeIntegralInRange(0, 4));
  for (std::string& argument : arguments) argument = input.ConsumeRandomLengthString(64);
  const std::string format = input.ConsumeRemainingBytesAsString();

  const std::string expected = Reference(format, arguments);
  WithArguments(arguments, [&](std::initializer_list<std::string_view> list) {
    FUZZ_CHECK(mklinks::Format(format, list) == expected);
    std::string appended = "kept";
    mklinks::AppendFormatted(appended, format, list);
    FUZZ_CHECK(appended == "kept" + expected);
  });

  mklinks::test::FakeProcess process(mklinks::PathStyle::kPosix);
  process.now = now;
  mklinks::Log log(process, process);
  if (header) log.SetTimeHeader();
  WithArguments(arguments, [&](std::initializer_list<std::string_view> list) { log.Print(format, list); });
  FUZZ_CHECK(process.stderrWrites.size() == 1);
  const std::string& entry = process.stderrWrites[0];

  std::string want;
  if (header) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld ", now.hour, now.minute, now.second, now.nanosecond / 1000);
    want = text;
  }
  want += expected;
  if (want.empty() || want.back() != '\n') want.push_back('\n');
  FUZZ_CHECK(entry == want);
  return 0;
}
