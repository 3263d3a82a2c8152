/* A driver whose constructor starts a helper process that outlives the
 * load, as some drivers start a daemon.  Not part of the sample set; the
 * checker's tests put it in place of a branded driver to see that the load
 * test waits for its own child alone, ends the helper with it, gives the
 * child no input and names the set's directories on its library path.
 *
 * When ZQSPAWN_REPORT names a file, the constructor writes there, one per
 * line: the helper's process id, 1 when standard input is /dev/null (else
 * 0), and each directory of LD_LIBRARY_PATH as this process resolves it. */
#define _GNU_SOURCE
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int stdin_is_dev_null(void) {
  struct stat in, null_device;
  return fstat(0, &in) == 0 && stat("/dev/null", &null_device) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null_device.st_rdev;
}

__attribute__((constructor)) static void start_helper(void) {
  pid_t helper = fork();
  if (helper == 0) {
    /* Keeps every descriptor it inherited, the load test's pipe too. */
    sleep(60);
    _exit(0);
  }
  const char* report = getenv("ZQSPAWN_REPORT");
  if (report == NULL) return;
  FILE* out = fopen(report, "w");
  if (out == NULL) return;
  fprintf(out, "%d\n%d\n", (int)helper, stdin_is_dev_null());
  const char* path = getenv("LD_LIBRARY_PATH");
  char* copy = strdup(path != NULL ? path : "");
  for (char* entry = strtok(copy, ":"); entry != NULL; entry = strtok(NULL, ":")) {
    char real[PATH_MAX];
    fprintf(out, "%s\n", realpath(entry, real) != NULL ? real : entry);
  }
  free(copy);
  fclose(out);
}

const char* spawn_file_name(void) { return "zqspawn26.so"; }
