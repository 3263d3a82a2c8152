// zqbrd26-check: before a branding run, what it will do (plan); after it,
// whether the branded set is clean and holds together (verify).  Both read
// the tool's own arguments into the same brand object and use its naming
// rules, set checks and patch engine, so what they say is what the tool
// does.  Both are meant to gate a release pipeline: every way the run would
// fail, and every way a branded set would not load or still shows the
// maker, is a finding (exit status 1); what needs a look but no action is a
// warning.
//
// Everything found is collected in a ChkReport (one row per listed file,
// then notes: findings and warnings), which is printed as text or as one
// JSON document.  Nothing is ever written to the driver directory, and no
// file is read that is not a regular file: FIFOs and devices are opened
// without waiting, if at all, and named instead.
//
// brdcheck.cpp holds the report and what plan and verify share,
// brdplan.cpp plan, brdverify.cpp verify, brdload.cpp verify's load test,
// and brdcheckrun.cpp the program: its arguments and the report printed.
#ifndef TQ_BRANDING_BRDCHECK_H
#define TQ_BRANDING_BRDCHECK_H

#include <limits.h>
#include <stdio.h>

#include <initializer_list>

#include "branding/brand.h"

// One formatted note or message.
constexpr unsigned long kCheckTextSize = 2048;
// How long a driver may take to load in the load test.
constexpr unsigned int kLoadSeconds = 10;
// Places of one kind reported per file before the rest are only counted.
constexpr unsigned long kMaxPlacesReported = 10;
// The directories where listed files lie: the driver directory and its
// alternate locations (NumAlternateLocations, 4, of them).
constexpr unsigned int kChkSetDirs = 1 + 4;

// Catalog messages of zqbrd26-check.  Texts take numbered parameters
// "%s1" to "%s9" (chkFormat); the run's own messages that the companion
// shows, its outcome messages (400 + outcome) among them, are filled as the
// run fills them (chkRunText).
enum ChkMessage : unsigned int {
  CHK_MSG_PLAN_TITLE = 600,
  CHK_MSG_PLAN_HEADER = 601,
  CHK_MSG_PRODUCT_FILE = 602,  // the product description read
  CHK_MSG_PLAN_TOTALS = 603,
  CHK_MSG_WARNINGS = 604,
  CHK_MSG_NO_WARNINGS = 605,
  CHK_MSG_FINDINGS = 606,
  CHK_MSG_NO_FINDINGS = 607,
  CHK_MSG_MODE_LINE = 608,   // the mode checked and where it came from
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
  CHK_WARN_SOURCE_LINK = 623,
  CHK_WARN_TARGET_LINK = 624,
  CHK_WARN_DIR_LINK = 625,
  CHK_WARN_SONAME_PLAN = 626,
  CHK_FIND_MISSING = 627,  // the missing-files question the run asks
  CHK_FIND_SOURCE_UNREADABLE = 628,
  CHK_FIND_BAD_HEX = 629,
  CHK_MSG_RUN_COPY = 630,  // the two modes of a run, as words
  CHK_MSG_RUN_REPLACE = 631,
  CHK_MSG_FROM_ARGUMENTS = 632,  // where the mode came from
  CHK_MSG_FROM_SET = 633,
  CHK_MSG_FROM_DEFAULT = 634,
  CHK_WARN_MISSING_EXTRA = 635,  // the question asks only about built-in names
  CHK_WARN_UNKNOWN_KEY = 636,
  CHK_WARN_BAD_HEX_UNUSED = 637,  // a malformed entry no file reaches
  CHK_FIND_PREFIX_PLACE = 638,    // where a long message prefix will not fit
  CHK_MSG_NOT_REGULAR = 639,      // row state: there, but not a regular file
  CHK_MSG_VERIFY_TITLE = 640,
  CHK_MSG_VERIFY_HEADER = 641,
  CHK_MSG_BRANDED = 642,
  CHK_MSG_ABSENT = 643,
  CHK_MSG_COPY_MISSING = 644,
  CHK_MSG_VERIFY_TOTALS = 645,
  CHK_MSG_LOAD_TOTALS = 646,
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
  CHK_FIND_NOT_REGULAR = 665,         // a listed file or a copy is a FIFO, a device...
  CHK_FIND_TARGET_NOT_REGULAR = 666,  // plan: a copy's path holds such a thing
  CHK_MSG_KIND_FIFO = 667,            // what a file that is not a regular file is
  CHK_MSG_KIND_DEVICE = 668,
  CHK_MSG_KIND_SOCKET = 669,
  CHK_MSG_KIND_DIRECTORY = 670,
  CHK_MSG_KIND_LINK_TO = 671,
  CHK_WARN_MODE_MIXED = 673,
  CHK_FIND_NOTHING = 674,
  CHK_FIND_ABSENT = 675,
  CHK_FIND_NEEDED_HALF = 676,
  CHK_FIND_NEEDED_ONE_OFF = 677,
  CHK_FIND_NEEDED_PATH = 678,
  CHK_FIND_NEEDED_OUTSIDE = 679,
  CHK_MSG_USAGE = 680,
  CHK_MSG_CANNOT_CHECK = 681,
  CHK_FIND_NEEDED_NO_RUNPATH = 682,
  CHK_FIND_MAKER_FILE = 683,   // after a replace run
  CHK_WARN_MAKER_FILE = 684,   // after a copy run
  CHK_MSG_IN_NAME = 685,       // where the maker's name is: the file name...
  CHK_MSG_IN_SONAME = 686,     // ...or its SONAME
  CHK_WARN_OLD_MESSAGE = 687,  // in a file the run never rewrites
  CHK_MSG_VERSION = 688
};

