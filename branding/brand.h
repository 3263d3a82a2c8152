// The brand object: everything one branding run knows — the vendor's new
// prefix, names and version from the command line, the product description
// (title, version, driver-version digits), the files to brand, the files that
// may be absent, the search entries that drive the in-file rewrites, the
// modes, and the run's outcome code.
#ifndef TQ_BRANDING_BRAND_H
#define TQ_BRANDING_BRAND_H

#include "objects/tqarray.h"
#include "objects/tqobject.h"
#include "platform/bos.h"

class TqErrorList;
class BrdPatchPlan;

// Working buffer sizes of the tool, named once (names and paths come from the
// platform layer: kNameBufSize 512, kPathBufSize 1024).
constexpr unsigned long kChunkSize = 33280;   // one chunk of a file being copied
constexpr unsigned long kCarrySize = 512;     // bytes kept in front of the next chunk
constexpr unsigned long kMsgPrefixBufSize = 128;
constexpr unsigned long kMaxMsgPrefix = 30;   // characters of MESSAGE_PREFIX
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
  BRD_INF_UNREADABLE = 36
};

// Catalog messages of the tool.
enum BrandMessage : unsigned int {
  BRD_MSG_INF_NAME = 100,
  BRD_MSG_SECTION_PRODUCT = 101,
  BRD_MSG_SECTION_FILES = 102,
  BRD_MSG_TITLE = 399,
  BRD_MSG_OUTCOME_BASE = 400
};

// The maker's two-letter prefix in upper case: "ZQ", or "JW" for the
// Ravelmoor product.  Set by UnixReadINFFile.
extern unsigned char FILE_PREFIX[3];
// Sub-directories of the driver directory where a listed file is also
// sought, in order.
extern const char* const AlternateLocations[];
extern const unsigned int NumAlternateLocations;

// Answers of the probes given to brand::locateListed, and its own answers
// besides a location.
enum BrandProbe { BRD_PROBE_ABSENT = 0, BRD_PROBE_THERE = 1, BRD_PROBE_FAILED = 2 };
enum BrandLocate { BRD_LOCATED_NOWHERE = -1, BRD_LOCATE_FAILED = -2 };

