// The built mklinks-check, run against real files, directories and links:
// every verdict Linux can make, the exit statuses, the usage text, standard
// input that cannot be examined or read, outputs whose readers go away, and
// that nothing in the tree changes (entries, inodes, contents, link
// contents, times).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_text.h"
#include "posix_test_support.h"
#include "reliability_support.h"
#include "tree_description.h"

namespace mklinks::test {
namespace {

const std::string kUsage =
    "usage: mklinks-check source,target[,force]...\n"
    "       cat <file> | mklinks-check\n"
    "Reports what mklinks would do with each instruction; changes nothing.\n";

// A tree with something for every verdict; see EveryVerdictLinuxCanMake.
void BuildTree(const ScratchDirectory& dir) {
  dir.WriteFile("src", "source");
  dir.MakeDirectory("srcdir");
  dir.WriteFile("srcdir/inside", "kept");
  dir.WriteFile("other", "other");
  dir.MakeDirectory("dir");
  dir.MakeSymlink("dirlink", dir / "dir");
  dir.MakeSymlink("ok-link", dir / "src");
  dir.MakeSymlink("ok-relative", "src");
  dir.MakeSymlink("ok-chain", "ok-link");
  dir.MakeSymlink("ok-dir", "srcdir");
  Check(link((dir / "src").c_str(), (dir / "ok-hard").c_str()) == 0, "link");
  dir.MakeSymlink("dangling", "nowhere");
  dir.MakeSymlink("loop", "loop");
  dir.MakeSymlink("stale", dir / "other");
  dir.MakeSymlink("stale-dir", "dir");
  Check(mkfifo((dir / "fifo").c_str(), 0600) == 0, "mkfifo");
}

TEST(CheckEndToEnd, EveryVerdictLinuxCanMake) {
  ScratchDirectory dir;
  BuildTree(dir);
  const std::string src = dir / "src";
  struct Case {
    std::string line;
    std::string expected;  // the output line without its line feed
  };
  auto verdict = [&](const char* word, const std::string& target, const std::string& source = "") {
    return std::string(word) + "\t" + target + "\t" + (source.empty() ? src : source);
  };
  const std::vector<Case> cases = {
      // The target leads to the source's object already.
      {src + "," + dir / "ok-link", verdict("ok", dir / "ok-link")},
      {src + "," + dir / "ok-relative,true", verdict("ok", dir / "ok-relative")},
      {src + "," + dir / "ok-chain", verdict("ok", dir / "ok-chain")},
      {src + "," + dir / "ok-hard", verdict("ok", dir / "ok-hard")},
      {src + "," + src, verdict("ok", src)},
      {dir / "srcdir" + "," + dir / "ok-dir", verdict("ok", dir / "ok-dir", dir / "srcdir")},
      // Nothing at the target, and its directory is there.
      {src + "," + dir / "dir/new", verdict("missing", dir / "dir/new")},
      {src + "," + dir / "dirlink/free,true", verdict("missing", dir / "dirlink/free")},
      // The entry the line before links, reached through a link to its directory.
      {src + "," + dir / "dirlink/new", verdict("ok", dir / "dirlink/new")},
      {dir / "dangling" + "," + dir / "dir/to-dangling", verdict("missing", dir / "dir/to-dangling", dir / "dangling")},
      {dir / "loop" + "," + dir / "dir/to-loop", verdict("missing", dir / "dir/to-loop", dir / "loop")},
      // Nothing at the target, and no directory for it.
      {src + "," + dir / "nodir/x", verdict("noparent", dir / "nodir/x")},
      {src + "," + dir / "other/x", verdict("noparent", dir / "other/x")},
      {src + "," + dir / "dangling/x", verdict("noparent", dir / "dangling/x")},
      {src + "," + dir / "loop/x,true", verdict("noparent", dir / "loop/x")},
      // A link to something else, without and with force.
      {src + "," + dir / "stale", verdict("stale", dir / "stale")},
      {src + "," + dir / "dangling", verdict("stale", dir / "dangling")},
      {src + "," + dir / "loop", verdict("stale", dir / "loop")},
      {src + "," + dir / "stale-dir", verdict("stale", dir / "stale-dir")},
      {src + "," + dir / "stale,true", verdict("replace", dir / "stale")},
      {src + "," + dir / "dangling,t", verdict("replace", dir / "dangling")},
      {src + "," + dir / "loop,TRUE", verdict("replace", dir / "loop")},
      {src + "," + dir / "stale-dir,untrue", verdict("replace", dir / "stale-dir")},
      // A real entry, with or without force.
      {src + "," + dir / "other", verdict("conflict", dir / "other")},
      {src + "," + dir / "dir", verdict("conflict", dir / "dir")},
      {src + "," + dir / "fifo", verdict("conflict", dir / "fifo")},
      {src + "," + dir / "other,true", verdict("conflict", dir / "other")},
      {src + "," + dir / "dir,true", verdict("conflict", dir / "dir")},
      {src + "," + dir / "fifo,true", verdict("conflict", dir / "fifo")},
      {src + "," + dir / "dirlink/,true", verdict("replace", dir / "dirlink")},
      // No source.
      {dir / "missing" + "," + dir / "dir/x", verdict("nosource", dir / "dir/x", dir / "missing")},
      {dir / "other/x" + "," + dir / "stale", verdict("nosource", dir / "stale", dir / "other/x")},
      // Not an instruction.
      {"just-one-field", "invalid\tjust-one-field"},
      {" x#y", "invalid\t x#y"},
      // Blank and comment lines: no verdict.
      {"", ""},
      {" \t", ""},
      {"# " + src + "," + dir / "dir/commented", ""},
  };
  std::vector<std::string> arguments;
  std::string expected;
  for (const Case& c : cases) {
    arguments.push_back(c.line);
    if (!c.expected.empty()) expected += c.expected + "\n";
  }
  const std::string before = DescribeTreeWithTimes(dir.path());
  RunResult run = RunWithArguments(Program::kCheck, arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.log, "7 ok, 4 missing, 4 noparent, 4 stale, 5 replace, 6 conflict, 2 nosource, 2 invalid\n");
  EXPECT_EQ(DescribeTreeWithTimes(dir.path()), before) << "the tree changed";
}

TEST(CheckEndToEnd, EveryLineOkIsStatusZero) {
  ScratchDirectory dir;
  BuildTree(dir);
  const std::string before = DescribeTreeWithTimes(dir.path());
  RunResult run =
      RunWithArguments(Program::kCheck, {dir / "src," + dir / "ok-link", dir / "srcdir," + dir / "ok-dir,true"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "ok\t" + dir / "ok-link\t" + dir / "src\nok\t" + dir / "ok-dir\t" + dir / "srcdir\n");
  EXPECT_EQ(run.log, "2 ok\n");
  EXPECT_EQ(DescribeTreeWithTimes(dir.path()), before);
}

// --prune looks once the lines are done, on what they leave: here a
// directory with a stale link in it goes to its backup name, and a link into
// the sources takes its place, so mklinks finds nothing to prune there.
TEST(CheckEndToEnd, PruneLooksWhereTheLinesLeaveTheTree) {
  ScratchDirectory dir;
  dir.MakeDirectory("dots");
  dir.WriteFile("dots/a", "a");
  dir.MakeDirectory("h");
  dir.MakeDirectory("h/conf");
  dir.MakeSymlink("h/conf/old", dir / "dots/gone");
  const std::vector<std::string> arguments = {"-b", "--prune", dir / "dots/a," + dir / "h/conf/x",
                                              dir / "dots/a," + dir / "h/conf"};
  RunResult checked = RunWithArguments(Program::kCheck, arguments);
  EXPECT_EQ(checked.output, "missing\t" + dir / "h/conf/x\t" + dir / "dots/a\nbackup\t" + dir / "h/conf\t" +
                                dir / "dots/a\t" + dir / "h/conf.mklinks-backup\n");
  RunResult placed = RunWithArguments(Program::kMklinks, arguments);
  EXPECT_EQ(placed.status, 0) << placed.entries;
  EXPECT_EQ(placed.entries.find(Opening(entry::RemovingStale("", ""))), std::string::npos) << placed.entries;
  EXPECT_TRUE(dir.IsSymlink("h/conf.mklinks-backup/old"));
}

TEST(CheckEndToEnd, PipedLinesAreResolvedAsMklinksResolvesThem) {
  ScratchDirectory dir;
  dir.MakeDirectory("home");
  dir.MakeDirectory("home/My Documents");
  dir.MakeDirectory("work");
  dir.WriteFile("work/vimrc", "");
  dir.MakeSymlink("home/.vimrc", dir / "work/vimrc");
  const std::string before = DescribeTreeWithTimes(dir.path());
  for (StdinKind kind : {StdinKind::kPipe, StdinKind::kSocket, StdinKind::kFifo}) {
    RunOptions options;
    options.stdinKind = kind;
    options.workingDirectory = dir / "work";
    options.environment = {"HOME=" + dir / "home"};
    options.stdinBytes =
        "vimrc,~/.vimrc\r\n"
        "\"~\\My Documents\",..\\work\\.\\docs-link\n"
        "# comment\r\n"
        "  \t\r\n"
        "not an instruction\r\n"
        "vimrc,./sub/../backup,true";  // no final line feed
    options.program = Program::kCheck;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "ok\t" + dir / "home/.vimrc\t" + dir / "work/vimrc\n" +  //
                              "missing\t" + dir / "work/docs-link\t" + dir / "home/My Documents\n" +
                              "invalid\tnot an instruction\n" +  //
                              "missing\t" + dir / "work/backup\t" + dir / "work/vimrc\n");
    EXPECT_EQ(run.log, "1 ok, 2 missing, 1 invalid\n");
  }
  EXPECT_EQ(DescribeTreeWithTimes(dir.path()), before);
}

TEST(CheckEndToEnd, WithoutInputTheUsageAndStatusTwo) {
  for (StdinKind kind : {StdinKind::kDevNull, StdinKind::kTerminal, StdinKind::kRegularFile, StdinKind::kPipe}) {
    RunOptions options;
    options.stdinKind = kind;
    // A file is not a pipe and is not read; an empty pipe has no lines.
    options.stdinBytes = kind == StdinKind::kRegularFile ? "/a,/b\n" : "";
    options.program = Program::kCheck;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 2) << static_cast<int>(kind);
    EXPECT_EQ(run.output, "") << static_cast<int>(kind);
    // For a file, how it would be read.
    const std::string hint =
        kind == StdinKind::kRegularFile ? entry::RedirectedFileHint("mklinks-check") + "\n" : std::string();
    EXPECT_EQ(run.log, kUsage + hint) << static_cast<int>(kind);
  }
}

TEST(CheckEndToEnd, StandardInputThatCannotBeExaminedOrReadIsStatusTwo) {
  RunOptions closed;
  closed.stdinKind = StdinKind::kClosed;
  closed.program = Program::kCheck;
  RunResult run = RunProgram(closed);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.log, CheckExamineFailed("fstat /dev/stdin: Bad file descriptor"));

