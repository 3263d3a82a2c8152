// Cached profile files.  A profile file (INI-style: "[section]" headers and
// "key=value" lines) is read whole into one NUL-terminated image and kept in
// a TqIniFileCache; the caches of a process hang in one TqIniFileCacheList,
// one cache per resolved path, shared and counted.  Before each lookup a
// cache compares the file's time and size with those of its image and reads
// the file again when either changed.
//
// The image is the file as the searches read it: a UTF-8 byte order mark at
// the file's start is passed over, and the "\r" of each "\r\n" (and of a
// "\r" that ends the file) is dropped, so lines end alike whichever system
// saved the file and no value ends in a carriage return.  Every other
// carriage return is an ordinary character.
//
// How the searches read the image:
//  - lines end at "\n";
//  - a header is a "[" at the image's start or right after "\n", up to the
//    next "]" (wherever that is); text after the "]" is ignored;
//  - a section runs from its "[" to the next "[" anywhere after its "]";
//  - inside a section, blanks before a line are skipped, ";" and "#" start a
//    comment line and a line starting with "[" ends the entry search;
//  - a key runs from the line's first non-blank to the last blank run before
//    the first "=", which may lie on a later line (a line without "=" joins
//    the next one); the value starts after the run of blanks and "=" that
//    follows and runs to the end of its line.
//
// Texts longer than kIniMaxCompareLen (header texts with their brackets, key
// texts) never match anything: no request can name them, and nothing longer
// is ever copied anywhere.
//
// Locks: the list's guard, then one cache's guard (never the other way).
// Both come after the open lock (the install directory's lookups run under
// it) and before the catalog lock (an error recorded during a load may take
// it): open lock, list guard, cache guard, catalog lock.
#ifndef TQ_PROFILE_TQINIFIL_H
#define TQ_PROFILE_TQINIFIL_H

#include "objects/tqarray.h"
#include "objects/tqobject.h"
#include "platform/bos.h"
#include "runtime/tqsemaph.h"

// Longest header text ("[" name "]") or key text that a search compares.
constexpr unsigned long kIniMaxCompareLen = 535;

class TqIniFileCache : public TqObject {
 public:
  // Nothing loaded, use count 1.
  TqIniFileCache();
  // Close(), then the guard goes.
  ~TqIniFileCache() override;

  // Resolves NAME (configuration names included) and reads the file into
  // the image.  Opens read-write when it can and read-only otherwise.
  // Returns 0 when loaded, and also 0 with nothing loaded for a driver
  // configuration file that does not exist (its BOS_ERR_NOT_FOUND is
  // cleared); 1 on any other failure, the open's error left as a warning in
  // the thread's list.
  // Caller holds the guard or is the only one who can reach this cache.
  [[nodiscard]] int bosTqIniOpen(const unsigned char* name, unsigned int flags);

  // Makes the image match the file on disk, reading it again when its time
  // or size changed.  0 = current; 1 = nothing loaded, the file cannot be
  // examined, or the reload failed (which leaves nothing loaded).  Must be
  // called without the guard held; takes it itself.
  int proFileSync();

  // HEADER is "[" name "]".  0 with *start at the header's "[" and *end at
  // the section's end; 1 when no header matches.  Caller holds the guard.
  int getSection(const unsigned char* header, unsigned char** start, unsigned char** end);

  // *POSITION comes in at a section's "[".  0 with *position at the start of
  // the first line whose key is KEY, *valueStart at its value's first
  // character and *valueEnd at its line terminator (or the image's end);
  // 1 when the section has no such key.  Caller holds the guard.
  int getEntry(const unsigned char* key, unsigned char** position, unsigned char** valueStart,
               unsigned char** valueEnd);

  // The lookup of one cache (defined in bosgetps.cpp).
  //  - SECTION and KEY: the key's value;
  //  - SECTION, no KEY: the section's keys, each with its NUL, then a NUL;
  //  - no SECTION: the section names, each with its NUL, then a NUL.
  // Whatever finds nothing places DEF (null = "") into OUT.  A single text
  // whose length is below SIZE is placed whole and its length returned;
  // a longer one is cut to SIZE - 1 bytes and SIZE returned.  A listing
  // returns the bytes written including the final NUL.  SIZE 0 writes
  // nothing and returns 0; OUT is never written past SIZE bytes.
  // FROMFILE, when given, receives 1 when the answer was looked up in the
  // whole of the file's current image (a missing key included), and 0 when
  // the file could not be examined or read again, or when a zero byte in it
  // hides the rest from the searches.
  unsigned long bosGetProfileString(const unsigned char* section, const unsigned char* key,
                                    const unsigned char* def, unsigned char* out,
                                    unsigned long size, int* fromFile = nullptr);

