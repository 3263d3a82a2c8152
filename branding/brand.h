// The brand object: everything one branding run knows — the vendor's new
// prefix, names and version from the command line, the product description
// (title, version, driver-version digits), the files to brand, the files that
// may be absent, the search entries that drive the in-file rewrites, the
// modes, and the run's outcome code.
#ifndef TQ_BRANDING_BRAND_H
#define TQ_BRANDING_BRAND_H

#include <sys/stat.h>

#include <cstdio>

#include "branding/brdlock.h"
#include "objects/tqarray.h"
#include "objects/tqobject.h"
#include "platform/bos.h"

class TqErrorList;
class BrdPatchPlan;

// Working buffer sizes of the tool, named once (names and paths come from the
// platform layer: kNameBufSize 512, kPathBufSize 1024).
constexpr unsigned long kChunkSize = 33280;  // one chunk of a file being copied
constexpr unsigned long kCarrySize = 512;    // bytes kept in front of the next chunk
constexpr unsigned long kMsgPrefixBufSize = 128;
constexpr unsigned long kMaxMsgPrefix = 30;  // characters of MESSAGE_PREFIX
constexpr unsigned long kMaxListedFiles = 65535;

// Outcome codes; each is reported as catalog message 400 + code.
enum BrandOutcome {
  BRD_OK = 0,
  BRD_COPY_FAILED = 2,
  BRD_PREFIX_RESERVED = 5,
  BRD_PREFIX_LENGTH = 6,
  BRD_FILES_MISSING = 9,
  BRD_MSG_PREFIX = 13,
  BRD_NOT_A_DIRECTORY = 14,
  BRD_NO_DRVVER = 18,
  // Refusals of input the tool cannot take without cutting or misplacing it.
  BRD_ARG_TOO_LONG = 30,
  BRD_PATH_TOO_LONG = 31,
  BRD_UNSAFE_NAME = 32,
  BRD_TOO_MANY_FILES = 33,
  BRD_LIST_ITEM_TOO_LONG = 34,
  // Memory ran out: whatever was already branded is complete, the rest is
  // unchanged, and the run must not report success.
  BRD_OUT_OF_MEMORY = 35,
  // The product description file is there but could not be read whole.
  BRD_INF_UNREADABLE = 36,
  // Arguments that would brand something other than what was asked.
  BRD_BAD_SUFFIX = 37,         // SUFFIX not two digits
  BRD_BAD_VERSION = 38,        // VERSION not dd.dd or dd.dd.dd.dd
  BRD_VERSION_UNUSED = 39,     // a dd.dd.dd.dd VERSION, which rewrites nothing
  BRD_MODE_WORD_CASE = 40,     // a mode word in another case
  BRD_BAD_COMPATIBILITY = 41,  // VERSION_COMPATIBILITY not 520, MIRKEN61 or a number
  BRD_NO_FILE_LIST = 42,       // the product description lists no DRIVERS or COMMON
  BRD_NOTHING_FOUND = 43,      // no listed file is anywhere in the directory
  BRD_NO_CLEAR_ANSWER = 44,    // the missing-files question got no clear answer
  // Not a failure: every file was written, but the message prefix was left
  // in places with too little room for the new one (exit status 3).
  BRD_MSG_PREFIX_LEFT = 45,
  // Refusals of a driver set the copy engine could only brand by losing a
  // file or by touching something outside the driver directory.
  BRD_TARGET_CLASH = 50,        // two listed files would become one file
  BRD_TARGET_IS_SOURCE = 51,    // a copy would replace another listed file
  BRD_OUTSIDE_DRIVER_DIR = 52,  // a source or target leads out through a link
  BRD_NOT_REGULAR = 53,         // a listed file is a device, socket, directory...
  BRD_BECAME_NOT_REGULAR = 54,  // ...found so only once opened, mid-run
  BRD_PREFIX_CHARACTERS = 55,   // NEWPREFIX is not two ASCII letters or digits
  BRD_DIR_BUSY = 56,            // another run holds the driver directory
  BRD_SAME_FILE_TWICE = 57,     // two listed names are one file
  // Standard output could not be written (its reader went away, as head
  // does): the progress lines are incomplete, though the branding ran to
  // its end.  Said on standard error.
  BRD_OUTPUT_LOST = 60,
  BRD_UNREADABLE = 61,  // a listed file is there but cannot be read
  // Not a failure: the set's missing files have their branded copies there
  // (a replace run branded it); nothing is written, exit status 0.
  BRD_ALREADY_BRANDED = 66,
  // No product description file, beside the tool or in the current
  // directory: said as such, rather than as a key it lacks.
  BRD_NO_PRODUCT_FILE = 70,
  // Two listed files would become one file, and a SUFFIX was given, which
  // may be what made their names equal.
  BRD_TARGET_CLASH_SUFFIX = 71
};

