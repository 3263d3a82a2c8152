// Error records: a catalog number, its message text with numbered parameter
// markers, an SQL state and a warning flag.  The two shared special records
// (the memory error and the dummy error) are built here too; they never
// change after construction, so every thread may read them without a lock.
#include "runtime/tqerror.h"

#include <cstring>

#include "runtime/but.h"
#include "runtime/mds.h"

namespace {

// Room for an SQL state read from the catalog: five characters are used,
// the rest only keeps a longer catalog text from overrunning.
constexpr int kStateBufUnits = 16;
constexpr int kStateLength = 5;

const unsigned short kEmptyW[1] = {0};
const unsigned char kEmptyA[1] = {0};
const unsigned short kOutOfMemoryW[] = {'O', 'u', 't', ' ', 'O', 'f', ' ', 'M',
                                        'e', 'm', 'o', 'r', 'y', 0};
const unsigned char kOutOfMemoryA[] = "Out Of Memory";
// What a narrow parameter becomes when no code page can convert it.
const unsigned short kUnknownW[] = {'<', 'u', 'n', 'k', 'n', 'o', 'w', 'n', '>', 0};

TqError& currentDummy() {
  TqErrorList* list = TqErrorKeeper::getErrorList();
  return list != nullptr ? *list->getDummyError() : DummyError;
}

// Takes every array entry beyond the first KEEP out of LIST and destroys it,
// leaving a pending memory error alone: a failed conversion drops the
// records it made itself, but a shortage of memory must stay visible.
void dropEntriesAfter(TqErrorList* list, unsigned long keep) {
  while (list->count > keep) {
    TqError* e = static_cast<TqError*>(list->items[list->count - 1]);
    list->removeAtIndex(list->count - 1);
    if (e == nullptr) continue;
    if (e->warning) {
      if (list->warningCount > 0) --list->warningCount;
    } else if (list->errorCount > 0) {
      --list->errorCount;
    }
    e->list = nullptr;
    if (!e->isStatic()) delete e;
  }
}

// The states the library gives its own records, by their catalog numbers.
struct KnownState {
  unsigned short index;
  const char* state;
};
constexpr KnownState kKnownStates[] = {{TQ_MSG_STATE_WARNING, "01000"},
                                       {TQ_MSG_STATE_TRUNCATED, "01004"},
                                       {TQ_MSG_STATE_GENERAL, "HY000"}};
constexpr const char* kOutOfMemoryState = "HY001";

const char* knownState(unsigned short index) {
  for (const KnownState& k : kKnownStates) {
    if (k.index == index) return k.state;
  }
  return nullptr;
}

// The SQL state of E into STATE (6 units, terminated).
void stateOf(const TqError& e, unsigned short* state) {
  if (e.sqlState[0] != 0) {
    int i = 0;
    for (; i < kStateLength && e.sqlState[i] != 0; ++i) state[i] = e.sqlState[i];
    state[i] = 0;
    return;
  }
  if (e.interfaceCode != 0) {
    unsigned short buffer[kStateBufUnits];
    int n = tqLoadMessageW(e.interfaceCode, buffer, kStateBufUnits);
    if (n > 0) {
      if (n > kStateLength) n = kStateLength;
      for (int i = 0; i < n; ++i) state[i] = buffer[i];
      state[n] = 0;
      return;
    }
    // A catalog without the state message: fall through to the general one.
  }
  const char* general = e.outOfMemory ? kOutOfMemoryState : knownState(TQ_MSG_STATE_GENERAL);
  for (int i = 0; i < kStateLength; ++i) state[i] = static_cast<unsigned char>(general[i]);
  state[kStateLength] = 0;
}

bool sameText(const unsigned short* a, const char* b) {
  int i = 0;
  for (; b[i] != 0; ++i) {
    if (a[i] != static_cast<unsigned char>(b[i])) return false;
  }
  return a[i] == 0;
}

bool sameState(const unsigned short* a, const unsigned short* b) {
  int i = 0;
  for (; a[i] != 0 || b[i] != 0; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Compares the two-unit class of STATE with the two characters of BOUND.
int compareClass(const unsigned short* state, const char* bound) {
  for (int i = 0; i < 2; ++i) {
    unsigned short c = static_cast<unsigned char>(bound[i]);
    if (state[i] != c) return state[i] < c ? -1 : 1;
    if (c == 0) break;
  }
  return 0;
}

bool sameClass(const unsigned short* a, const unsigned short* b) {
  return a[0] == b[0] && (a[0] == 0 || a[1] == b[1]);
}

bool classFirst(const unsigned short* state) {
  return compareClass(state, "03") >= 0 && compareClass(state, "HZ") <= 0;
}

bool classIM(const unsigned short* state) { return compareClass(state, "IM") == 0; }

}  // namespace

void TqError::setCommon(unsigned short number, ErrorType type, unsigned short code,
                        long native, tqCPType cp) {
  next = nullptr;
  list = nullptr;
  nativeError = native;
  errorNumber = number;
  interfaceCode = code;
  codePage = cp;
  for (unsigned short& u : sqlState) u = 0;
  rowNumber = -1;
  warning = type == ERRTYPE_WARNING ? 1 : 0;
  isStaticRecord = 0;
  outOfMemory = 0;
  dummy = 0;
}

TqError::TqError(unsigned short number, const unsigned char* t, tqCPType cp, ErrorType type,
                 unsigned short code, long native) {
  setCommon(number, type, code, native, cp);
  if (t != nullptr) text.initialize(t, cp);
  text.paramCounter = 0;
}

TqError::TqError(unsigned short number, const unsigned char* t, UConverter* converter,
                 ErrorType type, unsigned short code, long native) {
  setCommon(number, type, code, native, TQ_CP_UTF8);
  if (t != nullptr) text.initialize(t, converter);
  text.paramCounter = 0;
}

TqError::TqError(unsigned short number, const unsigned char* t, long codePageNumber,
                 ErrorType type, unsigned short code, long native) {
  setCommon(number, type, code, native, TQ_CP_UTF8);
  if (t != nullptr) text.initialize(t, codePageNumber);
  text.paramCounter = 0;
}

TqError::TqError(unsigned short number, const unsigned short* t, ErrorType type,
                 unsigned short code, long native) {
  setCommon(number, type, code, native, TQ_CP_UTF8);
  if (t != nullptr) text.initialize(t);
  text.paramCounter = 0;
}

TqError::TqError(ErrSpecialError which) {
  // Built before main: nothing here may allocate or reach another module's
  // statics.
  setCommon(which == ERRSPECIAL_MEMORY ? TQ_ERR_OUT_OF_MEMORY : 0, ERRTYPE_ERROR, 0, 0,
            TQ_CP_UTF8);
  isStaticRecord = 1;
  if (which == ERRSPECIAL_MEMORY) {
    outOfMemory = 1;
  } else {
    dummy = 1;
  }
}

TqError::~TqError() = default;

TqError& TqError::substitute(const unsigned short* t) {
  if (dummy || isStaticRecord) return *this;
  if (text.setParam(t != nullptr ? t : kUnknownW) != 0) return currentDummy();
  return *this;
}

TqError& TqError::operator<<(const unsigned short* t) { return substitute(t); }

TqError& TqError::operator<<(unsigned long value) {
  if (dummy || isStaticRecord) return *this;
  if (text.setParam(value) != 0) return currentDummy();
  return *this;
}

TqError& TqError::operator<<(const unsigned char* t) {
  if (dummy || isStaticRecord) return *this;
  if (t == nullptr) return substitute(kUnknownW);
  unsigned long len = std::strlen(tqCStr(t));
  TqErrorList* current = TqErrorKeeper::getErrorList();
  unsigned long noted = current != nullptr ? current->count : 0;

  TqStringW converted;
  if (converted.initialize(t, len, codePage) == 0) return substitute(converted.text);

  // Text that is not valid UTF-8 is most often the locale's own code page (a
  // file name from the disk, say): drop the conversion's complaint and try
  // that.  A shortage of memory is not retried.
  if (codePage == TQ_CP_UTF8 && current != nullptr && current->count > noted &&
      !current->memoryErrorPending) {
    dropEntriesAfter(current, noted);
    TqStringW fallback;
    if (fallback.initialize(t, len, TQ_CP_ANSI) == 0) return substitute(fallback.text);
    dropEntriesAfter(current, noted);
  }
  return substitute(kUnknownW);
}

void TqError::appendText(const unsigned char* t) {
  if (dummy || isStaticRecord || t == nullptr) return;
  text.concat(t, std::strlen(tqCStr(t)));
}

void TqError::setWarning() {
  // The shared records are read by every thread and never change.
  if (isStaticRecord || warning) return;
  if (list != nullptr) {
    if (list->errorCount > 0) --list->errorCount;
    ++list->warningCount;
  }
  warning = 1;
}

void TqError::resetWarning() {
  if (isStaticRecord || !warning) return;
  if (list != nullptr) {
    if (list->warningCount > 0) --list->warningCount;
    ++list->errorCount;
  }
  warning = 0;
}

void TqError::setState(unsigned short stateIndex) {
  if (isStaticRecord || dummy) return;
  interfaceCode = stateIndex;
  for (unsigned short& u : sqlState) u = 0;
  const char* state = knownState(stateIndex);
  if (state == nullptr) return;  // the catalog's, when asked for
  for (int i = 0; i < kStateLength; ++i) sqlState[i] = static_cast<unsigned char>(state[i]);
}

const unsigned short* TqError::getErrorTextW() {
  if (outOfMemory) return kOutOfMemoryW;
  if (text.text == nullptr) return kEmptyW;
  // Appending does not terminate; the capacity always keeps room for it.
  if (text.capacity > text.length) text.text[text.length] = 0;
  return text.text;
}

const unsigned char* TqError::getErrorText() {
  if (outOfMemory) return kOutOfMemoryA;
  if (text.text == nullptr || isStaticRecord) return kEmptyA;
  if (text.capacity > text.length) text.text[text.length] = 0;
  return text.asCStr(codePage);
}

short TqError::compare(const TqObject* otherObject) const {
  const TqError* other = static_cast<const TqError*>(otherObject);
  if (other == nullptr) return 0;
  unsigned short mine[kStateLength + 1];
  unsigned short theirs[kStateLength + 1];
  stateOf(*this, mine);
  stateOf(*other, theirs);

  if (!sameState(mine, theirs)) {
    // Communication link failures and cursor-operation conflicts lead the
    // diagnostics, then the classes of real errors, then driver-manager
    // errors, then everything else (warnings and success states).
    if (sameText(mine, "08S01")) return -1;
    if (sameText(theirs, "08S01")) return 1;
    if (sameText(mine, "01S01")) return -1;
    if (sameText(theirs, "01S01")) return 1;
    if (!sameClass(mine, theirs)) {
      if (classFirst(mine)) return -1;
      if (classFirst(theirs)) return 1;
      if (classIM(mine)) return -1;
      if (classIM(theirs)) return 1;
    }
  }
  if (rowNumber < other->rowNumber) return -1;
  if (rowNumber > other->rowNumber) return 1;
  return 0;
}
