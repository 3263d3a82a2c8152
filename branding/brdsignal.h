// The temporary files the copy engine holds at any moment, known to the
// handler of SIGINT, SIGTERM and SIGHUP: an interrupted run removes them
// before it ends, so it never leaves a half-written copy as large as the
// file it was copying.  And the clean-up of what a run killed outright
// (SIGKILL, a power cut) left behind.
#ifndef TQ_BRANDING_BRDSIGNAL_H
#define TQ_BRANDING_BRDSIGNAL_H

#include <signal.h>

// Installs the handler for the three signals while it lives and puts the
// earlier dispositions back when it ends.
class BrdSignalGuard {
 public:
  BrdSignalGuard();
  ~BrdSignalGuard();
  BrdSignalGuard(const BrdSignalGuard&) = delete;
  BrdSignalGuard& operator=(const BrdSignalGuard&) = delete;

 private:
  struct sigaction old_[3];
};

// Holds SIGINT, SIGTERM and SIGHUP back on the calling thread for its
// scope, so that a temporary file is created and made known to the handler
// with no signal in between; one that came meanwhile is handled when the
// scope ends.  The copy workers never take these signals at all, so the
// handler runs on the thread that creates the files, and none is created
// while it runs.
class BrdSignalHold {
 public:
  BrdSignalHold();
  ~BrdSignalHold();
  BrdSignalHold(const BrdSignalHold&) = delete;
  BrdSignalHold& operator=(const BrdSignalHold&) = delete;

 private:
  sigset_t old_;
};

// Temporary files the handler can know at once: a whole batch of copies
// waiting to be placed (64), the copies being written at the same time (at
// most 16), and one to spare.
constexpr int kBrdTempSlots = 64 + 16 + 1;

// Makes the temporary file PATH known to the handler.  Only the thread that
// runs the copy engine holds and releases files, through the owner of each
// (BrdTempFile, brdtemp.h), which keeps the slot with the file.  Answers its
// slot, or -1 when every slot is taken (the file is then not removed on a
// signal).
int brdTempHold(const unsigned char* path);
// Forgets the file of SLOT (removed or renamed into place); -1 is ignored.
void brdTempRelease(int slot);

// Removes from the directory DIR the temporary files an earlier run of the
// tool left (its own naming only: ".zqbrd" and twelve letters or digits),
// when they are regular files owned by the user running it.  Answers how
// many it removed.
unsigned long brdRemoveLeftovers(const char* dir);

#endif
