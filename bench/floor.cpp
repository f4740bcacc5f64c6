// The floors: what a run of mklinks cannot do without, as a program that
// makes the system calls of one sequence and nothing else. The fields are
// split at fixed commas, the paths are used as they stand (the bench writes
// absolute, clean paths), and each log entry is mklinks's own text, time of
// day and colour marks included, written with one write(2).
//   floor reference [LINE...]  the reference sequence, the calls mklinks was
//                              first required to make: getcwd twice, lstat and
//                              stat of the source, stat and lstat of the
//                              target, then symlink, or under force another
//                              lstat, symlink beside the target and rename
//   floor new [LINE...]        the least calls for each workload: the shortest
//   floor same [LINE...]       way to the outcome that workload's targets lead
//   floor force [LINE...]      to (new: stat, symlink; same: stat of source and
//                              target; force: the safe replacement by
//                              exchange). A target found otherwise gets the
//                              whole examination, so every mode stays correct.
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
#include <time.h>
#include <unistd.h>

namespace {

enum class Mode { kReference, kNew, kSame, kForce };

// mklinks's colour marks, as it writes them to a log that is a file.
const char kSourceMark[] = "\x1b[35m";
const char kTargetMark[] = "\x1b[33m";
const char kTextMark[] = "\x1b[37m";

char g_cwd[PATH_MAX];
char g_entry[3 * 65536 + 512];
size_t g_entryLength = 0;
char g_temporary[PATH_MAX + 64];
unsigned long g_counter = 0;
time_t g_convertedSecond = -1;
struct tm g_local;

void Append(const char* text, size_t n) {
  memcpy(g_entry + g_entryLength, text, n);
  g_entryLength += n;
}

void Append(const char* text) { Append(text, strlen(text)); }

void AppendTwoDigits(unsigned value) {
  g_entry[g_entryLength++] = static_cast<char>('0' + value / 10 % 10);
  g_entry[g_entryLength++] = static_cast<char>('0' + value % 10);
}

// "HH:MM:SS.ffffff ", the local time converted once a second, as mklinks does.
void BeginEntry() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != g_convertedSecond) {
    localtime_r(&now.tv_sec, &g_local);
    g_convertedSecond = now.tv_sec;
  }
  g_entryLength = 0;
  AppendTwoDigits(static_cast<unsigned>(g_local.tm_hour));
  g_entry[g_entryLength++] = ':';
  AppendTwoDigits(static_cast<unsigned>(g_local.tm_min));
  g_entry[g_entryLength++] = ':';
  AppendTwoDigits(static_cast<unsigned>(g_local.tm_sec));
  g_entry[g_entryLength++] = '.';
  unsigned micro = static_cast<unsigned>(now.tv_nsec / 1000);
  AppendTwoDigits(micro / 10000);
  AppendTwoDigits(micro / 100);
  AppendTwoDigits(micro);
  g_entry[g_entryLength++] = ' ';
}

void AppendSource(const char* source, size_t sn) {
  Append(kSourceMark);
  Append(source, sn);
  Append(kTextMark);
}

void AppendTarget(const char* target, size_t tn) {
  Append(kTargetMark);
  Append(target, tn);
  Append(kTextMark);
}

// One entry, one write(2); a short write is finished like mklinks does.
void EndEntry() {
  g_entry[g_entryLength++] = '\n';
  const char* at = g_entry;
  size_t n = g_entryLength;
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, at, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    at += w;
    n -= static_cast<size_t>(w);
  }
}

struct Line {
  const char* source;
  size_t sn;
  char* target;
  size_t tn;
  bool force;
};

void LogProcessing(const Line& line) {
  BeginEntry();
  Append("Processing: ");
  AppendSource(line.source, line.sn);
  Append(",");
  AppendTarget(line.target, line.tn);
  Append(line.force ? ",true" : ",false");
  EndEntry();
}

