// Random trees and random instruction lines, run through the real binary.
// After every run: no regular file or directory is gone or changed, every
// change is a new link at a free target or a link replaced under force, and
// the tree and the log are exactly what a small model of the rules predicts.
//
// MKLINKS_RELIABILITY_CASES sets the number of trees (default 300) and
// MKLINKS_RANDOM_START the random start value of the first one; case n uses
// start + n, so a failure names the values that reproduce it alone.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/temporary_name.h"
#include "posix_test_support.h"
#include "reliability_support.h"

namespace mklinks::test {
namespace {

Components SplitPath(std::string_view path) {
  Components parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// ---- The model of the rules ----

// What a field becomes: "~" (after leading quotes, before a separator, a
// quote or the end) is the home directory; "\" is "/"; quotes go; a relative
// path joins the working directory; the elements are then cleaned.
std::string ModelNormalize(std::string field, const std::string& workingDirectory,
                           const std::optional<std::string>& home) {
  std::size_t quotes = field.find_first_not_of('"');
  if (home && !home->empty() && quotes != std::string::npos && field[quotes] == '~' &&
      (quotes + 1 == field.size() || std::strchr("\\/\"", field[quotes + 1]) != nullptr)) {
    field = field.substr(0, quotes) + *home + field.substr(quotes + 1);
  }
  std::string path;
  for (char c : field) {
    if (c != '"') path.push_back(c == '\\' ? '/' : c);
  }
  if (path.empty() || path[0] != '/') path = workingDirectory + "/" + path;
  Components kept;
  for (const std::string& element : SplitPath(path)) {
    if (element == ".") continue;
    if (element == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(element);
  }
  return "/" + Join(kept, "/");
}

bool ModelForce(std::string field) {
  for (char& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (!field.empty() && field[0] == 't') || (field.size() >= 4 && field.compare(field.size() - 4, 4, "true") == 0);
}

// A file system of the scratch tree: nodes with identities (hard links share
// one), directories that know their parent, and links resolved the way the
// kernel walks a path.
class ModelTree {
 public:
  enum class Kind { kFile, kDirectory, kLink };
  struct Node {
    Kind kind;
    std::string content;  // a file's bytes or a link's text
    int parent = -1;      // of a directory
    std::map<std::string, int> children;
  };
  struct Lookup {
    int error = 0;             // errno of the walk, 0 when found
    bool missingLast = false;  // only the final element is missing
    int node = -1;
    int directory = -1;  // where the final element is (or would be)
    std::string name;
  };

  // The generator made a path that leaves the scratch tree: a fault of the
  // test, and a danger to the machine if it were run.
  struct Outside : std::runtime_error {
    explicit Outside(std::string_view path) : std::runtime_error("path outside the tree: " + std::string(path)) {}
  };

  explicit ModelTree(std::string root) : root_(std::move(root)) {
    nodes_.push_back(Node{Kind::kDirectory, "", -1, {}});
  }

  const std::string& root() const { return root_; }
  const Node& node(int id) const { return nodes_[id]; }

  int Add(int directory, const std::string& name, Kind kind, std::string content = "") {
    nodes_.push_back(Node{kind, std::move(content), kind == Kind::kDirectory ? directory : -1, {}});
    int id = static_cast<int>(nodes_.size()) - 1;
    nodes_[directory].children[name] = id;
    return id;
  }
  void AddName(int directory, const std::string& name, int id) { nodes_[directory].children[name] = id; }

  // The path below the root, or nothing when path lies outside the tree.
  std::optional<Components> Below(std::string_view path) const {
    if (path == root_) return Components{};
    if (path.substr(0, root_.size() + 1) != root_ + "/") return std::nullopt;
    return SplitPath(path.substr(root_.size() + 1));
  }

  Lookup Resolve(std::string_view path, bool followLast) const {
    std::optional<Components> parts = Below(path);
    if (!parts) throw Outside(path);
    int links = 0;
    return Walk(0, *parts, followLast, links, nullptr);
  }

  // Whether following path to its end meets the node: a directory on the
  // way, a link followed, or the last entry itself.
  bool PathMeets(std::string_view path, int node) const {
    std::optional<Components> parts = Below(path);
    if (!parts) throw Outside(path);
    int links = 0;
    std::vector<int> met;
    Walk(0, *parts, true, links, &met);
    return std::find(met.begin(), met.end(), node) != met.end();
  }

  // Where an existing directory finally is: its physical path.
  std::optional<std::string> RealPath(std::string_view directory) const {
    Lookup found = Resolve(directory, true);
    if (found.error != 0) return std::nullopt;
    if (found.node == 0) return root_;
    for (const auto& [path, id] : Names()) {
      if (id == found.node) return root_ + "/" + path;
    }
    return std::nullopt;
  }

  // Every name in the tree, by its physical path, in a fixed order.
  std::map<std::string, int> Names() const {
    std::map<std::string, int> out;
    Collect(0, "", out);
    return out;
  }

  // Link creation, never over an existing entry.
  int CreateLink(std::string_view path, const std::string& content) {
    Lookup at = Resolve(path, false);
    if (at.error == 0) return EEXIST;
    if (!at.missingLast) return at.error;
    Add(at.directory, at.name, Kind::kLink, content);
    return 0;
  }

  void ReplaceLink(std::string_view path, const std::string& content) {
    Lookup at = Resolve(path, false);
    Add(at.directory, at.name, Kind::kLink, content);
  }

 private:
  static constexpr int kMaxLinks = 40;

  Lookup Walk(int start, const Components& parts, bool followLast, int& links, std::vector<int>* met) const {
    Lookup result;
    int current = start;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      const std::string& name = parts[i];
      if (nodes_[current].kind != Kind::kDirectory) return Lookup{ENOTDIR, false, -1, -1, ""};
      result.directory = current;
      result.name = name;
      if (name == ".") continue;
      if (name == "..") {
        if (current == 0) throw Outside("..");
        current = nodes_[current].parent;
        continue;
      }
      auto found = nodes_[current].children.find(name);
      if (found == nodes_[current].children.end()) {
        result.error = ENOENT;
        result.missingLast = last;
        return result;
      }
      int next = found->second;
      if (met != nullptr) met->push_back(next);
      if (nodes_[next].kind == Kind::kLink && (!last || followLast)) {
        if (++links > kMaxLinks) return Lookup{ELOOP, false, -1, -1, ""};
        const std::string& text = nodes_[next].content;
        Lookup target;
        if (!text.empty() && text[0] == '/') {
          std::optional<Components> inside = Below(text);
          if (!inside) throw Outside(text);
          target = Walk(0, *inside, true, links, met);
        } else {
          target = Walk(current, SplitPath(text), true, links, met);
        }
        if (target.error != 0) return Lookup{target.error, false, -1, -1, ""};
        next = target.node;
      }
      current = next;
    }
    result.node = current;
    return result;
  }

  void Collect(int directory, const std::string& prefix, std::map<std::string, int>& out) const {
    for (const auto& [name, id] : nodes_[directory].children) {
      std::string path = prefix.empty() ? name : prefix + "/" + name;
      out[path] = id;
      if (nodes_[id].kind == Kind::kDirectory) Collect(id, path, out);
    }
  }

  std::string root_;
  std::vector<Node> nodes_;
};

// The relative content that leads from target's directory to source, both
// where they finally are, as mklinks --relative writes it: a link holding
// it is the line's link too. Empty where a directory cannot be resolved.
std::string ModelRelativeContent(const ModelTree& tree, const std::string& source, const std::string& target) {
  const std::size_t sourceSlash = source.rfind('/');
  const std::size_t targetSlash = target.rfind('/');
  std::optional<std::string> from = tree.RealPath(target.substr(0, targetSlash));
  std::optional<std::string> holder = tree.RealPath(source.substr(0, sourceSlash));
  if (!from || !holder) return "";
  const Components up = SplitPath(*from);
  Components down = SplitPath(*holder);
  down.push_back(source.substr(sourceSlash + 1));
  std::size_t common = 0;
  while (common < up.size() && common < down.size() && up[common] == down[common]) ++common;
  Components relative(up.size() - common, "..");
  relative.insert(relative.end(), down.begin() + static_cast<std::ptrdiff_t>(common), down.end());
  return relative.empty() ? "." : Join(relative, "/");
}

// A line of only blanks and tabs, or whose first other byte is "#".
bool ModelSkipped(const std::string& line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return c == '#';
  }
  return true;
}

// The log entries one instruction line gives, and its effect on the model;
// answers whether the line was forced, and sets failed when the line fails
// (which makes the exit status 1).
bool ModelLine(ModelTree& tree, const std::string& line, const std::string& workingDirectory,
               const std::optional<std::string>& home, std::vector<std::string>& entries, bool& failed,
               bool fromArguments = false) {
  if (ModelSkipped(line)) return false;
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    std::size_t comma = line.find(',', at);
    fields.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (fields.size() < 2) {
    entries.push_back(entry::ParseError(line));
    failed = true;
    // An argument that names a file, as it stands, gets a hint to pipe it.
    if (fromArguments) {
      ModelTree::Lookup named = tree.Resolve(line.rfind('/', 0) == 0 ? line : workingDirectory + "/" + line, true);
      if (named.error == 0 && tree.node(named.node).kind != ModelTree::Kind::kDirectory) {
        entries.push_back(entry::InstructionFileHint(line));
      }
    }
    return false;
  }
  const bool force = fields.size() >= 3 && ModelForce(fields[2]);
  const std::string source = ModelNormalize(fields[0], workingDirectory, home);
  const std::string target = ModelNormalize(fields[1], workingDirectory, home);
  entries.push_back(entry::Processing(source, target, force));
  auto fail = [&](const std::string& error) {
    entries.push_back(entry::Failed(source, target, force, error));
    failed = true;
    return force;
  };

  if (tree.Resolve(source, false).error != 0) return fail(entry::SourceMissing(source));
  ModelTree::Lookup sourceObject = tree.Resolve(source, true);
  ModelTree::Lookup targetObject = tree.Resolve(target, true);
  if (sourceObject.error == 0 && targetObject.error == 0 && sourceObject.node == targetObject.node) {
    entries.push_back(entry::Same(source, target));
    return force;
  }
  ModelTree::Lookup targetEntry = tree.Resolve(target, false);
  if (sourceObject.error != 0 && targetEntry.error == 0) {
    // A dangling source: the link asked for is there when the target holds
    // its text, and the source's own entry is never replaced.
    const ModelTree::Node& there = tree.node(targetEntry.node);
    if (there.kind == ModelTree::Kind::kLink &&
        (there.content == source || there.content == ModelRelativeContent(tree, source, target))) {
      entries.push_back(entry::Same(source, target));
      return force;
    }
    if (target == source || targetEntry.node == tree.Resolve(source, false).node) {
      return fail(entry::TargetIsSource(target));
    }
  }
  if (targetEntry.error == 0) {
    if (!force) return fail(entry::TargetExists(target));
    if (tree.node(targetEntry.node).kind != ModelTree::Kind::kLink) return fail(entry::Refusing(target));
    // Nor is a link the source's way runs through, by its text or by the
    // entries the way meets.
    const bool textBelow = source.size() > target.size() && source.compare(0, target.size(), target) == 0 &&
                           (source[target.size()] == '/' || target == "/");
    if (textBelow || tree.PathMeets(source, targetEntry.node)) return fail(entry::SourceWithinTarget(target));
    entries.push_back(entry::Removing(target));
    tree.ReplaceLink(target, source);
    return force;
  }
  if (int error = tree.CreateLink(target, source)) fail(entry::CreationFailed(source, target, std::strerror(error)));
  return force;
}

// ---- The real tree ----

struct SeenEntry {
  char kind;  // 'f' file, 'd' directory, 'l' link, '?' anything else
  ino_t inode;
  std::string content;
  bool operator==(const SeenEntry&) const = default;
};
using Snapshot = std::map<std::string, SeenEntry>;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void Scan(const std::string& directory, const std::string& prefix, Snapshot& out) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  while (dirent* item = readdir(listing)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    std::string path = directory + "/" + name;
    std::string key = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    SeenEntry seen{'?', st.st_ino, ""};
    if (S_ISREG(st.st_mode)) {
      seen.kind = 'f';
      seen.content = ReadWhole(path);
    } else if (S_ISDIR(st.st_mode)) {
      seen.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      seen.kind = 'l';
      char buffer[8192];
      ssize_t got = readlink(path.c_str(), buffer, sizeof buffer);
      seen.content.assign(buffer, got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    out[key] = seen;
    if (seen.kind == 'd') Scan(path, key, out);
  }
  closedir(listing);
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot out;
  Scan(root, "", out);
  return out;
}

std::string Describe(const Snapshot& snapshot) {
  std::string out;
  for (const auto& [path, seen] : snapshot) {
    out += "  " + Printable(path) + " " + seen.kind + " inode " + std::to_string(seen.inode);
    if (seen.kind != 'd') out += " \"" + Printable(seen.content) + "\"";
    out += "\n";
  }
  return out;
}

// Makes the model's tree on disk; names of one node after the first become
// hard links.
void Materialise(const ModelTree& tree) {
  std::map<int, std::string> made;
  for (const auto& [path, id] : tree.Names()) {
    std::string full = tree.root() + "/" + path;
    const ModelTree::Node& node = tree.node(id);
    bool ok = true;
    if (auto first = made.find(id); first != made.end()) {
      ok = link(first->second.c_str(), full.c_str()) == 0;
    } else if (node.kind == ModelTree::Kind::kDirectory) {
      ok = mkdir(full.c_str(), 0755) == 0;
    } else if (node.kind == ModelTree::Kind::kLink) {
      ok = symlink(node.content.c_str(), full.c_str()) == 0;
    } else {
      std::ofstream out(full, std::ios::binary);
      out << node.content;
      ok = static_cast<bool>(out);
    }
    if (!ok) throw std::runtime_error("making " + full + ": " + std::strerror(errno));
    made[id] = full;
  }
}

// Where the disk and the model part ways; empty when they agree. Files and
// directories keep the inode they were first seen with.
std::string CompareWithModel(const Snapshot& disk, const ModelTree& tree, std::map<int, ino_t>& inodes) {
  std::string out;
  std::map<std::string, int> names = tree.Names();
  for (const auto& [path, id] : names) {
    auto seen = disk.find(path);
    const ModelTree::Node& node = tree.node(id);
    if (seen == disk.end()) {
      out += "  missing on disk: " + Printable(path) + "\n";
      continue;
    }
    const char kind = node.kind == ModelTree::Kind::kFile ? 'f' : node.kind == ModelTree::Kind::kDirectory ? 'd' : 'l';
    if (seen->second.kind != kind) {
      out += "  " + Printable(path) + " is " + seen->second.kind + ", expected " + kind + "\n";
      continue;
    }
    if (kind != 'd' && seen->second.content != node.content) {
      out += "  " + Printable(path) + " holds \"" + Printable(seen->second.content) + "\", expected \"" +
             Printable(node.content) + "\"\n";
    }
    if (kind != 'l') {
      auto [known, fresh] = inodes.try_emplace(id, seen->second.inode);
      if (!fresh && known->second != seen->second.inode) out += "  " + Printable(path) + " is another object now\n";
    }
  }
  for (const auto& [path, seen] : disk) {
    if (names.count(path) == 0) out += "  unexpected on disk: " + Printable(path) + "\n";
  }
  return out;
}

// The safety property on its own, without the model: what was a file or a
// directory is still there, the same object with the same content; new
// entries are links; a link is never removed, and changes only under force.
std::string CheckSafety(const Snapshot& before, const Snapshot& after, bool anyForce) {
  std::string out;
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (was.kind == 'f' || was.kind == 'd') {
      if (now == after.end() || !(now->second == was)) out += "  real entry lost or changed: " + Printable(path) + "\n";
    } else if (now == after.end() || now->second.kind != 'l') {
      out += "  link removed: " + Printable(path) + "\n";
    } else if (now->second.content != was.content && !anyForce) {
      out += "  link changed without force: " + Printable(path) + "\n";
    }
  }
  for (const auto& [path, now] : after) {
    if (before.count(path) == 0 && now.kind != 'l') out += "  new entry that is not a link: " + Printable(path) + "\n";
    if (IsReplacementTemporaryName(path.substr(path.rfind('/') + 1))) {
      out += "  temporary name left behind: " + Printable(path) + "\n";
    }
  }
  return out;
}

// ---- Random trees and lines ----

const std::vector<std::string> kNames = {"a", "b", "c", "d", "e", "f", "g", "x~", "~d", "~", "s p", "h"};

class CaseBuilder {
 public:
  CaseBuilder(Random& random, ModelTree& tree)
      : random_(random),
        tree_(tree),
        fields_(random, tree.root(), kNames,
                {.separatorRange = 10,
                 .relativeForms = 2,
                 .homeBackslashPercent = 30,
                 .dotForEmpty = false,
                 .decorate = true}) {}

  void BuildTree() {
    const int home = tree_.Add(0, "home", ModelTree::Kind::kDirectory);
    const int work = tree_.Add(0, "work", ModelTree::Kind::kDirectory);
    directories_ = {{0, {}}, {home, {"home"}}, {work, {"work"}}};
    const std::size_t count = 6 + random_.Below(16);
    for (std::size_t i = 0; i < count; ++i) AddRandomEntry();
  }

  // One run's worth of lines, with the working directory and home it uses.
  struct Run {
    std::vector<std::string> lines;
    Components workingDirectory;
    std::optional<std::string> homeVariable;  // nothing: unset
    bool viaPipe = false;
    bool crlf = false;
    bool finalLineFeed = true;
  };

  Run MakeRun() {
    Run run;
    std::vector<std::pair<int, Components>> deep;
    for (const auto& directory : directories_) {
      if (!directory.second.empty()) deep.push_back(directory);
    }
    run.workingDirectory = random_.Pick(deep).second;
    const std::string home = tree_.root() + "/home";
    switch (random_.Below(8)) {
      case 0: run.homeVariable = std::nullopt; break;
      case 1: run.homeVariable = ""; break;
      case 2: run.homeVariable = home + "/"; break;
      case 3: run.homeVariable = tree_.root() + "//work/../home/."; break;
      case 4:
        // Relative: it joins the working directory like any other field.
        if (run.workingDirectory.size() == 1) {
          run.homeVariable = "../home";
          break;
        }
        [[fallthrough]];
      default: run.homeVariable = home;
    }
    fields_.StartRun(run.workingDirectory, run.homeVariable && !run.homeVariable->empty());
    run.viaPipe = random_.Percent(50);
    run.crlf = run.viaPipe && random_.Percent(30);
    const std::size_t count = 1 + random_.Below(10);
    for (std::size_t i = 0; i < count; ++i) run.lines.push_back(MakeLine());
    // Without its line feed an empty last line would not be a line at all.
    run.finalLineFeed = !run.viaPipe || run.lines.back().empty() || random_.Percent(80);
    return run;
  }

 private:
  std::string FreshName(int directory) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::string& name = random_.Pick(kNames);
      if (tree_.node(directory).children.count(name) == 0) return name;
    }
    return "n" + std::to_string(random_.Below(1000000));
  }

