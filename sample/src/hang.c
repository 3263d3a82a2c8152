/* A driver that never finishes loading: its constructor waits.  Not part of
 * the sample set; the checker's tests put it in place of a branded driver to
 * see the load test give up in time. */
#include <unistd.h>

__attribute__((constructor)) static void wait_forever(void) {
  for (;;) pause();
}

const char* hang_file_name(void) { return "zqhang26.so"; }
