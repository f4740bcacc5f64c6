// mklinks-check with -j over the platform's own file system in this
// process: lines of several directories are judged on threads of their
// own, and every row, warning, count and status is the one -j 1 gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/check_program.h"
#include "core/temporary_name.h"
#include "fakes/fake_process.h"
#include "platform/system.h"
#include "posix_test_support.h"

namespace mklinks::test {
namespace {

// The threads that looked at entries, shared by every instance made for another thread.
struct SeenThreads {
  // Held by Seen() for each insert, since instances on different threads share one set.
  // RunCheckWith reads ids without it, so no thread may still be inserting once RunCheck has
  // returned.
  std::mutex lock;
  std::set<std::thread::id> ids;
};

// A file system that tells which threads looked at entries, and changes nothing.
class ThreadWatchingFileSystem final : public FileSystem {
 public:
  // With no owned argument, real belongs to the caller and must outlive this object. Otherwise
  // real must be the very object that owned holds, which then lives as long as the wrapper.
  ThreadWatchingFileSystem(FileSystem& real, std::shared_ptr<SeenThreads> seen,
                           std::unique_ptr<FileSystem> owned = nullptr)
      : real_(real), seen_(std::move(seen)), owned_(std::move(owned)) {}

  PathStyle PathSyntax() const override { return real_.PathSyntax(); }
  // QueryEntry and QueryObject are the two calls that record their thread; a thread that makes
  // only other calls, such as ReadLink, is not counted.
  OsResult<EntryInfo> QueryEntry(std::string_view path) override {
    Seen();
    return real_.QueryEntry(path);
  }
  OsResult<EntryInfo> QueryObject(std::string_view path) override {
    Seen();
    return real_.QueryObject(path);
  }
  OsResult<std::string> ReadLink(std::string_view path) override { return real_.ReadLink(path); }
  OsResult<std::string> RealPath(std::string_view directory) override { return real_.RealPath(directory); }
  OsError CheckCanChange(std::string_view directory) override { return real_.CheckCanChange(directory); }
  OsError CheckCanReplace(std::string_view path) override { return real_.CheckCanReplace(path); }
  OsError CheckCanMakeLinks() override { return real_.CheckCanMakeLinks(); }
  std::optional<std::uint64_t> ActingUser() override { return real_.ActingUser(); }
  std::string NameKey(std::string_view name) override { return real_.NameKey(name); }
  std::optional<std::string> LongNameOf(std::string_view path) override { return real_.LongNameOf(path); }
  OsResult<std::vector<std::string>> ListNames(std::string_view directory) override {
    return real_.ListNames(directory);
  }
  // Every changing call fails here, so a run cannot alter the tree through this file system and
  // later runs over the same tree start from the same state.
  OsError RemoveEntry(std::string_view) override { return Refused(); }
  OsError CreateDirectory(std::string_view) override { return Refused(); }
  OsError CreateSymlink(std::string_view, std::string_view, bool) override { return Refused(); }
  OsError MoveEntry(std::string_view, std::string_view, MoveMode) override { return Refused(); }
  OsError LinkEntry(std::string_view, std::string_view) override { return Refused(); }
  LinkReplacement LinkReplacementWay() const override { return real_.LinkReplacementWay(); }
  bool LinksKeepIdentityWhenRenamed() const override { return real_.LinksKeepIdentityWhenRenamed(); }
  void BeginReplacement(std::string_view) override {}
  void EndReplacement() override {}
  void HoldInterrupts() override {}
  void DeliverHeldInterrupts() override {}
  // Wraps the new instance so that its queries are recorded too, in the same shared set. A null
  // result from the real file system is passed on as null.
  std::unique_ptr<FileSystem> ForAnotherThread() override {
    std::unique_ptr<FileSystem> other = real_.ForAnotherThread();
    if (!other) return nullptr;
    // Moving the unique_ptr leaves the object at its heap address, so this reference stays valid
    // after ownership passes to the wrapper.
    FileSystem& inner = *other;
    return std::make_unique<ThreadWatchingFileSystem>(inner, seen_, std::move(other));
  }

 private:
  void Seen() {
    std::lock_guard<std::mutex> hold(seen_->lock);
    seen_->ids.insert(std::this_thread::get_id());
  }
  static OsError Refused() { return OsFailure{"change", "a check changes nothing"}; }