// Exit statuses of the tool.
enum BrandStatus {
  BRD_STATUS_DONE = 0,
  BRD_STATUS_FAILED = 1,
  BRD_STATUS_PREFIX_LEFT = 3  // written, but the message prefix did not fit everywhere
};

// Kinds of in-file rewrite, in the order each chunk receives them.
enum BrdRewriteKind {
  BRD_REWRITE_SHARED_NAME = 0,  // names of the shared files
  BRD_REWRITE_OWN_NAME,         // the file's own name
  BRD_REWRITE_HEX,              // hexadecimal search entries
  BRD_REWRITE_VERSION,          // version search entries
  BRD_REWRITE_MESSAGE_PREFIX,   // the maker's message prefix
  BRD_REWRITE_KINDS
};

// Catalog messages of the tool.
enum BrandMessage : unsigned int {
  BRD_MSG_INF_NAME = 100,
  BRD_MSG_SECTION_PRODUCT = 101,
  BRD_MSG_SECTION_FILES = 102,
  BRD_MSG_PREFIX_ROOM = 397,   // the second line of the warning of outcome 45
  BRD_MSG_ANSWER_AGAIN = 398,  // said before the missing-files question is asked again
  BRD_MSG_TITLE = 399,
  BRD_MSG_OUTCOME_BASE = 400,
  // Notices, not outcomes: temporary files of an earlier run removed, and a
  // source kept because another file took its path during its copy.
  BRD_MSG_LEFTOVERS_REMOVED = 458,
  BRD_MSG_SOURCE_REPLACED = 459,
  // The step of a copy that failed, named with its directory after the
  // listed file in message 402.
  BRD_MSG_STEP_WRITE = 462,
  BRD_MSG_STEP_CREATE = 463,
  BRD_MSG_STEP_PLACE = 464,
  // The third line of the warning of outcome 45 after a replace run that
  // kept its sources.
  BRD_MSG_SOURCES_KEPT = 465,
  // The second line of outcome 66: the prefix of the copies found.
  BRD_MSG_BRANDED_WITH = 467,
  BRD_MSG_INF_PATH = 472,       // the title block's line naming the product description
  BRD_MSG_HELP_OPTIONAL = 473,  // --help: SUFFIX and VERSION, after the usage text
  BRD_MSG_HELP_MODES = 474      // --help: the mode words and the manual
};

// The maker's message prefix, as it stands in the driver files.
constexpr char kMakerMessagePrefix[] = "[Kestrelyne][ODBC ";

// The maker's two-letter prefix in upper case: "ZQ", or "JW" for the
// Ravelmoor product.  Set by UnixReadINFFile.
extern unsigned char FILE_PREFIX[3];
// Sub-directories of the driver directory where a listed file is also
// sought, in order.
extern const char* const AlternateLocations[];
extern const unsigned int NumAlternateLocations;

class BrdPlacement;
class BrdWorkers;

// Where brand::rewriteFile passes the bytes a copy would hold: FEED(COOKIE,
// bytes, length), in order; no feed, nowhere.
struct BrdWritten {
  void (*feed)(void* cookie, const unsigned char* bytes, unsigned long length) = nullptr;
  void* cookie = nullptr;
};

// Names for a message, in one name-sized buffer, four to a line; names that
// do not fit are counted, and the text then says how many more there are.
class BrdNameList {
 public:
  void add(const unsigned char* name);
  unsigned long count() const { return count_; }
  // The text: without the last ", " (and the newline after it), with the
  // note on the names left out.  Called once, after the last add.
  const unsigned char* finish();

 private:
  unsigned char text_[kNameBufSize] = {0};
  unsigned long used_ = 0;
  unsigned long count_ = 0;
  unsigned long notListed_ = 0;
};

// Watches the bytes of a finished copy, in order and in pieces of any size,
// for the maker's message prefix still ending a text (followed by at least
// one zero byte): the places that a longer new prefix did not fit.
class BrdPrefixWatch {
 public:
  BrdPrefixWatch();
  void feed(const unsigned char* bytes, unsigned long length);
  // Counts a place whose zero bytes run to the end of the file.
  void finish();
  unsigned long places() const { return places_; }
  // The fewest zero bytes after any of the places.
  unsigned long fewestZeros() const { return fewestZeros_; }

 private:
  void placeEnds(unsigned long zeros);
  unsigned long next_[sizeof kMakerMessagePrefix];  // how much of the prefix still matches
  unsigned long matched_ = 0;
  bool countingZeros_ = false;
  unsigned long zeros_ = 0;
  unsigned long places_ = 0;
  unsigned long fewestZeros_ = 0;
};

