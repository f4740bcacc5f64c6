// measure INPUT LOG -- PROGRAM ARGS...
// Runs PROGRAM with INPUT arriving through a pipe (fed by cat, as a user
// would), stderr to LOG and stdout to /dev/null, and prints its wall time in
// seconds, its peak resident memory in KiB, its exit status and its CPU
// seconds (user and system). wait4 gives the peak of the
// program and of everything it waited for, so a shell pipeline is covered.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc < 5 || argv[3][0] != '-' || argv[3][1] != '-') {
    fprintf(stderr, "usage: measure INPUT LOG -- PROGRAM ARGS...\n");
    return 2;
  }
  const char* input = argv[1];
  const char* logPath = argv[2];
  int logFd = open(logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0) {
    perror("measure: open");
    return 2;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    perror("measure: pipe");
    return 2;
  }
  double start = Now();
  pid_t feeder = fork();
  if (feeder == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    execlp("cat", "cat", input, (char*)NULL);
    _exit(127);
  }
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[0], STDIN_FILENO);
    dup2(nullFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) {
    perror("measure: wait4");
    return 2;
  }
  double wall = Now() - start;
  waitpid(feeder, NULL, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
               (double)usage.ru_stime.tv_usec * 1e-6;
  printf("%.6f %ld %d %.6f\n", wall, usage.ru_maxrss, code, cpu);
  return 0;
}
