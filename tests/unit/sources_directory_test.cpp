#include "core/sources_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_process.h"

namespace mklinks {
namespace {

SourcesDirectory Find(const std::vector<std::string>& lines) {
  test::FakeProcess process;
  process.home = "/home/u";
  LineList list;
  for (const std::string& line : lines) list.Append(line);
  return FindSourcesDirectory(list, process);
}

TEST(SourcesDirectory, IsTheDeepestDirectoryHoldingEverySource) {
  struct Case {
    std::vector<std::string> lines;
    std::string path;
    bool tooWide;
  };
  const Case cases[] = {
      {{"~/dots/vimrc,~/.vimrc", "# a comment", "not a line", "", "~/dots/config/nvim,~/.config/nvim"},
       "/home/u/dots",
       false},
      {{"/home/u/dots/config/nvim,~/.config/nvim"}, "/home/u/dots/config", false},
      {{"relative/vimrc,~/.vimrc"}, "/work/relative", false},
      // The home directory itself, and the root, hold far more than mklinks' links.
      {{"~/dots/vimrc,~/.vimrc", "~/.profile-source,~/.profile"}, "/home/u", true},
      {{"/etc/hosts,~/hosts", "/home/u/dots/vimrc,~/.vimrc"}, "/", true},
      // So does one above the home: every user's home is below /home.
      {{"/home/other/dots/x,~/x", "/home/u/dots/vimrc,~/.vimrc"}, "/home", true},
      {{"# nothing but a comment"}, "", false},
  };
  for (const Case& c : cases) {
    SourcesDirectory found = Find(c.lines);
    EXPECT_EQ(found.path, c.path) << c.lines.front();
    EXPECT_EQ(found.tooWide, c.tooWide) << c.lines.front();
  }
}

}  // namespace
}  // namespace mklinks
