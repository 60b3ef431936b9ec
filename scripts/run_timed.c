/* Runs a command and writes what it took to a file, to the microsecond:
 *
 *     run_timed FIGURES COMMAND [ARGS...]
 *
 * FIGURES gets one line "wall_s peak_kb user_s system_s": the wall time from
 * start to exit, the peak resident memory and the CPU time of the command
 * (all its threads).  The exit status is the command's (128 + signal when a
 * signal ended it).  GNU time prints centiseconds, too coarse for runs of a
 * few tens of milliseconds.  A small C program, so that the fork before the
 * command's exec adds next to nothing to the command's peak memory. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t)
{
  return (double)t.tv_sec + (double)t.tv_usec * 1e-6;
}

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: run_timed FIGURES COMMAND [ARGS...]\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "run_timed: cannot fork: %s\n", strerror(errno));
    return 127;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "run_timed: cannot run '%s': %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    fprintf(stderr, "run_timed: cannot wait for '%s': %s\n", argv[2], strerror(errno));
    return 127;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1e-9;
  FILE *out = fopen(argv[1], "w");
  if (out == NULL ||
      fprintf(out, "%.6f %ld %.6f %.6f\n", wall, usage.ru_maxrss, seconds(usage.ru_utime),
              seconds(usage.ru_stime)) < 0 ||
      fclose(out) != 0) {
    fprintf(stderr, "run_timed: cannot write '%s'\n", argv[1]);
    return 127;
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}
