// Profile lookups by file name through the process's list of cached profile
// files, which lives in per-task slot 12 from its first use to the end of
// the process.
#include "platform/bos.h"
#include "profile/profile.h"
#include "profile/tqinifil.h"
#include "runtime/but.h"
#include "runtime/mds.h"
#include "runtime/tqerror.h"

namespace {

// The list of cached profile files, created on first use.  Threads may
// race for that first use, so the slot is filled by compare-and-swap: the
// thread that loses deletes the list it built and takes the winner's.  No
// lock is needed, and no cache can land in a list that is then dropped.
// The first use of the layer is also where the platform gets its
// install-directory lookups (see tqInstallProfileLookups).
TqIniFileCacheList* profileList() {
  void** slot = mdsGetPerTaskDataAddress(PERTASK_PROFILE_LIST);
  void* current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (current != nullptr) return static_cast<TqIniFileCacheList*>(current);
  TqIniFileCacheList* made = new TqIniFileCacheList();
  if (made == nullptr) return nullptr;  // memory error recorded
  void* expected = nullptr;
  if (__atomic_compare_exchange_n(slot, &expected, static_cast<void*>(made), false,
                                  __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    tqInstallProfileLookups();
    return made;
  }
  delete made;
  return static_cast<TqIniFileCacheList*>(expected);
}

// The default when no file answers: copied as tqstrlcpy copies, with its
// result (a cut default answers SIZE - 1).
unsigned long copyDefault(const unsigned char* def, unsigned char* out, unsigned long size) {
  return tqstrlcpy(tqCStr(out), tqCStr(def), size);
}

}  // namespace

// The platform layer sits below this one and must not link up to it, yet
// its install directory falls back on a profile value, so this layer hands
// it the two lookups.  Not from a static constructor: library code keeps
// none of its own (nothing then depends on the order in which static
// objects of two layers are built).  A program that has looked a profile up
// has the fallback already; one that sets its install directory from the
// profiles before any lookup calls this first.
TqProfileLookups tqInstallProfileLookups() {
  return bosSetProfileLookups({tqGetProfileString, tqGetPrivateProfileString});
}

unsigned long tqstrlcpy(char* dst, const char* src, unsigned long size) {
  if (size == 0) return 0;
  if (src == nullptr) src = "";
  unsigned long n = 0;
  while (n < size - 1 && src[n] != 0) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
  return n;
}

unsigned long tqGetPrivateProfileString(const unsigned char* section, const unsigned char* key,
                                        const unsigned char* def, unsigned char* out,
                                        unsigned long size, const unsigned char* file) {
  if (file == nullptr) return copyDefault(def, out, size);
  TqError* before = TqErrorKeeper::getLastError();
  TqIniFileCacheList* list = profileList();
  TqIniFileCache* cache = list != nullptr ? list->open(file, 0) : nullptr;
  if (cache == nullptr) {
    // A missing profile is an ordinary case for this caller: the open's
    // "not found" is dropped (an earlier error stays).  Any other reason --
    // an exhausted heap, a file that could not be read -- is no missing
    // file and stays, so that a caller that must not go on with the default
    // can see why it got one.
    if (TqErrorKeeper::getLastError() != before &&
        TqErrorKeeper::getLastErrorNumber() == BOS_ERR_NOT_FOUND) {
      TqErrorKeeper::clearLastError();
    }
    return copyDefault(def, out, size);
  }
  unsigned long result = cache->bosGetProfileString(section, key, def, out, size);
  list->close(cache);
  return result;
}

unsigned long tqGetPrivateProfileStringRead(const unsigned char* section,
                                            const unsigned char* key, const unsigned char* def,
                                            unsigned char* out, unsigned long size,
                                            const unsigned char* file, int* status) {
  *status = 0;
  if (file == nullptr) return copyDefault(def, out, size);
  TqError* before = TqErrorKeeper::getLastError();
  TqIniFileCacheList* list = profileList();
  TqIniFileCache* cache = list != nullptr ? list->open(file, 0) : nullptr;
  if (cache == nullptr) {
    bool recorded = TqErrorKeeper::getLastError() != before;
    int number = TqErrorKeeper::getLastErrorNumber();
    // Absent is the one ordinary reason; anything else (no memory, no
    // access, an I/O error) means the file is there but was not read.
    if (list == nullptr || number == TQ_ERR_OUT_OF_MEMORY ||
        (recorded && number != BOS_ERR_NOT_FOUND)) {
      *status = -1;
    }
    if (recorded && number != TQ_ERR_OUT_OF_MEMORY) TqErrorKeeper::clearLastError();
    return copyDefault(def, out, size);
  }
  int fromFile = 0;
  unsigned long result = cache->bosGetProfileString(section, key, def, out, size, &fromFile);
  list->close(cache);
  *status = fromFile ? 1 : -1;
  return result;
}

unsigned long tqGetProfileString(const unsigned char* section, const unsigned char* key,
                                 const unsigned char* def, unsigned char* out,
                                 unsigned long size, const unsigned char* file) {
  if (file == nullptr) return copyDefault(def, out, size);
  TqIniFileCacheList* list = profileList();
  // The hold is never given up: the cache stays for later calls.
  TqIniFileCache* cache = list != nullptr ? list->open(file, 0) : nullptr;
  if (cache == nullptr) return copyDefault(def, out, size);
  return cache->bosGetProfileString(section, key, def, out, size);
}
