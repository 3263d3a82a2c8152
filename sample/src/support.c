/* Sample support library of the demonstration driver set (a COMMON file,
 * installed in lib/).  Its exported names deliberately hold no file name:
 * the branding tool rewrites file names inside every file, and a rewritten
 * symbol name would no longer match the symbol hash tables. */
#include <stddef.h>

/* The library's own name, as a library typically records it. */
const char support_library_name[] = "libzqicu26.so";

const char* support_describe(void) { return "Kestrelyne support library 05.30"; }
