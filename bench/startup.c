// startup ROUNDS REMOVE -- NAME PROGRAM ARGS... [-- NAME PROGRAM ARGS...]...
// Times whole processes: every round runs each program once, in an order
// that rotates from round to round, and takes the wall time from before the
// process is spawned to after it is reaped. Before every run the paths
// listed in the file REMOVE (one a line; "-" for none) are removed, untimed,
// so that each run finds the targets as the first did. Standard input,
// output and error are /dev/null. Prints one line per program, in the order
// given: NAME, then the median, the lower and upper quartile and the
// fastest run, in seconds.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct Program {
  const char* name;
  char** argv;
  double* times;
};

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static int Compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

// The paths to remove before each run.
static char** g_remove;
static int g_removeCount;

static void ReadRemoveList(const char* file) {
  if (strcmp(file, "-") == 0) return;
  FILE* in = fopen(file, "r");
  if (in == NULL) {
    perror("startup: remove list");
    exit(2);
  }
  char line[8192];
  int capacity = 0;
  while (fgets(line, sizeof line, in) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0') continue;
    if (g_removeCount == capacity) {
      capacity = capacity ? 2 * capacity : 64;
      g_remove = realloc(g_remove, (size_t)capacity * sizeof *g_remove);
    }
    g_remove[g_removeCount++] = strdup(line);
  }
  fclose(in);
}

static double RunOnce(const struct Program* program, const posix_spawn_file_actions_t* actions) {
  for (int i = 0; i < g_removeCount; ++i) {
    if (unlink(g_remove[i]) != 0 && errno != ENOENT) {
      perror(g_remove[i]);
      exit(2);
    }
  }
  pid_t child;
  double start = Now();
  int failed = posix_spawnp(&child, program->argv[0], actions, NULL, program->argv, environ);
  if (failed != 0) {
    fprintf(stderr, "startup: %s: %s\n", program->argv[0], strerror(failed));
    exit(2);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      perror("startup: waitpid");
      exit(2);
    }
  }
  double took = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "startup: %s ended with status %d\n", program->name, status);
    exit(2);
  }
  return took;
}

int main(int argc, char** argv) {
  if (argc < 6 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: startup ROUNDS REMOVE -- NAME PROGRAM ARGS... [-- NAME PROGRAM ARGS...]...\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  ReadRemoveList(argv[2]);
  struct Program programs[32];
  int count = 0;
  for (int at = 4; at < argc && count < 32;) {
    int end = at;
    while (end < argc && strcmp(argv[end], "--") != 0) ++end;
    if (end - at < 2) {
      fprintf(stderr, "startup: a program needs a name and a command\n");
      return 2;
    }
    argv[end < argc ? end : argc] = NULL;
    programs[count].name = argv[at];
    programs[count].argv = argv + at + 1;
    programs[count].times = calloc((size_t)rounds, sizeof(double));
    ++count;
    at = end + 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // One untimed run of each first: page cache and dentries warm for all.
  for (int p = 0; p < count; ++p) RunOnce(&programs[p], &actions);
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < count; ++k) {
      int p = (round + k) % count;
      programs[p].times[round] = RunOnce(&programs[p], &actions);
    }
  }
  for (int p = 0; p < count; ++p) {
    double* t = programs[p].times;
    qsort(t, (size_t)rounds, sizeof *t, Compare);
    printf("%s\t%.9f\t%.9f\t%.9f\t%.9f\n", programs[p].name, t[rounds / 2], t[rounds / 4], t[(3 * rounds) / 4], t[0]);
  }
  return 0;
}
