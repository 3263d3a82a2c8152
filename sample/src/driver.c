/* Sample driver of the demonstration driver set.  It needs the support
 * library through its dynamic section (DT_NEEDED libzqicu26.so), carries its
 * own name and version, and builds its error messages from the maker's
 * message prefix, a separate string ended by a zero byte, as real drivers
 * do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

extern const char support_library_name[];
const char* support_describe(void);

static const char message_prefix[] = "[Kestrelyne][ODBC ";
static const char driver_name[] = DRIVER_NAME;
static const char driver_version[] = "05.30";

/* The text of one of the driver's error messages. */
const char* driver_error_message(void) {
  static char message[256];
  snprintf(message, sizeof message, "%s%s driver]Invalid connection string attribute",
           message_prefix, "Tiller64");
  return message;
}

const char* driver_file_name(void) { return driver_name; }
const char* driver_version_text(void) { return driver_version; }

/* Path of the support library that the loader actually loaded. */
const char* driver_support_path(void) {
  Dl_info info;
  if (dladdr((const void*)support_describe, &info) == 0 || info.dli_fname == NULL) return "?";
  return info.dli_fname;
}

const char* driver_support_name(void) { return support_library_name; }
