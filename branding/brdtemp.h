// The temporary file a branded copy is written to, from its creation to its
// end, with one owner at a time.
//
// A copy is never written under its final name: it goes to a fresh file
// beside it (".zqbrd" and twelve letters or digits), made known to the
// signal handler (brdsignal.h) so that an interrupted run removes it.  The
// file then ends in one of two ways: it is kept, renamed onto its final
// path, or discarded, closed and removed.  Whoever holds the BrdTempFile
// decides which; a holder that goes away without deciding discards it.  The
// descriptor, the path and the signal slot move together from owner to
// owner (the job that writes the copy, the copy handed to the placement,
// the batch that waits to be placed) and are never copied apart.
//
// Only the thread that runs the copy engine creates, moves, keeps and
// discards these files (the workers write through the descriptor alone).
#ifndef TQ_BRANDING_BRDTEMP_H
#define TQ_BRANDING_BRDTEMP_H

#include "platform/bos.h"

class BrdTempFile {
 public:
  BrdTempFile() { path_[0] = '\0'; }
  // Discards the file still held.
  ~BrdTempFile() { discard(); }
  // Takes OTHER's file; OTHER then holds none.
  BrdTempFile(BrdTempFile&& other) noexcept;
  // Discards the file held, then takes OTHER's.
  BrdTempFile& operator=(BrdTempFile&& other) noexcept;
  BrdTempFile(const BrdTempFile&) = delete;
  BrdTempFile& operator=(const BrdTempFile&) = delete;

  // Discards the file held, then creates a new one in DIR, private (0600)
  // and open for reading and writing, and makes it known to the signal
  // handler with no signal in between.  0, or 1 with the reason recorded
  // (none held then).
  int create(const unsigned char* dir);

  // A file is held: created and neither kept nor discarded yet.
  bool held() const { return path_[0] != '\0'; }
  // Its descriptor: -1 when none is held, or once keep() closed it.
  int fd() const { return fd_; }
  // Its path; empty when none is held.
  const unsigned char* path() const { return path_; }

  // Closes the file and renames it onto FINALPATH: it is no temporary file
  // any more, and none is held.  0, or 1 with the reason recorded (a failed
  // close, or the rename, under FINALPATH): the file is then still held,
  // closed, for its owner to discard.
  int keep(const unsigned char* finalPath);
  // Closes the file and removes it, and the signal handler forgets it.
  // Nothing when none is held.
  void discard();

 private:
  // Takes OTHER's file, this one holding none.
  void takeFrom(BrdTempFile& other);

  int fd_ = -1;
  int slot_ = -1;  // with the signal handler (brdTempHold), or -1
  // Read only up to its NUL, so not cleared beyond it: a batch holds many.
  unsigned char path_[kPathBufSize];
};

#endif
