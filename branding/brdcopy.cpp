// The copy engine: for every listed file, find the source, work out the
// branded name, stream the source through the patch engine into a new file
// and put that file in place.
//
// Nothing is ever written over a source or an earlier target in place: each
// branded copy goes to a fresh temporary file in the target's directory
// (created exclusively), receives the source's permission bits and times,
// and only when it is complete is renamed onto its final path in one step.
// Any failure removes the temporary file (brdtemp.h), so the driver
// directory holds either the original files or complete branded copies,
// never a torn one.
//
// The streaming of several files runs at once on worker threads
// (brdworkers.h); the run's own thread prepares each file ahead of its turn
// and, in list order, shows its line and places its copy, so what the user
// sees and what the directory goes through is the order of a run on one
// thread.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "branding/brand.h"
#include "branding/brdarray.h"
#include "branding/brdfast.h"
#include "branding/brdplace.h"
#include "branding/brdsignal.h"
#include "branding/brdtemp.h"
#include "branding/brdutil.h"
#include "branding/brdworkers.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "runtime/tqmsgnum.h"
#include "text/strfuncs.h"

namespace {

// Files are read and written in blocks of seven chunk strides and the
// carry (224.5 KiB), far fewer system calls than one per chunk; the chunks
// the rewrites see stay the same.  A block holds seven whole chunks, so only
// the 512 carried bytes move to the buffer's front after each write, and
// each write is seven strides (229 376 bytes).  A buffer of 256 KiB wrote
// the same, but moved the 32 KiB it held of the next chunk each time: 1 to
// 5 % slower.  Not larger: with 1 MiB blocks, writing a driver set of 1 GiB
// on ext4 (kernel 6.18) took two to six times as long in most runs, the
// time going into the kernel's copy of each written block; nor 256 KiB and
// the carry, which makes every write a whole 256 KiB at a 256 KiB offset:
// such writes of a 1 GiB set ran four times as long in most runs.  Smaller
// sets took the same time with all of these.
constexpr unsigned long kCopyBufSize = 7 * (kChunkSize - kCarrySize) + kCarrySize;
static_assert(kCopyBufSize >= 2 * kChunkSize, "a block must hold a chunk and its carry");

// CopyTarget::location before deriveTarget has filled the target.
constexpr int kNotDerived = -2;

// Upper case: a name is upper-cased once and sought for each.
const char* const kDriverManagerWords[] = {"LIBODBC",  "BIND",     "ODBC.SO",
                                           "ODBCCURS", "ODBCINST", "ODBCADMIN"};

// True when the file name TEXT holds one of the driver-manager words in any
// case: what strFindCi answers word by word, with the name upper-cased once
// rather than once per word (it runs three times for every listed file, and
// the case mapping decodes the name character by character).
bool hasDriverManagerWord(const unsigned char* text) {
  unsigned long length = std::strlen(tqCStr(text));
  unsigned char upper[kNameBufSize];
  if (length >= sizeof upper) {
    for (const char* w : kDriverManagerWords) {
      if (strFindCi(text, tqText(w)) != nullptr) return true;
    }
    return false;
  }
  strCopy(upper, text, length);
  strUpper(upper, length);
  for (const char* w : kDriverManagerWords) {
    if (strFind(upper, length, tqText(w), std::strlen(w)) != nullptr) return true;
  }
  return false;
}

// Where the streaming has got to in the buffer.
struct Stream {
  unsigned long have = 0;   // bytes of the file in the buffer
  unsigned long start = 0;  // where the next chunk starts in the buffer
  bool firstChunk = true;
  bool atEnd = false;     // the file has been read to its end
  bool finished = false;  // the file's last chunk has been rewritten
};

// Rewrites, in order, every chunk that lies whole in DATA (and, once the
// file is read to its end, the last short one) with PATCH(chunk, length),
// which answers 0 or 1 (failure, reason recorded).  The chunks are 33280
// bytes, each starting 512 bytes before the end of the one before, so a
// name that straddles two reads is seen whole and the carried bytes pass
// the rewrites twice, in their rewritten form.  Afterwards everything before
// S.start is final.
template <typename Patch>
int patchReadyChunks(Stream& s, unsigned char* data, Patch patch) {
  for (;;) {
    unsigned long end = s.start + kChunkSize;
    if (end > s.have) {
      if (!s.atEnd) return 0;  // the chunk continues past what was read
      end = s.have;
    }
    // A chunk exists only when it brings bytes not seen before.
    if (end <= s.start + (s.firstChunk ? 0 : kCarrySize)) {
      s.finished = true;
      return 0;
    }
    if (patch(data + s.start, static_cast<unsigned int>(end - s.start)) != 0) return 1;
    s.firstChunk = false;
    if (end - s.start < kChunkSize) {
      s.finished = true;  // a short chunk is the file's last
      return 0;
    }
    s.start = end - kCarrySize;
  }
}

// The chunks one streaming walks: [first, end) of the file (end kToFileEnd:
// to the file's end), chunk k starting at byte k * kChunkStride.  A large
// file is streamed in parts by several workers at once: a part after the
// first starts from the 512 bytes the chunk before it carried into its
// first chunk (CARRYIN), and a part before the last leaves the 512 bytes its
// last chunk carries on (CARRYOUT) unwritten, for the next part to start
// from.  Since the rewrites of a chunk depend on nothing but its bytes, the
// parts together write exactly what one pass over the whole file writes,
// as long as each part started from the bytes the part before carried out.
constexpr unsigned long kChunkStride = kChunkSize - kCarrySize;
constexpr unsigned long kToFileEnd = ~0ul;
struct ChunkRange {
  unsigned long first = 0;
  unsigned long end = kToFileEnd;
  unsigned char carryIn[kCarrySize];
  unsigned char carryOut[kCarrySize];
  unsigned long read = 0;  // bytes read
};

// The files one streaming reads and writes.
struct ChunkIo {
  int source = 0;
  int temp = 0;  // 0: the bytes are rewritten and watched, not written
  const unsigned char* sourcePath = nullptr;
  const unsigned char* copyPath = nullptr;  // the path the user knows the copy by
  int* writeErrno = nullptr;                // the system's error when writing failed
  // At the range's own offsets, leaving the files' positions alone (a part
  // of a split file), or where the files stand.
  bool positioned = false;
};

// Streams the chunks of RANGE from IO.source through PATCH into IO.temp in
// DATA (kCopyBufSize bytes), feeding the written bytes to WATCH when given.
// The buffer holds many chunks at a time; they are rewritten in place, in
// order, and everything before the next chunk's start is written out.  0,
// or 1 with the reason recorded.
template <typename Patch>
int streamChunks(const ChunkIo& io, unsigned char* data, ChunkRange& range, BrdPrefixWatch* watch,
                 Patch patch) {
  Stream s;
  unsigned long writeAt = range.first * kChunkStride;  // the file's offset of DATA
  unsigned long readAt = writeAt;
  unsigned long limit =
      range.end == kToFileEnd ? kToFileEnd : range.end * kChunkStride + kCarrySize;
  if (range.first > 0) {
    BUTMEMCP(data, range.carryIn, kCarrySize);
    s.have = kCarrySize;
    s.firstChunk = false;
    readAt += kCarrySize;
  }
  range.read = 0;
  for (;;) {
    if (!s.atEnd) {
      unsigned long want = kCopyBufSize - s.have;
      if (limit - readAt < want) want = limit - readAt;
      unsigned long got = 0;
      if (brdReadFully(io.source, data + s.have, want, &got, io.sourcePath,
                       io.positioned ? readAt : kBrdAtPosition) != 0) {
        return 1;
      }
      s.atEnd = got < want || readAt + got == limit;
      s.have += got;
      readAt += got;
      range.read += got;
    }
    if (patchReadyChunks(s, data, patch) != 0) return 1;
    if (s.finished) break;
    if (watch != nullptr) watch->feed(data, s.start);
    if (io.temp > 0 && brdWriteFully(io.temp, data, s.start, io.copyPath, io.writeErrno,
                                     io.positioned ? writeAt : kBrdAtPosition) != 0) {
      return 1;
    }
    writeAt += s.start;
    BUTMEMCP(data, data + s.start, s.have - s.start);
    s.have -= s.start;
    s.start = 0;
  }
  // A part before the last keeps what its last chunk carries on.  (Should
  // the file end inside the part, the bytes read come short, which fails
  // the copy once its parts are joined.)
  unsigned long kept = range.end == kToFileEnd || s.have < kCarrySize ? 0 : kCarrySize;
  BUTMEMCP(range.carryOut, data + s.have - kept, kept);
  unsigned long rest = s.have - kept;
  if (rest != 0 && io.temp > 0 &&
      brdWriteFully(io.temp, data, rest, io.copyPath, io.writeErrno,
                    io.positioned ? writeAt : kBrdAtPosition) != 0) {
    return 1;
  }
  if (watch != nullptr) {
    watch->feed(data, s.have);
    watch->finish();
  }
  return 0;
}

// Runs FILL on a worker with LIST bound as the thread's error list, so
// that what fails there is recorded for the run's thread to take; answers
// what FILL answered.
template <typename Fill>
int withErrorList(TqErrorList* list, Fill fill) {
  TqErrorKeeper::setErrorList(list);
  int result = fill();
  if (TqErrorKeeper::getErrorList() == list) TqErrorKeeper::giveUpErrorList();
  return result;
}

// A part after the first of a large file, streamed on a worker with its
// own buffer, rewrites and error list.  The run's thread sets it up, a
// worker streams it, and the run's thread, once it has waited for it, checks
// its start and takes its errors (joinParts).
struct CopyPart : BrdTask {
  ChunkIo io;
  ChunkRange range;
  unsigned char* data = nullptr;  // the streaming buffer (kCopyBufSize)
  BrdPatchPlan plan;              // the run's rewrites, set for the file
  brand::PlanSlots slots;
  TqErrorList* errors = nullptr;  // bound by the thread that streams
  int filled = 0;                 // 0, or 1 with the reason in ERRORS
  int writeErrno = 0;