class brand : public TqNode {
 public:
  explicit brand(const unsigned char* dir);
  ~brand() override;

  // Setters: each stores a heap copy of its argument in place of the old
  // value.  They answer 1 on success and 0 when memory ran out (the memory
  // error recorded), except the validating setters below.
  int setPrefix(const unsigned char* text);
  // A null or empty text changes nothing; otherwise the text is stored with
  // a final "/".
  int setDriverDir(const unsigned char* text);
  int setMsgPrefix(const unsigned char* text);
  // 0 when the first two characters are decimal digits, else 1; the text is
  // stored either way (when memory allows).
  int setBrdSuffix(const unsigned char* text);
  // 1 at once, storing nothing, unless the text has 5 or 11 characters; then
  // 0 when it reads dd.dd or dd.dd.dd.dd and 1 otherwise, storing it.
  int setBrdVersion(const unsigned char* text);

  // Add the items of a comma list.  File and optional names are put in
  // lower case and get EXT appended; search entries keep their case.  A
  // "##" becomes the driver-version digits; items already listed are
  // dropped.  1 = done; 0 = no memory (memory error recorded), or an item
  // that with EXT does not fit the 512-byte name buffer (outcomeCode becomes
  // BRD_LIST_ITEM_TOO_LONG: a cut name would brand the wrong file).
  int setFileList(const unsigned char* text, const unsigned char* ext);
  int setOptionalList(const unsigned char* text, const unsigned char* ext);
  int setSearchList(const unsigned char* text, const unsigned char* ext);
  int removeFileList();
  int removeSearchList();
  const unsigned char* getFileName(unsigned short index) const;
  const unsigned char* getSearchName(unsigned int index) const;

  // 1 when the new prefix is reserved: TQ and YR always, JW and ZQ unless a
  // valid VERSION argument was given.
  int isPrefixReserved() const;

  // Reads the product description file from INSTALLDIR.  1 when every key
  // was read, 0 when the reading stopped.
  int UnixReadINFFile(unsigned char* installDir);

  // Checks the prefix and the listed files, then copies.  1 on success, 0
  // with outcomeCode telling why.
  int mainBrand();
  // The checks of mainBrand that come before any file is looked at: the
  // prefix (not reserved, two characters) and checkListedNames.  1 = fine,
  // 0 with outcomeCode (and outcomeDetail) set.
  int checkBeforeCopy();
  // 1 to go on, 0 to stop (the user chose to stop at the missing-files
  // question, or the set looks branded already: outcomeCode says which).
  int areFilesThere();
  // True when every listed file of the set that is absent (neither
  // optional nor of the extra group) has its branded copy, as these
  // arguments name it, beside where it would be, and at least one does.
  bool looksBrandedAlready();
  // True when the file at PATH, listed as LISTED, holds something the
  // rewrites would change (or cannot be read): it is not a branded copy.
  bool holdsMakerNames(const unsigned char* path, const unsigned char* listed);
  // The listed files that are neither in the driver directory nor in an
  // alternate location, and not optional, into MISSING (kNameBufSize bytes)
  // as the missing-files question shows them, how many there are into
  // *COUNT and the number of listed files found somewhere into *FOUND; as
  // the set check found them (whereListed).  BRD_OK, or BRD_PATH_TOO_LONG
  // (outcomeDetail naming the file) when a path did not fit.
  int listMissingFiles(unsigned char* missing, unsigned long* count, unsigned long* found);
  // Shows TEXT, or catalog message 400 + outcomeCode; nothing when silent.
  int brdMessageBox(const unsigned char* text);
  // Shows the warning of outcome 45 (unless silent) when the message prefix
  // was left anywhere; true when it was.
  bool warnMessagePrefixLeft();
  // Sets outcomeDetail to the listed file LISTED whose copy failed, the
  // step that failed (a BRD_MSG_STEP_* message, 0 for none) with the
  // directory of the copy's path COPY, and the reason that the error list
  // holds for it.
  void describeCopyFailure(const unsigned char* listed, unsigned int step,
                           const unsigned char* copy);
  // Notes that the copy of LISTED kept the message prefix in the places
  // that WATCH found (nothing when it found none).
  void noteMessagePrefixLeft(const unsigned char* listed, const BrdPrefixWatch& watch,
                             unsigned int msgLength);