  // The writing end of a pipe is a pipe, but cannot be read.
  RunOptions writeEnd;
  writeEnd.stdinKind = StdinKind::kPipe;
  writeEnd.stdinIsWriteEnd = true;
  writeEnd.program = Program::kCheck;
  run = RunProgram(writeEnd);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.log, CheckReadFailed("read /dev/stdin: Bad file descriptor"));

  ScratchDirectory dir;
  dir.WriteFile("src", "");
  const std::string before = DescribeTreeWithTimes(dir.path());
  RunOptions tooLong;
  tooLong.stdinKind = StdinKind::kPipe;
  tooLong.stdinBytes = dir / "src," + dir / "dst\n" + dir / "src," + std::string(70000, 'x') + "\n";
  tooLong.program = Program::kCheck;
  run = RunProgram(tooLong);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "") << "no line is checked, not even those before";
  EXPECT_EQ(run.log, CheckReadFailed(kLineTooLongText));
  EXPECT_EQ(DescribeTreeWithTimes(dir.path()), before);
}

TEST(CheckEndToEnd, WithoutAWorkingDirectoryARelativeLineIsInvalid) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("gone");
  RunOptions options;
  options.workingDirectory = dir / "gone";
  options.removeWorkingDirectory = true;
  options.arguments = {"src,t", dir / "src," + dir / "t"};
  options.program = Program::kCheck;
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "invalid\tsrc,t\nmissing\t" + dir / "t\t" + dir / "src\n");
  EXPECT_EQ(run.log, "1 missing, 1 invalid\n");
  EXPECT_FALSE(dir.Exists("t"));
}

