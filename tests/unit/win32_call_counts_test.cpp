// How many Win32 calls one instruction costs, per workload, on every host:
// the shared decision and carrying out (processInstruction) over the
// Windows file system of mklinks.exe (WindowsFileSystem), whose calls go to
// a counting stand-in (CountingCalls) that keeps a small tree of files,
// directories and links in memory. Each workload runs three instructions, so
// that a count that changes from one instruction to the next shows too; the
// tree and the log afterwards show that the workload did what it is named for.
//
// The totals per instruction are asserted; the calls by kind are printed,
// not asserted, so that the test follows what an instruction costs rather
// than how the Windows operations spend it.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/placement.h"
#include "fakes/fake_process.h"
#include "fakes/fake_system_calls.h"
#include "platform/win32/win32_file_system.h"

namespace mklinks::win32 {
namespace {

using test::CountingCalls;
using Kind = CountingCalls::Kind;

struct Workload {
  const char* name;
  bool directories;  // sources are directories, so links are directory links
  enum { kNew, kSame, kForce } state;
  int callsPerInstruction;  // as measured
};

std::string Source(int i, bool directories) {
  return "C:\\w\\src\\" + std::string(directories ? "d" : "f") + std::to_string(i);
}
std::string Target(int i) { return "C:\\w\\dst\\t" + std::to_string(i); }

class Win32CallCounts : public testing::TestWithParam<Workload> {};

TEST_P(Win32CallCounts, PerInstruction) {
  const Workload& workload = GetParam();
  constexpr int kInstructions = 3;
  CountingCalls calls;
  for (const char* directory : {"C:\\w", "C:\\w\\src", "C:\\w\\dst", "C:\\w\\elsewhere"}) {
    calls.Add(directory, Kind::kDirectory);
  }
  calls.Add("C:\\w\\elsewhere.txt", Kind::kFile);
  for (int i = 0; i < kInstructions; ++i) {
    calls.Add(Source(i, workload.directories), workload.directories ? Kind::kDirectory : Kind::kFile);
    if (workload.state == Workload::kSame) {
      calls.Add(Target(i), Kind::kLink, Source(i, workload.directories), workload.directories);
    } else if (workload.state == Workload::kForce) {
      calls.Add(Target(i), Kind::kLink, workload.directories ? "C:\\w\\elsewhere" : "C:\\w\\elsewhere.txt",
                workload.directories);
    }
  }

  test::FakeProcess process(PathStyle::kWindows);
  Log log(process, process);
  std::vector<int> perInstruction;
  {
    WindowsFileSystem files(calls);
    for (int i = 0; i < kInstructions; ++i) {
      const int start = calls.Total();
      LinkInstruction instruction{Source(i, workload.directories), Target(i), workload.state == Workload::kForce};
      Error failed = processInstruction(instruction, files, log);
      files.DeliverHeldInterrupts();  // as mklinks does once the line is logged
      EXPECT_FALSE(failed) << *failed;
      perInstruction.push_back(calls.Total() - start);
    }
  }  // a handle the file system still holds is closed here

  // The workload did what it is named for: every target links to its source.
  for (int i = 0; i < kInstructions; ++i) {
    auto target = calls.nodes.find(Target(i));
    ASSERT_NE(target, calls.nodes.end()) << Target(i);
    EXPECT_EQ(target->second.kind, Kind::kLink) << Target(i);
    EXPECT_EQ(target->second.content, Source(i, workload.directories)) << Target(i);
    EXPECT_EQ(target->second.directoryLink, workload.directories) << Target(i);
  }
  for (const auto& [path, node] : calls.nodes) {
    EXPECT_EQ(path.find(".mklinks-"), std::string::npos) << "left behind: " << path;
  }
  const std::size_t notes = workload.state == Workload::kNew ? 0 : kInstructions;
  EXPECT_EQ(process.stderrWrites.size(), notes);
  for (const std::string& note : process.stderrWrites) {
    EXPECT_NE(note.find(workload.state == Workload::kSame ? "are the same" : "Removing symlink at"), std::string::npos)
        << note;
  }

  // The file system may keep the last object's handle open into the next
  // instruction, which then closes it: from the second instruction on, and
  // over all of them with the closing at the end, each costs the same.
  std::string kinds;
  for (const auto& [name, count] : calls.counts) {
    kinds += " " + name + " " + std::to_string(count / kInstructions);
    EXPECT_EQ(count % kInstructions, 0) << name << " is not the same for every instruction";
  }
  std::cout << "[ calls    ] " << workload.name << ": " << calls.Total() / kInstructions << " per instruction:" << kinds
            << "\n";
  EXPECT_EQ(calls.Total(), kInstructions * workload.callsPerInstruction) << workload.name;
  for (int i = 1; i < kInstructions; ++i) EXPECT_EQ(perInstruction[i], workload.callsPerInstruction) << workload.name;
}

INSTANTIATE_TEST_SUITE_P(Workloads, Win32CallCounts,
                         // The link is made first: a free target costs no query of its own, an
                         // occupied one the refused creation before it is examined. Each creation
                         // looks for an entry at the link's name first (GetFileAttributes), and
                         // each object found has its own directory entry read (FindFirstFile), for
                         // a link of the other kind than its object.
                         testing::Values(Workload{"new", false, Workload::kNew, 8},
                                         Workload{"same", false, Workload::kSame, 14},
                                         // Moved aside like a directory link: nothing is renamed over a target.
                                         // Before the old link goes, each entry on the source's way is
                                         // looked at (three here), and the source is reached once more
                                         // after the new link is made.
                                         Workload{"force", false, Workload::kForce, 56},
                                         Workload{"new_directory", true, Workload::kNew, 8},
                                         Workload{"same_directory", true, Workload::kSame, 14},
                                         Workload{"force_directory", true, Workload::kForce, 57}),
                         [](const testing::TestParamInfo<Workload>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mklinks::win32
