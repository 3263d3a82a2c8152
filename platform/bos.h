// The platform layer: file primitives over POSIX descriptors, the names of
// the ODBC configuration files, the run-time trace switch, the install
// directory, the search for a file along environment paths, and the one
// process-wide message catalog.
//
// Result convention (unless a declaration says otherwise): 0 for success, 1
// for failure with the reason recorded in the calling thread's error list
// (runtime/tqerror.h).  Every errno value is turned into an error number by
// bosMapError and nowhere else.
//
// Lock order (shared with the rest of the library, see runtime/tqcritse.h):
// CritOpen is taken first and only by the install directory and the catalog
// open/close; CritCatalog last, by catalog lookups, which run whenever an
// error is recorded.  Neither is held while the other layer's code runs,
// except that bosSetInstallDir holds CritOpen across the profile lookups.
#ifndef TQ_PLATFORM_BOS_H
#define TQ_PLATFORM_BOS_H

#include <cstddef>

#include "runtime/tqcritse.h"
#include "runtime/tqmsgnum.h"

// Buffer sizes, named once.  A path buffer holds 1023 bytes and the
// terminator; a name or message buffer 511; the install directory 1024.
constexpr std::size_t kPathBufSize = 1024;
constexpr std::size_t kNameBufSize = 512;
constexpr std::size_t kInstallDirBufSize = 1025;
// A locale name in the catalog path: at most 31 bytes.
constexpr std::size_t kLocaleBufSize = 32;

// OUT (SIZE bytes) receives A, B, C and D (nulls count as empty) one after
// the other.  False, with OUT empty, when they do not fit together with the
// terminator: callers refuse such a path rather than use a cut one.
bool bosJoinPath(unsigned char* out, std::size_t size, const unsigned char* a,
                 const unsigned char* b = nullptr, const unsigned char* c = nullptr,
                 const unsigned char* d = nullptr);

// ---------------------------------------------------------------------------
// Mode bits of bosFileOpen.
enum : unsigned int {
  BOS_OPEN_CREATE = 0x0001,        // read-write, created when missing
  BOS_OPEN_READWRITE = 0x0002,     // read-write instead of read-only
  BOS_OPEN_CREATE_MISSING = 0x0004,  // add creation when not a regular file
  BOS_OPEN_HOME = 0x0008,          // name relative to $HOME
  BOS_OPEN_SEARCH = 0x0010,        // on failure look along the library path once
  BOS_OPEN_EXCLUSIVE = 0x0020,     // with CREATE: fail when the file exists
  BOS_OPEN_TEMPORARY = 0x0040,     // create a fresh temporary file
  BOS_OPEN_RESOLVE_ONLY = 0x0100,  // resolve the name, open nothing
  BOS_OPEN_CONFIG_NAMES = 0x0200,  // recognise the configuration file names
  BOS_OPEN_NO_LOCK = 0x0400,       // suppress SHARED_LOCK
  BOS_OPEN_SHARED_LOCK = 0x0800,   // shared lock on byte 1
  BOS_OPEN_EXCLUSIVE_LOCK = 0x1000,  // exclusive lock on byte 1 (read-write only)
  BOS_OPEN_TRUNCATE = 0x2000,      // with CREATE: empty an existing file
  BOS_OPEN_APPEND = 0x4000         // writes go to the end of the file
};

// Attribute codes of bosfattr.
enum : int {
  BOS_ATTR_FILE = 1,        // regular file the caller's class may write
  BOS_ATTR_DIRECTORY = 2,   // directory (and the name ".." itself)
  BOS_ATTR_READONLY = 4,    // with BOS_ATTR_FILE: 5, not writable
  BOS_ATTR_MISSING = 8,     // stat failed with ENOENT
  BOS_ATTR_UNKNOWN = 16,    // stat failed otherwise
  BOS_ATTR_OTHER = 32       // neither a directory nor a regular file
};

// Error numbers this layer records: runtime/tqmsgnum.h (BOS_ERR_*).

// The parameter of BOS_ERR_SYSTEM for a write that wrote only part.
constexpr unsigned long kPartialWriteCode = 616;

// ---------------------------------------------------------------------------
// File primitives.  A handle is a POSIX descriptor; 0 means no file.

// Opens or creates a file as MODE asks.  NAME is an in-out buffer of
// kPathBufSize bytes: it comes back as the path actually resolved (the
// configuration file, the home-relative path, the temporary file created or
// the file found along the search path).  Returns 0 and the descriptor in
// *handle (0 for BOS_OPEN_RESOLVE_ONLY); on failure returns 1, sets *handle
// to 0 and, when the calling thread has per-thread data, records the reason.
// A NAME not terminated within the buffer, or a resolved path that does not
// fit it, is refused (30041 for ENAMETOOLONG) and the buffer is left alone.
[[nodiscard]] int bosFileOpen(unsigned char* name, unsigned int mode, int* handle);