TEST(CheckEndToEnd, AnOutputThatCannotBeWrittenIsStatusTwo) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  std::vector<std::string> many;
  std::string expected;
  // Far more than a pipe holds.
  for (int i = 0; i < 4000; ++i) {
    std::string target = dir / ("t" + std::to_string(i) + std::string(60, 'x'));
    many.push_back(dir / "src," + target);
    expected += "missing\t" + target + "\t" + dir / "src\n";
  }
  const std::vector<std::string> one = {dir / "src," + dir / "t"};
  const struct {
    OutputKind kind;
    const char* reason;  // nothing: the output arrives whole
  } cases[] = {
      {OutputKind::kDevFull, "No space left on device"},
      {OutputKind::kClosed, "Bad file descriptor"},
      {OutputKind::kReaderGone, "Broken pipe"},
      {OutputKind::kSlowNonBlockingPipe, nullptr},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>* arguments : {&one, static_cast<const std::vector<std::string>*>(&many)}) {
      RunOptions options;
      options.arguments = *arguments;
      options.output = c.kind;
      options.program = Program::kCheck;
      RunResult run = RunProgram(options);
      const std::string context =
          std::to_string(arguments->size()) + " line(s), output kind " + std::to_string(static_cast<int>(c.kind));
      if (c.reason == nullptr) {
        EXPECT_EQ(run.status, 1) << context;
        EXPECT_EQ(run.log, std::to_string(arguments->size()) + " missing\n") << context;
        if (arguments == &many) {
          EXPECT_TRUE(run.output == expected) << "a full non-blocking pipe gets it all";
        }
      } else {
        EXPECT_EQ(run.status, 2) << "not ended by SIGPIPE; " << context;
        EXPECT_EQ(run.log, OutputFailed("mklinks-check", std::string("write /dev/stdout: ") + c.reason)) << context;
      }
    }
    // --version too.
    RunOptions version;
    version.arguments = {"--version"};
    version.output = c.kind;
    version.program = Program::kCheck;
    RunResult run = RunProgram(version);
    EXPECT_EQ(run.status, c.reason == nullptr ? 0 : 2) << static_cast<int>(c.kind);
  }
  EXPECT_FALSE(dir.Exists("t"));
}

