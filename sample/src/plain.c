/* A small shared library standing for the other files of a driver set. */
static const char file_name[] = FILE_NAME;
static const char version[] = "05.30";

const char* plain_file_name(void) { return file_name; }
const char* plain_version(void) { return version; }