  ~CopyPart() {
    ramFreeC(data);
    delete errors;
  }
  static void fill(BrdTask* task) {
    CopyPart* part = static_cast<CopyPart*>(task);
    part->filled = withErrorList(
        part->errors, [part] { return part->guessCarry() != 0 || part->stream() != 0 ? 1 : 0; });
  }
  // The chunk before the part's first, read as it is in the file and
  // rewritten once: what it carries into the part unless a rewrite reaches
  // across the whole chunk from before it, which joinParts finds out.
  int guessCarry() {
    unsigned long got = 0;
    if (brdReadFully(io.source, data, kChunkSize, &got, io.sourcePath,
                     (range.first - 1) * kChunkStride) != 0) {
      return 1;
    }
    plan.apply(data, got);
    memZero(range.carryIn, kCarrySize);
    if (got >= kCarrySize) BUTMEMCP(range.carryIn, data + got - kCarrySize, kCarrySize);
    return 0;
  }
  int stream() {
    return streamChunks(io, data, range, nullptr, [this](unsigned char* chunk, unsigned int n) {
      plan.apply(chunk, n);
      return 0;
    });
  }
};

// Gives the finished copy TEMP (at TEMPPATH) the permission bits of STATUS
// and its times in whole seconds.  The temporary file was created private
// (0600), so unlike a target created in place it would keep the wrong
// mode: a failure here fails the copy.  0, or 1 with the reason recorded.
int giveSourceAttributes(int temp, const unsigned char* tempPath, const struct stat& status) {
  if (bosSysFchmod(temp, status.st_mode & 07777) != 0) {
    bosMapError(static_cast<unsigned int>(errno), tempPath);
    return 1;
  }
  struct timespec times[2];
  times[0].tv_sec = status.st_atime;
  times[0].tv_nsec = 0;
  times[1].tv_sec = status.st_mtime;
  times[1].tv_nsec = 0;
  if (bosSysFutimens(temp, times) != 0) {
    bosMapError(static_cast<unsigned int>(errno), tempPath);
    return 1;
  }
  return 0;
}

// After SOURCE (at PATH) was read to its end, READ bytes in all: 0 when it
// is still the file STATUS described when it was opened, 1 with the reason
// recorded when another process wrote to it meanwhile.  A file cut short
// would otherwise give a copy that is cut short too, and one written to
// would give a copy of no single state of it, with the earlier file's
// times; either would be reported done.
int sameFileAfterReading(int source, const unsigned char* path, const struct stat& status,
                         unsigned long read) {
  struct stat now;
  if (bosSysFstat(source, &now) != 0) {
    bosMapError(static_cast<unsigned int>(errno), path);
    return 1;
  }
  if (static_cast<unsigned long>(status.st_size) == read && now.st_size == status.st_size &&
      now.st_mtim.tv_sec == status.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == status.st_mtim.tv_nsec) {
    return 0;
  }
  addError(BOS_ERR_CHANGED_WHILE_READ) << path;
  return 1;
}

// The files of one listed file being branded, so that every failure path
// cleans up in one place: its source, and the temporary file its copy is
// written to until the copy is handed to the placement.
struct CopyFiles {
  int source = 0;
  BrdTempFile copy;