  void AddRandomEntry() {
    auto [directory, at] = random_.Pick(directories_);
    const std::string name = FreshName(directory);
    Components path = at;
    path.push_back(name);
    const std::size_t roll = random_.Below(100);
    if (roll < 25 || entries_.empty()) {
      std::string content;
      for (std::size_t i = random_.Below(40); i > 0; --i) content.push_back(static_cast<char>(random_.Below(256)));
      int id = tree_.Add(directory, name, ModelTree::Kind::kFile, content);
      files_.push_back({id, path});
    } else if (roll < 40 && at.size() < 3) {
      int id = tree_.Add(directory, name, ModelTree::Kind::kDirectory);
      directories_.push_back({id, path});
    } else if (roll < 62) {
      // To anything already there: a file, a directory or another link (a chain).
      const Components& to = random_.Pick(entries_);
      tree_.Add(directory, name, ModelTree::Kind::kLink, fields_.LinkText(at, to));
    } else if (roll < 72) {
      tree_.Add(directory, name, ModelTree::Kind::kLink, fields_.LinkText(at, {"nowhere", random_.Pick(kNames)}));
    } else if (roll < 82 && !files_.empty()) {
      const auto& [id, existing] = random_.Pick(files_);
      tree_.AddName(directory, name, id);
    } else if (roll < 87) {
      // A loop: the link itself, or two links leading to each other.
      if (random_.Percent(50)) {
        tree_.Add(directory, name, ModelTree::Kind::kLink, fields_.LinkText(at, path));
      } else {
        Components other = at;
        other.push_back(name + "2");
        tree_.Add(directory, name, ModelTree::Kind::kLink, fields_.LinkText(at, other));
        tree_.Add(directory, name + "2", ModelTree::Kind::kLink, fields_.LinkText(at, path));
        entries_.push_back(other);
      }
    } else {
      tree_.Add(directory, name, ModelTree::Kind::kFile, "plain " + name);
    }
    entries_.push_back(path);
  }