  // Writes the branded copy of every listed file, once checkCopySet has
  // accepted the set.  0 when every file was copied or skipped; 1 with
  // outcomeCode set: a refusal of the set (nothing written), or the first
  // failure (2, or 54 for a source that is not a regular file once opened).
  int UnixCopyFiles();
  // Applies the name, own-name and search-entry rewrites to one chunk.
  // 0, or 1 when a hexadecimal search entry is malformed (error 2708).
  int UnixPatchFiles(unsigned char* buffer, unsigned int length, const unsigned char* name) const;
  // Makes on one chunk the rewrites of UnixPatchFiles, then, when MSGLENGTH
  // is not 0, the message-prefix rewrite of MSGLENGTH bytes of OLDMSG by
  // NEWMSG, exactly as a copy does, adding to COUNTS (BRD_REWRITE_KINDS
  // entries) the number of places each kind changed.  0, or 1 when a
  // hexadecimal search entry is malformed (error 2708 recorded).
  int countPatchFiles(unsigned char* buffer, unsigned int length, const unsigned char* name,
                      const unsigned char* oldMsg, const unsigned char* newMsg,
                      unsigned int msgLength, unsigned long* counts);
  // Fills PLAN (cleared first, then prepared) with the rewrites that
  // UnixPatchFiles makes on a chunk of the file NAME, in the same order,
  // then, when MSGLENGTH is not 0, the message-prefix rewrite of MSGLENGTH
  // bytes of OLDMSG by NEWMSG.  0 when PLAN is ready; 1 with the memory error
  // recorded; 2 when a hexadecimal search entry is malformed (nothing
  // recorded: UnixPatchFiles itself fails on any chunk, recording 2708).
  int buildPatchPlan(BrdPatchPlan& plan, const unsigned char* name, const unsigned char* oldMsg,
                     const unsigned char* newMsg, unsigned int msgLength) const;
  // The two rewrites of a run's plan that change from file to file.
  struct PlanSlots {
    unsigned int ownName = 0;
    unsigned int message = 0;
  };
  // buildPatchPlan once for a whole run: the rewrites of UnixPatchFiles
  // that are the same for every file, with the file's own name and the
  // message prefix as slots of PLAN (their indices in *SLOTS), off until
  // setFilePlan sets them.  Answers as buildPatchPlan.
  int buildRunPlan(BrdPatchPlan& plan, PlanSlots* slots) const;
  // Sets the slots of a plan from buildRunPlan for the file NAME: its own
  // name, and the message-prefix rewrite of MSGLENGTH bytes of OLDMSG by
  // NEWMSG (off when MSGLENGTH is 0, at most kMsgPrefixBufSize).  PLAN then
  // rewrites as buildPatchPlan's for NAME would.
  void setFilePlan(BrdPatchPlan& plan, const PlanSlots& slots, const unsigned char* name,
                   const unsigned char* oldMsg, const unsigned char* newMsg,
                   unsigned int msgLength) const;
  // Runs the rewrites of the listed file LISTED over the open file FD (at
  // PATH) in the copy's chunks, as countPatchFiles does each, writing
  // nothing: CHUNK is a kChunkSize-byte buffer, COUNTS receives the places
  // of each kind, and WRITTEN (when it has a feed) the bytes a copy would
  // hold, in order.  0; 1 when the file could not be read (recorded); 2 at
  // a malformed hexadecimal entry (2708 recorded).
  int rewriteFile(int fd, const unsigned char* path, const unsigned char* listed,
                  const unsigned char* oldMsg, const unsigned char* newMsg, unsigned int msgLength,
                  unsigned long* counts, unsigned char* chunk, const BrdWritten& written);
  // Overwrites every occurrence of OLDBYTES (OLDLENGTH bytes) by NEWBYTES,
  // left to right, never overlapping.  0 and nothing done on bad arguments.
  int replaceVendorName(unsigned char* buffer, unsigned int length, const unsigned char* oldBytes,
                        int oldLength, const unsigned char* newBytes, int newLength) const;
  // Index of the first occurrence of PATTERN in the chunk, or -1.
  int findVendorName(const unsigned char* buffer, int length, const unsigned char* pattern,
                     int patternLength) const;

  // The old and new message prefixes as the copy engine compares them, each
  // zero-filled to kMsgPrefixBufSize bytes; answers the number of bytes
  // compared, or 0 when the new prefix does not fit (MESSAGE_PREFIX is
  // checked long before, so only a caller that skipped the checks sees it).
  unsigned int buildMessagePrefixes(unsigned char* oldMsg, unsigned char* newMsg) const;