// Output to a file at its size limit (ulimit -f) is output that did not
// arrive: status 2, never the end of the run by SIGXFSZ.
TEST(CheckEndToEnd, AnOutputFileAtItsSizeLimitIsStatusTwo) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  RunOptions options;
  options.program = Program::kCheck;
  options.fileSizeLimit = 2048;  // ulimit -f 2
  for (int i = 0; i < 200; ++i) options.arguments.push_back(dir / "src," + dir / ("t" + std::to_string(i)));
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output.size(), 2048u);
  EXPECT_EQ(run.log, OutputFailed("mklinks-check", "write /dev/stdout: File too large"));
}

TEST(CheckEndToEnd, ALoneHelpOrVersionGoesToStandardOutput) {
  for (const char* argument : {"--help", "-h", "--version", "-V"}) {
    RunOptions options;
    options.arguments = {argument};
    options.stdinKind = StdinKind::kPipe;
    options.stdinBytes = "/a,/b\n";
    options.program = Program::kCheck;
    RunResult run = RunProgram(options);
    const bool help = std::string(argument).find('h') != std::string::npos;
    EXPECT_EQ(run.status, 0) << argument;
    if (help) {
      EXPECT_EQ(run.output.rfind("usage: mklinks-check [-p|--parents] [-b|--backup] [-f|--force] [-r|--relative]\n"
                                 "                     [--prune] [--] source,target[,force]...\n",
                                 0),
                0u)
          << run.output;
      EXPECT_NE(run.output.find("mklinks-check(1)"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, "mklinks-check " MKLINKS_TEST_VERSION "\n") << argument;
    }
    EXPECT_EQ(run.log, "") << argument;
  }
  RunResult beside = RunWithArguments(Program::kCheck, {"-V", "--help"});
  EXPECT_EQ(beside.status, 1);
  EXPECT_EQ(beside.output, "invalid\t-V\ninvalid\t--help\n");
}

// Turns "\\", "\t", "\n", "\r" and "\xHH" back into their bytes.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      out.push_back(field[at]);
      continue;
    }
    switch (field.at(++at)) {
      case '\\': out.push_back('\\'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'x':
        out.push_back(static_cast<char>(std::stoi(field.substr(at + 1, 2), nullptr, 16)));
        at += 2;
        break;
      default: throw std::runtime_error("unknown escape in " + field);
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find(at, from)) != std::string::npos; from = end + 1) {
    parts.push_back(text.substr(from, end - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

TEST(CheckEndToEnd, EscapedFieldsReadBackToThePathsBytes) {
  ScratchDirectory dir;
  // Names with every byte a field must not hold raw; the backslash, a
  // separator in instructions, shows up in an invalid line.
  const std::vector<std::string> names = {"tab\there",           "line\nfeed", "carriage\rreturn",
                                          "esc\x1b[31m",         "del\x7f",    std::string("\x01\x02\x1f", 3),
                                          "\xc3\xa9t\xc3\xa9 %s"};
  std::vector<std::string> arguments;
  std::vector<std::vector<std::string>> expected;
  for (const std::string& name : names) {
    dir.WriteFile("src " + name, "");
    arguments.push_back(dir / "src " + name + "," + dir / name);
    expected.push_back({"missing", dir / name, dir / "src " + name});
  }
  arguments.push_back("back\\slash\tand tab");
  expected.push_back({"invalid", "back\\slash\tand tab"});
  RunOptions options;
  options.arguments = arguments;
  options.program = Program::kCheck;
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.output.empty());
  ASSERT_EQ(run.output.back(), '\n');
  std::vector<std::string> records = Split(run.output.substr(0, run.output.size() - 1), '\n');
  ASSERT_EQ(records.size(), expected.size()) << "one record per line:\n" << run.output;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::vector<std::string> fields = Split(records[i], '\t');
    for (std::string& field : fields) {
      for (unsigned char byte : field) EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << records[i];
      field = Unescape(field);
    }
    EXPECT_EQ(fields, expected[i]) << records[i];
  }

  // The manual page's way back, in bash: read the fields, then printf -v %b.
  const std::string plan = dir / "plan.tsv";
  {
    std::ofstream out(plan, std::ios::binary);
    out << run.output;
  }
  RunOptions reader;
  reader.binary = "/bin/bash";
  reader.argument0 = "bash";
  reader.output = OutputKind::kFile;
  reader.arguments = {"-c",
                      "while IFS=$'\\t' read -r verdict target source; do"
                      " printf -v target %b \"$target\"; printf -v source %b \"$source\";"
                      " printf '%s|%s|%s\\0' \"$verdict\" \"$target\" \"$source\"; done < \"$1\"",
                      "bash", plan};
  RunResult decoded = RunProgram(reader);
  ASSERT_EQ(decoded.status, 0) << decoded.log;
  std::vector<std::string> back = Split(decoded.output, '\0');
  ASSERT_EQ(back.back(), "");
  back.pop_back();
  ASSERT_EQ(back.size(), expected.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (expected[i].size() == 2) expected[i].push_back("");
    EXPECT_EQ(back[i], expected[i][0] + "|" + expected[i][1] + "|" + expected[i][2]) << i;
  }
}

// A directory that would refuse the link: no write or search permission for
// the user running the check (as root, it runs as uid 65534; root passes
// every permission check). mklinks, run as the same user, then fails on
// exactly those lines.
TEST(CheckEndToEnd, ADirectoryTheUserMayNotChangeIsDenied) {
  ScratchDirectory dir;
  Check(chmod(dir.path().c_str(), 0755) == 0, "chmod");  // others may reach what is in it
  dir.WriteFile("src", "");
  dir.MakeDirectory("open");
  dir.MakeDirectory("locked");
  dir.MakeSymlink("locked/old", "elsewhere");
  dir.MakeDirectory("closed");
  Check(chmod((dir / "open").c_str(), 0777) == 0, "chmod");
  Check(chmod((dir / "locked").c_str(), 0555) == 0, "chmod");  // no write permission
  Check(chmod((dir / "closed").c_str(), 0666) == 0, "chmod");  // no search permission
  if (geteuid() == 0) {
    // Its own directories, as a user's are: it may look into them without
    // leaving an access time, as the comparison of the trees below needs.
    for (const char* name : {"open", "locked", "closed"}) {
      Check(lchown((dir / name).c_str(), 65534, 65534) == 0, "lchown");
    }
  }
  const std::string src = dir / "src";
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {src + "," + dir / "open/new", "missing\t" + dir / "open/new\t" + src},
      {src + "," + dir / "locked/new", "denied\t" + dir / "locked/new\t" + src},
      {src + "," + dir / "locked/new,true", "denied\t" + dir / "locked/new\t" + src},
      {src + "," + dir / "locked/old,true", "denied\t" + dir / "locked/old\t" + src},
      {src + "," + dir / "locked/old", "stale\t" + dir / "locked/old\t" + src},  // refused anyway
      {src + "," + dir / "closed/new", "denied\t" + dir / "closed/new\t" + src},
  };
  RunOptions options;
  options.dropRoot = true;
  std::string expected;
  for (const Case& c : cases) {
    options.arguments.push_back(c.line);
    expected += c.expected + "\n";
  }
  const std::string before = DescribeTreeWithTimes(dir.path());
  options.program = Program::kCheck;
  RunResult run = RunProgram(options);
  if (run.status == 124 || run.status == 127) GTEST_SKIP() << "the check cannot run as uid 65534 here: " << run.log;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.log, "1 missing, 4 denied, 1 stale\n");
  EXPECT_EQ(DescribeTreeWithTimes(dir.path()), before);

  // Each denied line is one mklinks fails on, as the same user.
  for (const Case& c : cases) {
    if (c.expected.rfind("denied", 0) != 0) continue;
    RunOptions apply;
    apply.dropRoot = true;
    apply.arguments = {c.line};
    RunResult placed = RunProgram(apply);
    EXPECT_EQ(placed.status, 1) << c.line;
    EXPECT_NE(placed.entries.find("Permission denied"), std::string::npos) << c.line << "\n" << placed.entries;
  }
  EXPECT_EQ(dir.LinkContent("locked/old"), "elsewhere");
}

