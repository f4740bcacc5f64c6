// The random trees of the property tests that run mklinks' programs on
// them, and random instruction lines over each tree. Every directory is
// writable; nothing is made outside the tree's root.
#pragma once

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "posix_test_support.h"
#include "reliability_support.h"

namespace mklinks::test {

// No tab or line feed: the output's fields and lines stay apart.
inline const std::vector<std::string> kNames = {"a", "b", "c", "d", "e", "s p", "x~", "%s", "\xc3\xa9", "q'"};

struct ForceField {
  const char* text;
  bool on;
};
inline const std::vector<ForceField> kForceFields = {
    {"true", true}, {"t", true}, {"TRUE", true},  {"untrue", true}, {"tomato", true}, {"false", false},
    {"f", false},   {"", false}, {" true", true}, {"yes", false},   {"1", false},     {" t", false},
};

// A random tree made on disk as it is drawn, and the lines over it: files,
// directories, links to entries, dangling links, hard links, loops and
// fifos, and lines whose fields name them the many ways a line may.
class RandomTree {
 public:
  RandomTree(Random& random, const std::string& root)
      : random_(random),
        fields_(random, root, kNames,
                {.separatorRange = 12,
                 .relativeForms = 1,
                 .homeBackslashPercent = 0,
                 .dotForEmpty = true,
                 .decorate = false}) {}

  void BuildTree() {
    directories_ = {{}};
    for (const char* name : {"home", "work"}) {
      Components path = {name};
      Make(path, [&](const std::string& full) { return mkdir(full.c_str(), 0755); });
      directories_.push_back(path);
    }
    for (std::size_t i = 6 + random_.Below(16); i > 0; --i) AddRandomEntry();
  }

  struct Line {
    std::string text;
    bool force = false;
  };
  struct Run {
    std::vector<Line> lines;
    Components workingDirectory;
    bool homeSet = false;
    bool viaPipe = false;
  };

  Run MakeRun() {
    Run run;
    std::vector<Components> deep(directories_.begin() + 1, directories_.end());
    run.workingDirectory = random_.Pick(deep);
    run.homeSet = random_.Percent(70);
    run.viaPipe = random_.Percent(50);
    fields_.StartRun(run.workingDirectory, run.homeSet);
    for (std::size_t i = 1 + random_.Below(12); i > 0; --i) run.lines.push_back(MakeLine());
    return run;
  }

  std::string Full(const Components& path) const { return fields_.Full(path); }

  // Lines also aim beside an earlier line's target (often below a missing
  // directory both need) and below it (through the link it makes).
  bool nearEarlierTargets = false;

 private:
  template <typename Maker>
  void Make(const Components& path, Maker make) {
    const std::string full = Full(path);
    if (make(full) != 0) throw std::runtime_error("making " + full + ": " + std::strerror(errno));
  }

