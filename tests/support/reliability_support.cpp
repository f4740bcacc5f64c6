/*
 * Supplies the parts that randomized tests are put together from. A numbered case loop reports a
 * failure with the settings that replay it, a writing thread and a pipe owner carry a child's
 * input and output, and bytes are made printable for messages. The field renderer spells one place
 * in a tree in many ways, as drawn from the random source. It needs StartRun before Render,
 * because relative spellings are counted from the run's working directory.
 */
#include "reliability_support.h"

#include "expected_text.h"
#include "posix_test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mklinks::test {

// The thread takes fd over and closes it after the last byte, which lets the reader see the end of
// input. The caller must not close fd as well.
Feeder::Feeder(int fd, std::string bytes)
    : thread_([fd, bytes = std::move(bytes)] {
        WriteAllTo(fd, bytes);
        close(fd);
      }) {
  // A reader that stops early must not kill the test.
  signal(SIGPIPE, SIG_IGN);
}

// Blocks until the writing is over, so the reading end has to be drained or closed by then.
Feeder::~Feeder() { thread_.join(); }

Pipe::Pipe() {
  // Without O_CLOEXEC a started program would inherit the writing end, and a reader waiting for
  // the end of the data could wait on that copy.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

void Pipe::CloseRead() {
  // -1 marks an end as closed, so a repeated call or the destructor cannot close a descriptor that
  // has since reused the number.
  if (fds[0] >= 0) close(fds[0]);
  fds[0] = -1;
}

void Pipe::CloseWrite() {
  if (fds[1] >= 0) close(fds[1]);
  fds[1] = -1;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and print as more than two hex
    // digits.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      out.append("\\n\n");
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out.append(hex);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* value = getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  unsigned long long number = std::strtoull(value, &end, 10);
  // Trailing characters void the whole value: "12x" gives the fallback, not 12.
  return *end == '\0' ? number : fallback;
}

RandomCases RunRandomCases(const char* casesVariable, std::uint64_t fallback,
                           const std::function<std::string(std::uint64_t)>& runCase) {
  RandomCases result;
  result.cases = EnvironmentNumber(casesVariable, fallback);
  result.start = EnvironmentNumber("MKLINKS_RANDOM_START", 1);
  for (std::uint64_t n = 0; n < result.cases; ++n) {
    // The case must depend on this number alone for a replay to repeat it. With start 1, a failure
    // at n = 4 reports start 5, and one case from there is the same call.
    std::string failure = runCase(result.start + n);
    if (!failure.empty()) {
      result.failure = "case " + std::to_string(n) +
                       " failed; MKLINKS_RANDOM_START=" + std::to_string(result.start + n) + " " + casesVariable +
                       "=1 runs it alone\n" + failure;
      break;
    }
  }
  return result;
}

std::string Join(const Components& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

namespace {

// The way from directory from to place: ".." up to where they part, then
// the rest of place.
Components RelativeParts(const Components& from, const Components& place) {
  // From work/a to work/b/c one part is shared, giving "..", "b", "c". Equal places give no parts
  // at all.
  std::size_t common = 0;
  while (common < from.size() && common < place.size() && from[common] == place[common]) ++common;
  Components parts(from.size() - common, "..");
  parts.insert(parts.end(), place.begin() + static_cast<std::ptrdiff_t>(common), place.end());
  return parts;
}

}  // namespace

FieldRenderer::FieldRenderer(Random& random, std::string root, std::vector<std::string> names, Style style)
    : random_(random), root_(std::move(root)), names_(std::move(names)), style_(style) {}

void FieldRenderer::StartRun(Components workingDirectory, bool homeIsHome) {
  workingDirectory_ = std::move(workingDirectory);
  homeIsHome_ = homeIsHome;
}

std::string FieldRenderer::Full(const Components& place) const {
  return place.empty() ? root_ : root_ + "/" + Join(place, "/");
}

std::string FieldRenderer::Separator() {
  switch (random_.Below(style_.separatorRange)) {
    case 0: return "\\";
    case 1: return "//";
    case 2: return "/./";
    case 3: return "/" + random_.Pick(names_) + "/../";
    default: return "/";
  }
}

std::string FieldRenderer::Decorated(const Components& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += Separator();
    out += parts[i];
  }
  return out;
}

std::string FieldRenderer::Render(const Components& place) {
  const bool underHome = homeIsHome_ && !place.empty() && place[0] == "home";
  // With relativeForms 1, a place under home draws from 0 to 2: absolute, relative, "~". Elsewhere
  // the "~" form is out of the draw.
  const std::size_t form = random_.Below(1 + style_.relativeForms + (underHome ? 1 : 0));
  // Each draw is a statement of its own, so the order of the draws, and
  // with it the field a random start gives, is the same on every compiler.
  std::string field;
  if (form == 0) {
    field = root_;
    if (!place.empty()) {
      const std::string rest = Decorated(place);
      field += Separator() + rest;
    }
  } else if (form > style_.relativeForms) {
    field = "~";
    const Components below(place.begin() + 1, place.end());
    if (!below.empty()) {
      const std::string rest = Decorated(below);
      // A zero percentage skips the draw altogether, so it uses up no random number.
      const bool backslash = style_.homeBackslashPercent != 0 && random_.Percent(style_.homeBackslashPercent);
      field += (backslash ? "\\" : "/") + rest;
    }
  } else {
    field = Decorated(RelativeParts(workingDirectory_, place));
    // The draw comes first in the condition, so it is made even when the field is empty.
    if (random_.Percent(20) || (style_.dotForEmpty && field.empty())) field = "./" + field;
  }
  if (style_.decorate) {
    // Never on an empty field: "/" alone would name the machine's root.
    if (!field.empty() && random_.Percent(10)) field += random_.Percent(50) ? "/" : "\\.";
    if (random_.Percent(10)) field = "\"" + field + "\"";
    if (random_.Percent(5)) field.insert(random_.Below(field.size() + 1), "\"");
  }
  return field;
}

std::string FieldRenderer::LinkText(const Components& at, const Components& path) {
  if (random_.Percent(50)) return Full(path);
  // A relative link is resolved from the directory holding it, hence from at and not from the
  // working directory.
  const Components text = RelativeParts(at, path);
  return text.empty() ? "." : Join(text, "/");
}

}  // namespace mklinks::test
