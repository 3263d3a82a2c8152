/* Loads a branded driver the way a driver manager would and shows what it
 * loaded: its support library (found by the branded name written into the
 * driver's dynamic section) and one of its error messages.
 *
 *   brandcheck DRIVER.so
 *
 * Exits 0 when the driver and its support library load, 1 otherwise. */
#include <dlfcn.h>
#include <stdio.h>

typedef const char* (*text_fn)(void);

static const char* call(void* lib, const char* symbol) {
  text_fn fn = (text_fn)dlsym(lib, symbol);
  return fn != NULL ? fn() : "(missing)";
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: brandcheck DRIVER.so\n");
    return 1;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "brandcheck: %s\n", dlerror());
    return 1;
  }
  printf("driver:          %s (calls itself %s, version %s)\n", argv[1],
         call(lib, "driver_file_name"), call(lib, "driver_version_text"));
  printf("support library: %s (calls itself %s)\n", call(lib, "driver_support_path"),
         call(lib, "driver_support_name"));
  printf("error message:   %s\n", call(lib, "driver_error_message"));
  dlclose(lib);
  return 0;
}
