// The floors: the least a run of mklinks can cost, as a program that makes
// the system calls of one sequence and nothing else. The fields are split
// at fixed commas, the paths are used as they stand (the bench writes
// absolute, clean paths), and each log entry is a fixed header and the raw
// fields, written with one write(2).
//   floor reference [LINE...]  the reference sequence, the calls mklinks was
//                              first required to make: getcwd twice, lstat and
//                              stat of the source, stat and lstat of the
//                              target, then symlink, or under force another
//                              lstat, symlink beside the target and rename
//   floor own [LINE...]        the sequence mklinks makes now: stat of source
//                              and target, symlink; under force lstat of the
//                              target, then the exchange with the directory
//                              held and the signals held back
// With lines as arguments it takes those; without, all of stdin first, as
// mklinks must. Nothing in it uses the C++ library: linked statically it
// starts like a C program.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char g_cwd[PATH_MAX];
char g_entry[3 * 65536 + 256];
char g_temporary[PATH_MAX + 64];
unsigned long g_counter = 0;

// One entry, one write(2); a short write is finished like mklinks does.
void WriteEntry(const char* label, const char* a, size_t an, const char* b, size_t bn) {
  static const char kHeader[] = "00:00:00.000000 ";
  size_t n = 0;
  memcpy(g_entry, kHeader, sizeof kHeader - 1);
  n += sizeof kHeader - 1;
  size_t ln = strlen(label);
  memcpy(g_entry + n, label, ln);
  n += ln;
  memcpy(g_entry + n, a, an);
  n += an;
  if (bn != 0) {
    g_entry[n++] = ',';
    memcpy(g_entry + n, b, bn);
    n += bn;
  }
  g_entry[n++] = '\n';
  const char* at = g_entry;
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, at, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    at += w;
    n -= static_cast<size_t>(w);
  }
}

bool IsTrue(const char* f, size_t n) {
  if (n > 0 && (f[0] == 't' || f[0] == 'T')) return true;
  return n >= 4 && strncasecmp(f + n - 4, "true", 4) == 0;
}

// The replacement is made beside the target and renamed over it, as mklinks
// does, so the temporary name is part of the floor too.
const char* TemporaryBeside(const char* target, size_t tn) {
  size_t dir = tn;
  while (dir > 0 && target[dir - 1] != '/') --dir;
  if (dir + 40 > sizeof g_temporary) return nullptr;
  memcpy(g_temporary, target, dir);
  char digits[24];
  int d = 0;
  unsigned long c = g_counter++;
  do {
    digits[d++] = static_cast<char>('0' + c % 10);
    c /= 10;
  } while (c != 0);
  static const char kPrefix[] = ".floor-";
  memcpy(g_temporary + dir, kPrefix, sizeof kPrefix - 1);
  dir += sizeof kPrefix - 1;
  while (d > 0) g_temporary[dir++] = digits[--d];
  memcpy(g_temporary + dir, ".tmp", 5);
  return g_temporary;
}

bool g_own = false;

// Both sequences log the same entries; only the calls between them differ.
void Reference(const char* source, size_t sn, const char* target, size_t tn, bool force) {
  // Both fields are normalised against the working directory, fetched each time.
  if (getcwd(g_cwd, sizeof g_cwd) == nullptr) g_cwd[0] = '\0';
  if (getcwd(g_cwd, sizeof g_cwd) == nullptr) g_cwd[0] = '\0';
  WriteEntry("Processing: ", source, sn, target, tn);

  struct stat s, t;
  if (lstat(source, &s) != 0) {
    WriteEntry("Failed: source missing ", source, sn, nullptr, 0);
    return;
  }
  if (stat(source, &s) == 0 && stat(target, &t) == 0 && s.st_dev == t.st_dev && s.st_ino == t.st_ino) {
    WriteEntry("Same: ", source, sn, target, tn);
    return;
  }
  if (lstat(target, &t) != 0) {
    if (symlink(source, target) != 0) WriteEntry("Failed: symlink ", source, sn, target, tn);
    return;
  }
  if (!force) {
    WriteEntry("Failed: target exists ", target, tn, nullptr, 0);
    return;
  }
  if (lstat(target, &t) != 0) {
    WriteEntry("Failed: lstat ", target, tn, nullptr, 0);
    return;
  }
  if (!S_ISLNK(t.st_mode)) {
    WriteEntry("Failed: not a link ", target, tn, nullptr, 0);
    return;
  }
  WriteEntry("Removing symlink at ", target, tn, nullptr, 0);
  const char* temporary = TemporaryBeside(target, tn);
  if (temporary == nullptr || symlink(source, temporary) != 0) {
    WriteEntry("Failed: symlink ", source, sn, target, tn);
    return;
  }
  if (renameat(AT_FDCWD, temporary, AT_FDCWD, target) != 0) {
    unlink(temporary);
    WriteEntry("Failed: rename ", target, tn, nullptr, 0);
  }
}