class BrdPlacement;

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
  // 1 to go on, 0 to stop (the user chose to stop at the missing-files
  // question).
  int areFilesThere();
  // Shows TEXT, or catalog message 400 + outcomeCode; nothing when silent.
  int brdMessageBox(const unsigned char* text);

  // Writes the branded copy of every listed file.  0 when every file was
  // copied or skipped; 1 on the first failure, with outcomeCode 2.
  int UnixCopyFiles();
  // Applies the name, own-name and search-entry rewrites to one chunk.
  // 0, or 1 when a hexadecimal search entry is malformed (error 2708).
  int UnixPatchFiles(unsigned char* buffer, unsigned int length, const unsigned char* name);
  // Fills PLAN (cleared first, then prepared) with the rewrites that
  // UnixPatchFiles makes on a chunk of the file NAME, in the same order,
  // then, when MSGLENGTH is not 0, the message-prefix rewrite of MSGLENGTH
  // bytes of OLDMSG by NEWMSG.  0 when PLAN is ready; 1 with the memory error
  // recorded; 2 when a hexadecimal search entry is malformed (nothing
  // recorded: UnixPatchFiles itself fails on any chunk, recording 2708).
  int buildPatchPlan(BrdPatchPlan& plan, const unsigned char* name, const unsigned char* oldMsg,
                     const unsigned char* newMsg, unsigned int msgLength) const;
  // Overwrites every occurrence of OLDBYTES (OLDLENGTH bytes) by NEWBYTES,
  // left to right, never overlapping.  0 and nothing done on bad arguments.
  int replaceVendorName(unsigned char* buffer, unsigned int length, const unsigned char* oldBytes,
                        int oldLength, const unsigned char* newBytes, int newLength);
  // Index of the first occurrence of PATTERN in the chunk, or -1.
  int findVendorName(const unsigned char* buffer, int length, const unsigned char* pattern,
                     int patternLength);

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
  // The name or path that an outcome message is about (its one "%s");
  // empty for the messages that take no argument.
  unsigned char outcomeDetail[kPathBufSize];

 private:
  // Calls APPLY(from, to, length) for every rewrite of a chunk of the file
  // NAME, in order: the shared names, the file's own name, the search
  // entries.  0 when all were made; 1 when APPLY answered nonzero; 2 at a
  // malformed hexadecimal entry (2708 recorded only when RECORDBADHEX).
  template <typename Apply>
  int forEachRewrite(const unsigned char* name, bool recordBadHex, Apply apply) const;
  int addCommaList(TqArrayPVoid& list, const unsigned char* text, const unsigned char* ext,
                   int fileNames);
  // Refuses, before anything is written, a file list that the run cannot
  // take whole: too many names, a name that is absolute or climbs out with
  // "..", or one whose paths would not fit the path buffers.  1 = fine,
  // 0 with outcomeCode and outcomeDetail set.
  int checkListedNames();
  // Sets outcomeDetail to NAME and answers BRD_PATH_TOO_LONG, the outcome
  // of a path that does not fit kPathBufSize.
  int pathTooLong(const unsigned char* name);

  // Where a listed file may lie: location 0 is the driver directory itself,
  // location r (1 to NumAlternateLocations) is AlternateLocations[r - 1]
  // inside it.  Writes the path of NAME in location ROW into PATH
  // (kPathBufSize bytes): 1, or 0 when it does not fit (outcomeCode is not
  // touched; the caller decides, see pathTooLong).
  int locationPath(unsigned char* path, unsigned int row, const unsigned char* name) const;
  // Looks for LISTED in locations FIRST to LAST in order, asking
  // PROBE(path) at each: BRD_PROBE_THERE, BRD_PROBE_ABSENT, or
  // BRD_PROBE_FAILED (the reason recorded; the search stops).  Answers the
  // location where it is, its path left in PATH (kPathBufSize bytes);
  // BRD_LOCATED_NOWHERE; or BRD_LOCATE_FAILED (a probe failed, or a path did
  // not fit: outcomeCode BRD_PATH_TOO_LONG).  Defined in brdutil.h.
  template <typename Probe>
  int locateListed(const unsigned char* listed, unsigned int first, unsigned int last,
                   unsigned char* path, Probe probe);
  // True when NAME is listed in OPTIONAL (case-sensitive, whole name).
  bool isOptional(const unsigned char* name) const;
  // True when LISTED is in none of the places the copy engine looks; false
  // when it exists somewhere (it could not be opened), when looking failed,
  // or when memory ran out on the way (the reason recorded).
  bool absentEverywhere(const unsigned char* listed);

  // Source and target of one listed file.
  struct CopyTarget {
    unsigned char source[kPathBufSize];
    unsigned char target[kPathBufSize];
    // A driver-manager copy: its target carries ".new", and in replace mode
    // it takes the source's own name.
    bool renameToSource;
  };
  // What UnixCopyFiles prepares once for all the files it copies.
  struct CopyContext {
    const unsigned char* oldMsg;  // message prefixes, zero-filled
    const unsigned char* newMsg;
    unsigned int msgLength;  // bytes of the message-prefix rewrite
    unsigned char* data;     // the streaming buffer
  };
  // Fills TARGET for LISTED found in location ROW.  BRD_OK, or
  // BRD_PATH_TOO_LONG with the name in outcomeDetail.
  int deriveTarget(const unsigned char* listed, unsigned int row, CopyTarget& target);
  // Opens LISTED where it lies into *SOURCE, and points TARGET at that
  // place.  BRD_OK; BRD_OK with *SOURCE 0 when the file is absent
  // everywhere (it is skipped); or the outcome of a failure.
  int openListed(const unsigned char* listed, CopyTarget& target, int* source);
  // Brands one listed file, or skips it when it is absent everywhere, and
  // hands the copy to PLACEMENT.  BRD_OK, or the outcome of the failure
  // (the reason recorded).
  int copyOneFile(unsigned short index, const CopyContext& context, BrdPlacement& placement);
  // Streams the open SOURCE through the rewrites of LISTED into TEMP.  0, or
  // 1 with the reason recorded.
  int streamCopy(int source, int temp, const unsigned char* sourcePath, const unsigned char* listed,
                 bool rewriteMsg, const CopyContext& context);
  // The rewrites of the file being copied; set by UnixCopyFiles for its
  // duration.
  BrdPatchPlan* copyPlan = nullptr;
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

// Writes TEXT with its first "%s" replaced by ARG into standard output; no
// other conversion of TEXT is interpreted.
void brdPrintFormatted(const unsigned char* format, const unsigned char* arg);

// The run driver: the whole life of one branding run; answers the exit
// status.
int brdRun(int argc, char** argv);
// Directory part of the program path into BUFFER; 0, or 1 when it cannot.
int getInstallDir(unsigned char* buffer, unsigned long size, const char* programPath);
// The next positional argument into BUFFER (kNameBufSize bytes), skipping
// the mode words; empty when the words are used up.  Answers 1 when the
// word is longer than the buffer can hold (nothing copied), else 0.
int getNextFixedArg(unsigned char* buffer, char** argv, unsigned int argc, unsigned int* cursor);

#endif
