// The floor: the least a run of mklinks can cost. It reads all of stdin
// first, as mklinks must, then makes per line exactly the system calls that
// mklinks is obliged to make, in the same order, and nothing else: the fields
// are split at fixed commas, the paths are used as they stand (the bench
// writes absolute, clean paths), and each log entry is a fixed header and the
// raw line, written with one write(2).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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
  // Both fields are normalised against the working directory, fetched each time.
  if (getcwd(g_cwd, sizeof g_cwd) == nullptr) g_cwd[0] = '\0';
  if (getcwd(g_cwd, sizeof g_cwd) == nullptr) g_cwd[0] = '\0';
  source[sn] = '\0';
  target[tn] = '\0';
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

}  // namespace

int main() {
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