// A directory of a path longer than the system takes whole, made step by
// step below root, open to every user, and removed the same way, since no
// single path reaches its deepest levels.
class DeepDirectory {
 public:
  DeepDirectory(const std::string& root, std::size_t length) : root_(root), path_(root) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(fd >= 0, "open " + root);
    while (path_.size() < length) {
      names_.push_back(std::string(std::min<std::size_t>(200, length - path_.size()), 'd'));
      path_ += "/" + names_.back();
      Check(mkdirat(fd, names_.back().c_str(), 0777) == 0, "mkdirat");
      const int next = openat(fd, names_.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      Check(next >= 0 && fchmod(next, 0777) == 0, "openat");  // open to every user
      fd = next;
    }
    close(fd);
  }
  ~DeepDirectory() {
    std::vector<int> fds = {open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (std::size_t at = 0; at + 1 < names_.size() && fds.back() >= 0; ++at) {
      fds.push_back(openat(fds.back(), names_[at].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    for (std::size_t at = fds.size(); at-- > 0;) {
      if (fds[at] < 0) continue;
      unlinkat(fds[at], names_[at].c_str(), AT_REMOVEDIR);
      close(fds[at]);
    }
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string root_;
  std::string path_;
  std::vector<std::string> names_;
};

// Every refusal that the checks mklinks-check makes can see is predicted, as
// the user the check runs as (uid 65534 when the test runs as root): a
// sticky directory where another user's link would have to go, a directory
// on the way that cannot be searched, and names the system cannot take
// (the reason in the detail field). mklinks, as the same user, then fails
// on exactly those lines, and carries out the others.
TEST(CheckEndToEnd, WhatMklinksThenRefusesIsPredicted) {
  ScratchDirectory dir;
  Check(chmod(dir.path().c_str(), 0755) == 0, "chmod");
  const bool root = geteuid() == 0;
  dir.WriteFile("src", "");
  Check(chmod((dir / "src").c_str(), 0644) == 0, "chmod");
  const std::string src = dir / "src";
  // Sticky directories, as /tmp is: one of root's, one of the user's own.
  dir.MakeDirectory("sticky");
  dir.MakeDirectory("own-sticky");
  dir.MakeSymlink("sticky/theirs", "elsewhere");
  dir.MakeSymlink("sticky/mine", "elsewhere");
  dir.MakeSymlink("own-sticky/theirs", "elsewhere");
  // A directory the user may not search, above one it may change.
  dir.MakeDirectory("closed");
  dir.MakeDirectory("closed/sub");
  Check(chmod((dir / "closed/sub").c_str(), 0777) == 0, "chmod");
  // A directory the user may change, for the names the system cannot take.
  dir.MakeDirectory("open");
  Check(chmod((dir / "open").c_str(), 0777) == 0, "chmod");
  const DeepDirectory deep(dir / "open", PATH_MAX + 10);
  if (root) {
    for (const char* name : {"sticky/mine", "own-sticky", "closed", "closed/sub"}) {
      Check(lchown((dir / name).c_str(), 65534, 65534) == 0, "lchown");
    }
  }
  Check(chmod((dir / "sticky").c_str(), 01777) == 0, "chmod");
  Check(chmod((dir / "own-sticky").c_str(), 01777) == 0, "chmod");
  Check(chmod((dir / "closed").c_str(), 0666) == 0, "chmod");

  const std::string nul = dir / "open/" + std::string("nul\0byte", 8);
  const std::string longName = dir / "open/" + std::string(NAME_MAX + 1, 'n');
  std::string missingDeep = dir / "open";  // names the system takes, a path it does not
  while (missingDeep.size() < PATH_MAX) missingDeep += "/" + std::string(200, 'm');
  missingDeep += "/new";
  const std::string underDeep = deep.path() + "/new";
  auto reason = [](const std::string& target, const char* text) { return "lstat " + target + ": " + text; };
  struct Case {
    std::string target;
    bool force;
    const char* verdict;
    std::string detail;   // the check's fourth field
    const char* refusal;  // what mklinks fails with; nothing: it places the link
    bool needsRoot;       // another user's link in the tree
  };
  const std::vector<Case> cases = {
      {dir / "sticky/theirs", true, "denied", "", "Operation not permitted", true},
      {dir / "sticky/mine", true, "replace", "", nullptr, true},
      {dir / "own-sticky/theirs", true, "replace", "", nullptr, true},
      {dir / "sticky/new", false, "missing", "", nullptr, false},
      {dir / "closed/sub/new", false, "denied", "", "Permission denied", false},
      {dir / "closed/sub/new", true, "denied", "", "Permission denied", false},
      {nul, false, "conflict", reason(nul, "Invalid argument"), "Invalid argument", false},
      {longName, true, "conflict", reason(longName, "File name too long"), "File name too long", false},
      {missingDeep, false, "conflict", reason(missingDeep, "File name too long"), "File name too long", false},
      {underDeep, false, "conflict", reason(underDeep, "File name too long"), "File name too long", false},
  };
  RunOptions check;
  check.program = Program::kCheck;
  check.stdinKind = StdinKind::kPipe;
  check.dropRoot = true;
  std::vector<std::vector<std::string>> expected;
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    check.stdinBytes += src + "," + c.target + (c.force ? ",true" : "") + "\n";
    expected.push_back({c.verdict, c.target, src});
    if (!c.detail.empty()) expected.back().push_back(c.detail);
  }
  RunResult run = RunProgram(check);
  if (run.status == 124 || run.status == 127) GTEST_SKIP() << "the check cannot run as uid 65534 here: " << run.log;
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.output.empty());
  std::vector<std::string> rows = Split(run.output.substr(0, run.output.size() - 1), '\n');
  ASSERT_EQ(rows.size(), expected.size()) << Printable(run.output);
  for (std::size_t at = 0; at < rows.size(); ++at) {
    std::vector<std::string> fields = Split(rows[at], '\t');
    for (std::string& field : fields) field = Unescape(field);
    EXPECT_EQ(fields, expected[at]) << Printable(rows[at].substr(0, 300));
  }
  if (!root) std::cout << "the sticky directory's cases need root, to have another user's link\n";

  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(Printable(c.target.substr(0, 200)) + (c.force ? ",true" : ""));
    RunOptions apply;
    apply.stdinKind = StdinKind::kPipe;
    apply.stdinBytes = src + "," + c.target + (c.force ? ",true" : "") + "\n";
    apply.dropRoot = true;
    RunResult placed = RunProgram(apply);
    if (c.refusal == nullptr) {
      EXPECT_EQ(placed.status, 0) << placed.entries;
      char content[PATH_MAX];
      const ssize_t got = readlink(c.target.c_str(), content, sizeof content);
      EXPECT_EQ(got < 0 ? std::string("(no link)") : std::string(content, static_cast<std::size_t>(got)), src);
    } else {
      EXPECT_EQ(placed.status, 1) << placed.entries;
      EXPECT_NE(placed.entries.find(c.refusal), std::string::npos) << Printable(placed.entries);
    }
  }
  EXPECT_EQ(dir.LinkContent("sticky/theirs"), "elsewhere");
}

// A read-only file system refuses a new link and a replacement alike; only
// where a tmpfs can be mounted (as root).
TEST(CheckEndToEnd, AReadOnlyFileSystemIsDenied) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("ro");
  const std::string ro = dir / "ro";
  if (mount("mklinks-test", ro.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{ro};
  dir.MakeSymlink("ro/old", "elsewhere");
  ASSERT_EQ(mount("mklinks-test", ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const std::string src = dir / "src";
  RunResult run = RunWithArguments(Program::kCheck,
                                   {src + "," + ro + "/new", src + "," + ro + "/old,true", src + "," + ro + "/old"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "denied\t" + ro + "/new\t" + src + "\ndenied\t" + ro + "/old\t" + src + "\nstale\t" + ro +
                            "/old\t" + src + "\n");
  EXPECT_EQ(run.log, "2 denied, 1 stale\n");
  RunOptions apply;
  apply.arguments = {src + "," + ro + "/new", src + "," + ro + "/old,true"};
  RunResult placed = RunProgram(apply);
  EXPECT_EQ(placed.status, 1);
  EXPECT_EQ(std::count(placed.entries.begin(), placed.entries.end(), '\n'), 5) << placed.entries;
  EXPECT_NE(placed.entries.find("Read-only file system"), std::string::npos) << placed.entries;
  EXPECT_EQ(dir.LinkContent("ro/old"), "elsewhere");
}

// A temporary entry of a replacement beside a target (an old link, or after
// a killed run a file of the user's): reported once per path, the status 1;
// nothing is changed, and mklinks is not held up by it.
TEST(CheckEndToEnd, ALeftoverBesideATargetIsReportedOnce) {
  ScratchDirectory dir;
  dir.WriteFile("src", "");
  dir.MakeDirectory("home");
  dir.MakeSymlink("home/a", dir / "src");
  dir.MakeSymlink("home/.mklinks-0123456789abcdef.tmp", "old");
  dir.WriteFile("home/.mklinks-fedcba9876543210.tmp", "saved by an editor");
  dir.WriteFile("home/.mklinks-not-a-temporary.tmp", "");
  const std::string src = dir / "src";
  const std::string before = DescribeTreeWithTimes(dir.path());
  for (StdinKind kind : {StdinKind::kDevNull, StdinKind::kPipe}) {
    RunOptions options;
    options.stdinKind = kind;
    const std::vector<std::string> lines = {src + "," + dir / "home/a", src + "," + dir / "home/b",
                                            src + "," + dir / "home/a,true"};
    for (const std::string& line : lines) {
      if (kind == StdinKind::kPipe) {
        options.stdinBytes += line + "\n";
      } else {
        options.arguments.push_back(line);
      }
    }
    options.program = Program::kCheck;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "ok\t" + dir / "home/a\t" + src + "\n" +                           //
                              "leftover\t" + dir / "home/.mklinks-0123456789abcdef.tmp\n" +  //
                              "leftover\t" + dir / "home/.mklinks-fedcba9876543210.tmp\n" +  //
                              "missing\t" + dir / "home/b\t" + src + "\n" +                  //
                              "ok\t" + dir / "home/a\t" + src + "\n");
    EXPECT_EQ(run.log, "2 ok, 1 missing, 2 leftover\n");
  }
  EXPECT_EQ(DescribeTreeWithTimes(dir.path()), before);

  RunOptions apply;
  apply.arguments = {src + "," + dir / "home/b"};
  EXPECT_EQ(RunProgram(apply).status, 0);
  EXPECT_EQ(dir.LinkContent("home/b"), src);
  EXPECT_EQ(dir.ReadFile("home/.mklinks-fedcba9876543210.tmp"), "saved by an editor");
}

}  // namespace
}  // namespace mklinks::test
