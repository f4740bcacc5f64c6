// The farms' floor side by side: the least calls of new links (stat of the
// source, symlink; see floor.cpp) with the lines of each target directory
// on one of THREADS threads, each directory's lines in order, and each log
// entry ("Processing" with its time of day and colour marks, as mklinks
// writes it) one write(2) to standard error, before the link it announces.
//   parallel_floor THREADS new   the entries and the calls
//   parallel_floor THREADS log   the entries alone: what writing the log
//                                costs when THREADS threads share it
// All of stdin is read first, as mklinks must. A directory's lines are the
// ones that follow each other with the same target directory (the bench's
// farms come in directory order); the fields are split at fixed commas.
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct Line {
  const char* source;
  size_t sourceLength;
  const char* target;
  size_t targetLength;
};

static struct Line* g_lines;
static size_t g_count;
static size_t* g_groupStart;  // each group's first line; g_count after the last
static size_t g_groups;
static atomic_size_t g_nextGroup;
static int g_makeLinks;

// mklinks's entry around the paths, colour marks as in a log that is a file.
static const char kBeforeSource[] = "Processing: \x1b[35m";
static const char kBetween[] = "\x1b[37m,\x1b[33m";
static const char kAfterTarget[] = "\x1b[37m,false\n";

static void AppendText(char* entry, size_t* length, const char* text, size_t n) {
  memcpy(entry + *length, text, n);
  *length += n;
}

static void AppendTwoDigits(char* entry, size_t* length, unsigned value) {
  entry[(*length)++] = (char)('0' + value / 10 % 10);
  entry[(*length)++] = (char)('0' + value % 10);
}

static void* Work(void* unused) {
  (void)unused;
  char* entry = malloc(3 * 65536 + 512);
  char* path = malloc(65536 + 1);
  time_t convertedSecond = -1;
  struct tm local;
  for (;;) {
    const size_t group = atomic_fetch_add(&g_nextGroup, 1);
    if (group >= g_groups) break;
    for (size_t at = g_groupStart[group]; at < g_groupStart[group + 1]; ++at) {
      const struct Line* line = &g_lines[at];
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      if (now.tv_sec != convertedSecond) {
        localtime_r(&now.tv_sec, &local);
        convertedSecond = now.tv_sec;
      }
      size_t length = 0;
      AppendTwoDigits(entry, &length, (unsigned)local.tm_hour);
      entry[length++] = ':';
      AppendTwoDigits(entry, &length, (unsigned)local.tm_min);
      entry[length++] = ':';
      AppendTwoDigits(entry, &length, (unsigned)local.tm_sec);
      length += (size_t)sprintf(entry + length, ".%06ld ", now.tv_nsec / 1000);
      AppendText(entry, &length, kBeforeSource, strlen(kBeforeSource));
      AppendText(entry, &length, line->source, line->sourceLength);
      AppendText(entry, &length, kBetween, strlen(kBetween));
      AppendText(entry, &length, line->target, line->targetLength);
      AppendText(entry, &length, kAfterTarget, strlen(kAfterTarget));
      if (write(STDERR_FILENO, entry, length) != (ssize_t)length) exit(1);
      if (!g_makeLinks) continue;
      memcpy(path, line->source, line->sourceLength);
      path[line->sourceLength] = '\0';
      struct stat st;
      if (stat(path, &st) != 0) exit(1);
      char* target = path;
      memcpy(target + line->sourceLength + 1, line->target, line->targetLength);
      target[line->sourceLength + 1 + line->targetLength] = '\0';
      if (symlink(path, target + line->sourceLength + 1) != 0) exit(1);
    }
  }
  free(path);
  free(entry);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[2], "new") != 0 && strcmp(argv[2], "log") != 0)) {
    fprintf(stderr, "usage: parallel_floor THREADS new|log < LINES\n");
    return 2;
  }
  const int threads = atoi(argv[1]);
  g_makeLinks = strcmp(argv[2], "new") == 0;
  size_t size = 0, room = 1 << 20;
  char* data = malloc(room);
  for (;;) {
    if (size == room) data = realloc(data, room *= 2);
    const ssize_t got = read(STDIN_FILENO, data + size, room - size);
    if (got < 0) return 1;
    if (got == 0) break;
    size += (size_t)got;
  }
  size_t lineRoom = 1024;
  g_lines = malloc(lineRoom * sizeof *g_lines);
  g_groupStart = malloc((lineRoom + 1) * sizeof *g_groupStart);
  const char* directory = NULL;
  size_t directoryLength = 0;
  for (char* at = data; at < data + size;) {
    char* end = memchr(at, '\n', (size_t)(data + size - at));
    if (end == NULL) end = data + size;
    char* comma = memchr(at, ',', (size_t)(end - at));
    if (comma == NULL) return 1;
    if (g_count == lineRoom) {
      lineRoom *= 2;
      g_lines = realloc(g_lines, lineRoom * sizeof *g_lines);
      g_groupStart = realloc(g_groupStart, (lineRoom + 1) * sizeof *g_groupStart);
    }
    struct Line* line = &g_lines[g_count];
    line->source = at;
    line->sourceLength = (size_t)(comma - at);
    line->target = comma + 1;
    line->targetLength = (size_t)(end - comma - 1);
    const char* slash = line->target + line->targetLength;
    while (slash > line->target && slash[-1] != '/') --slash;
    const size_t length = (size_t)(slash - line->target);
    if (directory == NULL || length != directoryLength || memcmp(directory, line->target, length) != 0) {
      g_groupStart[g_groups++] = g_count;
      directory = line->target;
      directoryLength = length;
    }
    ++g_count;
    at = end + 1;
  }
  g_groupStart[g_groups] = g_count;
  pthread_t started[1024];
  const int count = threads < 1 ? 1 : threads > 1024 ? 1024 : threads;
  for (int thread = 0; thread < count; ++thread) pthread_create(&started[thread], NULL, Work, NULL);
  for (int thread = 0; thread < count; ++thread) pthread_join(started[thread], NULL);
  return 0;
}
