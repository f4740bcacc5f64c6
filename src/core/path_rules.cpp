#include "core/path_rules.h"

#include <utility>

namespace mklinks {
namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// c as IsSamePath compares it: on Windows a letter in upper case, and every
// separator a backslash.
char ComparedAs(PathStyle style, char c) {
  if (style != PathStyle::kWindows) return c;
  return IsWindowsSeparator(c) ? '\\' : UpperAscii(c);
}

// Whether path begins with prefix, letters in either case and either
// separator matching a "\" of prefix, and prefix ends an element of path.
bool HasWindowsPrefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] == '\\') {
      if (!IsWindowsSeparator(path[i])) return false;
    } else if (UpperAscii(path[i]) != UpperAscii(prefix[i])) {
      return false;
    }
  }
  return path.size() == prefix.size() || IsWindowsSeparator(path[prefix.size()]);
}

// Index of the separatorCount-th separator at or after from, or the length
// of path when there are fewer.
std::size_t NthSeparatorFrom(std::string_view path, std::size_t from, int separatorCount) {
  for (std::size_t i = from; i < path.size(); ++i) {
    if (IsWindowsSeparator(path[i]) && --separatorCount == 0) return i;
  }
  return path.size();
}

// The elements of path, split at any of separators, one at a time.
class ElementReader {
 public:
  ElementReader(std::string_view path, std::string_view separators) : path_(path), separators_(separators) {}

  bool Next(std::string_view& element) {
    if (position_ > path_.size()) return false;
    // A plain scan: find_first_of would search the separator set once per byte.
    std::size_t end = position_;
    while (end < path_.size() && !IsSeparator(path_[end])) ++end;
    element = path_.substr(position_, end - position_);
    position_ = end + 1;
    return true;
  }

 private:
  // The separator sets are "/" and "\\/".
  bool IsSeparator(char c) const { return c == separators_[0] || (separators_.size() > 1 && c == separators_[1]); }

  std::string_view path_;
  std::string_view separators_;
  std::size_t position_ = 0;
};

// Appends the cleaned elements of rest to out, which already holds the
// volume name and, for a rooted path, the root separator. The kept elements
// of out act as a stack: ".." truncates back to the previous separator, so
// the whole clean is linear in the length of the path.
void AppendCleanElements(std::string& out, std::string_view rest, std::string_view separators, char separator,
                         bool rooted) {
  const std::size_t start = out.size();
  // Nothing before floor can be undone: the volume, the root, and the
  // leading ".." elements of a relative path.
  std::size_t floor = start;
  ElementReader reader(rest, separators);
  std::string_view element;
  while (reader.Next(element)) {
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        std::size_t end = out.size();
        while (end > floor && out[end - 1] != separator) --end;
        out.resize(end > floor ? end - 1 : floor);
      } else if (!rooted) {
        if (out.size() > start) out.push_back(separator);
        out.append("..");
        floor = out.size();
      }
      continue;
    }
    if (out.size() > start) out.push_back(separator);
    out.append(element);
  }
  // A relative path that cleans away entirely still names a directory.
  if (!rooted && out.size() == start) out.push_back('.');
}

}  // namespace

bool IsSeparatorOf(PathStyle style, char c) { return style == PathStyle::kWindows ? IsWindowsSeparator(c) : c == '/'; }

std::size_t WindowsVolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.empty() || !IsWindowsSeparator(path[0])) return 0;
  if (HasWindowsPrefix(path, "\\\\.\\UNC")) {
    // \\.\UNC\host\share: the separator after UNC, then host and share.
    return NthSeparatorFrom(path, 7, 3);
  }
  if (HasWindowsPrefix(path, "\\\\.") || HasWindowsPrefix(path, "\\\\?") || HasWindowsPrefix(path, "\\??")) {
    // A device path: the prefix and the element after it (\\?\D:), or the
    // bare prefix.
    return NthSeparatorFrom(path, 4, 1);
  }
  if (path.size() >= 2 && IsWindowsSeparator(path[1])) {
    // \\host\share
    return NthSeparatorFrom(path, 2, 2);
  }
  return 0;
}