void LogSame(const Line& line) {
  BeginEntry();
  Append("Source ");
  AppendSource(line.source, line.sn);
  Append(" and target ");
  AppendTarget(line.target, line.tn);
  Append(" are the same, nothing to do...");
  EndEntry();
}

void LogRemoving(const Line& line) {
  BeginEntry();
  Append("Removing symlink at ");
  AppendTarget(line.target, line.tn);
  EndEntry();
}

// The failures are not mklinks's texts: the bench's lines never fail.
void LogFailure(const char* what, const Line& line) {
  BeginEntry();
  Append("Failed parsing instruction ");
  AppendSource(line.source, line.sn);
  Append(",");
  AppendTarget(line.target, line.tn);
  Append(" due to ");
  Append(what);
  EndEntry();
}

bool IsTrue(const char* f, size_t n) {
  if (n > 0 && (f[0] == 't' || f[0] == 'T')) return true;
  return n >= 4 && strncasecmp(f + n - 4, "true", 4) == 0;
}

// A fresh name: the directory part of prefix (nothing for the name alone)
// and a counter.
const char* TemporaryBeside(const char* prefix, size_t pn) {
  size_t dir = pn;
  while (dir > 0 && prefix[dir - 1] != '/') --dir;
  if (dir + 40 > sizeof g_temporary) return nullptr;
  memcpy(g_temporary, prefix, dir);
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

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void Reference(const Line& line) {
  const char* source = line.source;
  const char* target = line.target;
  // Both fields are normalised against the working directory, fetched each time.
  if (getcwd(g_cwd, sizeof g_cwd) == nullptr) g_cwd[0] = '\0';
  if (getcwd(g_cwd, sizeof g_cwd) == nullptr) g_cwd[0] = '\0';
  LogProcessing(line);

  struct stat s, t;
  if (lstat(source, &s) != 0) {
    LogFailure("source missing", line);
    return;
  }
  if (stat(source, &s) == 0 && stat(target, &t) == 0 && SameObject(s, t)) {
    LogSame(line);
    return;
  }
  if (lstat(target, &t) != 0) {
    if (symlink(source, target) != 0) LogFailure("symlink", line);
    return;
  }
  if (!line.force) {
    LogFailure("target exists", line);
    return;
  }
  if (lstat(target, &t) != 0) {
    LogFailure("lstat", line);
    return;
  }
  if (!S_ISLNK(t.st_mode)) {
    LogFailure("not a link", line);
    return;
  }
  LogRemoving(line);
  const char* temporary = TemporaryBeside(target, line.tn);
  if (temporary == nullptr || symlink(source, temporary) != 0) {
    LogFailure("symlink", line);
    return;
  }
  if (renameat(AT_FDCWD, temporary, AT_FDCWD, target) != 0) {
    unlink(temporary);
    LogFailure("rename", line);
  }
}

// The safe replacement: the directory held, the new link made beside the
// old one and exchanged with it, and what came out removed once it is seen
// to be a link (a real file saved there meanwhile goes back).
void ExchangeInHeldDirectory(const Line& line) {
  char* target = line.target;
  size_t slash = line.tn;
  while (slash > 0 && target[slash - 1] != '/') --slash;
  if (slash == 0) {
    LogFailure("relative target", line);
    return;
  }
  char saved = target[slash - 1];
  target[slash - 1] = '\0';
  int directory = open(slash == 1 ? "/" : target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  target[slash - 1] = saved;
  const char* name = target + slash;
  const char* temporary = TemporaryBeside("", 0);
  struct stat outgoing;
  if (directory < 0 || symlinkat(line.source, directory, temporary) != 0) {
    LogFailure("symlink", line);
  } else if (renameat2(directory, temporary, directory, name, RENAME_EXCHANGE) != 0) {
    unlinkat(directory, temporary, 0);
    LogFailure("exchange", line);
  } else if (fstatat(directory, temporary, &outgoing, AT_SYMLINK_NOFOLLOW) != 0) {
    LogFailure("outgoing entry", line);
  } else if (S_ISLNK(outgoing.st_mode)) {
    unlinkat(directory, temporary, 0);
  } else {
    // Put back; what then sits under the temporary name is left for the user.
    renameat2(directory, temporary, directory, name, RENAME_EXCHANGE);
    LogFailure("a real entry arrived at the target", line);
  }
  if (directory >= 0) close(directory);
}

// The least calls for the workload's targets, and the whole examination
// for a target found otherwise.
void Least(const Line& line, Mode mode) {
  LogProcessing(line);
  struct stat s, t;
  // A source that leads somewhere is there; a dangling one needs a second look.
  const bool leads = stat(line.source, &s) == 0;
  if (!leads && lstat(line.source, &s) != 0) {
    LogFailure("source missing", line);
    return;
  }
  // Creation never replaces, so it is its own test of a free target.
  if (mode == Mode::kNew && symlink(line.source, line.target) == 0) return;
  if (leads && stat(line.target, &t) == 0 && SameObject(s, t)) {
    LogSame(line);
    return;
  }
  if (lstat(line.target, &t) != 0) {
    if (mode == Mode::kNew || symlink(line.source, line.target) != 0) LogFailure("symlink", line);
    return;
  }
  if (!line.force) {
    LogFailure("target exists", line);
    return;
  }
  if (!S_ISLNK(t.st_mode)) {
    LogFailure("not a link", line);
    return;
  }
  // Every signal that would end the process waits from the announcement to
  // the outcome, so neither is ever left without the other.
  sigset_t held, before;
  sigfillset(&held);
  static const int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
  for (int fault : kFaults) sigdelset(&held, fault);
  sigprocmask(SIG_BLOCK, &held, &before);
  LogRemoving(line);
  ExchangeInHeldDirectory(line);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

Mode g_mode = Mode::kReference;

void Handle(char* text, size_t n) {
  // The longest line mklinks's reader takes; an entry holds both fields.
  if (n > 65535) {
    BeginEntry();
    Append("Error parsing line: too long");
    EndEntry();
    return;
  }
  char* comma1 = static_cast<char*>(memchr(text, ',', n));
  if (comma1 == nullptr) {
    BeginEntry();
    Append("Error parsing line: ");
    Append(text, n);
    EndEntry();
    return;
  }
  Line line;
  line.source = text;
  line.sn = static_cast<size_t>(comma1 - text);
  line.target = comma1 + 1;
  char* end = text + n;
  char* comma2 = static_cast<char*>(memchr(line.target, ',', static_cast<size_t>(end - line.target)));
  line.tn = static_cast<size_t>((comma2 ? comma2 : end) - line.target);
  line.force = false;
  if (comma2 != nullptr) {
    char* field = comma2 + 1;
    char* comma3 = static_cast<char*>(memchr(field, ',', static_cast<size_t>(end - field)));
    line.force = IsTrue(field, static_cast<size_t>((comma3 ? comma3 : end) - field));
  }
  text[line.sn] = '\0';
  line.target[line.tn] = '\0';
  if (g_mode == Mode::kReference) {
    Reference(line);
  } else {
    Least(line, g_mode);
  }
}

bool ParseMode(const char* word) {
  static const struct {
    const char* name;
    Mode mode;
  } kModes[] = {{"reference", Mode::kReference}, {"new", Mode::kNew}, {"same", Mode::kSame}, {"force", Mode::kForce}};
  for (const auto& m : kModes) {
    if (strcmp(word, m.name) == 0) {
      g_mode = m.mode;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !ParseMode(argv[1])) {
    static const char kUsage[] = "usage: floor reference|new|same|force [LINE...]\n";
    if (write(STDERR_FILENO, kUsage, sizeof kUsage - 1) < 0) return 2;
    return 2;
  }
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
  if (all == nullptr) return 1;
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
