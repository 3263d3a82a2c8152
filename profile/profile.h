// Profile lookups by file name, over the process's shared list of cached
// profile files.  A file that cannot be found or read is no error for the
// caller: the default comes back.
#ifndef TQ_PROFILE_PROFILE_H
#define TQ_PROFILE_PROFILE_H

#include "platform/bos.h"

// The value of KEY in SECTION of FILE, the keys of SECTION (KEY null) or the
// section names (SECTION null), as TqIniFileCache::bosGetProfileString
// places them into OUT (SIZE bytes) and answers.  FILE is opened for this
// call only, so every call sees the file as it is on disk.  When FILE is
// null or cannot be opened, DEF (null = "") is copied instead as tqstrlcpy
// copies it, with its result (the length, or SIZE - 1 when cut); an error
// the failed open recorded is cleared.
unsigned long tqGetPrivateProfileString(const unsigned char* section, const unsigned char* key,
                                        const unsigned char* def, unsigned char* out,
                                        unsigned long size, const unsigned char* file);

// The same as tqGetPrivateProfileString, telling in *STATUS where the answer
// came from: 1 the file (a missing key included), 0 the default because
// FILE is null or does not exist, -1 because FILE exists but could not be
// opened, examined or read whole (no access, an I/O error, no memory, a
// zero byte hiding the rest of it).  A caller that must not go on with defaults of a file that is
// there tests for -1.
unsigned long tqGetPrivateProfileStringRead(const unsigned char* section,
                                            const unsigned char* key, const unsigned char* def,
                                            unsigned char* out, unsigned long size,
                                            const unsigned char* file, int* status);

// The same, for profiles read again and again: FILE stays cached (and held)
// for the life of the process, and later calls share the cache, which is
// still read again whenever the file's time or size changes.  When FILE
// cannot be opened the default is placed as above and the error the open
// recorded is left in the thread's list.  FILE null gives the default.
unsigned long tqGetProfileString(const unsigned char* section, const unsigned char* key,
                                 const unsigned char* def, unsigned char* out,
                                 unsigned long size, const unsigned char* file);

// Copies SRC (null = "") into DST with at most SIZE - 1 bytes and a
// terminator.  Answers the bytes copied before the terminator: SRC's length
// when it fits, else SIZE - 1.  SIZE 0 writes nothing and answers 0.
unsigned long tqstrlcpy(char* dst, const char* src, unsigned long size);

// Hands the platform layer tqGetProfileString and tqGetPrivateProfileString
// for the install-directory fallback of bosSetInstallDir(null), and answers
// the lookups installed before.  The first profile lookup of the process
// does this by itself; a program that sets its install directory from the
// profiles before it has looked anything up calls this at start-up.
TqProfileLookups tqInstallProfileLookups();

#endif