  std::vector<std::string> AllNames() {
    std::vector<std::string> all;
    for (const auto& [path, id] : tree_.Names()) all.push_back(path);
    return all;
  }

  Components RandomPlace() {
    const std::vector<std::string> all = AllNames();
    switch (random_.Below(12)) {
      case 0: return {};
      case 1: return {"home"};
      case 2: {
        Components parts = random_.Pick(directories_).second;
        parts.push_back(random_.Percent(50) ? random_.Pick(kNames) : "new" + std::to_string(random_.Below(3)));
        return parts;
      }
      case 3: {
        Components parts = random_.Pick(directories_).second;
        parts.insert(parts.end(), {"nodir", random_.Pick(kNames)});
        return parts;
      }
      case 4:
      case 5: {
        // Below an existing entry: through a link to a directory, or into a
        // file, a dangling link or a loop.
        Components parts = SplitPath(random_.Pick(all));
        parts.push_back(random_.Pick(kNames));
        return parts;
      }
      default: return SplitPath(random_.Pick(all));
    }
  }

  std::string ForceField() {
    static const std::vector<std::string> kFields = {"true",   "t",     "T",     "TRUE",  "TrUe", "untrue",
                                                     "tomato", " true", "true ", "false", "f",    "yes",
                                                     "1",      " t",    "",      "x,true"};
    return random_.Pick(kFields);
  }

