// The random farms of the -j tests: a sources' tree, target directories
// with entries of their own, and lines over them (shared targets, sources
// at and below other lines' targets, targets below other targets,
// --parents making shared directories, forced and backed-up lines), drawn
// once and made in any number of roots the same way. Sources also name
// other lines' backups and directories that --parents makes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mklinks::test {

// A farm drawn once and made in any number of roots the same way.
struct Farm {
  struct Entry {
    enum class Kind { kDirectory, kFile, kLink } kind;
    std::string path;     // below the root
    std::string content;  // a file's, or a link's text below the root ("@" for the root itself)
  };
  std::vector<Entry> entries;
  std::vector<std::string> lines;  // "@" for the root
  std::vector<std::string> options;
};

// How a farm is drawn.
struct FarmStyle {
  char separator = '/';  // of the paths written
  // In a farm without ways through its own links, the lines that would
  // have had one take a source that is another line's target instead, as
  // most farms' groups are then tied into one; else they stay plain lines.
  bool moreTies = true;
};

// A farm drawn with random (Below, Percent and Pick of a list of texts).
template <typename Draw>
Farm DrawFarm(Draw& random, const FarmStyle& style = {}) {
  const char separator = style.separator;
  Farm farm;
  using Kind = Farm::Entry::Kind;
  // Written with "/", given with the separator.
  auto separated = [separator](std::string path) {
    for (char& c : path) {
      if (c == '/') c = separator;
    }
    return path;
  };
  auto add = [&](Kind kind, std::string path, std::string content = "") {
    farm.entries.push_back({kind, separated(std::move(path)), separated(std::move(content))});
  };
  add(Kind::kDirectory, "src");
  for (int s = 0; s < 4; ++s) {
    const std::string dir = "src/s" + std::to_string(s);
    add(Kind::kDirectory, dir);
    for (int f = 0; f < 4; ++f) add(Kind::kFile, dir + "/f" + std::to_string(f), "file " + std::to_string(f));
  }
  add(Kind::kDirectory, "dst");
  // d0 to d5 are there, d6 and d7 not.
  for (int d = 0; d < 6; ++d) {
    const std::string dir = "dst/d" + std::to_string(d);
    add(Kind::kDirectory, dir);
    for (int n = 0; n < 6; ++n) {
      const std::string name = dir + "/n" + std::to_string(n);
      switch (random.Below(6)) {
        case 0: add(Kind::kFile, name, "mine"); break;
        case 1: add(Kind::kLink, name, "@/src/s" + std::to_string(random.Below(4)) + "/f0"); break;
        case 2: add(Kind::kLink, name, "@/elsewhere"); break;
        default: break;
      }
    }
  }
  auto target = [&random]() {
    return "@/dst/d" + std::to_string(random.Below(8)) + "/n" + std::to_string(random.Below(6));
  };
  auto source = [&random]() {
    return "@/src/s" + std::to_string(random.Below(4)) + "/f" + std::to_string(random.Below(5));
  };
  std::vector<std::string> targets;
  // Ways through the run's own links (a link to a source directory, and
  // lines below it) put a run in order: only some farms have them.
  const bool throughLinks = random.Percent(25);
  for (std::size_t count = 20 + random.Below(100); count > 0; --count) {
    std::string from = source();
    std::string to = target();
    std::size_t kind = random.Below(12);
    if (!throughLinks && kind >= 1 && kind <= 3) kind = style.moreTies ? 0 : 6;  // 6 and up: a plain line
    switch (kind) {
      case 0:  // a source that is another line's target
        if (!targets.empty()) from = random.Pick(targets);
        break;
      case 1:  // a link to a source directory, and lines below it as sources and targets
        from = "@/src/s" + std::to_string(random.Below(4));
        to = "@/dst/d" + std::to_string(random.Below(8)) + "/dir";
        break;
      case 2: from = "@/dst/d" + std::to_string(random.Below(8)) + "/dir/f1"; break;
      case 3: to = "@/dst/d" + std::to_string(random.Below(8)) + "/dir/n" + std::to_string(random.Below(3)); break;
      case 4:  // missing directories that several lines' --parents make
        to = "@/dst/d" + std::to_string(6 + random.Below(2)) + "/p" + std::to_string(random.Below(2)) + "/q/n" +
             std::to_string(random.Below(3));
        break;
      case 5:  // a source that is another line's backup, or a directory --parents makes
        if (random.Percent(50) && !targets.empty()) {
          from = random.Pick(targets) + ".mklinks-backup";
        } else {
          from = "@/dst/d" + std::to_string(6 + random.Below(2)) + "/p" + std::to_string(random.Below(2));
        }
        break;
      default: break;
    }
    from = separated(std::move(from));
    to = separated(std::move(to));
    targets.push_back(to);
    std::string line = from + "," + to;
    if (random.Percent(40)) line += random.Percent(50) ? ",true" : ",false";
    // Now and then a line that does not parse, whose row comes in its place.
    if (random.Percent(3)) line = "no comma " + std::to_string(count);
    farm.lines.push_back(line);
  }
  for (const char* option : {"--parents", "--backup", "--force"}) {
    if (random.Percent(40)) farm.options.push_back(option);
  }
  if (random.Percent(20)) farm.options.push_back("--prune");
  if (random.Percent(20)) farm.options.push_back("--quiet");
  return farm;
}

// text with the root's path for each "@".
inline std::string Rooted(const std::string& text, const std::string& root) {
  std::string out;
  for (char c : text) {
    if (c == '@')
      out.append(root);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace mklinks::test