  ~CopyFiles() { release(); }
  // Closes the source and discards the copy not handed on.
  void release() {
    if (source > 0) bosFileClose(source);
    source = 0;
    copy.discard();
  }
};

// Descriptors kept free for what a run opens besides its sources and copies.
constexpr unsigned long kSpareDescriptors = 8;

// True when a write that failed with ERR failed for want of room: the file
// system is full, the user's quota is used up, or the file is larger than
// the process or the file system allows.
bool isNoSpace(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Copies in flight at once, being written by the workers or written and
// waiting for their turn: twice the workers, so that every worker has the
// next file at hand while the run's thread places the one before.
unsigned int copiesInFlight(unsigned int workers) { return workers == 0 ? 1 : 2 * workers; }
constexpr unsigned int kMaxInFlight = 2 * BrdWorkers::kMaxThreads;
// A large file is streamed in two parts at most, its job's own and one
// more.  The file system lets one write into a file at a time (ext4 holds
// the file's lock for each write), so while one part writes the other
// reads and rewrites; a third or fourth part only waits for the lock, and
// spinning for it costs the processors more than the part saves.  Measured
// on four processors, one file of 1 GiB: 0.21-0.23 s in two parts against
// 0.28-0.30 s in four, at less than half their processor time; 2 GiB:
// 0.31-0.37 s against 0.35-0.51 s.
constexpr unsigned int kMaxParts = 1;
static_assert(kMaxInFlight + kMaxParts <= BrdWorkers::kMaxQueued,
              "every copy in flight and every part can be queued");
// Every temporary file held at once is known to the signal handler: a
// batch waiting to be placed and the copies in flight.
static_assert(BrdPlacement::kBatch + kMaxInFlight + 1 <= kBrdTempSlots,
              "a slot for every temporary file");

// How many workers a run starts, how many copies it keeps in flight, and
// how many a batch holds.
struct CopySizes {
  unsigned int threads;
  unsigned int inFlight;
  unsigned int batch;
};

// The sizes of a run of FILES files.  Each copy in flight holds its source
// and its copy open, each copy waiting in a batch its copy: both are sized
// by the descriptors the process may still open, keeping a few for what
// the run opens on the way (a directory to flush, the catalog, the lock).
CopySizes copySizes(unsigned long files) {
  CopySizes sizes;
  sizes.threads = brdCopyThreads();
  unsigned int inFlight = copiesInFlight(sizes.threads);
  if (inFlight > files) inFlight = static_cast<unsigned int>(files);
  // Past this many, the sizes are at their largest.
  unsigned long enough = kSpareDescriptors + 4 * inFlight + BrdPlacement::kBatch;
  unsigned long usable = brdDescriptorsFree(enough);
  usable = usable > kSpareDescriptors ? usable - kSpareDescriptors : 0;
  if (inFlight > usable / 4) inFlight = usable / 4 > 0 ? static_cast<unsigned int>(usable / 4) : 1;
  unsigned long room = usable > 2 * inFlight ? usable - 2 * inFlight : 1;
  sizes.inFlight = inFlight;
  // A batch never holds more copies than the set has files.
  unsigned long batch = room < files ? room : files;
  sizes.batch =
      batch < BrdPlacement::kBatch ? static_cast<unsigned int>(batch) : BrdPlacement::kBatch;
  return sizes;
}

}  // namespace

// One listed file on its way through the run.  The run's thread fills in
// the first part (prepareCopy), a worker the second (fillCopy), and the
// run's thread, in list order, reads it back (finishCopy).  A job is reused
// for file after file: its buffer, rewrites and error list stay.  The
// worker sees the brand object only as const: what the run does not change.
struct brand::CopyJob : BrdTask {
  const brand* owner = nullptr;
  const CopyContext* context = nullptr;
  const unsigned char* listed = nullptr;
  int outcome = BRD_OK;  // of prepareCopy
  CopyTarget target;     // target.location kNotDerived: no line can be shown
  const unsigned char* finalPath = nullptr;
  bool ontoSource = false;
  // A copy over its own source in copy mode is placed, and so flushed, as
  // soon as the run's thread takes it: a worker flushes it already, so that
  // the flushes overlap each other and the streaming.  A copy that waits
  // for its batch (replace mode) only has its write-back started when it
  // is handed over, and the flush before the batch's renames waits for all
  // of them at once: a worker waiting for its copy's flush streams nothing
  // meanwhile (four processors, 261 MiB set: 0.26 against 0.33 s on ext4
  // without `discard`, where copying and syncing it takes 0.29 s).  Without
  // workers the run's thread would wait for each flush in turn.
  bool flushed = false;
  CopyFiles files;
  struct stat status;
  bool rewriteMsg = false;  // the message-prefix rewrite applies
  // Kept from file to file.
  bool plain = false;             // a malformed entry: the plain rewrites report it
  unsigned char* data = nullptr;  // the streaming buffer (kCopyBufSize), in the jobs' block
  // The run's rewrites, built once; each file sets its own name and
  // message prefix in the slots.
  BrdPatchPlan plan;
  PlanSlots slots;
  TqErrorList* errors = nullptr;  // bound by the thread that streams
  // What the streaming left.
  int filled = 0;      // 0, or 1 with the reason in ERRORS
  int writeErrno = 0;  // the system's error when writing the copy failed
  // The copy failed for want of room (its creation or a write): worth one
  // more try once room is made.
  bool noSpace = false;
  // The step that failed, when its reason may not say where (a
  // BRD_MSG_STEP_* message; 0 for none).
  unsigned int failedStep = 0;
  BrdPrefixWatch watch;
  ChunkRange range;            // what this job streams of the file (all, or the first part)
  CopyParts* parts = nullptr;  // the parts after the first, for a split file