bool IsAbsoluteWindowsPath(std::string_view path) {
  std::size_t volume = WindowsVolumeNameLength(path);
  if (volume == 0) return false;
  // UNC and device paths are absolute even with nothing after the volume.
  if (path.size() >= 2 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1])) return true;
  return volume < path.size() && IsWindowsSeparator(path[volume]);
}

std::string CleanWindowsPath(std::string_view path) {
  const std::size_t volume = WindowsVolumeNameLength(path);
  std::string out;
  out.reserve(path.size() + 2);
  for (char c : path.substr(0, volume)) out.push_back(c == '/' ? '\\' : c);
  std::string_view rest = path.substr(volume);
  if (rest.empty()) {
    if (out.empty()) out.push_back('.');
    return out;
  }
  const bool rooted = IsWindowsSeparator(rest[0]);
  if (rooted) out.push_back('\\');
  AppendCleanElements(out, rest, "\\/", '\\', rooted);
  if (volume == 0) {
    if (!rooted) {
      // "a\..\c:" must not turn into the drive "c:".
      std::size_t firstElementEnd = out.find('\\');
      if (out.substr(0, firstElementEnd).find(':') != std::string::npos) out.insert(0, ".\\");
    } else if (out.size() >= 3 && out[1] == '?' && out[2] == '?') {
      // "\a\..\??\x" must not turn into the device path "\??\x".
      out.insert(0, "\\.");
    }
  }
  return out;
}

bool IsAbsolutePosixPath(std::string_view path) { return !path.empty() && path[0] == '/'; }

// Absolute, with no empty, "." or ".." element and no trailing "/": the
// common case, which cleaning leaves as it is.
bool IsCleanAbsolutePosixPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  std::size_t elementStart = 1;
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string_view element = path.substr(elementStart, at - elementStart);
    if (element.empty() || element == "." || element == "..") return false;
    elementStart = at + 1;
  }
  return true;
}

std::string CleanPosixPath(std::string path) {
  if (IsCleanAbsolutePosixPath(path)) return path;
  std::string out;
  out.reserve(path.size() + 1);
  const bool rooted = IsAbsolutePosixPath(path);
  if (rooted) out.push_back('/');
  AppendCleanElements(out, path, "/", '/', rooted);
  return out;
}

bool IsAbsolutePath(PathStyle style, std::string_view path) {
  return style == PathStyle::kWindows ? IsAbsoluteWindowsPath(path) : IsAbsolutePosixPath(path);
}

std::string CleanPath(PathStyle style, std::string path) {
  return style == PathStyle::kWindows ? CleanWindowsPath(path) : CleanPosixPath(std::move(path));
}

std::string_view ParentDirectory(PathStyle style, std::string_view path) {
  const bool windows = style == PathStyle::kWindows;
  const std::size_t volume = windows ? WindowsVolumeNameLength(path) : 0;
  std::size_t last = path.size();
  for (std::size_t at = path.size(); at > volume; --at) {
    if (IsSeparatorOf(style, path[at - 1])) {
      last = at - 1;
      break;
    }
  }
  if (last == path.size()) return path.substr(0, volume);  // no separator after the volume
  // The separator right after the volume is the root and stays.
  return path.substr(0, last == volume ? last + 1 : last);
}

namespace {

// Whether path begins with prefix, letter case aside on Windows.
bool BeginsWith(PathStyle style, std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t at = 0; at < prefix.size(); ++at) {
    const char a = path[at];
    const char b = prefix[at];
    const bool same = style != PathStyle::kWindows
                          ? a == b
                          : UpperAscii(a) == UpperAscii(b) || (IsWindowsSeparator(a) && IsWindowsSeparator(b));
    if (!same) return false;
  }
  return true;
}

}  // namespace

bool IsSamePath(PathStyle style, std::string_view lhs, std::string_view rhs) {
  return lhs.size() == rhs.size() && BeginsWith(style, lhs, rhs);
}

std::string ComparisonKey(PathStyle style, std::string_view path) {
  std::string key(path);
  if (style != PathStyle::kWindows) return key;
  for (char& c : key) c = ComparedAs(style, c);
  return key;
}

std::uint64_t PathHash(PathStyle style, std::string_view path) {
  // FNV-1a over the bytes IsSamePath compares, folded as it folds them.
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(ComparedAs(style, c))) * 1099511628211ull;
  return hash;
}

