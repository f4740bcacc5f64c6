#include "core/source_way.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_file_system.h"

namespace mklinks {
namespace {

using test::FakeFileSystem;
using test::Op;

// A home whose config directory is a link into the repository, by an
// absolute and then a relative content.
FakeFileSystem Home() {
  FakeFileSystem files;
  files.AddDirectory("/home");
  files.AddDirectory("/home/dots");
  files.AddDirectory("/home/dots/config");
  files.AddDirectory("/home/dots/config/nvim");
  files.AddFile("/home/dots/config/nvim/init.vim");
  files.AddSymlink("/home/.config", "/home/dots-link/config");
  files.AddSymlink("/home/dots-link", "dots");
  files.AddDirectory("/home/other");
  return files;
}

EntryInfo EntryOf(FakeFileSystem& files, const std::string& path) { return files.QueryEntry(path).value; }

TEST(SourceWay, MeetsEveryDirectoryAndLinkOnTheWayByIdentity) {
  struct Case {
    const char* entry;
    bool met;
  };
  const Case cases[] = {
      {"/home", true},
      {"/home/.config", true},    // a link on the way
      {"/home/dots-link", true},  // a link in that link's content, relative
      {"/home/dots", true},       // the directory the links lead into
      {"/home/dots/config", true},
      {"/home/dots/config/nvim/init.vim", true},  // the path's own last entry
      {"/home/other", false},
  };
  for (const Case& c : cases) {
    FakeFileSystem files = Home();
    const EntryInfo entry = EntryOf(files, c.entry);
    EXPECT_EQ(PathRunsThrough("/home/.config/nvim/init.vim", entry, files), c.met) << c.entry;
    WayToDirectory kept;
    EXPECT_EQ(PathRunsThrough("/home/.config/nvim/init.vim", entry, files, &kept), c.met) << c.entry << ", kept";
  }
}

TEST(SourceWay, TheWayToADirectoryIsWalkedOnceForItsPaths) {
  FakeFileSystem files = Home();
  files.AddFile("/home/dots/config/nvim/other.vim");
  const EntryInfo elsewhere = EntryOf(files, "/home/other");
  WayToDirectory kept;
  EXPECT_FALSE(PathRunsThrough("/home/.config/nvim/init.vim", elsewhere, files, &kept));
  files.ClearCalls();
  EXPECT_FALSE(PathRunsThrough("/home/.config/nvim/other.vim", elsewhere, files, &kept));
  ASSERT_EQ(files.calls().size(), 1u) << "only the last element is looked at";
  EXPECT_EQ(files.calls()[0].path, "/home/dots/config/nvim/other.vim");
  // What was kept still answers for the entries on the way.
  EXPECT_TRUE(PathRunsThrough("/home/.config/nvim/other.vim", EntryOf(files, "/home/.config"), files, &kept));
  // Another directory is walked anew.
  files.ClearCalls();
  EXPECT_TRUE(PathRunsThrough("/home/dots/config/x", EntryOf(files, "/home/dots"), files, &kept));
  EXPECT_EQ(kept.directory, "/home/dots/config");
}

TEST(SourceWay, AnEntryWithoutIdentityOrAWayThatEndsMeetsNothing) {
  FakeFileSystem files = Home();
  EXPECT_FALSE(PathRunsThrough("/home/.config/nvim/init.vim", EntryInfo{}, files));
  files.AddSymlink("/home/loop", "/home/loop");
  EXPECT_FALSE(PathRunsThrough("/home/loop/x", EntryOf(files, "/home/other"), files));
  EXPECT_TRUE(PathRunsThrough("/home/loop/x", EntryOf(files, "/home/loop"), files));
}

}  // namespace
}  // namespace mklinks