// Exit status of zqbrd26-check.
enum ChkStatus { CHK_CLEAN = 0, CHK_FINDINGS = 1, CHK_USAGE = 2 };

// Where the mode that verify checks came from.
enum ChkModeFrom { CHK_MODE_FROM_ARGUMENTS = 0, CHK_MODE_FROM_SET, CHK_MODE_FROM_DEFAULT };

// The load test's answer for one driver.
enum ChkLoad { CHK_LOAD_NOT_RUN = 0, CHK_LOAD_OK, CHK_LOAD_FAILED, CHK_LOAD_TIMEOUT };

// One listed file as plan or verify sees it.  Paths are relative to the
// driver directory.
struct ChkRow {
  unsigned char name[kNameBufSize];
  unsigned char source[kPathBufSize];  // where the source is; empty when found nowhere
  unsigned char target[kPathBufSize];  // where the branded copy ends up
  unsigned int state;                  // a ChkMessage: found, missing, branded...
  unsigned int mode;                   // plan: a CHK_MSG_MODE_* word
  int targetExists;
  int load;                                 // verify: a ChkLoad
  unsigned long counts[BRD_REWRITE_KINDS];  // plan: rewrites the run will make
};

// A finding (the set is not clean, or the run would not go through) or a
// warning, with the file it is about and the byte offset where one applies.
struct ChkNote {
  unsigned int code;  // the catalog message it was formatted from
  int finding;
  // The run's outcome code when the note says how the run ends (a refusal,
  // a failure, or the message prefix left); 0 otherwise.
  int outcome;
  long long offset;  // -1 when none applies; otherwise inside FILE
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
  // Appends a note: the companion's catalog message CODE filled with
  // PARAMS by chkFormat.  0, or 1 when memory ran out (recorded).
  int note(int finding, unsigned int code, const unsigned char* file, long long offset,
           std::initializer_list<const unsigned char*> params);
  // Appends a note (a finding unless FINDING is 0) that says how the run
  // ends: the run's catalog message 400 + OUTCOME as the run shows it, with
  // DETAIL and DETAIL2 for its "%s" in turn (chkRunText), then EXTRA (when
  // not null) on a line of its own.  0, or 1 when memory ran out
  // (recorded).
  int noteOutcome(int finding, int outcome, const unsigned char* detail, const unsigned char* extra,
                  const unsigned char* detail2 = nullptr);
  // Appends NAME to the listed files found nowhere.  0, or 1 when memory
  // ran out.
  int addMissing(const unsigned char* name);
  ChkRow* row(unsigned long i) const { return static_cast<ChkRow*>(rows.at(i)); }
  ChkNote* noteAt(unsigned long i) const { return static_cast<ChkNote*>(notes.at(i)); }