  // Refuses, before anything is written, a file list that the run cannot
  // take whole: too many names, a name that is absolute or climbs out with
  // "..", or one whose paths would not fit the path buffers.  1 = fine,
  // 0 with outcomeCode and outcomeDetail set.
  int checkListedNames();
  // Checks the whole set before anything is written: every listed file
  // found is a regular file inside the driver directory, every target
  // directory is inside it, no two listed files become one file and no
  // copy replaces another listed file.  Writes and prints nothing; keeps
  // where each listed file was found, for UnixCopyFiles, until the copy
  // ends or forgetCheckedSet.  BRD_OK, or the outcome of the refusal
  // (outcomeDetail naming the files).
  int checkCopySet();
  // Drops what checkCopySet found, so that the copy checks the set again
  // (after the missing-files question, which may wait a long time).
  void forgetCheckedSet();
  // Takes the driver directory for this run, for as long as the brand
  // object lives.  BRD_OK (held, or the file system keeps no locks), or
  // BRD_DIR_BUSY with outcomeDetail naming the directory: another run works
  // there.
  int lockDriverDir();
  // Removes the temporary files an earlier, killed run left in the
  // directories the checked set writes, and says how many (unless silent).
  // Only while the driver directory is held: without the lock, they may
  // be those of a run still working.
  void removeLeftovers();
  // True when NAME is listed in OPTIONAL (case-sensitive, whole name).
  bool isOptional(const unsigned char* name) const;
  // Where the listed file INDEX lies into *ROW (a location as in
  // CopyTarget; -1 for nowhere): where checkCopySet found it, or, when the
  // set is not checked (it was refused, or forgotten), sought now as the
  // check seeks it.  BRD_OK, or BRD_PATH_TOO_LONG (outcomeDetail naming the
  // file) when a path did not fit.
  int whereListed(unsigned long index, int* row);

  // Source and target of one listed file.
  struct CopyTarget {
    // Where the source lies: 0 the driver directory, r (1 to
    // NumAlternateLocations) AlternateLocations[r - 1]; -1 when openChecked
    // found it nowhere (the paths are then those of the driver directory).
    int location;
    unsigned char source[kPathBufSize];
    unsigned char target[kPathBufSize];
    // A driver-manager copy: its target carries ".new", and in replace mode
    // it takes the source's own name.
    bool renameToSource;
    // The file is one of the maker's ("zq" in its path in the driver
    // directory): the message-prefix rewrite applies to it.
    bool makerPrefix;
  };
  // Fills TARGET for LISTED found in location ROW.  BRD_OK, or
  // BRD_PATH_TOO_LONG with the name in outcomeDetail.
  int deriveTarget(const unsigned char* listed, unsigned int row, CopyTarget& target);
  // Opens LISTED where the set check found it, in location ROW (-1:
  // nowhere), into *SOURCE, and fills TARGET for that place.  BRD_OK;
  // BRD_OK with *SOURCE 0 when the file is to be skipped, found nowhere by
  // the check or gone from everywhere since (TARGET as in the driver
  // directory, location -1); or the outcome of a failure (one that is there
  // but does not open is BRD_COPY_FAILED, the reason recorded, TARGET as for
  // a skipped file).  Nothing else is opened: the copy takes the file that
  // was checked.
  int openChecked(const unsigned char* listed, int row, CopyTarget& target, int* source);

  // The first hexadecimal search entry (0X...) holding a character that is
  // not a hexadecimal digit, or null.
  const unsigned char* malformedHexEntry() const;
  // Writes the suffix substitution into TEXT when suffixGiven is set.
  void substituteSuffix(unsigned char* text) const;

  int outcomeCode;
  int brandMessages;
  int versionGiven;
  int suffixGiven;
  int silentInstall;
  int replaceInstall;
  unsigned char drvVer[3];
  TqArrayPVoid searchList;
  unsigned char* prefix;
  unsigned char* driverDir;
  unsigned char productTitle[kNameBufSize];
  unsigned char* msgPrefix;
  unsigned char* brdVersion;
  unsigned char productVersion[kNameBufSize];
  unsigned char* brdSuffix;
  TqArrayPVoid fileList;
  TqArrayPVoid optionalList;
  TqErrorList* errorList;
  int isRavelmoor;
  unsigned int commonStart;
  // Index in fileList of the first name of the extra file group the long
  // form adds (names listed before keep their place); the list's end when
  // none was added.
  unsigned long extraStart = ~0UL;
  // LIBEXTENSION of the product description file (the names of shared
  // libraries end with it); the tool itself does not use it.
  unsigned char libExtension[kNameBufSize];
  // The name or path that an outcome message is about (its first "%s");
  // empty for the messages that take no argument.
  unsigned char outcomeDetail[kPathBufSize];
  // The second "%s" of the messages that take two (a key, a value, a
  // count); empty otherwise.
  unsigned char outcomeDetail2[kNameBufSize];
  // The product description file as UnixReadINFFile reads it: its path
  // beside the tool, or, when there is none, the absolute path of the file
  // of that name in the current directory (which may not exist either).
  unsigned char infPath[kPathBufSize];
  // The key at which the reading of the product description file stopped
  // (a missing or empty value); empty when it read to the end.
  unsigned char infStoppedAt[16];
  // The listed files whose copies kept the maker's message prefix in places
  // too short for the new one, each with the number of places; and the
  // longest MESSAGE_PREFIX that would have fitted in all of them.
  BrdNameList msgPrefixLeft;
  unsigned long msgPrefixRoom;
  // A replace run whose message prefix would have stayed somewhere went on
  // as a copy run, keeping every source.
  bool sourcesKept = false;

