// Time per byte of splitting, parsing and normalising one long line, inside
// the process: the tool's own line reader and parseLine over an environment whose
// working directory is a constant, so no system call blurs the figure.
//   linear SIZE...   prints "kind size ns-per-byte" for every size
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/instruction.h"
#include "core/line_list.h"
#include "core/line_reader.h"

namespace {

using namespace mklinks;

// Only the environment is asked for: a fixed home and working directory.
class FixedEnvironment final : public Environment {
 public:
  PathStyle PathSyntax() const override { return PathStyle::kPosix; }
  std::optional<std::string> HomeDirectory() override { return std::string("/home/bench"); }
  std::optional<std::string> Variable(std::string_view) override { return std::nullopt; }
  OsError AppendWorkingDirectory(std::string& out) override {
    out.append("/work/bench/scratch");
    return std::nullopt;
  }
};

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The line as the bench's other checks build it: a/../ elements then a
// missing name, or nothing but commas.
std::string MakeLine(const std::string& kind, std::size_t size) {
  if (kind == "commas") return std::string(size, ',');
  std::size_t body = size - 2, m = (body - 1) / 5;
  std::string line;
  for (std::size_t i = 0; i < m; ++i) line += "a/../";
  line.append(body - 5 * m, 'x');
  return line + ",t";
}

// Seconds for one pass over bytes of input: split into lines, then parse
// each. The fastest of several passes, since other load only adds time.
double Pass(const std::string& input, FixedEnvironment& environment) {
  double best = 1e30;
  for (int trial = 0; trial < 5; ++trial) {
    double start = Now();
    LineList lines;
    LineReader splitter(lines);
    for (std::size_t at = 0; at < input.size(); at += 65536) {
      splitter.Feed(std::string_view(input).substr(at, 65536));
    }
    splitter.Finish();
    std::size_t kept = 0;
    lines.ForEach([&](std::string_view line) {
      Result<LinkInstruction> parsed = parseLine(line, environment);
      kept += parsed.value.Source.size() + parsed.value.Target.size();
    });
    double took = Now() - start;
    if (kept == 0) std::abort();
    best = std::min(best, took);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  FixedEnvironment environment;
  const std::size_t total = std::size_t{16} << 20;
  bool warm = false;
  for (const char* kind : {"a/../ path", "commas"}) {
    for (int i = 1; i < argc; ++i) {
      std::size_t size = std::strtoul(argv[i], nullptr, 10);
      std::string line = MakeLine(kind == std::string("commas") ? "commas" : "path", size);
      std::string input;
      std::size_t count = std::max<std::size_t>(1, total / size);
      input.reserve(count * (size + 1));
      for (std::size_t k = 0; k < count; ++k) input.append(line).push_back('\n');
      // One untimed pass first, so that the first size does not pay for cold memory.
      if (!warm) Pass(input, environment), warm = true;
      double seconds = Pass(input, environment);
      std::printf("%s\t%zu\t%.4f\n", kind, size, seconds / static_cast<double>(count * size) * 1e9);
    }
  }
  return 0;
}
