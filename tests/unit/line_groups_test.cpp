// Which lines may be placed side by side: grouped by their target's
// directory, tied where one depends on another, all in order where a way
// runs through a link or cannot be examined.
#include "core/line_groups.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mklinks {
namespace {

// What is on disk: every path not named is missing.
enum class Kind { kDirectory, kLink, kDenied };

// A disk, the lines to place and whether missing directories are made, with the grouping that must
// come of them.
struct Case {
  const char* name;
  std::map<std::string, Kind> disk;
  std::vector<std::pair<std::string, std::string>> lines;  // source, target
  // Whether the run makes the missing directories on a target's way. Two groups that would make
  // the same directory are then tied.
  bool parents;
  // Each line's group, numbered by first line; empty: every line in order.
  std::vector<std::uint32_t> groups;
};

// Groups the lines of a case, with a look that answers from the case's map instead of a real disk.
// If looked is given, it receives every path asked about, in order and with repeats, also those
// that turn out missing or denied.
LineGroups Group(const Case& c, std::vector<std::string>* looked = nullptr) {
  std::vector<GroupedPaths> paths;
  for (const auto& [source, target] : c.lines) paths.push_back({source, target});
  const LookAtEntry look = [&c, looked](std::string_view path) -> OsResult<EntryInfo> {
    if (looked != nullptr) looked->emplace_back(path);
    OsResult<EntryInfo> result;
    auto found = c.disk.find(std::string(path));
    if (found == c.disk.end()) {
      // Missing and denied are told apart by their cause. A missing entry is an ordinary answer,
      // since nothing there can lead elsewhere, but one that is denied might be a link, and that
      // puts every line in order.
      result.error = OsFailure{std::string("lstat"), FailureReason(), FailureCause::kNotFound};
      return result;
    }
    if (found->second == Kind::kDenied) {
      result.error = OsFailure{std::string("lstat"), FailureReason(), FailureCause::kDenied};
      return result;
    }
    // A link is reported as the entry itself, as lstat does, and so not as a directory, even where
    // it leads to one.
    result.value.isSymlink = found->second == Kind::kLink;
    result.value.isDirectory = found->second == Kind::kDirectory;
    result.value.volume = 1;
    // All entries share one volume, so the index alone tells them apart. It is made from the
    // path's hash, which gives one path the same index at each look, and the lowest bit is set so
    // that it is not 0.
    result.value.fileIndex = std::hash<std::string>()(found->first) | 1;
    return result;
  };
  return GroupLines(paths, PathStyle::kPosix, c.parents, look);
}

// The farm's tree: /src holds the sources, /dst/a, /dst/b and /dst/c are
// directories, /dst/l is a link to one of them.
std::map<std::string, Kind> Farm() {
  // Every ancestor has to be listed, because a path that is not in the map counts as missing,
  // whatever is listed below it.
  return {{"/", Kind::kDirectory},      {"/src", Kind::kDirectory},   {"/src/x", Kind::kDirectory},
          {"/dst", Kind::kDirectory},   {"/dst/a", Kind::kDirectory}, {"/dst/b", Kind::kDirectory},
          {"/dst/c", Kind::kDirectory}, {"/dst/l", Kind::kLink},      {"/locked", Kind::kDenied}};
}

// The cases show two outcomes of a dependency. Where one line's path is another's target, backup
// or temporary name, or lies in a directory the other makes, only their two groups are joined.
// Where a way runs through a link, through a place where the run will put one, or through
// something that cannot be examined, it is not known where it ends, and all lines stay in order.
TEST(LineGroups, TargetsDirectoriesAndTheTiesBetweenThem) {
  const std::vector<std::uint32_t> inOrder;
  const Case cases[] = {
      {"one group per target directory, numbered by first line",
       Farm(),
       {{"/src/1", "/dst/a/1"}, {"/src/2", "/dst/b/2"}, {"/src/3", "/dst/a/3"}, {"/src/4", "/dst/c/4"}},
       false,
       {0, 1, 0, 2}},
      {"two lines, one target",
       Farm(),
       {{"/src/1", "/dst/a/t"}, {"/src/2", "/dst/b/2"}, {"/src/3", "/dst/a/t"}},
       false,
       {0, 1, 0}},
      {"a source that is another line's target",
       Farm(),
       {{"/src/1", "/dst/a/1"}, {"/dst/a/1", "/dst/b/2"}, {"/src/3", "/dst/c/3"}},
       false,
       {0, 0, 1}},
      // The run's own link leads such a way elsewhere, where other groups may
      // be at work.
      {"a source below a later line's target: in order",
       Farm(),
       {{"/dst/a/d/f", "/dst/b/2"}, {"/src/3", "/dst/c/3"}, {"/src/x", "/dst/a/d"}},
       false,
       inOrder},
      {"a target whose way runs through another line's target: in order",
       Farm(),
       {{"/src/1", "/dst/a/d/1"}, {"/src/2", "/dst/b/2"}, {"/src/x", "/dst/a/d"}},
       false,
       inOrder},
      {"a target whose way runs through a target two directories up: in order",
       Farm(),
       {{"/src/1", "/dst/a/d/e/1"}, {"/src/2", "/dst/b/2"}, {"/src/x", "/dst/a/d"}},
       false,
       inOrder},
      {"a source that is another line's target's backup",
       Farm(),
       {{"/src/1", "/dst/a/x"}, {"/dst/a/x.mklinks-backup.3", "/dst/b/2"}, {"/src/3", "/dst/c/3"}},
       false,
       {0, 0, 1}},
      {"a source that is a temporary name beside another line's target",
       Farm(),
       {{"/src/1", "/dst/a/x"}, {"/dst/a/.mklinks-0123456789abcdef.tmp", "/dst/b/2"}, {"/src/3", "/dst/c/3"}},
       false,
       {0, 0, 1}},
      {"a source below a backup of another line's target: in order",
       Farm(),
       {{"/src/1", "/dst/a/x"}, {"/dst/a/x.mklinks-backup/f", "/dst/b/2"}},
       false,
       inOrder},
      {"a source in a directory that another line's --parents makes",
       Farm(),
       {{"/src/1", "/dst/new/p/1"}, {"/dst/new/f", "/dst/b/2"}, {"/src/3", "/dst/c/3"}},
       true,
       {0, 0, 1}},
      {"a name like a backup of no target is no tie",
       Farm(),
       {{"/src/1", "/dst/a/x"}, {"/dst/a/y.mklinks-backup", "/dst/b/2"}},
       false,
       {0, 1}},
      {"a target beside a source is no tie", Farm(), {{"/src/x/1", "/dst/a/1"}, {"/src/2", "/src/x/2"}}, false, {0, 1}},
      {"missing directories that --parents makes for two groups",
       Farm(),
       {{"/src/1", "/dst/new/p/1"}, {"/src/2", "/dst/new/q/2"}, {"/src/3", "/dst/b/3"}},
       true,
       {0, 0, 1}},
      {"the same missing directories without --parents",
       Farm(),
       {{"/src/1", "/dst/new/p/1"}, {"/src/2", "/dst/new/q/2"}, {"/src/3", "/dst/b/3"}},
       false,
       {0, 1, 2}},
      {"missing directories below different existing ones",
       Farm(),
       {{"/src/1", "/dst/a/new/1"}, {"/src/2", "/dst/b/new/2"}},
       true,
       {0, 1}},
      {"a target directory that is a link: in order",
       Farm(),
       {{"/src/1", "/dst/l/1"}, {"/src/2", "/dst/a/2"}},
       false,
       inOrder},
      {"a way below a link: in order", Farm(), {{"/src/1", "/dst/l/new/1"}, {"/src/2", "/dst/a/2"}}, true, inOrder},
      {"a source's way through a link: in order",
       Farm(),
       {{"/dst/l/x", "/dst/b/1"}, {"/src/2", "/dst/a/2"}},
       false,
       inOrder},
      {"a way that cannot be examined: in order",
       Farm(),
       {{"/src/1", "/locked/d/1"}, {"/src/2", "/dst/a/2"}},
       false,
       inOrder},
      {"everything tied: one group",
       Farm(),
       {{"/src/1", "/dst/a/1"}, {"/dst/a/1", "/dst/b/2"}, {"/dst/b/2", "/dst/c/3"}},
       false,
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const LineGroups groups = Group(c);
    // An empty list stands for the fallback to input order, where there are no group numbers to
    // compare.
    if (c.groups.empty()) {
      EXPECT_TRUE(groups.inOrder) << c.name;
      continue;
    }
    EXPECT_FALSE(groups.inOrder) << c.name;
    EXPECT_EQ(groups.groupOf, c.groups) << c.name;
    // The numbers start at 0 and have no gaps, so the count is the highest plus one: 0, 1, 0, 2
    // makes 3 groups.
    std::uint32_t most = 0;
    for (std::uint32_t group : c.groups) most = std::max(most, group);
    EXPECT_EQ(groups.count, most + 1) << c.name;
  }
}

// Directories are told apart by volume and file index, not by spelling, so two spellings of one
// directory must not become two groups that work in it at once.
TEST(LineGroups, OneDirectoryUnderTwoNamesIsOneGroup) {
  // "/dst/A" is "/dst/a" under another name (a case-folding file system).
  Case c{"", Farm(), {{"/src/1", "/dst/a/1"}, {"/src/2", "/dst/A/2"}, {"/src/3", "/dst/b/3"}}, false, {}};
  c.disk["/dst/A"] = Kind::kDirectory;
  std::vector<GroupedPaths> paths;
  for (const auto& [source, target] : c.lines) paths.push_back({source, target});
  // The look in Group takes the index from the exact spelling and would make "/dst/A" a directory
  // of its own, so this one hashes the path in lower case: both names give the index of "/dst/a".
  const LookAtEntry look = [&c](std::string_view path) -> OsResult<EntryInfo> {
    OsResult<EntryInfo> result;
    if (c.disk.count(std::string(path)) == 0) {
      result.error = OsFailure{std::string("lstat"), FailureReason(), FailureCause::kNotFound};
      return result;
    }
    result.value.isDirectory = true;
    result.value.volume = 1;
    std::string folded(path);
    // The cast to unsigned char is needed because tolower is undefined for a negative value, which
    // a plain char above 0x7F can be.
    for (char& letter : folded) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    result.value.fileIndex = std::hash<std::string>()(folded) | 1;
    return result;
  };
  const LineGroups groups = GroupLines(paths, PathStyle::kPosix, false, look);
  EXPECT_FALSE(groups.inOrder);
  EXPECT_EQ(groups.groupOf, (std::vector<std::uint32_t>{0, 0, 1}));
}

// Paths are compared by their hashes: two targets in two directories that
// share a hash tie their groups, and so does a source of that hash, as if
// the paths were one. A collision only ties more.
TEST(LineGroups, TwoTargetsOfOneHashTieTheirGroups) {
  Case c{"", Farm(), {{"/src/1", "/dst/a/1"}, {"/src/2", "/dst/b/2"}, {"/src/3", "/dst/c/3"}}, false, {}};
  std::vector<GroupedPaths> paths;
  for (const auto& [source, target] : c.lines) paths.push_back({source, target});
  // Every path is a directory here and none is a link or missing, so only the hashes can tie the
  // groups.
  const LookAtEntry look = [](std::string_view path) -> OsResult<EntryInfo> {
    OsResult<EntryInfo> result;
    result.value.isDirectory = true;
    result.value.volume = 1;
    result.value.fileIndex = std::hash<std::string_view>()(path) | 1;
    return result;
  };
  std::vector<GroupedHashes> alone;
  for (const GroupedPaths& line : paths) alone.push_back(HashesOf(PathStyle::kPosix, line));
  // The starting point: with their own hashes the three lines are independent, so each tie below
  // comes from the one hash that is changed.
  EXPECT_EQ(GroupLines(paths, alone, PathStyle::kPosix, false, look).groupOf, (std::vector<std::uint32_t>{0, 1, 2}));

  std::vector<GroupedHashes> sharedTarget = alone;
  sharedTarget[2].target = sharedTarget[0].target;
  EXPECT_EQ(GroupLines(paths, sharedTarget, PathStyle::kPosix, false, look).groupOf,
            (std::vector<std::uint32_t>{0, 1, 0}));

  std::vector<GroupedHashes> sourceAsTarget = alone;
  sourceAsTarget[1].source = sourceAsTarget[2].target;
  EXPECT_EQ(GroupLines(paths, sourceAsTarget, PathStyle::kPosix, false, look).groupOf,
            (std::vector<std::uint32_t>{0, 1, 1}));
}

TEST(LineGroups, EachDirectoryOnTheWaysIsLookedAtOnce) {
  Case c{"", Farm(), {}, true, {}};
  for (int line = 0; line < 200; ++line) {
    const std::string n = std::to_string(line);
    c.lines.push_back({"/src/x/" + n, "/dst/" + std::string(1, static_cast<char>('a' + line % 3)) + "/" + n});
  }
  std::vector<std::string> looked;
  const LineGroups groups = Group(c, &looked);
  EXPECT_EQ(groups.count, 3u);
  // The order of the looks does not matter here. Sorting keeps repeats, so a directory looked at
  // twice would still fail the comparison, and so would a look at a source or target itself.
  std::sort(looked.begin(), looked.end());
  EXPECT_EQ(looked, (std::vector<std::string>{"/", "/dst", "/dst/a", "/dst/b", "/dst/c", "/src", "/src/x"}));
}

}  // namespace
}  // namespace mklinks