 private:
  // Where checkCopySet found each listed file (-1: nowhere), one per listed
  // file; null until the set is checked.
  signed char* checkedRows_ = nullptr;
  BrdDirLock dirLock_;

  // Calls APPLY(from, to, length) for every rewrite of a chunk of the file
  // NAME, in order: the shared names, the file's own name, the search
  // entries (with NAME null, the own name comes as no bytes, nulls and 0,
  // and the kind tells it).  0 when all were made; 1 when APPLY answered nonzero; 2 at a
  // malformed hexadecimal entry (2708 recorded only when RECORDBADHEX).
  template <typename Apply>
  int forEachRewrite(const unsigned char* name, bool recordBadHex, Apply apply) const;
  // The own-name rewrite of the file NAME: its base name into OLDNAME and
  // that with the new prefix into NEWNAME (both kNameBufSize bytes).
  void ownNameRewrite(const unsigned char* name, unsigned char* oldName,
                      unsigned char* newName) const;
  int addCommaList(TqArrayPVoid& list, const unsigned char* text, const unsigned char* ext,
                   int fileNames);
  // Sets outcomeDetail to NAME and answers BRD_PATH_TOO_LONG, the outcome
  // of a path that does not fit kPathBufSize.
  int pathTooLong(const unsigned char* name);