  // The job's files for a streaming that writes at the range's offsets
  // (POSITIONED) or where the files stand, its write error to FAILEDERRNO.
  ChunkIo io(bool positioned, int* failedErrno);
  // Waits until every part of the file has been streamed.
  void waitParts(BrdWorkers& workers);
  // Gives the parts back, their errors forgotten.
  void releaseParts();
  // Ends the streaming of the job's file and of its parts, forgets their
  // errors, closes its source and discards its copy.
  void drop(BrdWorkers& workers);

  ~CopyJob() { delete errors; }
  static void fill(BrdTask* task) {
    CopyJob* job = static_cast<CopyJob*>(task);
    job->filled = withErrorList(job->errors, [job] { return job->owner->fillCopy(*job); });
  }
};

// The parts of the one large file being split at a time (the first part is
// its job's own).  Owned by the run and declared before the workers, so
// that the workers are gone before them; each part gets its buffer, rewrites
// and error list the first time it is needed and keeps them.
struct brand::CopyParts {
  CopyPart part[kMaxParts];
  unsigned int made = 0;          // parts with their buffer, list and rewrites
  unsigned int used = 0;          // parts of the file being split now
  const CopyJob* user = nullptr;  // that file's job, or none
};

ChunkIo brand::CopyJob::io(bool positioned, int* failedErrno) {
  ChunkIo io;
  io.source = files.source;
  io.temp = files.copy.fd();
  io.sourcePath = target.source;
  io.copyPath = finalPath;
  io.writeErrno = failedErrno;
  io.positioned = positioned;
  return io;
}

void brand::CopyJob::waitParts(BrdWorkers& workers) {
  if (parts == nullptr) return;
  for (unsigned int i = 0; i < parts->used; ++i) workers.wait(parts->part[i]);
}

void brand::CopyJob::releaseParts() {
  if (parts == nullptr) return;
  for (unsigned int i = 0; i < parts->used; ++i) parts->part[i].errors->clearAllErrors();
  parts->used = 0;
  parts->user = nullptr;
  parts = nullptr;
}

void brand::CopyJob::drop(BrdWorkers& workers) {
  workers.wait(*this);
  waitParts(workers);
  releaseParts();
  errors->clearAllErrors();
  files.release();
}

// The jobs of a run, each with its buffer, rewrites and error list, made
// before any worker starts.  Declared before the workers, they end after
// the last worker has.  File N of the list goes to job N modulo their
// number.
struct brand::CopyJobs {
  BrdArray<CopyJob> jobs;
  // The jobs' streaming buffers, one after another in a single block: one
  // mapping to give back at the end instead of one per job (each unmapping
  // interrupts every processor the run's threads ran on); on four
  // processors the release took 0.86 ms instead of 1.2.
  unsigned char* buffers = nullptr;

  CopyJobs() = default;
  CopyJobs(const CopyJobs&) = delete;
  CopyJobs& operator=(const CopyJobs&) = delete;
  ~CopyJobs() { ramFreeC(buffers); }

  // Makes N jobs for OWNER's run in CONTEXT.  0, or 1 with the memory error
  // recorded.
  int make(const brand& owner, const CopyContext& context, unsigned int n);
  unsigned int size() const { return jobs.size(); }
  CopyJob& of(unsigned long file) { return jobs[static_cast<unsigned int>(file % jobs.size())]; }
  // Drops every job (CopyJob::drop): the copies in flight end, and their
  // temporary files go.
  void drop(BrdWorkers& workers) {
    for (unsigned int i = 0; i < jobs.size(); ++i) jobs[i].drop(workers);
  }
};

int brand::CopyJobs::make(const brand& owner, const CopyContext& context, unsigned int n) {
  if (jobs.make(n) != 0) return 1;
  buffers = static_cast<unsigned char*>(ramAlloc(n * kCopyBufSize));
  if (buffers == nullptr) return 1;  // memory error recorded
  for (unsigned int i = 0; i < n; ++i) {
    CopyJob& job = jobs[i];
    job.owner = &owner;
    job.context = &context;
    job.run = CopyJob::fill;
    job.data = buffers + i * kCopyBufSize;
    job.errors = new TqErrorList(nullptr, 1);
    int planned = owner.buildRunPlan(job.plan, &job.slots);  // 1: memory error recorded
    job.plain = planned == 2;
    if (job.errors == nullptr || planned == 1) return 1;
  }
  return 0;
}

// What a run holds from its first temporary file on, made in this order
// and ended in the reverse: the placement first, discarding the copies it
// still holds; then the workers, once the tasks queued have run; then the
// parts of a split file, which the workers streamed; and the signal
// handler last, which removes the temporary files held until then should
// the run be interrupted.  The jobs (made before, by the caller) end after
// all of these.
struct brand::CopyRun {
  CopyRun(CopyJobs& runJobs, const CopySizes& sizes, bool replace, bool silent)
      : jobs(runJobs),
        workers(sizes.inFlight > 1 ? sizes.threads : 0),
        placement(replace, silent, sizes.batch) {}

