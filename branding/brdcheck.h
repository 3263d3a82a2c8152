// zqbrd26-check: before a branding run, what it will do (plan); after it,
// whether the branded set is clean and holds together (verify).  Both read
// the tool's own arguments into the same brand object and use its naming
// rules and patch engine, so what they say is what the tool does.
//
// Everything found is collected in a ChkReport (one row per listed file,
// then notes: findings and warnings), which is printed as text or as one
// JSON document.
#ifndef TQ_BRANDING_BRDCHECK_H
#define TQ_BRANDING_BRDCHECK_H

#include <initializer_list>

#include "branding/brand.h"

// One formatted note or message.
constexpr unsigned long kCheckTextSize = 2048;
// How long a driver may take to load in the load test.
constexpr unsigned int kLoadSeconds = 10;

// Catalog messages of zqbrd26-check.  Texts take numbered parameters
// "%s1" to "%s9".
enum ChkMessage : unsigned int {
  CHK_MSG_PLAN_TITLE = 600,
  CHK_MSG_PLAN_HEADER = 601,
  CHK_MSG_PLAN_TOTALS = 603,
  CHK_MSG_WARNINGS = 604,
  CHK_MSG_NO_WARNINGS = 605,
  CHK_MSG_FINDINGS = 606,
  CHK_MSG_NO_FINDINGS = 607,
  CHK_MSG_DRIVER_DIR = 610,  // where a source was found: the directory itself
  CHK_MSG_MISSING = 611,
  CHK_MSG_OPTIONAL = 612,
  CHK_MSG_MODE_COPY = 613,
  CHK_MSG_MODE_NEW = 614,
  CHK_MSG_MODE_REPLACE = 615,
  CHK_MSG_MODE_TAKES_NAME = 616,
  CHK_MSG_MODE_IN_PLACE = 617,
  CHK_MSG_MODE_SKIP = 618,
  CHK_MSG_YES = 619,
  CHK_MSG_NO = 620,
  CHK_WARN_SAME_TARGET = 621,
  CHK_WARN_TARGET_IS_LISTED = 622,
  CHK_WARN_SOURCE_LINK = 623,
  CHK_WARN_TARGET_LINK = 624,
  CHK_WARN_DIR_LINK = 625,
  CHK_WARN_SONAME_PLAN = 626,
  CHK_WARN_MISSING = 627,
  CHK_FIND_SOURCE_UNREADABLE = 628,
  CHK_FIND_BAD_HEX = 629,
  CHK_MSG_VERIFY_TITLE = 640,
  CHK_MSG_VERIFY_HEADER = 641,
  CHK_MSG_BRANDED = 642,
  CHK_MSG_ABSENT = 643,
  CHK_MSG_COPY_MISSING = 644,
  CHK_MSG_VERIFY_TOTALS = 645,
  CHK_FIND_COPY_MISSING = 650,
  CHK_FIND_OLD_NAME = 651,
  CHK_FIND_OLD_MESSAGE = 652,
  CHK_FIND_MAKER_PREFIX = 653,
  CHK_FIND_NEEDED_OLD = 654,
  CHK_FIND_NEEDED_MISSING = 655,
  CHK_FIND_RUNPATH = 656,
  CHK_FIND_NOT_ELF = 657,
  CHK_FIND_DAMAGED_ELF = 658,
  CHK_FIND_LOAD = 659,
  CHK_FIND_LOAD_TIMEOUT = 660,
  CHK_FIND_UNREADABLE = 661,
  CHK_FIND_MORE = 662,
  CHK_WARN_SONAME = 663,
  CHK_WARN_DRIVER_NAME = 664,
  CHK_MSG_USAGE = 680,
  CHK_MSG_CANNOT_CHECK = 681
};

// Exit status of zqbrd26-check.
enum ChkStatus { CHK_CLEAN = 0, CHK_FINDINGS = 1, CHK_USAGE = 2 };

// One listed file as plan or verify sees it.  Paths are relative to the
// driver directory.
struct ChkRow {
  unsigned char name[kNameBufSize];
  unsigned char source[kPathBufSize];  // where the source is; empty when found nowhere
  unsigned char target[kPathBufSize];  // where the branded copy ends up
  unsigned int state;                  // a ChkMessage: found, missing, branded...
  unsigned int mode;                   // plan: a CHK_MSG_MODE_* word
  int targetExists;
  unsigned long counts[BRD_REWRITE_KINDS];  // plan: rewrites the run will make
};

// A finding (the set is not clean, or the run would not go through) or a
// warning, with the file it is about and the byte offset where one applies.
struct ChkNote {
  unsigned int code;  // the catalog message it was formatted from
  int finding;
  long long offset;   // -1 when none applies
  unsigned char file[kPathBufSize];
  unsigned char text[kCheckTextSize];
};

class ChkReport {
 public:
  ChkReport();
  ~ChkReport();
  ChkReport(const ChkReport&) = delete;
  ChkReport& operator=(const ChkReport&) = delete;

  // A new row for the listed file NAME, otherwise zero-filled, appended;
  // null when memory ran out (recorded).
  ChkRow* addRow(const unsigned char* name);
  // Appends a note formatted from catalog message CODE with PARAMS.  0, or
  // 1 when memory ran out (recorded).
  int note(int finding, unsigned int code, const unsigned char* file, long long offset,
           std::initializer_list<const unsigned char*> params);
  ChkRow* row(unsigned long i) const { return static_cast<ChkRow*>(rows.at(i)); }
  ChkNote* noteAt(unsigned long i) const { return static_cast<ChkNote*>(notes.at(i)); }
  // Notes of CODE so far (for tests and totals).
  unsigned long countOf(unsigned int code) const;

  TqArrayPVoid rows;
  TqArrayPVoid notes;
  unsigned long findings = 0;
  unsigned long warnings = 0;
};

// Catalog message MESSAGE into OUT (SIZE bytes) with "%s1".."%s9" replaced
// by PARAMS (a missing or null parameter gives the empty text).  Text that
// does not fit is cut.
void chkFormat(unsigned char* out, unsigned long size, unsigned int message,
               std::initializer_list<const unsigned char*> params);

// What a run of the tool with B's arguments will do, into REPORT; writes
// nothing.  0, or 1 when the check itself could not go on (memory; recorded).
int chkPlan(brand& b, ChkReport& report);

// Whether the set branded with B's arguments is clean, into REPORT.  With
// LOAD, every branded driver is loaded in a child started as SELF (a path to
// this program) with "--load-child".  0, or 1 when the check itself could
// not go on.
int chkVerify(brand& b, ChkReport& report, int load, const char* self);

// Loads the driver PATH in a child started as SELF, with the set's
// directories in front of its library path, and waits at most
// kLoadSeconds.  0 loaded; 1 not, with the loader's error in ERROR (SIZE
// bytes); 2 the time ran out (the child is killed).
int chkLoadInChild(const brand& b, const char* self, const unsigned char* path,
                   unsigned char* error, unsigned long size);

// The child of the load test: loads PATH and writes the loader's error to
// the descriptor FD.  Answers the exit status: 0 loaded, 1 not.
int chkLoadChild(const char* fd, const char* path);

// The whole program: answers the exit status.
int chkRun(int argc, char** argv);

#endif