  // Where a listed file may lie: location 0 is the driver directory itself,
  // location r (1 to NumAlternateLocations) is AlternateLocations[r - 1]
  // inside it.  Writes the path of NAME in location ROW into PATH
  // (kPathBufSize bytes): 1, or 0 when it does not fit (outcomeCode is not
  // touched; the caller decides, see pathTooLong).
  int locationPath(unsigned char* path, unsigned int row, const unsigned char* name) const;
  // Where locateListed found a listed file.
  struct Located {
    int row = -1;  // its location; -1 when it is nowhere
    // Its status, links followed, when STATERRNO is 0; otherwise the name
    // is there but could not be looked at (a link loop, a directory that
    // cannot be searched), for the system's reason STATERRNO.
    struct stat st = {};
    int statErrno = 0;
    bool link = false;  // the name found is a symbolic link
  };
  // The one search for a listed file: LISTED in the driver directory, then
  // in each alternate location in order, as the copy engine's open finds a
  // file (a link counts only when it leads somewhere), each place looked at
  // once.  BRD_OK with the place in FOUND and its path in PATH (kPathBufSize
  // bytes; empty when it is nowhere), or BRD_PATH_TOO_LONG (outcomeDetail
  // naming LISTED) when a path did not fit.
  int locateListed(const unsigned char* listed, unsigned char* path, Located& found);
  // What UnixCopyFiles prepares once for all the files it copies.
  struct CopyContext {
    const unsigned char* oldMsg;  // message prefixes, zero-filled
    const unsigned char* newMsg;
    unsigned int msgLength;  // bytes of the message-prefix rewrite
    // The location where checkCopySet found each listed file (-1: nowhere);
    // the copy must take the file it checked, not another one.
    const signed char* rows;
  };
  // The checks of checkCopySet, filling ROWS (one per listed file).
  int checkSetInto(signed char* rows);
  // What one check of the set has seen so far (defined with the check).
  class SetCheck;
  // Records why PATH cannot be read (the system's ERR), puts that in
  // outcomeDetail and answers BRD_UNREADABLE.
  int refuseUnreadable(const unsigned char* path, int err);
  // One listed file on its way through UnixCopyFiles, the parts of a
  // large one that other workers stream, the jobs of a run, and what a run
  // holds from its first temporary file on (defined there).
  struct CopyJob;
  struct CopyParts;
  struct CopyJobs;
  struct CopyRun;
  // UnixCopyFiles' work, its outcome returned rather than recorded: the
  // message prefixes, the directory held, the set checked (unless checked
  // before), leftovers removed, then copyCheckedSet.  BRD_OK, or the outcome.
  int copyListedFiles();
  // UnixCopyFiles once the set is held and checked: the jobs, the prefix
  // dry pass, then the copies in list order and the placing of the last
  // batch.  BRD_OK, or the outcome of the failure (its message shown).
  int copyCheckedSet(CopyContext& context);
  // A replace run removes the sources as it goes.  Should the new message
  // prefix not fit everywhere, the originals would be gone that a run with
  // a shorter one needs: then the run keeps them all and goes on as a copy
  // run (CONTEXT's rows checked anew), which it finds out with JOB before
  // writing anything.  BRD_OK, or the outcome that ends the run.
  int keepSourcesIfPrefixStays(CopyJob& job, CopyContext& context);
  // Brands the FILES listed files in list order, each prepared ahead of its
  // turn while those before it are in flight.  BRD_OK, or the outcome of
  // the first failure, the file it names in RUN's failed.
  int copyInTurn(CopyRun& run, const CopyContext& context, unsigned long files);
  // Ends the output of a run that failed with OUTCOME: the failing file's
  // line, the message that names it, and the source kept because another
  // file took its path.
  void reportCopyFailure(int outcome, CopyRun& run);
  // On the run's thread, ahead of the file's turn and printing nothing:
  // opens the listed file INDEX where the set check found it (CONTEXT's
  // rows) and checks it, creates its temporary file and its rewrites in
  // JOB, and hands the streaming to WORKERS.  BRD_OK (also for a file that
  // is skipped), or the outcome of the failure (the reason recorded).
  int prepareCopy(unsigned short index, const CopyContext& context, CopyJob& job,
                  BrdWorkers& workers, CopyParts& parts);
  // When JOB's file is large (brdSplitBytes) and PARTS is free, shares its
  // chunks out into two parts: JOB streams the first, and the second goes
  // to WORKERS as PARTS.  0 (split or not), or 1 with the memory error
  // recorded.
  int splitCopy(CopyJob& job, const CopyContext& context, BrdWorkers& workers, CopyParts& parts);
  // The file's turn, in list order: its progress line, then, once its
  // streaming is done, its copy handed to PLACEMENT (or its skip or its
  // failure).  BRD_OK, or the outcome of the failure (the reason recorded).
  // With ANNOUNCE false the line was started already (a second try).
  int finishCopy(CopyJob& job, BrdWorkers& workers, BrdPlacement& placement, bool announce);
  // Streams JOB's source through its rewrites into its temporary file and
  // gives that the source's attributes.  Runs on any thread, and so reads
  // the brand object only (const), and only what the run does not change.
  // 0, or 1 with the reason recorded in the list the thread has bound.
  int fillCopy(CopyJob& job) const;
  // After every part of a split JOB was streamed: checks that each part
  // began from the bytes the part before carried into it (streaming a part
  // again from those when its guess was wrong), that the source did not
  // change, and gives the copy the source's attributes.  0, or 1 with the
  // reason recorded in the run's list.
  int joinParts(CopyJob& job, BrdWorkers& workers);
  // Gives JOB's written copy the source's attributes and, when JOB says so
  // (a copy over its own source in copy mode, streamed by a worker), flushes
  // its data now.  0, or 1 with the reason recorded (a failed flush's error
  // in JOB's writeErrno).
  int finishData(CopyJob& job) const;
  // Streams every found file of the maker through its rewrites into no
  // file, with JOB's buffer: 1 when the message prefix would stay in one
  // of them, 0 when it fits everywhere, 2 when a file could not be read
  // (the reason recorded, JOB's listed name the file).
  int prefixStaysSomewhere(CopyJob& job, const CopyContext& context);
  int streamCopy(CopyJob& job) const;
};

// Name mapping shared by the copy and patch engines: overwrite the first
// occurrence of FILE_PREFIX (ignoring case) in NAME with the first two
// characters of NEWPREFIX.  1 when replaced, 0 when FILE_PREFIX is absent.
int SubstituteJWWithXX(unsigned char* name, const unsigned char* newPrefix);

// Overwrite every occurrence of OLDTEXT by NEWTEXT in the chunk, scanning
// one byte at a time over the rewritten data.  0 (nothing done) when the two
// differ in length, else 1.
int SearchReplace(unsigned char* buffer, unsigned int length, const unsigned char* oldText,
                  const unsigned char* newText);
// The same over N raw bytes; always 1.
int BinSearchReplace(unsigned char* buffer, unsigned int length, const unsigned char* pattern,
                     const unsigned char* replacement, unsigned int n);

// The last component of NAME, cut before its first "." and without a
// leading "lib", into OUT (kNameBufSize bytes): the form in which a file's
// name appears inside other files (libzqicu26.so and lib64/libzqicu26.so ->
// zqicu26).
void brdBaseName(unsigned char* out, const unsigned char* name);

// Reads from FD until BUFFER holds WANT bytes or the file ends, so that the
// chunks seen by the patch engine do not depend on how the system splits
// reads.  0 with the count in *GOT, or 1 with the error recorded (PATH
// names the file).
// With AT other than kBrdAtPosition, reads at that offset of the file,
// leaving its position alone.
constexpr unsigned long kBrdAtPosition = ~0ul;
int brdReadFully(int fd, unsigned char* buffer, unsigned long want, unsigned long* got,
                 const unsigned char* path, unsigned long at = kBrdAtPosition);

