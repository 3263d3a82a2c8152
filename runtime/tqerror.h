// Error records and per-thread error lists.  The library throws nothing: an
// operation that fails records one TqError in the calling thread's current
// TqErrorList and answers its own failure code; a caller that cares asks
// TqErrorKeeper for the last error number.
//
//   if (::link(from, to) != 0) {
//     addError(BOS_ERR_RENAME) << from << to;
//     return 1;
//   }
#ifndef TQ_RUNTIME_TQERROR_H
#define TQ_RUNTIME_TQERROR_H

#include <unicode/ucnv.h>

#include "objects/tqobject.h"
#include "objects/tqsorted.h"
#include "runtime/but.h"
#include "runtime/tqmsgnum.h"
#include "text/tqdbcs.h"
#include "text/tqparams.h"

enum ErrorType { ERRTYPE_ERROR = 0, ERRTYPE_WARNING = 1 };
enum ErrSpecialError { ERRSPECIAL_MEMORY = 1, ERRSPECIAL_DUMMY = 2 };

class TqErrorList;

class TqError : public TqNode {
 public:
  TqError(unsigned short number, const unsigned char* text, tqCPType codePage, ErrorType type,
          unsigned short interfaceCode, long nativeError);
  TqError(unsigned short number, const unsigned char* text, UConverter* converter,
          ErrorType type, unsigned short interfaceCode, long nativeError);
  TqError(unsigned short number, const unsigned char* text, long codePageNumber, ErrorType type,
          unsigned short interfaceCode, long nativeError);
  TqError(unsigned short number, const unsigned short* text, ErrorType type,
          unsigned short interfaceCode, long nativeError);
  explicit TqError(ErrSpecialError which);
  ~TqError() override;

  // Order of diagnostic records by SQL state, then row number.
  short compare(const TqObject* other) const override;

  // Substitute the next parameter; answer the record to chain the next one
  // on (the list's dummy error once a substitution failed).
  TqError& operator<<(const unsigned short* text);
  TqError& operator<<(const unsigned char* text);
  TqError& operator<<(const char* text) { return *this << tqText(text); }
  TqError& operator<<(unsigned long value);
  TqError& operator<<(unsigned int value) { return *this << static_cast<unsigned long>(value); }
  TqError& operator<<(int value) { return *this << static_cast<unsigned long>(value); }

  // Appends narrow text to the message (ignored on the static records).
  void appendText(const unsigned char* text);
  void setWarning();
  void resetWarning();
  // Gives the record the SQL state of catalog message STATEINDEX (one of the
  // TQ_MSG_STATE_* numbers).  Those states are also written into the record
  // itself, so it carries its state even where no catalog is loaded; any
  // other number is looked up in the catalog when the state is asked for.
  // Ignored on the static records.
  void setState(unsigned short stateIndex);

  // The message text, terminated; "Out Of Memory" for the memory error.
  const unsigned short* getErrorTextW();
  // The message text converted to codePage, held by the record.
  const unsigned char* getErrorText();

  int isWarning() const { return warning; }
  int isStatic() const { return isStaticRecord; }
  int isDummy() const { return dummy; }

  TqErrorList* list;
  long nativeError;
  unsigned short errorNumber;
  unsigned short interfaceCode;
  TqParamStringW text;
  tqCPType codePage;
  unsigned short sqlState[6];
  long rowNumber;
  unsigned char warning : 1;
  unsigned char isStaticRecord : 1;
  unsigned char outOfMemory : 1;
  unsigned char dummy : 1;

 private:
  void setCommon(unsigned short number, ErrorType type, unsigned short interfaceCode,
                 long nativeError, tqCPType cp);
  TqError& substitute(const unsigned short* text);
};

// The two shared special records, built before main and on first use.
TqError& tqMemoryError();
TqError& tqDummyError();
#define MemoryError (tqMemoryError())
#define DummyError (tqDummyError())

class TqErrorList : public TqSortedArray {
 public:
  // Empty list in append mode with room for 16 records.
  TqErrorList(void* owner, unsigned int allowMultiple);
  ~TqErrorList() override;

  virtual TqError* getMemoryError();
  virtual TqError* getDummyError();
  virtual TqError* allocError(unsigned short number, const unsigned char* text, tqCPType codePage,
                              ErrorType type, unsigned short interfaceCode, long nativeError);
  virtual TqError* allocError(unsigned short number, const unsigned char* text,
                              long codePageNumber, ErrorType type, unsigned short interfaceCode,
                              long nativeError);
  virtual TqError* allocError(unsigned short number, const unsigned char* text,
                              UConverter* converter, ErrorType type,
                              unsigned short interfaceCode, long nativeError);
  virtual TqError* allocError(unsigned short number, const unsigned short* text, ErrorType type,
                              unsigned short interfaceCode, long nativeError);

  // Appends ERROR.  0 = done; 1 = the array could not grow (the memory error
  // is recorded and ERROR is untouched and in no list).
  int add(TqError* error);
  // Takes the last entry out and hands it to the caller (the memory error
  // while it is pending); null when empty.
  TqError* removeLastError();
  // Takes the last entry out and destroys it unless it is static.
  void clearLastError();
  // Destroys every record, clears the pending memory error and the counts.
  void clearAllErrors();
  TqError* getLastError();
  // 1 when errorCount is nonzero (warnings alone give 0).
  int isExistingError() const { return errorCount != 0 ? 1 : 0; }

  unsigned long errorCount;
  unsigned long warningCount;
  void* owner;
  TqErrorList* previousList;
  unsigned char allowMultiple;
  unsigned char memoryErrorPending;
};

// Static operations on the calling thread's current error list.  With no
// list bound, records are dropped (addError answers the dummy error) and the
// queries answer null or 0.
class TqErrorKeeper {
 public:
  // Registers the thread, remembers the current list in LIST->previousList
  // and makes LIST current.
  static void setErrorList(TqErrorList* list);
  // Makes the previous list current again, unregisters the thread once and
  // answers the list given up.
  static TqErrorList* giveUpErrorList();
  // The current list, or null.
  static TqErrorList* getErrorList();
  static TqError& addError(TqError* error);
  static TqError* getLastError();
  static int getLastErrorNumber();
  static TqError* appendTextToLastError(const unsigned char* text);
  static void clearLastError();
  static void addMemoryError();
  // Moves every record of LIST (one that no thread has bound any more, such
  // as the list of work done on another thread) to the end of the current
  // list, in the order they were recorded, then a memory error pending in
  // LIST; LIST is left empty.  With no current list they are dropped.
  static void addErrorsOf(TqErrorList& list);
  static void* getOwnerOfList();
};

// Records an error (or warning) whose text is catalog message NUMBER.
TqError& addError(unsigned short number);
TqError& addWarning(unsigned short number);
TqError& addError(unsigned short number, const unsigned short* text);
TqError& addError(unsigned short number, const unsigned char* text);

// Catalog message NUMBER in UTF-16 into BUFFER (room for 1024 units);
// answers the units loaded, 0 with an empty text when nothing was loaded.
unsigned short winGetString(unsigned short* buffer, unsigned short number);

// Where message texts come from.  The platform layer installs its catalog
// lookup when it opens the catalog; until then (and in a process without a
// catalog) a message is the decimal text of its number.  The loader has the
// contract of LoadStringW: units placed before the terminator.
typedef int (*TqMessageLoaderW)(unsigned int number, unsigned short* buffer, int size);
void tqSetMessageLoader(TqMessageLoaderW loader);
int tqLoadMessageW(unsigned int number, unsigned short* buffer, int size);

#endif