std::string_view CommonDirectory(PathStyle style, std::string_view lhs, std::string_view rhs) {
  for (std::string_view directory = lhs;;) {
    if (IsSamePath(style, rhs, directory) || IsBelow(style, rhs, directory)) return directory;
    const std::string_view above = ParentDirectory(style, directory);
    if (above.size() == directory.size()) return {};
    directory = above;
  }
}

bool IsBelow(PathStyle style, std::string_view path, std::string_view ancestor) {
  if (ancestor.empty() || path.size() <= ancestor.size()) return false;
  if (!BeginsWith(style, path, ancestor)) return false;
  // A root ends in its separator; any other ancestor is followed by one.
  return IsSeparatorOf(style, ancestor.back()) || IsSeparatorOf(style, path[ancestor.size()]);
}

std::string PlainWindowsForm(PathStyle style, std::string_view path) {
  if (style != PathStyle::kWindows || !BeginsWith(style, path, "\\\\?\\")) return std::string(path);
  std::string_view rest = path.substr(4);
  if (BeginsWith(style, rest, "UNC\\")) return "\\\\" + std::string(rest.substr(4));
  return std::string(rest);
}

std::string_view LastElement(PathStyle style, std::string_view path) {
  std::string_view directory = ParentDirectory(style, path);
  std::string_view rest = path.substr(directory.size());
  return !rest.empty() && IsSeparatorOf(style, rest[0]) ? rest.substr(1) : rest;
}

bool NamesDataStream(PathStyle style, std::string_view path) {
  if (style != PathStyle::kWindows) return false;
  return path.find(':', WindowsVolumeNameLength(path)) != std::string_view::npos;
}

bool NamesDevice(PathStyle style, std::string_view path) {
  if (style != PathStyle::kWindows) return false;
  std::string_view name = LastElement(style, path);
  // The system drops trailing dots and blanks, then looks only at what is
  // before the first dot, less its trailing blanks.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  auto startsWith = [name](std::string_view word) {
    if (name.size() < word.size()) return false;
    for (std::size_t at = 0; at < word.size(); ++at) {
      if (UpperAscii(name[at]) != word[at]) return false;
    }
    return true;
  };
  if (name.size() == 3) return startsWith("CON") || startsWith("PRN") || startsWith("AUX") || startsWith("NUL");
  if (!startsWith("COM") && !startsWith("LPT")) return false;
  const std::string_view number = name.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // Superscript one, two and three in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string SiblingPath(PathStyle style, std::string_view path, std::string_view name) {
  std::string_view directory = ParentDirectory(style, path);
  const char separator = style == PathStyle::kWindows ? '\\' : '/';
  std::string sibling;
  sibling.reserve(directory.size() + 1 + name.size());
  sibling.append(directory);
  if (!sibling.empty() && sibling.back() != separator && sibling.back() != '/') sibling.push_back(separator);
  sibling.append(name);
  return sibling;
}

std::optional<std::string> RelativePath(PathStyle style, std::string_view from, std::string_view to) {
  const std::string_view common = CommonDirectory(style, from, to);
  if (common.empty()) return std::nullopt;
  const char separator = style == PathStyle::kWindows ? '\\' : '/';
  std::string relative;
  // One ".." for each element of from below the common directory.
  for (std::string_view up = from; up.size() > common.size(); up = ParentDirectory(style, up)) {
    if (!relative.empty()) relative.push_back(separator);
    relative.append("..");
  }
  std::string_view down = to.substr(common.size());
  while (!down.empty() && IsSeparatorOf(style, down.front())) down.remove_prefix(1);
  if (!down.empty()) {
    if (!relative.empty()) relative.push_back(separator);
    relative.append(down);
  }
  if (relative.empty()) relative.push_back('.');
  return relative;
}

std::string ResolveAgainst(PathStyle style, std::string_view directory, std::string_view path) {
  if (IsAbsolutePath(style, path)) return CleanPath(style, std::string(path));
  const char separator = style == PathStyle::kWindows ? '\\' : '/';
  std::string joined(directory);
  if (joined.empty() || !IsSeparatorOf(style, joined.back())) joined.push_back(separator);
  joined.append(path);
  return CleanPath(style, std::move(joined));
}

}  // namespace mklinks