// The replacement as mklinks makes it: interrupts held back, the directory
// held, the new link made beside the old one and exchanged with it, and
// what came out removed once it is seen to be a link.
void ExchangeInHeldDirectory(const char* source, size_t sn, char* target, size_t tn) {
  size_t slash = tn;
  while (slash > 0 && target[slash - 1] != '/') --slash;
  if (slash == 0) return;
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  sigaddset(&interrupts, SIGHUP);
  sigprocmask(SIG_BLOCK, &interrupts, &before);
  char saved = target[slash - 1];
  target[slash - 1] = '\0';
  int directory = open(slash == 1 ? "/" : target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  target[slash - 1] = saved;
  const char* name = target + slash;
  const char* temporary = TemporaryBeside("", 0);  // the name alone
  struct stat outgoing;
  if (directory < 0 || symlinkat(source, directory, temporary) != 0) {
    WriteEntry("Failed: symlink ", source, sn, target, tn);
  } else if (renameat2(directory, temporary, directory, name, RENAME_EXCHANGE) != 0) {
    unlinkat(directory, temporary, 0);
    WriteEntry("Failed: exchange ", target, tn, nullptr, 0);
  } else if (fstatat(directory, temporary, &outgoing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(outgoing.st_mode)) {
    unlinkat(directory, temporary, 0);
  }
  if (directory >= 0) close(directory);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void Own(const char* source, size_t sn, char* target, size_t tn, bool force) {
  WriteEntry("Processing: ", source, sn, target, tn);
  struct stat s, t;
  // A source that leads somewhere is there; a dangling one needs a second look.
  const bool leads = stat(source, &s) == 0;
  if (!leads && lstat(source, &s) != 0) {
    WriteEntry("Failed: source missing ", source, sn, nullptr, 0);
    return;
  }
  bool present = false, examined = false;
  if (leads && stat(target, &t) == 0) {
    if (s.st_dev == t.st_dev && s.st_ino == t.st_ino) {
      WriteEntry("Same: ", source, sn, target, tn);
      return;
    }
    present = true;
  }
  if (!present) {
    if (!force) {
      // Creation never replaces, so it is its own test of a free target.
      if (symlink(source, target) == 0) return;
      if (lstat(target, &t) != 0) {
        WriteEntry("Failed: symlink ", source, sn, target, tn);
        return;
      }
    } else if (lstat(target, &t) != 0) {
      if (symlink(source, target) != 0) WriteEntry("Failed: symlink ", source, sn, target, tn);
      return;
    }
    examined = true;
  }
  if (!force) {
    WriteEntry("Failed: target exists ", target, tn, nullptr, 0);
    return;
  }
  if (!examined && lstat(target, &t) != 0) {
    WriteEntry("Failed: lstat ", target, tn, nullptr, 0);
    return;
  }
  if (!S_ISLNK(t.st_mode)) {
    WriteEntry("Failed: not a link ", target, tn, nullptr, 0);
    return;
  }
  WriteEntry("Removing symlink at ", target, tn, nullptr, 0);
  ExchangeInHeldDirectory(source, sn, target, tn);
}

void Handle(char* line, size_t n) {
  char* comma1 = static_cast<char*>(memchr(line, ',', n));
  if (comma1 == nullptr) {
    WriteEntry("Error parsing line: ", line, n, nullptr, 0);
    return;
  }
  char* source = line;
  size_t sn = static_cast<size_t>(comma1 - line);
  char* target = comma1 + 1;
  char* end = line + n;
  char* comma2 = static_cast<char*>(memchr(target, ',', static_cast<size_t>(end - target)));
  size_t tn = static_cast<size_t>((comma2 ? comma2 : end) - target);
  bool force = false;
  if (comma2 != nullptr) {
    char* field = comma2 + 1;
    char* comma3 = static_cast<char*>(memchr(field, ',', static_cast<size_t>(end - field)));
    force = IsTrue(field, static_cast<size_t>((comma3 ? comma3 : end) - field));
  }
  source[sn] = '\0';
  target[tn] = '\0';
  if (g_own) {
    Own(source, sn, target, tn, force);
  } else {
    Reference(source, sn, target, tn, force);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (strcmp(argv[1], "reference") != 0 && strcmp(argv[1], "own") != 0)) {
    static const char kUsage[] = "usage: floor reference|own [LINE...]\n";
    if (write(STDERR_FILENO, kUsage, sizeof kUsage - 1) < 0) return 2;
    return 2;
  }
  g_own = strcmp(argv[1], "own") == 0;
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) Handle(argv[i], strlen(argv[i]));
    return 0;
  }
  struct stat in;
  if (fstat(STDIN_FILENO, &in) != 0 || !(S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode))) return 1;
  // All of stdin first, in the same 64 KiB reads as mklinks.
  constexpr size_t kChunk = size_t{1} << 16;
  size_t capacity = size_t{1} << 20, size = 0;
  char* all = static_cast<char*>(malloc(capacity));
  for (;;) {
    if (capacity - size < kChunk) {
      capacity *= 2;
      all = static_cast<char*>(realloc(all, capacity));
      if (all == nullptr) return 1;
    }
    ssize_t got = read(STDIN_FILENO, all + size, kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 1;
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  char* at = all;
  char* end = all + size;
  while (at < end) {
    char* nl = static_cast<char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
    char* stop = nl ? nl : end;
    size_t n = static_cast<size_t>(stop - at);
    if (n > 0 && at[n - 1] == '\r') --n;
    Handle(at, n);
    at = stop + 1;
  }
  return 0;
}