  CopyJobs& jobs;
  BrdSignalGuard signals;
  CopyParts parts;
  BrdWorkers workers;
  BrdPlacement placement;
  // The file the message of a failed run names, the step that failed when
  // its reason may not say where (a BRD_MSG_STEP_* message, 0 for none),
  // and the path its copy was to take.
  struct Failed {
    const unsigned char* name = nullptr;
    unsigned int step = 0;
    const unsigned char* copy = nullptr;
  } failed;

  // The failed file is the one the placement failed to place.
  void failedInPlacing() {
    failed = {placement.failedListed(), placement.failedStep(), placement.failedCopy()};
  }
};

int brdReadFully(int fd, unsigned char* buffer, unsigned long want, unsigned long* got,
                 const unsigned char* path, unsigned long at) {
  unsigned long total = 0;
  while (total < want) {
    long n = at == kBrdAtPosition
                 ? bosSysRead(fd, buffer + total, want - total)
                 : bosSysPread(fd, buffer + total, want - total, static_cast<off_t>(at + total));
    if (n < 0) {
      int err = errno;
      bosMapError(static_cast<unsigned int>(err), path);
      return 1;
    }
    if (n == 0) break;
    total += static_cast<unsigned long>(n);
  }
  *got = total;
  return 0;
}

int brdWriteFully(int fd, const unsigned char* buffer, unsigned long length,
                  const unsigned char* path, int* failedErrno, unsigned long at) {
  unsigned long done = 0;
  while (done < length) {
    long n = at == kBrdAtPosition
                 ? bosSysWrite(fd, buffer + done, length - done)
                 : bosSysPwrite(fd, buffer + done, length - done, static_cast<off_t>(at + done));
    if (n > 0) {
      done += static_cast<unsigned long>(n);
      continue;
    }
    // A write that moves nothing without an error can only be a full disk.
    int err = n == 0 ? ENOSPC : errno;
    bosMapError(static_cast<unsigned int>(err), path);
    if (failedErrno != nullptr) *failedErrno = err;
    return 1;
  }
  return 0;
}

void brdDirectoryOf(const unsigned char* path, unsigned char* dir) {
  strCopy(dir, kPathBufSize, path);
  unsigned char* name = brdFileNameOf(dir);
  if (name == dir) {
    strCopy(dir, kPathBufSize, tqText("."));
    return;
  }
  unsigned char* slash = name - 1;
  slash[slash == dir ? 1 : 0] = '\0';
}

int brand::UnixCopyFiles() {
  if (fileList.count == 0) return 0;
  int outcome = copyListedFiles();
  if (outcome == BRD_OK) return 0;
  outcomeCode = outcome;
  return 1;
}

int brand::copyListedFiles() {
  unsigned char oldMsg[kMsgPrefixBufSize];
  unsigned char newMsg[kMsgPrefixBufSize];
  CopyContext context;
  context.oldMsg = oldMsg;
  context.newMsg = newMsg;
  context.msgLength = buildMessagePrefixes(oldMsg, newMsg);
  if (context.msgLength == 0) return BRD_MSG_PREFIX;
  // Nothing is written before the directory is held and the whole set has
  // been checked.
  int outcome = lockDriverDir();
  if (outcome == BRD_OK && checkedRows_ == nullptr) outcome = checkCopySet();
  if (outcome != BRD_OK) return outcome;
  removeLeftovers();
  context.rows = checkedRows_;
  outcome = copyCheckedSet(context);
  forgetCheckedSet();
  return outcome;
}

int brand::copyCheckedSet(CopyContext& context) {
  unsigned long files = fileList.count <= kMaxListedFiles ? fileList.count : kMaxListedFiles + 1;
  CopySizes sizes = copySizes(files);
  // The jobs, each with its buffer and error list, before any thread.
  CopyJobs jobs;
  if (jobs.make(*this, context, sizes.inFlight) != 0) return BRD_OUT_OF_MEMORY;
  int outcome = keepSourcesIfPrefixStays(jobs.of(0), context);
  if (outcome != BRD_OK) return outcome;
  CopyRun run(jobs, sizes, replaceInstall != 0, silentInstall != 0);
  outcome = copyInTurn(run, context, files);
  jobs.drop(run.workers);
  // The copies still held go in place: after a failure too, so that the
  // files before the failing one are branded, as the message says.  When
  // one of them fails, it is the file the message names.
  if (run.placement.finish() != 0) {
    if (outcome == BRD_OK) outcome = BRD_COPY_FAILED;
    run.failedInPlacing();
  }
  if (outcome != BRD_OK) reportCopyFailure(outcome, run);
  return outcome;
}

int brand::keepSourcesIfPrefixStays(CopyJob& job, CopyContext& context) {
  if (!replaceInstall || !brandMessages || context.msgLength <= sizeof kMakerMessagePrefix) {
    return BRD_OK;
  }
  int outcome = BRD_OK;
  int stays = prefixStaysSomewhere(job, context);
  if (stays == 1) {
    replaceInstall = 0;
    sourcesKept = true;
    outcome = checkCopySet();
    context.rows = checkedRows_;
  } else if (stays != 0) {
    outcome = BRD_COPY_FAILED;
  }
  if (outcome == BRD_COPY_FAILED) describeCopyFailure(job.listed, 0, nullptr);
  return outcome;
}

int brand::copyInTurn(CopyRun& run, const CopyContext& context, unsigned long files) {
  // File NEXT is prepared while the files from TURN on are in flight; a
  // failed preparation ends the preparing, and the run at that file's turn.
  unsigned long next = 0;
  bool preparing = true;
  // A copy that failed for want of room is tried once more, alone, after
  // the copies in flight beside it are dropped and those before it are put
  // in place (in replace mode their sources then go and free their room):
  // so a run needs room for one copy at a time, as a run copying one file
  // after another would.
  unsigned long alone = files;
  unsigned long turn = 0;
  while (turn < files) {
    unsigned long ahead = turn == alone ? 1 : run.jobs.size();
    while (preparing && next < files && next - turn < ahead) {
      CopyJob& job = run.jobs.of(next);
      job.outcome =
          prepareCopy(static_cast<unsigned short>(next), context, job, run.workers, run.parts);
      preparing = job.outcome == BRD_OK;
      ++next;
    }
    CopyJob& job = run.jobs.of(turn);
    int outcome = finishCopy(job, run.workers, run.placement, turn != alone);
    if (outcome == BRD_COPY_FAILED && job.noSpace && turn != alone) {
      run.jobs.drop(run.workers);
      if (run.placement.finish() != 0) {
        run.failedInPlacing();
        return outcome;
      }
      alone = turn;
      next = turn;
      preparing = true;
      continue;
    }
    if (outcome != BRD_OK) {
      // Handing a copy to the placement can place a whole batch, and the
      // copy that failed there is one of the batch, not this file's.
      if (run.placement.failedListed() != nullptr) {
        run.failedInPlacing();
      } else {
        run.failed = {job.listed, job.failedStep, job.finalPath};
      }
      return outcome;
    }
    ++turn;
  }
  return BRD_OK;
}

void brand::reportCopyFailure(int outcome, CopyRun& run) {
  // End the file's progress line: it must not read as finished.
  run.placement.showFailedLine();
  if (outcome == BRD_COPY_FAILED && run.failed.name != nullptr) {
    describeCopyFailure(run.failed.name, run.failed.step, run.failed.copy);
  }
  if (run.placement.replacedSource()[0] != '\0' && !silentInstall) {
    unsigned char notice[kNameBufSize];
    LoadString(nullptr, BRD_MSG_SOURCE_REPLACED, notice, sizeof notice);
    brdPrintFormatted(notice, run.placement.replacedSource());
    std::printf("\n");
  }
}

unsigned int brand::buildMessagePrefixes(unsigned char* oldMsg, unsigned char* newMsg) const {
  // Each zero-filled to 128 bytes; the rewrite covers the longer text plus
  // at least one zero byte, so only a prefix that ends a string is replaced.
  memZero(oldMsg, kMsgPrefixBufSize);
  memZero(newMsg, kMsgPrefixBufSize);
  strCopy(oldMsg, kMsgPrefixBufSize, tqText(kMakerMessagePrefix));
  if (!bosJoinPath(newMsg, kMsgPrefixBufSize, tqText("["),
                   msgPrefix != nullptr ? msgPrefix : tqText(""), tqText("][ODBC "))) {
    return 0;
  }
  unsigned long oldLength = BUTSTLEN(oldMsg);
  unsigned long newLength = BUTSTLEN(newMsg);
  return static_cast<unsigned int>((oldLength > newLength ? oldLength : newLength) + 1);
}

int brand::deriveTarget(const unsigned char* listed, unsigned int row, CopyTarget& target) {
  unsigned char newName[kNameBufSize];
  unsigned char joined[kPathBufSize];
  if (locationPath(target.source, row, listed) != 1 ||
      !bosJoinPath(newName, sizeof newName, listed)) {
    return pathTooLong(listed);
  }
  SubstituteJWWithXX(newName, prefix);
  // In the driver directory the digits are sought in the whole listed name;
  // a file found in an alternate location has them sought in the target's
  // file name alone.  The driver-manager words are sought in the file name
  // wherever the file is: a directory such as /srv/bindist must not make
  // every copy a driver-manager copy.
  if (row == 0) substituteSuffix(newName);
  if (!bosJoinPath(joined, sizeof joined, driverDir,
                   row == 0 ? nullptr : tqText(AlternateLocations[row - 1]), newName)) {
    return pathTooLong(listed);
  }
  unsigned char* wordsIn = brdFileNameOf(joined);
  if (row != 0) substituteSuffix(wordsIn);
  target.renameToSource = hasDriverManagerWord(wordsIn);
  if (!bosJoinPath(target.target, sizeof target.target, joined,
                   target.renameToSource ? tqText(".new") : nullptr)) {
    return pathTooLong(listed);
  }
  target.location = static_cast<int>(row);
  // The alternate locations hold no "zq", so the source's path answers as
  // the file's path in the driver directory would.
  target.makerPrefix = strFind(target.source, tqText("zq")) != nullptr;
  return BRD_OK;
}

int brand::openChecked(const unsigned char* listed, int row, CopyTarget& target, int* source) {
  *source = 0;
  int outcome = deriveTarget(listed, 0, target);
  if (outcome != BRD_OK) return outcome;
  if (row < 0) {
    target.location = -1;
    return BRD_OK;
  }
  unsigned char path[kPathBufSize];
  if (locationPath(path, static_cast<unsigned int>(row), listed) != 1) return pathTooLong(listed);
  if (bosFileOpen(path, 0, source) == 0) {
    // The target goes beside the source, in the same sub-directory.
    return row == 0 ? BRD_OK : deriveTarget(listed, static_cast<unsigned int>(row), target);
  }
  target.location = -1;
  // Only a file that is gone from everywhere since the check is skipped,
  // as one the check found nowhere is.  One that is there but does not
  // open (unreadable, a FIFO, an I/O error), one that went elsewhere, or an
  // open that failed for lack of memory would otherwise be reported as
  // done while its branded copy is missing.
  int number = TqErrorKeeper::getLastErrorNumber();
  if (number != BOS_ERR_NOT_FOUND && number != BOS_ERR_PATH_NOT_FOUND) return BRD_COPY_FAILED;
  if (errorList != nullptr && errorList->memoryErrorPending) return BRD_COPY_FAILED;
  Located now;
  if (locateListed(listed, path, now) != BRD_OK || now.row >= 0) return BRD_COPY_FAILED;
  TqErrorKeeper::clearLastError();  // nothing is missing that the check found
  return BRD_OK;
}

int brand::prepareCopy(unsigned short index, const CopyContext& context, CopyJob& job,
                       BrdWorkers& workers, CopyParts& parts) {
  job.listed = getFileName(index);
  job.files.release();
  job.writeErrno = 0;
  job.noSpace = false;
  job.failedStep = 0;
  job.watch = BrdPrefixWatch();
  CopyTarget& target = job.target;
  target.location = kNotDerived;
  int outcome = openChecked(job.listed, context.rows[index], target, &job.files.source);
  if (target.location == kNotDerived) return outcome;
  job.ontoSource = replaceInstall && target.renameToSource;
  job.finalPath = job.ontoSource ? target.source : target.target;
  job.flushed = workers.threads() > 0 && !replaceInstall &&
                BUTSTCMP(job.finalPath, target.source) == 0;
  if (outcome != BRD_OK || job.files.source == 0) return outcome;
  if (bosSysFstat(job.files.source, &job.status) != 0) {
    bosMapError(static_cast<unsigned int>(errno), target.source);
    return BRD_COPY_FAILED;
  }
  // Checked before, but a device or a directory may have taken the name
  // since: what was opened is what is copied.
  if (!S_ISREG(job.status.st_mode)) {
    strCopy(outcomeDetail, sizeof outcomeDetail, target.source);
    return BRD_BECAME_NOT_REGULAR;
  }
  // The temporary file lives in the target's directory, so the final rename
  // never crosses a file system.
  unsigned char targetDir[kPathBufSize];
  brdDirectoryOf(target.target, targetDir);
  if (job.files.copy.create(targetDir) != 0) {
    int last = TqErrorKeeper::getLastErrorNumber();
    job.noSpace = last == BOS_ERR_DISK_FULL || last == BOS_ERR_DISK_FULL_FOR;
    job.failedStep = BRD_MSG_STEP_CREATE;
    return BRD_COPY_FAILED;
  }
  job.rewriteMsg = target.makerPrefix && brandMessages;
  if (!job.plain) {
    setFilePlan(job.plan, job.slots, job.listed, context.oldMsg, context.newMsg,
                job.rewriteMsg ? context.msgLength : 0);
  }
  if (splitCopy(job, context, workers, parts) != 0) return BRD_COPY_FAILED;  // memory error
  workers.submit(job);
  return BRD_OK;
}

int brand::splitCopy(CopyJob& job, const CopyContext& context, BrdWorkers& workers,
                     CopyParts& parts) {
  job.range = ChunkRange();
  unsigned long size = static_cast<unsigned long>(job.status.st_size);
  unsigned long n = size / brdSplitBytes();
  if (n > workers.threads()) n = workers.threads();
  if (n > kMaxParts + 1) n = kMaxParts + 1;
  // The watch of a long message prefix follows the written bytes in order.
  bool watched = job.rewriteMsg && context.msgLength > sizeof kMakerMessagePrefix;
  // Every part has a chunk at least (a small split size in tests).
  unsigned long chunks = size <= kChunkSize ? 1 : 2 + (size - kChunkSize - 1) / kChunkStride;
  if (n > chunks) n = chunks;
  if (n < 2 || job.plain || watched || parts.user != nullptr) return 0;
  while (parts.made < n - 1) {
    CopyPart& part = parts.part[parts.made];
    part.run = CopyPart::fill;
    if (part.data == nullptr) part.data = static_cast<unsigned char*>(ramAlloc(kCopyBufSize));
    if (part.errors == nullptr) part.errors = new TqErrorList(nullptr, 1);
    if (part.data == nullptr || part.errors == nullptr) return 1;  // memory error recorded
    if (buildRunPlan(part.plan, &part.slots) != 0) return 1;       // memory error recorded
    ++parts.made;
  }
  // The parts share out the chunks of one pass over the whole file.
  job.range.end = chunks / n;
  for (unsigned int i = 1; i < n; ++i) {
    CopyPart& part = parts.part[i - 1];
    part.io = job.io(true, &part.writeErrno);
    part.range = ChunkRange();
    part.range.first = i * chunks / n;
    part.range.end = i + 1 == n ? kToFileEnd : (i + 1) * chunks / n;
    part.filled = 0;
    part.writeErrno = 0;
    setFilePlan(part.plan, part.slots, job.listed, context.oldMsg, context.newMsg,
                job.rewriteMsg ? context.msgLength : 0);
    workers.submit(part);
  }
  parts.used = static_cast<unsigned int>(n - 1);
  parts.user = &job;
  job.parts = &parts;
  return 0;
}

int brand::finishCopy(CopyJob& job, BrdWorkers& workers, BrdPlacement& placement, bool announce) {
  // The line names the file where it was found and the path its copy takes
  // (in replace mode a driver-manager copy takes its source's own name); a
  // file that is absent, or could not be opened, is named where it was
  // first sought.  A name whose paths could not even be made has no line.
  if (job.target.location == kNotDerived) return job.outcome;
  if (announce) placement.announce(job.target.source, job.finalPath);
  if (job.outcome != BRD_OK) return job.outcome;
  if (job.files.source == 0) return placement.skipped() == 0 ? BRD_OK : BRD_COPY_FAILED;
  workers.wait(job);
  TqErrorKeeper::addErrorsOf(*job.errors);
  if (job.parts != nullptr) job.filled = joinParts(job, workers);
  if (job.filled != 0) {
    job.noSpace = isNoSpace(job.writeErrno);
    if (job.writeErrno != 0) job.failedStep = BRD_MSG_STEP_WRITE;
    return BRD_COPY_FAILED;
  }
  noteMessagePrefixLeft(job.listed, job.watch, job.context->msgLength);
  bosFileClose(job.files.source);
  job.files.source = 0;
  // A driver-manager copy that takes its source's name in replace mode (or
  // a copy whose name does not change) replaces the source by its rename;
  // any other source is removed once its copy is in place.
  BrdCopy copy;
  copy.temp = std::move(job.files.copy);
  const CopyTarget& target = job.target;
  copy.finalPath = job.finalPath;
  copy.sourcePath = target.source;
  copy.removeSource = replaceInstall && BUTSTCMP(job.finalPath, target.source) != 0;
  copy.copied = job.status;
  copy.listed = job.listed;
  // Renamed onto its source's name, the copy supersedes the ".new" a
  // copy-mode run may have left.
  copy.staleNew =
      job.ontoSource && BUTSTCMP(target.target, target.source) != 0 ? target.target : nullptr;
  if (placement.place(std::move(copy)) != 0) return BRD_COPY_FAILED;
  return BRD_OK;
}

int brand::rewriteFile(int fd, const unsigned char* path, const unsigned char* listed,
                       const unsigned char* oldMsg, const unsigned char* newMsg,
                       unsigned int msgLength, unsigned long* counts, unsigned char* chunk,
                       const BrdWritten& written) {
  auto pass = [&](unsigned long length) {
    if (written.feed != nullptr) written.feed(written.cookie, chunk, length);
  };
  unsigned long carry = 0;
  for (;;) {
    unsigned long got = 0;
    if (brdReadFully(fd, chunk + carry, kChunkSize - carry, &got, path) != 0) return 1;
    if (got == 0) {
      pass(carry);  // the carried bytes were rewritten with the chunk before
      return 0;
    }
    unsigned long length = carry + got;
    if (countPatchFiles(chunk, static_cast<unsigned int>(length), listed, oldMsg, newMsg, msgLength,
                        counts) != 0) {
      return 2;
    }
    if (length < kChunkSize) {
      pass(length);
      return 0;
    }
    carry = got < kCarrySize ? got : kCarrySize;
    pass(length - carry);
    BUTMEMCP(chunk, chunk + length - carry, carry);
  }
}

int brand::prefixStaysSomewhere(CopyJob& job, const CopyContext& context) {
  for (unsigned long i = 0; i < fileList.count; ++i) {
    if (context.rows[i] < 0) continue;
    job.files.release();
    job.listed = getFileName(static_cast<unsigned short>(i));
    if (deriveTarget(job.listed, static_cast<unsigned int>(context.rows[i]), job.target) !=
        BRD_OK) {
      return 2;
    }
    if (!job.target.makerPrefix) continue;
    job.finalPath = job.target.target;
    if (bosFileOpen(job.target.source, 0, &job.files.source) != 0) return 2;
    if (bosSysFstat(job.files.source, &job.status) != 0) {
      bosMapError(static_cast<unsigned int>(errno), job.target.source);
      return 2;
    }
    job.rewriteMsg = true;
    if (!job.plain) {
      setFilePlan(job.plan, job.slots, job.listed, context.oldMsg, context.newMsg,
                  context.msgLength);
    }
    job.watch = BrdPrefixWatch();
    // No copy file: the bytes are rewritten and watched, not written.
    if (streamCopy(job) != 0) return 2;
    job.files.release();
    if (job.watch.places() != 0) return 1;
  }
  return 0;
}

int brand::fillCopy(CopyJob& job) const {
  if (job.parts != nullptr) {
    // The first part of a split file: joinParts finishes the copy.
    return streamChunks(job.io(true, &job.writeErrno), job.data, job.range, nullptr,
                        [&job](unsigned char* chunk, unsigned int n) {
                          job.plan.apply(chunk, n);
                          return 0;
                        });
  }
  if (streamCopy(job) != 0) return 1;
  return finishData(job);
}

int brand::finishData(CopyJob& job) const {
  const BrdTempFile& copy = job.files.copy;
  if (giveSourceAttributes(copy.fd(), copy.path(), job.status) != 0) return 1;
  if (!job.flushed) return 0;
  // Flushed here, on the worker, as soon as the copy is written, the copies'
  // flushes overlap each other and the streaming of the next ones, and the
  // flush before the rename finds the data on the disk already.
  if (bosSysFdatasync(copy.fd()) == 0) return 0;
  job.writeErrno = errno;
  bosMapError(static_cast<unsigned int>(job.writeErrno), job.finalPath);
  return 1;
}

int brand::joinParts(CopyJob& job, BrdWorkers& workers) {
  job.waitParts(workers);
  CopyParts& parts = *job.parts;
  int result = job.filled;
  unsigned long read = job.range.read;
  const unsigned char* carried = job.range.carryOut;
  for (unsigned int i = 0; i < parts.used && result == 0; ++i) {
    CopyPart& part = parts.part[i];
    if (part.filled != 0) {
      TqErrorKeeper::addErrorsOf(*part.errors);
      job.writeErrno = part.writeErrno;
      result = 1;
      break;
    }
    if (BUTMMCMP(carried, part.range.carryIn, kCarrySize) != 0) {
      // Guessed wrong: a rewrite reached across the whole chunk before the
      // part.  Streamed again, here, from what was really carried.
      BUTMEMCP(part.range.carryIn, carried, kCarrySize);
      if (part.stream() != 0) {
        job.writeErrno = part.writeErrno;
        result = 1;
        break;
      }
    }
    carried = part.range.carryOut;
    read += part.range.read;
  }
  job.releaseParts();
  if (result != 0) return result;
  if (sameFileAfterReading(job.files.source, job.target.source, job.status, read) != 0) return 1;
  return finishData(job);
}

int brand::streamCopy(CopyJob& job) const {
  const CopyContext& context = *job.context;
  auto patch = [&](unsigned char* chunk, unsigned int length) -> int {
    if (!job.plain) {
      job.plan.apply(chunk, length);
      return 0;
    }
    if (UnixPatchFiles(chunk, length, job.listed) != 0) return 1;  // 2708 recorded
    if (job.rewriteMsg) {
      int n = static_cast<int>(context.msgLength);
      replaceVendorName(chunk, length, context.oldMsg, n, context.newMsg, n);
    }
    return 0;
  };
  // A new prefix longer than the maker's fits only where zero bytes follow
  // the old one: the written bytes are watched for the places it did not.
  bool watchPrefix = job.rewriteMsg && context.msgLength > sizeof kMakerMessagePrefix;
  job.range = ChunkRange();
  ChunkIo io = job.io(false, &job.writeErrno);
  if (streamChunks(io, job.data, job.range, watchPrefix ? &job.watch : nullptr, patch) != 0) {
    return 1;
  }
  return sameFileAfterReading(io.source, io.sourcePath, job.status, job.range.read);
}
