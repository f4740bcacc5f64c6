// The bench's scratch tree, made and reset fast enough for a million entries.
//   tree sources ROOT N            sources 0..N-1: even ones files, odd ones directories
//   tree lines ROOT N WORKLOAD     the instruction file on stdout
//   tree prepare ROOT N WORKLOAD   targets as the workload wants them before a run
//   tree check ROOT N              every target is a link holding its source's path
//   tree clean ROOT N              no targets left
// WORKLOAD is new (no targets), same (targets already link to their sources)
// or force (targets link elsewhere; the lines carry the force flag).
// Entries are sharded 1000 to a directory so that no directory grows huge.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr long kShard = 1000;
std::string g_root;

[[noreturn]] void Die(const char* what, const std::string& path) {
  fprintf(stderr, "tree: %s %s: %s\n", what, path.c_str(), strerror(errno));
  exit(1);
}

std::string Shard(const char* side, long i) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "/%s/%04ld", side, i / kShard);
  return g_root + buffer;
}

std::string Entry(const char* side, long i) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "/%s/%04ld/%07ld", side, i / kShard, i);
  return g_root + buffer;
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Die("mkdir", path);
}

void EnsureShards(const char* side, long n) {
  MakeDirectory(g_root + "/" + side);
  for (long i = 0; i < n; i += kShard) MakeDirectory(Shard(side, i));
}

void Sources(long n) {
  MakeDirectory(g_root);
  EnsureShards("src", n);
  std::string elsewhere = g_root + "/elsewhere";
  int fd = open(elsewhere.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) Die("open", elsewhere);
  close(fd);
  for (long i = 0; i < n; ++i) {
    std::string path = Entry("src", i);
    if (i % 2 == 0) {
      int f = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
      if (f < 0) Die("open", path);
      close(f);
    } else {
      MakeDirectory(path);
    }
  }
}

void Lines(long n, const std::string& workload) {
  const char* flag = workload == "force" ? ",true\n" : "\n";
  std::string out;
  out.reserve(1 << 20);
  for (long i = 0; i < n; ++i) {
    out += Entry("src", i);
    out += ',';
    out += Entry("dst", i);
    out += flag;
    if (out.size() > (1u << 20) - 256) {
      fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  fwrite(out.data(), 1, out.size(), stdout);
}

// Every target's shard emptied, temporary names left by a failed run too.
void Clean(long n) {
  for (long i = 0; i < n; i += kShard) {
    std::string shard = Shard("dst", i);
    DIR* dir = opendir(shard.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT) continue;
      Die("opendir", shard);
    }
    while (struct dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      if (unlinkat(dirfd(dir), e->d_name, 0) != 0) Die("unlink", shard + "/" + e->d_name);
    }
    closedir(dir);
  }
}

// Points the link at target to content, whatever is there now.
void LinkOver(const std::string& content, const std::string& target) {
  std::string temporary = target + ".prep";
  unlink(temporary.c_str());
  if (symlink(content.c_str(), temporary.c_str()) != 0) Die("symlink", temporary);
  if (rename(temporary.c_str(), target.c_str()) != 0) Die("rename", target);
}

void Prepare(long n, const std::string& workload) {
  EnsureShards("dst", n);
  if (workload == "new") {
    Clean(n);
    return;
  }
  std::string elsewhere = g_root + "/elsewhere";
  char buffer[4096];
  for (long i = 0; i < n; ++i) {
    std::string target = Entry("dst", i);
    std::string want = workload == "same" ? Entry("src", i) : elsewhere;
    ssize_t got = readlink(target.c_str(), buffer, sizeof buffer);
    if (got == static_cast<ssize_t>(want.size()) && memcmp(buffer, want.data(), want.size()) == 0) continue;
    LinkOver(want, target);
  }
}

void Check(long n) {
  char buffer[4096];
  long bad = 0;
  for (long i = 0; i < n; ++i) {
    std::string target = Entry("dst", i);
    std::string want = Entry("src", i);
    ssize_t got = readlink(target.c_str(), buffer, sizeof buffer);
    if (got != static_cast<ssize_t>(want.size()) || memcmp(buffer, want.data(), want.size()) != 0) {
      if (bad++ < 3) fprintf(stderr, "tree: %s is not a link to %s\n", target.c_str(), want.c_str());
    }
  }
  if (bad != 0) {
    fprintf(stderr, "tree: %ld of %ld targets wrong\n", bad, n);
    exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: tree sources|lines|prepare|check|clean ROOT N [WORKLOAD]\n");
    return 2;
  }
  std::string command = argv[1];
  g_root = argv[2];
  long n = strtol(argv[3], nullptr, 10);
  std::string workload = argc > 4 ? argv[4] : "new";
  if (command == "sources")
    Sources(n);
  else if (command == "lines")
    Lines(n, workload);
  else if (command == "prepare")
    Prepare(n, workload);
  else if (command == "check")
    Check(n);
  else if (command == "clean")
    Clean(n);
  else
    return 2;
  return 0;
}