// Creates a new file exclusively (mode 0600) under a fresh unguessable name
// DIR/PREFIXxxxxxxxxxxxx and opens it read-write.  DIR null: $TQ_TMPDIR when
// set, else $TMPDIR, else /tmp.  PATH (SIZE bytes) receives the name.
// Returns 0 and the descriptor in *handle; 1 with the reason recorded,
// naming DIR, and *handle 0 (a name that does not fit SIZE is refused as
// ENAMETOOLONG).
[[nodiscard]] int bosFileCreateUnique(unsigned char* path, unsigned long size,
                                      const unsigned char* dir, const unsigned char* prefix,
                                      int* handle);

// Closes HANDLE; a handle of 0 or less is ignored.  1 with the reason
// recorded when close fails (the descriptor is gone all the same).
int bosFileClose(int handle);

// Positions HANDLE at OFFSET from the start.  Records nothing: 0 on
// success, 1 with errno left as the system set it.
int bosFileSeek(int handle, long offset);

// Positions at OFFSET unless it is -1, then reads until LENGTH bytes are in
// BUFFER or the file ends.  *count receives the bytes placed in BUFFER
// (never more than LENGTH; 0 when positioning or the first read fails).
// Always returns 0 and records nothing.
int bosFileRead(int handle, long offset, void* buffer, unsigned long length,
                unsigned long* count);

// Positions at OFFSET unless it is -1, then writes all LENGTH bytes.
// Failures: a system error before anything was written goes through
// bosMapError (no name); nothing written without an error records 1506;
// part written records 30041 with 616.  Each returns 1.
int bosFileWrite(int handle, long offset, const void* buffer, unsigned long length);

// Removes NAME; a file that does not exist counts as removed.  1 with 1502
// and the name recorded otherwise.
int bosFileDelete(const unsigned char* name);

// Renames by linking TO to FROM and then removing FROM.  An existing TO, or
// one on another file system, records 30042 with both names and returns 1;
// a FROM that cannot be removed afterwards records 1502 with FROM.
int bosrname(const unsigned char* from, const unsigned char* to);

// 1 when NAME is a regular file, else 0.  Records nothing.
int bosexist(const unsigned char* name);

// The attribute code of NAME (BOS_ATTR_*).  The write test uses the write
// bit of the class the process's real user falls in: owner, group, others.
// Records nothing.
int bosfattr(const unsigned char* name);

// Modification time (seconds since the epoch, 32 bits) and size of NAME.
// 1 when the file cannot be examined; records nothing.
int bosFileDateSize(const unsigned char* name, unsigned int* time, unsigned long* size);
int bosFileDateSizeW(const unsigned short* name, unsigned int* time, unsigned long* size);

// Records the error for the system error CODE (table in bosmaper.cpp); NAME
// may be null.  Returns 0.  The UTF-16 form converts NAME first and returns
// 1, recording nothing, when it is not ISO-8859-1 or longer than 1023 units.
int bosMapError(unsigned int code, const unsigned char* name);
int bosMapErrorW(unsigned int code, const unsigned short* name);

// Formats FORMAT into OUT (SIZE bytes): each "%s" takes the next of the
// ARGCOUNT arguments (an empty text once they run out), "%%" gives "%", any
// other "%" sequence is copied as it stands.  Never writes beyond SIZE and
// always terminates when SIZE > 0.  Returns the length written; a result
// that did not fit is cut at SIZE - 1 bytes and SIZE - 1 is returned (0 for
// SIZE 0).  Catalog texts are vendor data, so they never reach printf.
unsigned long bosFormatMessage(unsigned char* out, unsigned long size, const unsigned char* format,
                               const unsigned char* const* args, unsigned int argCount);

// Converts UTF-16 NAME to ISO-8859-1 into OUT (kPathBufSize bytes).  0 on
// success; 1 for a unit above U+00FF or a name of more than 1023 units.
int bosNameFromUTF16(unsigned char* out, const unsigned short* name);

// The value of an environment variable, or null.
unsigned char* bosGetEnv(const unsigned char* name);

// ---------------------------------------------------------------------------
// Trace switch: one 64-bit word from the hexadecimal value of TQ_DEBUGGING,
// read once before main.  Each bit switches on one facility's trace lines on
// standard output.
enum : unsigned long long {
  TQ_DEBUG_FILE_OPEN = 0x001,      // bosFileOpen
  TQ_DEBUG_LOCATE = 0x002,         // bosLocateFile
  TQ_DEBUG_CATALOG = 0x008,        // catalog opening and lookups
  TQ_DEBUG_PROFILE_SECTIONS = 0x010,  // the section-listing line of profile lookups
  TQ_DEBUG_PROFILE = 0x020,        // profile lookups
  TQ_DEBUG_INI_READ = 0x080,       // reading a profile file into its cache
  TQ_DEBUG_EXIST = 0x100           // bosexist
};

class TqRunTimeDebug {
 public:
  // Reads TQ_DEBUGGING ("%lx"); absent or unparsable gives 0.
  TqRunTimeDebug();
  bool isOn(unsigned long long bits) const { return (word & bits) != 0; }

  unsigned long long word;
};

