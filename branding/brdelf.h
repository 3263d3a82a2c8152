// What a shared object says about itself in its dynamic section: its own
// name (SONAME), the libraries it needs (NEEDED) and where the loader looks
// for them (RUNPATH, RPATH).  Read with libelf, for the checks that a
// branded driver set still holds together.
//
// The dynamic section is found as the loader finds it: through the program
// headers (PT_DYNAMIC), its string table through DT_STRTAB and the loadable
// segments.  Section headers are only checked to lie inside the file; a
// stripped file without them is read like any other.
//
// Damaged input is an answer, not a failure: a file that is not ELF, an ELF
// file cut short, a header the loader refuses or a dynamic entry whose text
// lies outside its string table comes back as a status with the reason, so
// that a checker reports it as a finding and goes on with the next file.
#ifndef TQ_BRANDING_BRDELF_H
#define TQ_BRANDING_BRDELF_H

#include "objects/tqarray.h"
#include "platform/bos.h"

enum BrdElfStatus {
  BRD_ELF_READ = 0,     // an ELF file, its dynamic section read (if it has one)
  BRD_ELF_NOT_ELF = 1,  // the file does not start like an ELF object
  BRD_ELF_DAMAGED = 2   // an ELF file that cannot be read whole; see problem
};

// Catalog messages that say what is wrong with a damaged ELF file; each
// takes the detail as its one parameter, "%s1".
enum BrdElfProblem : unsigned int {
  BRD_ELF_PROBLEM_NONE = 0,
  BRD_ELF_PROBLEM_HEADERS = 690,  // headers or a segment cut short, broken or refused
  BRD_ELF_PROBLEM_STRING = 691    // a dynamic entry's text outside its table
};

class BrdElfInfo {
 public:
  BrdElfInfo();
  ~BrdElfInfo();
  BrdElfInfo(const BrdElfInfo&) = delete;
  BrdElfInfo& operator=(const BrdElfInfo&) = delete;

  // Forgets everything read before.
  void clear();

  int status = BRD_ELF_NOT_ELF;
  int hasDynamic = 0;               // a dynamic section was found
  unsigned char* soname = nullptr;  // null when there is none
  unsigned char* runpath = nullptr;
  unsigned char* rpath = nullptr;
  TqArrayPVoid needed;  // texts, in the order of the entries
  // File offset of each NEEDED text (needed.count entries).
  long long* neededAt = nullptr;
  // The first thing found wrong: a BrdElfProblem, the file offset it is at
  // (always inside the file; -1 when none applies) and a detail for the
  // message.
  unsigned int problem = BRD_ELF_PROBLEM_NONE;
  long long problemOffset = -1;
  unsigned char problemDetail[kNameBufSize];
};

// Reads the ELF file PATH into INFO (cleared first).  0 when the file could
// be read, whatever it held (INFO.status says what); 1 when it could not be
// opened (the reason recorded) or memory ran out (the memory error
// recorded).  The file is opened without waiting, and one that is not a
// regular file (a FIFO, a device) is never read: it is no ELF object.
[[nodiscard]] int brdReadElfFile(const unsigned char* path, BrdElfInfo& info);

// The same for the regular file open on FD (read from its start, whatever
// its offset; the offset is left anywhere).  0, or 1 when memory ran out.
[[nodiscard]] int brdReadElfDescriptor(int fd, BrdElfInfo& info);

// The same over SIZE bytes in memory.  0, or 1 when memory ran out.
[[nodiscard]] int brdReadElfImage(const unsigned char* data, unsigned long size, BrdElfInfo& info);

#endif
