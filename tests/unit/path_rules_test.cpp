/*
 * Checks lexical path rules for Windows and POSIX by comparing literal paths with the answers
 * expected for them. Apart from the one that builds very long paths, the tests are tables walked
 * by a loop, so a new rule or edge case is usually one more row. Where a rule has both a form for
 * one style and a form that takes a PathStyle, the same row goes through both, which also checks
 * that the style picks the right rule. The tests share no state and can run in any order.
 */
#include "core/path_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mklinks {
namespace {

// Quotes and escapes the path for a failure message, so that an empty path, a trailing space or a
// byte outside ASCII can be seen.
std::string Printable(std::string_view text) { return testing::PrintToString(std::string(text)); }

// The volume name is the prefix that cleaning must not touch and that ".." cannot climb out of, so
// its exact end matters to the tests of cleaning, absolute paths and data streams below.
TEST(PathRulesWindows, VolumeName) {
  struct Case {
    std::string_view path;
    // Written out as text for the reader, but just its size is compared. Keep it an exact prefix
    // of path, separators and letter case included.
    std::string_view volume;
  };
  const Case cases[] = {
      // A colon as the second byte, whatever comes first.
      {"D:\\x", "D:"},
      {"d:", "d:"},
      {"D:x", "D:"},
      {"1:\\x", "1:"},
      {"/:x", "/:"},
      // No leading separator, or a single one.
      {"", ""},
      {"x", ""},
      {"NUL", ""},
      {":", ""},
      {"x\\:", ""},
      {"\\x", ""},
      {"/x/y", ""},
      {"\\", ""},
      // \\.\UNC: prefix, host and share.
      {"\\\\.\\UNC\\host\\share\\x", "\\\\.\\UNC\\host\\share"},
      {"//./UNC/host/share/x", "//./UNC/host/share"},
      {"\\\\.\\unc\\host\\share\\x", "\\\\.\\unc\\host\\share"},
      {"\\\\.\\UnC\\host\\share", "\\\\.\\UnC\\host\\share"},
      {"\\\\.\\UNC\\host\\share\\", "\\\\.\\UNC\\host\\share"},
      {"\\\\.\\UNC\\host", "\\\\.\\UNC\\host"},
      {"\\\\.\\UNC\\", "\\\\.\\UNC\\"},
      {"\\\\.\\UNC", "\\\\.\\UNC"},
      // Not followed by a separator, so UNCx is just the device's element.
      {"\\\\.\\UNCx\\y", "\\\\.\\UNCx"},
      // Device paths: the prefix and the next element.
      {"\\\\?\\D:\\x", "\\\\?\\D:"},
      {"//?/D:/x", "//?/D:"},
      {"\\\\.\\COM1", "\\\\.\\COM1"},
      {"\\\\.\\pipe\\name", "\\\\.\\pipe"},
      {"\\??\\x", "\\??\\x"},
      {"\\??\\C:\\x", "\\??\\C:"},
      {"/?\?/x/y", "/?\?/x"},
      {"\\\\.", "\\\\."},
      {"\\\\?", "\\\\?"},
      {"\\??", "\\??"},
      {"\\\\.\\", "\\\\.\\"},
      // "\??" must end an element; "\??x" is a plain rooted path.
      {"\\??x\\y", ""},
      // UNC: two separators, host and share.
      {"\\\\server\\share\\x", "\\\\server\\share"},
      {"//server/share", "//server/share"},
      {"/\\server/share\\x", "/\\server/share"},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"\\\\server", "\\\\server"},
      {"\\\\server\\", "\\\\server\\"},
      {"\\\\.x\\share\\y", "\\\\.x\\share"},
      {"\\\\", "\\\\"},
      // The separators are counted after the first two bytes, so a third
      // leading one already ends the host.
      {"\\\\\\a\\b\\c", "\\\\\\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsVolumeNameLength(c.path), c.volume.size()) << Printable(c.path);
  }
}

// A drive alone is not enough: "D:x" depends on the drive's working directory, and "\x" on the
// current drive. Both must be false, or a path that depends on the process would pass as a fixed
// one.
TEST(PathRulesWindows, AbsolutePath) {
  struct Case {
    std::string_view path;
    bool absolute;
  };
  const Case cases[] = {
      {"D:\\x", true},
      {"D:/x", true},
      {"d:\\", true},
      {"1:\\x", true},
      {"D:", false},
      {"D:x", false},
      {"", false},
      {"x", false},
      {"NUL", false},
      {"\\x", false},
      {"/x", false},
      {"\\", false},
      // Two leading separators: absolute even when only the volume is there.
      {"\\\\server\\share\\x", true},
      {"//server/share", true},
      {"\\\\server", true},
      {"\\\\?\\D:\\x", true},
      {"\\\\.\\UNC\\host\\share", true},
      {"\\\\.", true},
      // "\??\x" is all volume name; it needs a separator after it.
      {"\\??\\x", false},
      {"\\??\\x\\y", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAbsoluteWindowsPath(c.path), c.absolute) << Printable(c.path);
    // The same expectation through the form that takes a style, so a style sent to the wrong rule
    // fails here.
    EXPECT_EQ(IsAbsolutePath(PathStyle::kWindows, c.path), c.absolute) << Printable(c.path);
  }
}

// Cleaning must not change what kind of path it is given. The volume keeps its letters, ".." stops
// at the root, and where dropping elements would bring a drive or device prefix to the front, a
// "." element is put before it.
TEST(PathRulesWindows, Clean) {
  struct Case {
    std::string_view path;
    std::string_view cleaned;
  };
  const Case cases[] = {
      {"D:/a//b/./c/", "D:\\a\\b\\c"},
      {"D:\\a\\..\\..\\x", "D:\\x"},
      {"D:\\work/../../../x", "D:\\x"},
      {"D:/..", "D:\\"},
      {"D:/", "D:\\"},
      {"D:\\\\/\\", "D:\\"},
      {"d:/Temp", "d:\\Temp"},
      {"D:\\work/a/./b/../c", "D:\\work\\a\\c"},
      {"D:\\work/a\\...\\b", "D:\\work\\a\\...\\b"},
      {"D:\\work/x.", "D:\\work\\x."},
      {"D:\\work/x ", "D:\\work\\x "},
      {"D:\\work/ ", "D:\\work\\ "},
      {"D:\\work/D:x", "D:\\work\\D:x"},
      {"D:\\work/PROGRA~1", "D:\\work\\PROGRA~1"},
      {"D:\\work/..a/a../.b", "D:\\work\\..a\\a..\\.b"},
      {"1:/x", "1:\\x"},
      // A volume on its own stays as it is, separators turned to "\".
      {"//server/share", "\\\\server\\share"},
      {"\\\\.\\UNC\\host\\share", "\\\\.\\UNC\\host\\share"},
      {"//./pipe", "\\\\.\\pipe"},
      {"D:", "D:"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"//server/share/", "\\\\server\\share\\"},
      {"//server/share/../x", "\\\\server\\share\\x"},
      {"\\\\?\\D:\\x", "\\\\?\\D:\\x"},
      {"//?/D:/a/../..", "\\\\?\\D:\\"},
      {"\\\\.\\UNC\\Host\\Share\\a\\..\\b", "\\\\.\\UNC\\Host\\Share\\b"},
      {"\\??\\C:\\x\\..", "\\??\\C:\\"},
      // Rooted without a volume (no working directory).
      {"/docs", "\\docs"},
      {"/", "\\"},
      {"//", "\\\\"},
      {"/a/../..", "\\"},
      // A device prefix built by cleaning is disarmed.
      {"/a/../?\?/x", "\\.\\??\\x"},
      {"/a/..\\??", "\\.\\??"},
      {"\\.\\??\\x", "\\.\\??\\x"},
      {"/?/x", "\\?\\x"},
      // Relative paths, which a caller never passes, still clean sanely.
      {"", "."},
      {"a/..", "."},
      {"../a/../../b", "..\\..\\b"},
      {"a/b/../../../c/", "..\\c"},
      {"D:a/../..", "D:.."},
      {"D:a/..", "D:."},
      {"a/../c:", ".\\c:"},
      {"a/../c:/x", ".\\c:\\x"},
      {"x/c:", "x\\c:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanWindowsPath(c.path), c.cleaned) << Printable(c.path);
    EXPECT_EQ(CleanPath(PathStyle::kWindows, std::string(c.path)), c.cleaned) << Printable(c.path);
  }
}

// The name that counts ends at the first dot, loses its trailing spaces and is compared without
// regard to case: "Com1 .log" comes down to com1. COM and LPT need exactly one digit after them,
// so "COM10" and "COM" are ordinary names. A leading space or dot also makes an ordinary name.
TEST(PathRulesWindows, ADeviceNameAsTheLastElementWithAnyExtensionNamesADevice) {
  // The superscript digits are two bytes each in UTF-8; the row ending in \xC2\xB4 is a
  // neighbouring character that is no digit and must not match. A \x escape swallows as many hex
  // digits as follow it, so a new row with a letter from a to f or a digit right after one needs
  // its literal split.
  const struct {
    std::string_view path;
    bool device;
  } cases[] = {
      {"D:\\x\\CON", true},
      {"D:\\x\\con", true},
      {"D:\\x\\nul.txt", true},
      {"D:\\x\\Aux.tar.gz", true},
      {"D:\\x\\prn.", true},
      {"D:\\x\\nul ", true},
      {"D:\\x\\Com1 .log", true},
      {"D:\\x\\com0", true},
      {"D:\\x\\LPT9", true},
      {"D:\\x\\lpt\xC2\xB9", true},  // superscript one
      {"D:\\x\\COM\xC2\xB3.txt", true},
      {"\\\\host\\share\\con", true},
      {"D:\\con", true},
      {"D:\\x\\CONSOLE", false},
      {"D:\\x\\co", false},
      {"D:\\x\\conx.txt", false},
      {"D:\\x\\COM10", false},
      {"D:\\x\\COM", false},
      {"D:\\x\\LPTa", false},
      {"D:\\x\\COM\xC2\xB4", false},
      {"D:\\x\\ nul", false},
      {"D:\\x\\.nul", false},
      {"D:\\x\\n.ul", false},
      {"D:\\con\\x", false},  // only the last element
      {"D:\\", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesDevice(PathStyle::kWindows, c.path), c.device) << Printable(c.path);
    // POSIX reserves no such names, so even the rows that are devices on Windows must be false
    // here.
    EXPECT_FALSE(NamesDevice(PathStyle::kPosix, c.path)) << Printable(c.path);
  }
  EXPECT_FALSE(NamesDevice(PathStyle::kPosix, "/home/me/con"));
}

// The search for a colon has to start after the volume name, or each drive path would look like a
// stream. "\\?\D:\x" has its colon inside the volume and is plain; "\\?\D:\x:y" has a second one
// behind it and is not. A colon with nothing after it, as in "D:\x\trailing:", counts too.
TEST(PathRulesWindows, AColonAfterTheVolumeNameNamesADataStream) {
  const struct {
    std::string_view path;
    bool stream;
  } cases[] = {
      {"D:\\x\\file", false},
      {"D:\\", false},
      {"D:", false},
      {"\\\\host\\share\\x", false},
      {"\\\\?\\D:\\x", false},
      {"\\\\?\\UNC\\host\\share\\x", false},
      {"\\\\?\\Volume{1234}\\x", false},
      // file:stream, and an element that reads like a drive.
      {"D:\\x\\file:stream", true},
      {"D:\\x\\file::$DATA", true},
      {"D:\\x\\C:bar", true},
      {"D:\\x:y\\file", true},
      {"D:\\x\\trailing:", true},
      {"\\\\host\\share\\x:y", true},
      {"\\\\?\\D:\\x:y", true},
      {"\\\\?\\UNC\\host\\share\\x:y", true},
      // "D:x" is relative to the drive's own working directory: its volume is "D:".
      {"D:x:y", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesDataStream(PathStyle::kWindows, c.path), c.stream) << Printable(c.path);
    // On POSIX a ':' is a character like any other.
    EXPECT_FALSE(NamesDataStream(PathStyle::kPosix, c.path)) << Printable(c.path);
  }
  EXPECT_FALSE(NamesDataStream(PathStyle::kPosix, "/home/me/a:b"));
}

// The first byte decides. A backslash, a drive or a tilde has no meaning at the start of a POSIX
// path.
TEST(PathRulesPosix, AbsolutePath) {
  struct Case {
    std::string_view path;
    bool absolute;
  };
  const Case cases[] = {
      {"/", true},    {"/x", true},   {"//x", true},   {"", false},    {"x", false},
      {"./x", false}, {"\\x", false}, {"D:/x", false}, {"~/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAbsolutePosixPath(c.path), c.absolute) << Printable(c.path);
    EXPECT_EQ(IsAbsolutePath(PathStyle::kPosix, c.path), c.absolute) << Printable(c.path);
  }
}

// A backslash, a colon and a trailing space are ordinary characters here and must survive. Unlike
// on Windows, where "//" stays two separators, leading slashes collapse to one.
TEST(PathRulesPosix, Clean) {
  struct Case {
    std::string_view path;
    std::string_view cleaned;
  };
  // A ".." that has nothing to undo is dropped at the root but kept in a relative path. In
  // "../a/../../b" the first stays, the second undoes a, and the third finds just the kept ".."
  // before it and stays as well, giving "../../b".
  const Case cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/./", "/"},
      {"/..", "/"},
      {"/a//b/./c/", "/a/b/c"},
      {"/a/../../x", "/x"},
      {"/work/../../../x", "/x"},
      {"/work/a/./b/../c", "/work/a/c"},
      {"/work/a/.../b", "/work/a/.../b"},
      {"/work/..a/a../.b", "/work/..a/a../.b"},
      {"/work/x.", "/work/x."},
      {"/work/x ", "/work/x "},
      {"/work/D:", "/work/D:"},
      {"/work/a\\b", "/work/a\\b"},
      {"/a/b/../..", "/"},
      // Relative paths, which a caller never passes, clean as path.Clean does.
      {"", "."},
      {".", "."},
      {"a/..", "."},
      {"..", ".."},
      {"../a/../../b", "../../b"},
      {"a/b/../../../c/", "../c"},
      {"./a//b/", "a/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanPosixPath(std::string(c.path)), c.cleaned) << Printable(c.path);
    EXPECT_EQ(CleanPath(PathStyle::kPosix, std::string(c.path)), c.cleaned) << Printable(c.path);
  }
}

// The longest line a user can give: every ".." must undo exactly the element
// before it, however deep the stack of elements has grown.
TEST(PathRules, LongPathsCleanToTheirRoot) {
  // A multiple of 5, the length of "a/../" and of one "a/" with its "../", so both loops below
  // fill it exactly, with 13107 rounds each.
  constexpr std::size_t kLength = 65535;
  // The stack of elements never gets deeper than one here: each "a" is undone at once.
  std::string alternating;
  while (alternating.size() + 5 <= kLength) alternating.append("a/../");
  std::string nested;
  std::string up;
  // Both strings grow in the same round, so there are as many ".." as elements, and nested
  // followed by up comes back exactly to the root.
  while (nested.size() + up.size() + 5 <= kLength) {
    nested.append("a/");
    up.append("../");
  }
  std::string deep = nested + up;
  // One element more than there are "..": the first ".." takes x, the rest take the a's from the
  // last back, and the first a remains. A count that is off by one would show as "/" or "/a/a".
  std::string deepBelowFirst = nested + "x/" + up;

  EXPECT_EQ(CleanPosixPath("/" + alternating), "/");
  EXPECT_EQ(CleanPosixPath("/" + deep), "/");
  EXPECT_EQ(CleanPosixPath("/" + deepBelowFirst), "/a");
  EXPECT_EQ(CleanWindowsPath("D:\\" + alternating), "D:\\");
  EXPECT_EQ(CleanWindowsPath("D:\\" + deep), "D:\\");
  EXPECT_EQ(CleanWindowsPath("D:\\" + deepBelowFirst), "D:\\a");
}

// Below means strictly below, so a path is not below itself. Windows paths are compared without
// regard to case, POSIX paths byte for byte.
TEST(PathRules, WhetherAPathLiesBelowAnother) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* ancestor;
    bool below;
  };
  // A shared run of bytes is not enough: "/home/dotsx/a" starts with "/home/dots", but the match
  // ends in the middle of an element. The ancestors "/" and "C:\" already end in a separator, so a
  // second one must not be asked for after them.
  const Case cases[] = {
      {PathStyle::kPosix, "/home/dots/x", "/home/dots", true},
      {PathStyle::kPosix, "/home/dots/x", "/home", true},
      {PathStyle::kPosix, "/home/dots/x", "/", true},
      {PathStyle::kPosix, "/home/dots", "/home/dots", false},
      {PathStyle::kPosix, "/home/dotsx/a", "/home/dots", false},
      {PathStyle::kPosix, "/home/Dots/x", "/home/dots", false},
      {PathStyle::kPosix, "/home", "/home/dots", false},
      {PathStyle::kWindows, "C:\\Users\\me\\x", "C:\\Users\\me", true},
      {PathStyle::kWindows, "C:\\Users\\me\\x", "c:\\users\\ME", true},
      {PathStyle::kWindows, "C:\\Users\\me\\x", "C:\\", true},
      {PathStyle::kWindows, "C:\\Users\\mex", "C:\\Users\\me", false},
      {PathStyle::kWindows, "\\\\nas\\share\\x", "\\\\nas\\share", true},
      {PathStyle::kWindows, "D:\\x", "C:\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBelow(c.style, c.path, c.ancestor), c.below) << c.path << " / " << c.ancestor;
}

// The answer is cut at a whole element and takes its spelling from lhs. If one path holds the
// other, it is the shorter one itself.
TEST(PathRules, TheDirectoryTwoPathsShare) {
  struct Case {
    PathStyle style;
    const char* lhs;
    const char* rhs;
    const char* common;
  };
  // "/home/u/dotsx" and "/home/u/dots" agree up to "dots" but not on the whole element, so the
  // answer falls back to "/home/u". At a root the trailing separator is kept, as in "C:\". Two
  // drives share nothing, which is told by an empty string.
  const Case cases[] = {
      {PathStyle::kPosix, "/home/u/dots", "/home/u/dots/config", "/home/u/dots"},
      {PathStyle::kPosix, "/home/u/dots/config", "/home/u/dots", "/home/u/dots"},
      {PathStyle::kPosix, "/home/u/dots/a", "/home/u/dots/b", "/home/u/dots"},
      {PathStyle::kPosix, "/home/u/dotsx", "/home/u/dots", "/home/u"},
      {PathStyle::kPosix, "/home/U", "/home/u", "/home"},
      {PathStyle::kPosix, "/a", "/b", "/"},
      {PathStyle::kWindows, "C:\\Users\\me\\dots", "c:\\users\\ME\\dots\\x", "C:\\Users\\me\\dots"},
      {PathStyle::kWindows, "C:\\a", "C:\\b", "C:\\"},
      {PathStyle::kWindows, "C:\\a", "D:\\a", ""},
      {PathStyle::kWindows, "\\\\nas\\share\\a", "\\\\nas\\share\\b", "\\\\nas\\share\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommonDirectory(c.style, c.lhs, c.rhs), c.common) << c.lhs << " / " << c.rhs;
}

TEST(PathRules, ThePathFromADirectoryToAnEntry) {
  struct Case {
    PathStyle style;
    const char* from;
    const char* to;
    // Holds std::nullopt where no relative path can exist, because the two lie on different
    // volumes. That is distinct from ".", the answer for two equal paths.
    std::optional<std::string> relative;
  };
  // One ".." is needed for each element of from below the shared directory. "/home/me/.config/a/b"
  // and "/srv/dots/x" share just the root, so five of them come before "srv/dots/x". from is
  // itself the directory to start in, so its last element counts too.
  const Case cases[] = {
      {PathStyle::kPosix, "/home/me", "/home/me/dotfiles/vimrc", "dotfiles/vimrc"},
      {PathStyle::kPosix, "/home/me/.config", "/home/me/dotfiles/nvim", "../dotfiles/nvim"},
      {PathStyle::kPosix, "/home/me/.config/a/b", "/srv/dots/x", "../../../../../srv/dots/x"},
      {PathStyle::kPosix, "/home/me", "/home/me", "."},
      {PathStyle::kPosix, "/home/me/dots", "/home/me", ".."},
      {PathStyle::kPosix, "/", "/etc/x", "etc/x"},
      {PathStyle::kPosix, "/home/mex", "/home/me/x", "../me/x"},
      {PathStyle::kWindows, "C:\\Users\\me", "C:\\Users\\me\\dots\\vimrc", "dots\\vimrc"},
      {PathStyle::kWindows, "C:\\Users\\me\\AppData\\Local", "c:\\users\\ME\\dots\\nvim", "..\\..\\dots\\nvim"},
      {PathStyle::kWindows, "C:\\", "C:\\dots\\x", "dots\\x"},
      {PathStyle::kWindows, "\\\\nas\\share\\a", "\\\\nas\\share\\b\\c", "..\\b\\c"},
      {PathStyle::kWindows, "C:\\Users\\me", "D:\\dots\\vimrc", std::nullopt},
      {PathStyle::kWindows, "C:\\Users\\me", "\\\\nas\\share\\vimrc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RelativePath(c.style, c.from, c.to), c.relative) << c.from << " -> " << c.to;
}

// An absolute content stands on its own and the directory is ignored; a relative one is joined to
// the directory and cleaned.
TEST(PathRules, ARelativeContentResolvedFromItsDirectory) {
  struct Case {
    PathStyle style;
    const char* directory;
    const char* content;
    const char* resolved;
  };
  // From "C:\Users\me", "..\dots/vimrc" drops me and turns the slash, giving
  // "C:\Users\dots\vimrc". From "/", both ".." of "../../etc" stop at the root. "C:\" already ends
  // in a separator, and the join must not leave two.
  const Case cases[] = {
      {PathStyle::kPosix, "/home/me", "dotfiles/vimrc", "/home/me/dotfiles/vimrc"},
      {PathStyle::kPosix, "/home/me/.config", "../dotfiles/./nvim/", "/home/me/dotfiles/nvim"},
      {PathStyle::kPosix, "/home/me", "/srv/dots/x", "/srv/dots/x"},
      {PathStyle::kPosix, "/", "../../etc", "/etc"},
      {PathStyle::kWindows, "C:\\Users\\me", "..\\dots/vimrc", "C:\\Users\\dots\\vimrc"},
      {PathStyle::kWindows, "C:\\", "dots", "C:\\dots"},
      {PathStyle::kWindows, "C:\\Users\\me", "D:\\dots", "D:\\dots"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveAgainst(c.style, c.directory, c.content), c.resolved) << c.directory << " + " << c.content;
  }
}

}  // namespace
}  // namespace mklinks