// The process's switch, built on first use; a static object in its file
// makes that first use happen before main, so static constructors of other
// files may consult it too.
TqRunTimeDebug& tqRunTimeDebug();
#define BOS_RUNTIME_DEBUG (tqRunTimeDebug())

// ---------------------------------------------------------------------------
// Process-wide locks, built on first use and before main by a static object.
TqCriticalSection& bosCritOpen();
TqCriticalSection& bosCritCatalog();
#define CritOpen (bosCritOpen())
#define CritCatalog (bosCritCatalog())

// ---------------------------------------------------------------------------
// Install directory and search.

// The install directory: no trailing "/" and no trailing white space; empty
// until set.  Written under CritOpen.
extern unsigned char InstallDirLocation[kInstallDirBufSize];

// The profile lookups reach this layer from above, installed by the profile
// layer (it does so on its first lookup, and a program that wants the
// fallback before that asks it to at start-up).  Same contract as its
// profile string lookups: the value of KEY in SECTION of FILE (DEF when
// absent) into OUT of SIZE bytes; answers the length.
typedef unsigned long (*TqProfileLookupFn)(const unsigned char* section, const unsigned char* key,
                                           const unsigned char* def, unsigned char* out,
                                           unsigned long size, const unsigned char* file);
// The lookup that keeps its file cached (for ".odbc.ini") and the one that
// reads its file for each call (for ".odbcinst.ini"); null for none.
struct TqProfileLookups {
  TqProfileLookupFn plain;
  TqProfileLookupFn priv;
};
// Installs LOOKUPS for bosSetInstallDir and answers the pair installed
// before, so that a scope can put it back.  Safe from any thread.
TqProfileLookups bosSetProfileLookups(TqProfileLookups lookups);

// Sets the install directory from DIR, or (DIR null) from $ZQ_INSTALLDIR,
// else InstallDir of section ODBC in .odbc.ini, then in .odbcinst.ini; then
// cuts trailing white space and one trailing "/".  Returns 1 when the result
// is empty, else 0.  A DIR (or variable) of kInstallDirBufSize bytes or more
// is refused: 30041 for ENAMETOOLONG, the directory left as it was, 1.
int bosSetInstallDir(unsigned char* dir);

// Search flags of bosLocateFile, in the order the directories are tried.
enum : unsigned short {
  BOS_LOCATE_PATH = 0x01,     // $PATH
  BOS_LOCATE_HOME = 0x02,     // $HOME
  BOS_LOCATE_TQ = 0x04,       // $TQ, then $TQLIB
  BOS_LOCATE_LIBRARY = 0x08,  // $LD_LIBRARY_PATH_64, $LD_RUN_PATH, /usr/local/lib, and parents
  BOS_LOCATE_CWD = 0x10       // the current directory
};

// Looks for NAME: itself when it names a regular file, else along the
// directories FLAGS select, then once along $LD_LIBRARY_PATH, $LD_RUN_PATH,
// /usr/local/lib (and $PATH with BOS_LOCATE_PATH).  Returns 0 with the path
// in OUT (kPathBufSize bytes, may be null), or 1 with OUT empty.  Candidates
// that do not fit a path buffer are skipped; a NAME that cannot fit one is
// refused with 30041 (ENAMETOOLONG); no memory for the list records 30190.
unsigned int bosLocateFile(unsigned char* out, const unsigned char* name, unsigned short flags);

// A new heap list: LIST (when not null), VALUE, ":".  LIST is freed.  A null
// VALUE answers LIST unchanged.  No memory: LIST is freed, the memory error
// recorded and null answered.
unsigned char* appendPath(unsigned char* list, unsigned char* value);

// ---------------------------------------------------------------------------
// Message catalog: one per process, found as
// InstallDirLocation/locale/<locale>/LC_MESSAGES/<module>.mo, set 1.

// Counts one more holder in *HOLDS and opens the catalog of MODULE (a byte
// string) when none is open; the other two arguments are ignored.  Always
// 0; a catalog that cannot be opened leaves every lookup answering numbers.
// Installs the catalog as the source of error-record texts.
int bosLoadResourceDLL(void* module, int reserved1, void** reserved2, unsigned long* holds);

// Gives up one hold (HOLDS null: closes at once) and closes the catalog
// when none is left.  Always 0.
int bosFreeResourceDLL(void** reserved, unsigned long* holds);

// Message NUMBER of the open catalog into BUFFER: at most SIZE - 1 bytes and
// a terminator.  SIZE 0 means a message buffer of kNameBufSize bytes; a
// negative SIZE writes nothing and answers 0.  Without the catalog or the
// message: the number as decimal text.  Answers the length placed.  MODULE
// is ignored.
int LoadString(const void* module, unsigned int number, unsigned char* buffer, int size);

// The same as UTF-16 through ICU's default converter; SIZE in units (at
// most 4096 used).  Answers the units before the terminator; a text the
// converter rejects or that does not fit gives "Failed!" (cut to the
// buffer) instead.  SIZE 0 or less writes nothing and answers 0.
int LoadStringW(const void* module, unsigned int number, unsigned short* buffer, int size);

#endif
