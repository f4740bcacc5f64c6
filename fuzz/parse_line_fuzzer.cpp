// parseLine under one path rule set (MKLINKS_FUZZ_WINDOWS picks Windows):
// the first input byte chooses the working and home directories, the rest
// is the line. Properties: the field count decides the error; the force
// flag agrees with std::regex; on Windows a path field that is not UTF-8 is
// the one other error; each path is absolute, holds no empty, "." or
// ".." element after its volume name, and is its own normalisation; and it
// equals what an independent reading of the rules gives (every POSIX path,
// and Windows paths that are plainly relative).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/instruction.h"
#include "core/messages.h"
#include "core/normalize.h"
#include "core/path_rules.h"
#include "core/utf8.h"
#include "fakes/fake_process.h"
#include "fuzz_check.h"

namespace {

using mklinks::PathStyle;

#if MKLINKS_FUZZ_WINDOWS
constexpr PathStyle kStyle = PathStyle::kWindows;
struct Directory {
  const char* path;
  std::size_t volume;  // length of its volume name
};
const Directory kWorkingDirectories[] = {
    {"D:\\work", 2}, {"\\\\srv\\share\\dir", 11}, {"C:\\", 2}, {"\\\\?\\D:\\deep", 6}, {"d:\\My Files\\x~", 2},
};
const char* const kHomes[] = {"D:\\Users\\me", "\\\\srv\\home\\me", nullptr, "C:/h/../me/", "rel\\home"};
#else
constexpr PathStyle kStyle = PathStyle::kPosix;
struct Directory {
  const char* path;
  std::size_t volume;
};
const Directory kWorkingDirectories[] = {{"/work", 0}, {"/", 0}, {"/a/b c/d", 0}, {"/x~/.y", 0}};
const char* const kHomes[] = {"/home/me", nullptr, "/h//me/../x/", "rel", "/"};
#endif

bool IsSeparator(char c) { return c == '/' || (kStyle == PathStyle::kWindows && c == '\\'); }

std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The home rule read afresh: "~" first after leading quotes, then a
// separator, a quote or the end.
std::string ExpandHome(std::string_view field, const char* home) {
  std::size_t at = 0;
  while (at < field.size() && field[at] == '"') ++at;
  if (home == nullptr || at >= field.size() || field[at] != '~') return std::string(field);
  if (at + 1 < field.size() && field[at + 1] != '\\' && field[at + 1] != '/' && field[at + 1] != '"') {
    return std::string(field);
  }
  return std::string(field.substr(0, at)) + home + std::string(field.substr(at + 1));
}

// Elements of text kept after cleaning, "/" and "\" both separating.
std::vector<std::string_view> Clean(std::string_view text) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    std::string_view element = text.substr(start, end - start);
    if (element == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!element.empty() && element != ".") {
      kept.push_back(element);
    }
    start = end + 1;
  }
  return kept;
}

// What the field must become, or nothing where this reading does not decide.
std::optional<std::string> Expected(std::string_view field, const Directory& cwd, const char* home) {
  std::string path;
  for (char c : ExpandHome(field, home)) {
    if (c != '"') path.push_back(c == '\\' ? '/' : c);
  }
  const char separator = kStyle == PathStyle::kWindows ? '\\' : '/';
  std::string_view volume;
  std::string rest;
  if (kStyle == PathStyle::kPosix) {
    rest = !path.empty() && path[0] == '/' ? path : std::string(cwd.path) + "/" + path;
  } else {
    // Plainly relative: no drive, no two leading separators, no "\??".
    if (path.size() >= 2 && (path[1] == ':' || (path[0] == '/' && path[1] == '/'))) return std::nullopt;
    if (path.size() >= 3 && path[0] == '/' && path[1] == '?' && path[2] == '?') return std::nullopt;
    volume = std::string_view(cwd.path, cwd.volume);
    rest = std::string(cwd.path + cwd.volume) + "/" + path;
  }
  std::string out(volume);
  out.push_back(separator);
  std::vector<std::string_view> kept = Clean(rest);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) out.push_back(separator);
    out.append(kept[i]);
  }
  return out;
}

void CheckPath(const std::string& path, std::string_view field, const Directory& cwd, const char* home) {
  FUZZ_CHECK(mklinks::IsAbsolutePath(kStyle, path));
  std::size_t volume = 0;
  if (kStyle == PathStyle::kWindows) {
    FUZZ_CHECK(path.find('/') == std::string::npos);
    volume = mklinks::WindowsVolumeNameLength(path);
    FUZZ_CHECK(volume > 0);
  }
  const char separator = kStyle == PathStyle::kWindows ? '\\' : '/';
  std::string_view rest = std::string_view(path).substr(volume);
  if (!rest.empty()) {
    FUZZ_CHECK(rest[0] == separator);
    if (rest.size() > 1) {
      for (std::string_view element : Split(rest.substr(1), separator)) {
        FUZZ_CHECK(!element.empty() && element != "." && element != "..");
      }
    }
  }
  FUZZ_CHECK(mklinks::NormalizePathText(kStyle, path, cwd.path) == path);
  if (std::optional<std::string> expected = Expected(field, cwd, home)) FUZZ_CHECK(*expected == path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Directory& cwd = kWorkingDirectories[data[0] % std::size(kWorkingDirectories)];
  const char* home = kHomes[(data[0] / std::size(kWorkingDirectories)) % std::size(kHomes)];
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

  mklinks::test::FakeProcess process(kStyle);
  process.workingDirectory = cwd.path;
  if (home != nullptr) process.home = home;
  mklinks::Result<mklinks::LinkInstruction> parsed = mklinks::parseLine(line, process);

  const std::vector<std::string_view> fields = Split(line, ',');
  if (fields.size() < 2) {
    FUZZ_CHECK(parsed.error == std::string(mklinks::kNotEnoughFields));
    FUZZ_CHECK(parsed.value.Source.empty() && parsed.value.Target.empty() && !parsed.value.Force);
    return 0;
  }
  // Windows names are UTF-16: a path field that is not UTF-8 fails at its
  // first bad byte, which an ASCII one never has.
  if (kStyle == PathStyle::kWindows) {
    const std::string_view paths = line.substr(0, fields[0].size() + 1 + fields[1].size());
    if (std::optional<std::size_t> bad = mklinks::FirstInvalidUtf8Byte(paths)) {
      FUZZ_CHECK(static_cast<unsigned char>(paths[*bad]) >= 0x80);
      FUZZ_CHECK(parsed.error == mklinks::NotUtf8Error(*bad, static_cast<unsigned char>(paths[*bad])));
      return 0;
    }
  }
  FUZZ_CHECK(!parsed.error);

  // std::regex matches byte by byte in the classic locale, where only the
  // ASCII letters have a second case.
  static const std::regex force("^t|true$", std::regex::icase);
  const bool expectedForce = fields.size() >= 3 && std::regex_search(fields[2].begin(), fields[2].end(), force);
  FUZZ_CHECK(parsed.value.Force == expectedForce);
  if (fields.size() >= 3) FUZZ_CHECK(mklinks::MatchesForcePattern(fields[2]) == expectedForce);

  CheckPath(parsed.value.Source, fields[0], cwd, home);
  CheckPath(parsed.value.Target, fields[1], cwd, home);
  return 0;
}