  std::string MakeLine() {
    if (random_.Percent(8)) {
      // Lines without a comma, and blank and comment lines (some with commas).
      static const std::vector<std::string> kMalformed = {"",  "abc", "~",    " ",    "\t", "# x,y", " \t# a,b,true",
                                                          "#", "a#b", "  #,", "\t \t"};
      return random_.Pick(kMalformed);
    }
    Components source;
    const std::size_t roll = random_.Below(10);
    if (roll < 2 && !targets_.empty()) {
      source = random_.Pick(targets_);  // a source that an earlier line made
    } else if (roll < 3) {
      source = random_.Pick(directories_).second;
      source.push_back("missing");
    } else if (roll < 7) {
      source = SplitPath(random_.Pick(AllNames()));
    } else {
      source = RandomPlace();
    }
    Components target = !targets_.empty() && random_.Percent(40) ? random_.Pick(targets_) : RandomPlace();
    targets_.push_back(target);
    const std::string targetField = fields_.Render(target);  // drawn before the source, on every compiler
    std::string line = fields_.Render(source) + "," + targetField;
    if (random_.Percent(75)) line += "," + ForceField();
    return line;
  }

  Random& random_;
  ModelTree& tree_;
  std::vector<std::pair<int, Components>> directories_;  // real ones
  std::vector<std::pair<int, Components>> files_;
  std::vector<Components> entries_;
  std::vector<Components> targets_;
  FieldRenderer fields_;
};

struct Totals {
  std::uint64_t trees = 0;
  std::uint64_t runs = 0;
  std::uint64_t lines = 0;
  std::map<std::string, std::uint64_t> outcomes;  // by the start of the entry
};

// A short name for the kind of a log entry, for the summary.
std::string OutcomeOf(const std::string& text) {
  static const std::vector<std::pair<std::string, std::string>> kKinds = {
      {"Error parsing line", "parse error"},
      {"Source ", "same object"},
      {"Removing symlink", "replaced under force"},
  };
  for (const auto& [start, name] : kKinds) {
    if (text.rfind(start, 0) == 0) return name;
  }
  if (text.rfind("Failed parsing instruction", 0) != 0) return "";
  std::size_t cause = text.find(" due to ");
  std::string rest = text.substr(cause + 8 + kErrorMark.size());
  if (rest.rfind("instruction source", 0) == 0) return "source missing";
  if (rest.rfind("target", 0) == 0) return "target exists";
  if (rest.rfind("refusing", 0) == 0) return "refused: not a link";
  std::size_t reason = rest.rfind(": ");
  return "creation failed: " + rest.substr(reason + 2, rest.size() - reason - 2 - 2 * kSpanEnd.size());
}

// One tree and a few runs over it; the text of the first failure, or empty.
std::string RunCase(std::uint64_t start, Totals& totals) {
  ScratchDirectory scratch;
  Random random(start);
  ModelTree tree(scratch.path());
  CaseBuilder builder(random, tree);
  builder.BuildTree();
  Materialise(tree);
  ++totals.trees;

  std::map<int, ino_t> inodes;
  Snapshot before = TakeSnapshot(scratch.path());
  if (std::string difference = CompareWithModel(before, tree, inodes); !difference.empty()) {
    return "the tree was not made as planned:\n" + difference;
  }

  const std::string initialTree = Describe(before);
  std::string history;
  const std::size_t runs = 1 + random.Below(3);
  for (std::size_t r = 0; r < runs; ++r) {
    CaseBuilder::Run run = builder.MakeRun();
    const std::string workingDirectory = scratch.path() + "/" + Join(run.workingDirectory, "/");
    const std::optional<std::string>& home = run.homeVariable;

    std::vector<std::string> expected;
    bool anyForce = false;
    bool anyFailed = false;
    try {
      for (const std::string& line : run.lines) {
        anyForce |= ModelLine(tree, line, workingDirectory, home, expected, anyFailed, !run.viaPipe);
        if (ModelSkipped(line)) ++totals.outcomes["blank or comment, skipped"];
      }
    } catch (const ModelTree::Outside& outside) {
      return std::string("not run: ") + outside.what();
    }

    RunOptions options;
    options.workingDirectory = workingDirectory;
    if (run.homeVariable) {
      options.environment = {"HOME=" + *run.homeVariable};
    } else {
      options.unsetEnvironment = {"HOME"};
    }
    if (run.viaPipe) {
      options.stdinKind = StdinKind::kPipe;
      for (std::size_t i = 0; i < run.lines.size(); ++i) {
        options.stdinBytes += run.lines[i];
        if (i + 1 < run.lines.size() || run.finalLineFeed) options.stdinBytes += run.crlf ? "\r\n" : "\n";
      }
    } else {
      options.arguments = run.lines;
    }
    RunResult result = RunProgram(options);
    totals.runs += 1;
    totals.lines += run.lines.size();

    std::string expectedLog;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expectedLog += expected[i] + "\n";
      std::string outcome = OutcomeOf(expected[i]);
      // A "Processing" entry with nothing after it is a link made.
      if (outcome.empty() && (i + 1 == expected.size() || expected[i + 1].rfind("Processing", 0) == 0 ||
                              OutcomeOf(expected[i + 1]) == "parse error")) {
        outcome = "link made at a free target";
      }
      if (!outcome.empty()) ++totals.outcomes[outcome];
    }
    history += "run " + std::to_string(r + 1) + " in " + Printable(workingDirectory) + ", HOME " +
               (run.homeVariable ? "\"" + Printable(*run.homeVariable) + "\"" : std::string("unset")) +
               (run.viaPipe ? ", lines piped:\n" : ", lines as arguments:\n");
    for (const std::string& line : run.lines) history += "  " + Printable(line) + "\n";

    Snapshot after = TakeSnapshot(scratch.path());
    std::string problems;
    if (result.status != (anyFailed ? 1 : 0)) {
      problems += "exit status " + std::to_string(result.status) + ", expected " + (anyFailed ? "1" : "0") + "\n";
    }
    if (!result.headersWellFormed) problems += "a log line without a well-formed header\n";
    if (result.entries != expectedLog) {
      problems += "log:\n" + Printable(result.entries) + "expected:\n" + Printable(expectedLog);
    }
    if (std::string unsafe = CheckSafety(before, after, anyForce); !unsafe.empty())
      problems += "unsafe change:\n" + unsafe;
    if (std::string difference = CompareWithModel(after, tree, inodes); !difference.empty()) {
      problems += "tree differs from the model:\n" + difference;
    }
    if (!problems.empty()) {
      return "tree before the first run:\n" + initialTree + history + problems + "tree now:\n" + Describe(after);
    }
    before = std::move(after);
  }
  return "";
}

