/* Stands in for a configuration manager that runs for a while. It measures
 * how much CPU time its parent, the tool waiting for it, spends meanwhile:
 * the tool's on-CPU nanoseconds (/proc/PID/schedstat) when it starts and
 * when it is about to end. It is C, linked statically, so that its own
 * memory stays below the tool's: wait4 reports the larger of the two as
 * the tool's peak.
 *   QUENNWICK_BENCH_WAIT_MS  how long it runs (default 0)
 *   QUENNWICK_BENCH_RECORD   file for the tool's CPU nanoseconds meanwhile */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long long OnCpuNanoseconds(pid_t process) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/schedstat", (int)process);
  FILE *in = fopen(path, "r");
  long long nanoseconds = -1;
  if (in != NULL) {
    if (fscanf(in, "%lld", &nanoseconds) != 1) {
      nanoseconds = -1;
    }
    fclose(in);
  }
  return nanoseconds;
}

int main(void) {
  const char *const wait = getenv("QUENNWICK_BENCH_WAIT_MS");
  const char *const record = getenv("QUENNWICK_BENCH_RECORD");
  const pid_t tool = getppid();
  const long long before = OnCpuNanoseconds(tool);
  const long ms = wait != NULL ? atol(wait) : 0;
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
  }
  const long long after = OnCpuNanoseconds(tool);
  FILE *out = record != NULL ? fopen(record, "w") : NULL;
  if (out != NULL) {
    fprintf(out, "%lld\n", before < 0 || after < 0 ? -1 : after - before);
    fclose(out);
  }
  return 0;
}