  TqArrayPVoid rows;
  TqArrayPVoid notes;
  TqArrayPVoid missing;  // names, as texts
  unsigned long findings = 0;
  unsigned long warnings = 0;

 private:
  // A new note with an empty text, appended and counted; null when memory
  // ran out (recorded).
  ChkNote* addNote(int finding, unsigned int code, const unsigned char* file, long long offset);
};

// What a check is asked and what it found out besides its report.
struct ChkContext {
  bool plan = true;
  // The words after the verb, flags included, as given.
  int argc = 0;
  char** argv = nullptr;
  // The product description file the brand object was read from.
  unsigned char infPath[kPathBufSize] = {0};
  // The report as one JSON document ("--json") instead of text.
  bool json = false;
  // verify: load every branded driver in a child started as SELF (a path to
  // this program) with "--load-child".
  bool load = false;
  const char* self = nullptr;
  // The mode checked (the brand object's replaceInstall) came from the
  // arguments, from the set (verify) or is the default; from the set, the
  // sources found removed beside their copies and those found kept.
  int modeFrom = CHK_MODE_FROM_ARGUMENTS;
  unsigned long modeRemoved = 0;
  unsigned long modeKept = 0;
};

// ---- the report's texts ----------------------------------------------------

// Each kind of text has its formatter.  The companion's own texts (600 to
// 699) take numbered parameters, "%s1" to "%s9": chkFormat fills them.  The
// run's texts (its outcome messages, 400 + outcome, and the lines it shows
// with them) take plain "%s" in order: chkRunText has the run's own
// formatter fill them, so that they read exactly as the run shows them.

// Catalog message MESSAGE into OUT (SIZE bytes) with "%s1".."%s9" (and
// "%d1".."%d9") replaced by PARAMS (a missing or null parameter gives the
// empty text); anything else, a lone "%" too, is text.  Text that does not
// fit is cut.
void chkFormat(unsigned char* out, unsigned long size, unsigned int message,
               std::initializer_list<const unsigned char*> params);

// The run's catalog message MESSAGE as the run shows it, into OUT (SIZE
// bytes): loaded into a name-sized buffer, as the run loads it, and filled
// by brdPrintFormatted with ARGS (a null one gives the empty text, a "%s"
// past them stays as it stands, "%%" is one "%").  Text that does not fit
// is cut.  0, or 1 with OUT empty when memory ran out (recorded).
int chkRunText(unsigned char* out, unsigned long size, unsigned int message,
               std::initializer_list<const unsigned char*> args);

// Appends a newline and LINE to TEXT (SIZE bytes), cut to fit.
void chkAppendLine(unsigned char* text, unsigned long size, const unsigned char* line);

// Writes TEXT to OUT as one JSON string.  Text that is not UTF-8 still
// gives valid JSON: each byte that is not part of a well-formed UTF-8
// sequence is written as the four characters \xHH (HH its value in
// upper-case hexadecimal), and so that this stays unambiguous every
// backslash of TEXT is written as two.  Control characters are escaped.
void chkJsonString(FILE* out, const unsigned char* text);

// ---- plan ------------------------------------------------------------------

// The key of KNOWN (COUNT texts) closest to KEY, case ignored, by the
// fewest characters inserted, removed or changed; the first of equals.
const char* chkClosestKey(const unsigned char* key, const char* const* known, unsigned long count);

// What a run of the tool with B's arguments will do, into REPORT; writes
// nothing.  0, or 1 when the check itself could not go on (memory; recorded).
int chkPlan(brand& b, const ChkContext& context, ChkReport& report);

// ---- verify and its load test ----------------------------------------------