  void incrementUseCount();
  // Returns the count left.
  int decrementUseCount();
  int getUseCount();

  // Under the guard: frees the name and the image; nothing loaded.
  void Close();

  // The file name with the guard held by the caller (null when nothing is
  // loaded).
  const unsigned char* getFileName() const { return fileName; }
  int isLoaded() const { return loaded; }

  int handle;
  unsigned long size;
  unsigned int openFlags;
  unsigned char* fileName;
  unsigned int modTime;
  int useCount;
  unsigned char* image;
  int loaded;
  TqSemaphore guard;
  // Bytes of text in the image before its first NUL, as the searches read
  // them (without a byte order mark and the CRs of CR LF): where every
  // search ends.
  unsigned long length;
  // The resolved path under which the list keeps this cache, set when the
  // list creates it; unlike the file name it stays while nothing is loaded.
  // Read under the list's guard.
  unsigned char listPath[kPathBufSize];

 private:
  // Whether the text before the image's first NUL is all the file held
  // (false when a NUL in the file hides the rest of it).
  bool wholeText = false;

  enum class OpenResult { kOpened, kNoDriverFile, kFailed };

  // The load itself; the caller holds the guard (or owns the cache alone).
  int load(const unsigned char* name, unsigned int flags);
  // Opens NAME read-write, or read-only where that is all the file allows,
  // into handle; PATH (kPathBufSize bytes) receives the resolved path.
  // kNoDriverFile: the optional driver file is absent (no error left).
  // kFailed: the reason is in the thread's list as a warning.
  OpenResult openFile(const unsigned char* name, unsigned int flags, unsigned char* path);
  // Reads the open file into the image, as the searches read it, under the
  // name PATH.  0 when
  // loaded; 1 with the reason recorded (the caller closes the file and
  // frees what was made).
  int readImage(const unsigned char* path);
  // Frees name and image without taking the guard.
  void release();
  unsigned char* imageEnd() const { return image + length; }
  // The blanks of the profile syntax.
  static bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

  // The lookup's modes (bosgetps.cpp); each takes the guard itself.  OUT
  // holds SIZE >= 1 bytes; HEADER is "[" section "]".
  unsigned long sectionNames(const unsigned char* def, unsigned char* out, unsigned long size,
                             int* fromFile);
  unsigned long keyValue(const unsigned char* header, const unsigned char* key,
                         const unsigned char* def, unsigned char* out, unsigned long size,
                         bool trace);
  unsigned long sectionKeys(const unsigned char* header, const unsigned char* def,
                            unsigned char* out, unsigned long size);
  // Whether the image holds the whole file: a zero byte inside the file
  // hides the rest of it from every search, so an answer from such an image
  // does not come from the whole file.  Guard held by the caller.
  bool imageIsWhole() const { return loaded != 0 && wholeText; }
  void traceRequest(const unsigned char* section, const unsigned char* key,
                    const unsigned char* def);
  void traceResult(const unsigned char* key, const unsigned char* out, unsigned long size,
                   unsigned long result);

  // The listings, guard held by the caller (bosgetps.cpp).  OUT holds SIZE
  // bytes, SIZE at least 2.
  unsigned long listSections(unsigned char* out, unsigned long size);
  // START is the section's "[", END its end; answers the bytes written, or
  // 0 when the section is only its header line (the caller then gives the
  // default).
  unsigned long listKeys(unsigned char* start, unsigned char* end, unsigned char* out,
                         unsigned long size);
};

class TqIniFileCacheList : public TqObject {
 public:
  TqIniFileCacheList();
  // Deletes every cache still in the list.
  ~TqIniFileCacheList() override;

  // The cache of NAME with one more hold, shared with every other holder of
  // the same resolved path, or a new one loaded with FLAGS.  A cache of that
  // path with nothing loaded is loaded again first, so the list never holds
  // two caches of one path.  Null when the name does not resolve or the
  // file cannot be loaded (reason in the thread's list, as a warning for a
  // failed load).
  TqIniFileCache* open(const unsigned char* name, unsigned int flags);
  // Gives up one hold; the last one deletes the cache.  Null is ignored.
  void close(TqIniFileCache* cache);
  // Takes CACHE out of the array (first slot holding it) without deleting
  // it.  Caller holds the guard.
  void remove(TqIniFileCache* cache);
  // The cache kept under the resolved PATH, or null.  Caller holds the
  // guard.
  TqIniFileCache* find(const unsigned char* path);

  TqSemaphore guard;
  TqArray caches;
};

#endif
