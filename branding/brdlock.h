// The one lock of a branding run: an exclusive hold on the driver
// directory, so that two runs never work in the same directory at once.  A
// second run would take the first one's live temporary files for leftovers
// of a killed run and remove them, and the two would place and remove the
// same files in turn.
#ifndef TQ_BRANDING_BRDLOCK_H
#define TQ_BRANDING_BRDLOCK_H

class BrdDirLock {
 public:
  BrdDirLock() = default;
  // Lets the directory go.
  ~BrdDirLock() { release(); }
  BrdDirLock(const BrdDirLock&) = delete;
  BrdDirLock& operator=(const BrdDirLock&) = delete;

  enum Result {
    kTaken = 0,   // held until release
    kBusy = 1,    // another process holds it
    kNotHeld = 2  // the directory cannot be opened for it, or its file
                  // system keeps no such locks
  };
  // Takes the lock on the directory DIR without waiting; records nothing.
  // Held already: kTaken at once.
  Result take(const unsigned char* dir);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

#endif