TEST(Reliability, RandomTreesKeepEveryRealFileAndLogWhatHappened) {
  Totals totals;
  const RandomCases run =
      RunRandomCases("MKLINKS_RELIABILITY_CASES", 300, [&](std::uint64_t start) { return RunCase(start, totals); });
  if (!run.failure.empty()) {
    ADD_FAILURE() << run.failure;
    return;
  }
  std::cout << "reliability: " << totals.trees << " trees, " << totals.runs << " runs, " << totals.lines
            << " instruction lines (random start " << run.start << ")\n";
  for (const auto& [outcome, count] : totals.outcomes) std::cout << "  " << outcome << ": " << count << "\n";
}

// The model itself, on cases whose answers are known by hand: a wrong model
// would otherwise pass or fail the random cases for the wrong reason.
TEST(Reliability, ModelAgreesWithHandWorkedCases) {
  const std::string w = "/r/work";
  const std::optional<std::string> home = std::string("/r/home");
  struct Case {
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"~", "/r/home"},        {"~/x", "/r/home/x"},   {"\"~\\a b\"", "/r/home/a b"},
      {"~d", "/r/work/~d"},    {"x~", "/r/work/x~"},   {"./~", "/r/work/~"},
      {"", "/r/work"},         {"../../../..", "/"},   {"a//b/./c/", "/r/work/a/b/c"},
      {"/r/a\\..\\b", "/r/b"}, {"~\"/x", "/r/home/x"}, {"\"\"~", "/r/home"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelNormalize(c.field, w, home), c.expected) << c.field;
  EXPECT_EQ(ModelNormalize("~/x", w, std::nullopt), "/r/work/~/x");
  EXPECT_EQ(ModelNormalize("~/x", w, std::string()), "/r/work/~/x");

  for (const char* yes : {"t", "T", "true", "untrue", "TrUe", "tomato", "true ", " true"})
    EXPECT_TRUE(ModelForce(yes)) << yes;
  for (const char* no : {"", "f", "false", " t", " true ", "yes", "1"}) EXPECT_FALSE(ModelForce(no)) << no;

  ModelTree tree("/r");
  int dir = tree.Add(0, "dir", ModelTree::Kind::kDirectory);
  tree.Add(dir, "file", ModelTree::Kind::kFile, "x");
  tree.Add(0, "up", ModelTree::Kind::kLink, "dir/../dir");
  tree.Add(dir, "back", ModelTree::Kind::kLink, "../dir/file");
  tree.Add(0, "loop", ModelTree::Kind::kLink, "/r/loop");
  tree.Add(0, "dangling", ModelTree::Kind::kLink, "nowhere");
  tree.Add(0, "plain", ModelTree::Kind::kFile, "y");
  EXPECT_EQ(tree.Resolve("/r/up/back", true).node, tree.Resolve("/r/dir/file", false).node);
  EXPECT_EQ(tree.Resolve("/r/loop", true).error, ELOOP);
  EXPECT_EQ(tree.Resolve("/r/loop", false).error, 0);
  EXPECT_EQ(tree.Resolve("/r/loop/x", false).error, ELOOP);
  EXPECT_EQ(tree.Resolve("/r/dangling/x", false).error, ENOENT);
  EXPECT_FALSE(tree.Resolve("/r/dangling/x", false).missingLast);
  EXPECT_EQ(tree.Resolve("/r/plain/x", false).error, ENOTDIR);
  EXPECT_EQ(tree.CreateLink("/r/up/new", "/r/plain"), 0);
  EXPECT_EQ(tree.node(tree.Resolve("/r/dir/new", false).node).content, "/r/plain");
  EXPECT_EQ(tree.CreateLink("/r/dir/new", "/r/plain"), EEXIST);
  EXPECT_EQ(tree.CreateLink("/r/nodir/new", "/r/plain"), ENOENT);

  for (const char* skipped : {"", " ", "\t \t", "#", "# a,b", " \t#x"}) EXPECT_TRUE(ModelSkipped(skipped)) << skipped;
  for (const char* line : {"a#b", "a,#b", "\r", "\r#", " x"}) EXPECT_FALSE(ModelSkipped(line)) << line;

  // A few whole lines through the placement model.
  std::vector<std::string> entries;
  bool failed = false;
  ModelLine(tree, "/r/plain,/r/dangling,t", w, home, entries, failed);
  ModelLine(tree, "/r/dir/file,/r/up/back", w, home, entries, failed);
  ModelLine(tree, "  # /r/plain,/r/new", w, home, entries, failed);
  EXPECT_FALSE(failed);
  ModelLine(tree, "/r/dir,/r/plain,true", w, home, entries, failed);
  EXPECT_TRUE(failed);
  failed = false;
  ModelLine(tree, "nothing", w, home, entries, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(entries,
            (std::vector<std::string>{
                entry::Processing("/r/plain", "/r/dangling", true), entry::Removing("/r/dangling"),
                entry::Processing("/r/dir/file", "/r/up/back", false), entry::Same("/r/dir/file", "/r/up/back"),
                entry::Processing("/r/dir", "/r/plain", true),
                entry::Failed("/r/dir", "/r/plain", true, entry::Refusing("/r/plain")), entry::ParseError("nothing")}));
  EXPECT_EQ(tree.node(tree.Resolve("/r/dangling", false).node).content, "/r/plain");
}

}  // namespace
}  // namespace mklinks::test