  FileSystem& real_;
  std::shared_ptr<SeenThreads> seen_;
  std::unique_ptr<FileSystem> owned_;
};

struct CheckRun {
  int status = -1;
  std::string rows;
  std::string errors;
  std::size_t otherThreads = 0;  // besides this one, that looked at entries
};

// Each call builds its own process, output and thread set, so nothing recorded in one run reaches
// the next.
CheckRun RunCheckWith(const std::vector<std::string>& arguments, bool outputFails = false) {
  auto seen = std::make_shared<SeenThreads>();
  ThreadWatchingFileSystem files(SystemFileSystem(), seen);
  FakeProcess process;
  FakeOutput output;
  if (outputFails) output.writesBeforeFailure = 0;
  CheckRun run;
  run.status = RunCheck(arguments, process, output, files);
  run.rows = output.bytes;
  run.errors = process.stderrBytes;
  // count() gives 1 if the calling thread made a query and 0 if not, so the difference cannot wrap
  // below zero. With this thread and two others the sum is 3 - 1 = 2; with only the two others it
  // is 2 - 0 = 2.
  run.otherThreads = seen->ids.size() - seen->ids.count(std::this_thread::get_id());
  return run;
}

// Eight directories of targets in every state a verdict tells, below one
// directory of sources.
std::vector<std::string> MakeFarm(const ScratchDirectory& dir) {
  dir.MakeDirectory("src");
  for (int f = 0; f < 4; ++f) dir.WriteFile("src/f" + std::to_string(f), "file");
  dir.MakeDirectory("dst");
  std::vector<std::string> lines;
  for (int d = 0; d < 8; ++d) {
    const std::string directory = "dst/d" + std::to_string(d);
    dir.MakeDirectory(directory);
    for (int n = 0; n < 12; ++n) {
      const std::string source = dir / ("src/f" + std::to_string(n % 5));  // f4 is missing
      const std::string target = dir / (directory + "/n" + std::to_string(n));
      // The target's state before the check: n 0, 4 and 8 link to the line's own source, 1, 5 and
      // 9 are plain files, 2, 6 and 10 link to the src directory instead, and 3, 7 and 11 do not
      // exist. As n % 5 picks the source, n 4 is a dangling link and n 9 a file whose source is
      // missing.
      switch (n % 4) {
        case 0: EXPECT_EQ(symlink(source.c_str(), target.c_str()), 0); break;
        case 1: dir.WriteFile(directory + "/n" + std::to_string(n), "mine"); break;
        case 2: EXPECT_EQ(symlink((dir / "src").c_str(), target.c_str()), 0); break;
        default: break;
      }
      // The third field goes to n 0, 3, 6 and 9, which fall on each of the four target states
      // once.
      lines.push_back(source + "," + target + (n % 3 == 0 ? ",true" : ""));
      // Two lines of a target: the second is judged on what the first would leave.
      if (n == 5) lines.push_back(dir / "src/f0" + "," + target);
    }
    // Neither made nor deeper exists, so this target lacks its parent directories, which gives
    // --parents something to act on.
    lines.push_back(dir / "src/f1" + "," + dir / (directory + "/made/deeper/n"));
    lines.push_back(dir / "src/f2" + "," + dir / (directory + "/spaced "));
    lines.push_back("no comma in line " + std::to_string(d));
  }
  // A replacement's leftover, and a stale link that --prune takes away.
  const std::string leftover = TemporaryNameBeside(dir / "dst/d3/n1", PathStyle::kPosix);
  // WriteFile takes a path below the scratch directory, so the root and the slash after it are cut
  // off.
  dir.WriteFile(leftover.substr(dir.path().size() + 1), "");
  // The link's source exists, but no line names gone as a target.
  EXPECT_EQ(symlink((dir / "src/f3").c_str(), (dir / "dst/d4/gone").c_str()), 0);
  return lines;
}

// One farm serves all sixteen runs: four option sets, two job counts, and a working and a failing
// output for each.
TEST(CheckJobs, LinesOfSeveralDirectoriesAreJudgedSideBySideAsInOrder) {
  ScratchDirectory dir;
  const std::vector<std::string> lines = MakeFarm(dir);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--parents"}, {"--backup", "-f"}, {"--prune", "--parents"}}) {
    std::string named;
    for (const std::string& option : options) named += option + " ";
    SCOPED_TRACE(named);
    // Index 0 holds the -j 1 run and index 1 the -j 8 run, chosen below by comparing the first
    // character of jobs with '8'.
    CheckRun runs[2], failedOutput[2];
    for (const char* jobs : {"1", "8"}) {
      std::vector<std::string> arguments = {"mklinks-check", "-j", jobs};
      arguments.insert(arguments.end(), options.begin(), options.end());
      arguments.insert(arguments.end(), lines.begin(), lines.end());
      runs[jobs[0] == '8'] = RunCheckWith(arguments);
      failedOutput[jobs[0] == '8'] = RunCheckWith(arguments, /*outputFails=*/true);
    }
    // An output that cannot be written ends the run alike.
    EXPECT_EQ(failedOutput[1].status, kCheckOutputFailed);
    EXPECT_EQ(failedOutput[1].errors, failedOutput[0].errors);
    // With -j 1 all queries must come from the calling thread; with -j 8 at least two further
    // threads must have made some.
    EXPECT_EQ(runs[0].otherThreads, 0u);
    EXPECT_GT(runs[1].otherThreads, 1u);
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].rows, runs[0].rows);
    EXPECT_EQ(runs[1].errors, runs[0].errors);
    // Every kind of row is there to be put in order.
    for (const char* word : {"ok\t", "missing\t", "conflict\t", "stale\t", "nosource\t", "invalid\t", "leftover\t"}) {
      // Only the run without options is searched for these words, and only its -j 1 rows, as the
      // -j 8 rows are already compared with them.
      if (options.empty()) {
        EXPECT_NE(runs[0].rows.find(word), std::string::npos) << word;
      }
    }
    // The test for empty must come first, as options[0] does not exist in the first set. It also
    // relies on --prune standing first in its own set.
    if (!options.empty() && options[0] == "--prune") {
      EXPECT_NE(runs[0].rows.find("prune\t"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace mklinks::test