// Writes all LENGTH bytes of BUFFER to FD.  0, or 1 with the reason
// recorded under PATH (the file the user knows the data by) and the
// system's error number in *FAILEDERRNO when given.  With AT other than
// kBrdAtPosition, writes at that offset.
int brdWriteFully(int fd, const unsigned char* buffer, unsigned long length,
                  const unsigned char* path, int* failedErrno, unsigned long at = kBrdAtPosition);

// BinSearchReplace answering the number of places rewritten.
unsigned long brdRewriteEveryPosition(unsigned char* buffer, unsigned long length,
                                      const unsigned char* pattern,
                                      const unsigned char* replacement, unsigned long n);
// The message-prefix walk of replaceVendorName from position FROM: each
// occurrence of the L bytes of OLDBYTES becomes NEWBYTES and the walk goes
// on after it.  Answers the number of places rewritten.
unsigned long brdRewriteNonOverlapping(unsigned char* buffer, unsigned long length,
                                       unsigned long from, const unsigned char* oldBytes,
                                       const unsigned char* newBytes, unsigned long l);

// Writes FORMAT with its first "%s" replaced by ARG (null: the empty text)
// into standard output; "%%" is one "%", and no other conversion of FORMAT
// is interpreted.
void brdPrintFormatted(const unsigned char* format, const unsigned char* arg);
// The same with COUNT arguments: the k-th "%s" receives ARGS[k] (null: the
// empty text) while k < COUNT; any "%s" after those is written as it stands.
void brdPrintFormatted(const unsigned char* format, const unsigned char* const* args,
                       unsigned int count);
// The same into STREAM, with COUNT arguments.
void brdPrintFormatted(std::FILE* stream, const unsigned char* format,
                       const unsigned char* const* args, unsigned int count);

// What one run of the tool (or of zqbrd26-check) builds, released on every
// way out.
struct BrdSession {
  brand* b = nullptr;
  TqErrorList* errors = nullptr;
  unsigned long holds = 0;  // of the catalog
  // The tool directory: that of the program, or the current directory when
  // the program's cannot be found.
  unsigned char installDir[kPathBufSize] = {0};
  // No catalog could be opened: every message shows as its number.
  bool catalogMissing = false;

  BrdSession() = default;
  BrdSession(const BrdSession&) = delete;
  BrdSession& operator=(const BrdSession&) = delete;
  ~BrdSession();
  // Finds the tool directory from ARGV[0] and gives it to the platform
  // layer, loads the catalog, builds the brand object and the run's error
  // list and binds the list to the thread.  0, or 1 when memory ran out
  // (there is then nowhere to record or report it).
  int start(int argc, char** argv);
  // When the catalog is missing, says so in one line on standard error,
  // naming the catalog path looked for (PROGRAM is the program's path).
  void sayCatalogMissing(const char* program) const;
};

// The run driver: the whole life of one branding run; answers the exit
// status.
int brdRun(int argc, char** argv);
// Reads the product description file from INSTALLDIR into B (whose
// errorList is bound); BRD_OK, or the outcome that ends the run.
int brdReadProduct(brand& b, unsigned char* installDir);
// The product description file that UnixReadINFFile reads from INSTALLDIR,
// into PATH (kPathBufSize bytes): beside the tool when it is there as a
// file, else the bare name, which the profile services look for.
void brdProductFilePath(unsigned char* path, const unsigned char* installDir);
// Every key the reading of the product description file looks up, with the
// catalog message that names its section; kBrdInfKeyCount of them.
struct BrdInfKey {
  unsigned int section;
  const char* key;
};
extern const BrdInfKey kBrdInfKeys[];
extern const unsigned int kBrdInfKeyCount;
// Notes the mode words in B; answers the number of positional arguments.
unsigned int brdReadModeWords(brand& b, int argc, char** argv);
// Takes the positional arguments into B, once the product description has
// been read: each argument checked, the version entry added and, in the long
// form, the extra file group listed.  0 when B is ready for mainBrand; 1 when
// the run ends with status 1, its outcome message or usage text shown
// (unless silent).
int brdTakeArguments(brand& b, int argc, char** argv, unsigned int positional);
// Directory part of the program path into BUFFER; 0, or 1 when it cannot.
int getInstallDir(unsigned char* buffer, unsigned long size, const char* programPath);
// The next positional argument into BUFFER (kNameBufSize bytes), skipping
// the mode words; empty when the words are used up.  Answers 1 when the
// word is longer than the buffer can hold (nothing copied), else 0.
int getNextFixedArg(unsigned char* buffer, char** argv, unsigned int argc, unsigned int* cursor);

#endif