// Whether the set branded with B's arguments is clean, into REPORT.  Unless
// the arguments gave ReplaceInstall, the mode is found from the set and set
// in B, and CONTEXT.modeFrom says how it was found.  0, or 1 when the check
// itself could not go on.
int chkVerify(brand& b, ChkContext& context, ChkReport& report);

// Loads the driver PATH in a child started as SELF, with the set's
// directories in front of its library path, and waits at most
// kLoadSeconds for that child alone.  The child reads /dev/null and leads
// a process group of its own, which is ended once the child has ended or
// the time is up, so nothing the driver started is left running.  0
// loaded; 1 not, with the loader's error in ERROR (SIZE bytes); 2 the time
// ran out.
int chkLoadInChild(const brand& b, const char* self, const unsigned char* path,
                   unsigned char* error, unsigned long size);

// The child of the load test: loads PATH and writes the loader's error to
// the descriptor FD.  Answers the exit status: 0 loaded, 1 not.
int chkLoadChild(const char* fd, const char* path);

// ---- the program -----------------------------------------------------------

// The whole program: answers the exit status.
int chkRun(int argc, char** argv);

// ---- shared by plan and verify ---------------------------------------------

// VALUE in decimal into OUT (32 bytes).
void chkDecimal(unsigned char* out, unsigned long long value);
// PATH relative to B's driver directory (PATH itself when outside it).
const unsigned char* chkRelative(const brand& b, const unsigned char* path);
// Where the copy of a listed file ends up: in replace mode a driver-manager
// copy takes its source's name.
const unsigned char* chkFinalPath(const brand& b, const brand::CopyTarget& place);
// The file name the loader should know the copy by: its final name, less
// the ".new" that only waits for the driver manager's own install.
void chkLoaderName(unsigned char* out, const brand& b, const brand::CopyTarget& place);

// True when SONAME (as the copy of LISTED, found at PLACE, holds it) keeps
// the half-branded own name of the file (new prefix, old digits) while a
// SUFFIX gives its file name new digits.  Never for a driver-manager file,
// whose SONAME is its own maker's.
bool chkSonameKeepsOldDigits(const brand& b, const unsigned char* listed,
                             const brand::CopyTarget& place, const unsigned char* soname);

// The driver directory's real path, for telling the set from what lies
// outside it, as the run's set check tells them.
class ChkSetRoot {
 public:
  explicit ChkSetRoot(const brand& b);
  // True when PATH, links followed, lies outside the driver directory, with
  // its real path in OUT (kPathBufSize bytes); false when it lies inside
  // (the directory itself included) or either cannot be resolved.
  bool outside(const unsigned char* path, unsigned char* out) const;

 private:
  // True when REAL (a real path) is the driver directory or lies below it.
  bool holds(const char* real) const;

  char real_[PATH_MAX];
  bool known_;
};

// What PATH itself is, a symbolic link not followed: nothing, a symbolic
// link, or anything else.
enum ChkEntry { CHK_ENTRY_NONE = 0, CHK_ENTRY_OTHER, CHK_ENTRY_LINK };
int chkEntryOf(const unsigned char* path);

// What is at a path, links followed as the run follows them (a link that
// leads nowhere is absent).
enum ChkKind {
  CHK_KIND_ABSENT = 0,
  CHK_KIND_REGULAR,
  CHK_KIND_OTHER  // a FIFO, device, socket or directory, or a link to one
};
// The kind of PATH; with KIND text not null, for CHK_KIND_OTHER also what
// it is, as words (kNameBufSize bytes): "a FIFO", "a symbolic link to a
// device"...
int chkKindOf(const unsigned char* path, unsigned char* kindText);
// Opens PATH for reading without waiting and checks what was opened: *FD
// gets the descriptor of a regular file.  CHK_KIND_REGULAR; CHK_KIND_OTHER
// with KINDTEXT set (nothing open); CHK_KIND_ABSENT (nothing open) when it
// could not be opened, the reason recorded.
int chkOpenRegular(const unsigned char* path, int* fd, unsigned char* kindText);

#endif
