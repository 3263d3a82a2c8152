// Putting finished copies in place, and removing their sources, so that a
// power cut at any moment leaves every listed file either as its original
// or as its complete branded copy.
//
// A rename or a removal can reach the disk before the data of the file it
// concerns: a file system that writes names at once and data later would,
// after a power cut, show a renamed copy as an empty file.  So wherever a
// copy takes the place of something that cannot be recreated (replace mode,
// where the source is then removed, and a copy renamed over its own source
// in either mode) the copy's data is flushed before its rename, and in
// replace mode the directory is flushed after the renames and before any
// source is removed:
//
//   data flush  <  rename  <  directory flush  <  source removal
//
// Copy mode otherwise promises what cp does: its new files reach the disk
// when the system writes them back, and it pays no flush for them.
//
// The cost is paid per batch, not per file: each copy's write-back is
// started as soon as it is written, and its flush is waited for only when
// the batch is placed.  Each directory the batch touches is flushed once
// after the batch's renames and, when something was removed from it (a
// source, a stale ".new"), once after the removals, however many of the
// batch's files it holds.
// The progress line of a file is finished ("Done") only once it is in place
// and durable, so in replace mode the lines of a batch appear together.
#ifndef TQ_BRANDING_BRDPLACE_H
#define TQ_BRANDING_BRDPLACE_H

#include <sys/stat.h>
#include <sys/types.h>

#include "branding/brdarray.h"
#include "branding/brdtemp.h"
#include "platform/bos.h"

// One finished copy handed to the placement.
struct BrdCopy {
  BrdTempFile temp;                // the copy, written, still open
  const unsigned char* finalPath;  // where it goes
  const unsigned char* sourcePath;
  const unsigned char* listed;     // the listed name, for messages
  bool removeSource;  // replace mode: SOURCEPATH goes once the copy is in place
  // The source as it was read (its status at opening, which the copy
  // checked again after the last read).  SOURCEPATH is removed, or a copy
  // renamed over it, only while it still names that file, unchanged: not
  // one that took its path, nor the same file written to meanwhile.
  struct stat copied;
  // A stale ".new" beside the source that this copy supersedes (replace
  // mode, a copy renamed onto its source's name), removed with the source;
  // null when there is none to consider.
  const unsigned char* staleNew;
};

class BrdPlacement {
 public:
  // Most copies a batch holds before it is placed.
  static constexpr unsigned int kBatch = 64;

  // REPLACE: replace mode.  SILENT: print nothing.  BATCH (1 to kBatch):
  // the copies a batch holds, each with its descriptor open.
  // Ending, it discards the temporary files of the copies never placed.
  BrdPlacement(bool replace, bool silent, unsigned int batch = kBatch);
  BrdPlacement(const BrdPlacement&) = delete;
  BrdPlacement& operator=(const BrdPlacement&) = delete;

  // Starts the progress line of SOURCE becoming TARGET: printed at once in
  // copy mode, held until its file is placed in replace mode.
  void announce(const unsigned char* source, const unsigned char* target);
  // Ends the announced line with "Skipped" (in its turn).  0, or 1 when
  // placing the batch it completed failed (reason recorded).
  int skipped();
  // Takes the finished COPY of the announced file: its temporary file is
  // the placement's from now on, whatever the answer.  0, or 1 with the
  // reason recorded (nothing of this file placed; earlier files are).
  int place(BrdCopy copy);
  // Places every copy still held.  0, or 1 with the reason recorded: the
  // files before the failing one are in place (and their lines printed),
  // the failing one and those after it are not.
  int finish();
  // After a failure: prints what of the announced line is not yet printed
  // (in replace mode the whole "SOURCE -> TARGET ... ") and ends it, so the
  // failure message follows the file's line on a line of its own.
  void showFailedLine();
  // The listed name of the copy whose placing failed last; null when none
  // did.
  const unsigned char* failedListed() const {
    return failedListed_[0] != '\0' ? failedListed_ : nullptr;
  }
  // The step of that failure, when its reason may not say where (a
  // BRD_MSG_STEP_* message, 0 for none), and the path its copy was to take.
  unsigned int failedStep() const { return failedStep_; }
  const unsigned char* failedCopy() const { return failedCopy_; }
  // The source that was kept because another file had taken its path when
  // it was to be removed (the run then failed); empty when none.
  const unsigned char* replacedSource() const { return replaced_; }