  std::string FreshName(const Components& directory) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Components path = directory;
      path.push_back(random_.Pick(kNames));
      struct stat st;
      if (lstat(Full(path).c_str(), &st) != 0) return path.back();
    }
    return "n" + std::to_string(random_.Below(1000000));
  }

  void AddRandomEntry() {
    const Components at = random_.Pick(directories_);
    Components path = at;
    path.push_back(FreshName(at));
    const std::size_t roll = random_.Below(100);
    auto link = [&](const std::string& text) {
      Make(path, [&](const std::string& full) { return symlink(text.c_str(), full.c_str()); });
    };
    if (roll < 25 || entries_.empty()) {
      std::string content;
      for (std::size_t i = random_.Below(30); i > 0; --i) content.push_back(static_cast<char>(random_.Below(256)));
      std::ofstream(Full(path), std::ios::binary) << content;
      files_.push_back(path);
    } else if (roll < 42 && at.size() < 3) {
      Make(path, [](const std::string& full) { return mkdir(full.c_str(), 0755); });
      directories_.push_back(path);
    } else if (roll < 64) {
      link(fields_.LinkText(at, random_.Pick(entries_)));  // to a file, a directory or a link
    } else if (roll < 74) {
      link(fields_.LinkText(at, {"nowhere", random_.Pick(kNames)}));
    } else if (roll < 84 && !files_.empty()) {
      const Components& existing = random_.Pick(files_);
      Make(path, [&](const std::string& full) { return ::link(Full(existing).c_str(), full.c_str()); });
    } else if (roll < 90) {
      link(fields_.LinkText(at, path));  // a loop
    } else if (roll < 95) {
      Make(path, [](const std::string& full) { return mkfifo(full.c_str(), 0600); });
    } else {
      std::ofstream(Full(path), std::ios::binary) << "plain";
      files_.push_back(path);
    }
    entries_.push_back(path);
  }

  Components RandomPlace() {
    switch (random_.Below(10)) {
      case 0: {
        Components parts = random_.Pick(directories_);
        parts.push_back("new" + std::to_string(random_.Below(4)));
        return parts;
      }
      case 1: {
        Components parts = random_.Pick(directories_);
        parts.insert(parts.end(), {"nodir", random_.Pick(kNames)});
        return parts;
      }
      case 2:
      case 3: {
        // Below an entry: through a link to a directory, or into a file, a
        // dangling link, a loop or a fifo.
        Components parts = random_.Pick(entries_);
        parts.push_back(random_.Pick(kNames));
        return parts;
      }
      case 4: return random_.Pick(directories_);
      default: return random_.Pick(entries_);
    }
  }

  Line MakeLine() {
    if (random_.Percent(8)) {
      // Lines without a comma, and blank and comment lines (some with commas).
      static const std::vector<std::string> kMalformed = {"",      "abc",           "~",  " ",  "no comma here",
                                                          "# x,y", " \t# a,b,true", "\t", "a#b"};
      return {random_.Pick(kMalformed), false};
    }
    Components source;
    const std::size_t roll = random_.Below(10);
    if (roll < 2 && !targets_.empty()) {
      source = random_.Pick(targets_);  // perhaps a link an earlier line made
    } else if (roll < 3) {
      source = random_.Pick(directories_);
      source.push_back("missing");
    } else if (roll < 7) {
      source = random_.Pick(entries_);
    } else {
      source = RandomPlace();
    }
    Components target;
    if (nearEarlierTargets && !targets_.empty() && random_.Percent(30)) {
      target = random_.Pick(targets_);
      if (target.size() > 1 && random_.Percent(70)) target.pop_back();
      target.push_back(random_.Pick(kNames));
    } else if (!targets_.empty() && random_.Percent(30)) {
      target = random_.Pick(targets_);
    } else if (random_.Percent(5)) {
      target = source;
    } else {
      target = RandomPlace();
    }
    targets_.push_back(target);
    const std::string targetField = fields_.Render(target);  // drawn before the source, on every compiler
    Line line{fields_.Render(source) + "," + targetField, false};
    if (random_.Percent(70)) {
      const ForceField& field = random_.Pick(kForceFields);
      line.text += std::string(",") + field.text;
      line.force = field.on;
    }
    return line;
  }

  Random& random_;
  FieldRenderer fields_;
  std::vector<Components> directories_;  // real ones, the root first
  std::vector<Components> entries_;
  std::vector<Components> files_;
  std::vector<Components> targets_;
};

// A run of the programs as a random run has them: in its working directory,
// with HOME the tree's home or unset; no lines yet.
inline RunOptions RandomRunOptions(const RandomTree& tree, const RandomTree::Run& run, const std::string& root) {
  RunOptions options;
  options.workingDirectory = tree.Full(run.workingDirectory);
  if (run.homeSet) {
    options.environment = {"HOME=" + root + "/home"};
  } else {
    options.unsetEnvironment = {"HOME"};
  }
  return options;
}

}  // namespace mklinks::test