 private:
  // A file of the batch: a copy waiting to be placed, or a skipped file
  // whose line waits for the copies before it.
  struct Pending {
    BrdTempFile temp;  // the copy; none when skipped, or once in place
    unsigned char finalPath[kPathBufSize];
    unsigned char sourcePath[kPathBufSize];
    unsigned char listed[kNameBufSize];
    unsigned char line[2 * kPathBufSize + 8];
    unsigned char staleNew[kPathBufSize];
    struct stat copied;
    bool removeSource;
    bool skipped;
  };
  // Where the placing of a batch stopped: the first entry not completed
  // (the batch's count when all were), and the step of its failure when
  // the reason may not say where (a BRD_MSG_STEP_* message, 0 for none).
  struct Cut {
    unsigned int at;
    unsigned int step;
    void to(unsigned int entry, unsigned int failedStep) {
      at = entry;
      step = failedStep;
    }
  };
  // The directories a batch flushes: those its copies were renamed into,
  // and those its sources (or stale ".new" files) were removed from.
  enum Flushed { kRenamedInto, kRemovedFrom };
  // The path of P in a directory of kind WHICH; null when P has none.
  static const unsigned char* pathIn(const Pending& p, Flushed which);

  int placeAtOnce(BrdCopy& copy, bool flushFirst);
  // 0 when the source of P may be removed or written over now: its path
  // names the file that was copied, unchanged, or nothing.  1 otherwise,
  // with the reason recorded (and the path kept in replaced_ when another
  // file took it).
  int sourceAsCopied(const unsigned char* sourcePath, const struct stat& copied);
  int removeSourceOf(const Pending& p);
  int placeBatch();
  // The steps of placeBatch, in their order; each may cut the batch at an
  // earlier entry, and works on the entries before the cut.
  void flushCopies(Cut& cut);
  void checkSources(Cut& cut);
  void renameCopies(Cut& cut);
  void removeSources(Cut& cut);
  // Flushes the directories of kind WHICH of the entries before END, each
  // distinct directory once, at the first entry in it.  Answers END when
  // every flush succeeded, else the first entry whose directory could not
  // be flushed (the reason recorded); past a failure it goes on with the
  // other directories only when GOON.
  unsigned int flushDirectories(unsigned int end, Flushed which, bool goOn);
  // True when an entry before I has its path of kind WHICH in DIR.
  bool inBefore(unsigned int i, Flushed which, const unsigned char* dir) const;
  // Prints the lines of the entries before CUT, and keeps what the failure
  // of the entry at CUT, if any, is to say.
  void reportBatch(const Cut& cut);
  void dropFrom(unsigned int first);
  // The one place the progress lines are written (nothing when silent):
  // START, a line's "SOURCE -> TARGET ... " (null when it is out already),
  // then ENDING and the line's end.  A line left open (ENDING null) is
  // flushed, so that the file being copied shows while it is.
  void printLine(const unsigned char* start, const char* ending) const;
  void printLine(const Pending& p, const char* ending) const { printLine(p.line, ending); }

  bool replace_;
  bool silent_;
  unsigned int batchSize_;
  unsigned char line_[2 * kPathBufSize + 8];
  unsigned char failedListed_[kNameBufSize];
  unsigned char failedCopy_[kPathBufSize];
  unsigned int failedStep_ = 0;
  bool linePrinted_;
  BrdArray<Pending> batch_;  // made at the first copy held
  unsigned int count_;
  unsigned char replaced_[kPathBufSize];
};

// Flushes the directory DIR (its entries: names made, renamed, removed).  0,
// or 1 with the reason recorded.
int brdFlushDirectory(const unsigned char* dir);

// How many more files the process may open now, its limit of open
// descriptors less those open; or, where that is ENOUGH or more, possibly
// a smaller number that is still ENOUGH or more (the descriptors are
// counted only as far as it takes to know).  Records nothing.
unsigned long brdDescriptorsFree(unsigned long enough);

#endif
