// Error lists, the per-thread binding of the current list, and the free
// functions that record an error by catalog number.
//
// Start-up: the two shared special records are built here before main (and
// on first use, should another static constructor record an error earlier).
// They need nothing else built: their constructor allocates nothing.
#include <atomic>

#include "runtime/mds.h"
#include "runtime/tqerror.h"

// ---------------------------------------------------------------------------
// The shared special records.

TqError& tqMemoryError() {
  static TqError record(ERRSPECIAL_MEMORY);
  return record;
}

TqError& tqDummyError() {
  static TqError record(ERRSPECIAL_DUMMY);
  return record;
}

namespace {

// Touches both records during static construction, so they exist before
// main whatever records an error first.
struct SpecialRecordsAtStartUp {
  SpecialRecordsAtStartUp() {
    tqMemoryError();
    tqDummyError();
  }
};
const SpecialRecordsAtStartUp specialRecordsAtStartUp;

// Room of the buffer that receives a catalog message.
constexpr unsigned short kMessageBufUnits = 1024;
// Decimal digits of the largest message number, with room to spare.
constexpr int kNumberDigits = 12;

std::atomic<TqMessageLoaderW> messageLoader{nullptr};

void destroyRecord(TqError* error) {
  if (error != nullptr && !error->isStatic()) delete error;
}

// Whether LIST would refuse a new error: a single-error list keeps its
// first error and drops every later record.
bool refusesRecords(const TqErrorList* list) {
  return !list->allowMultiple && list->errorCount != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TqErrorList

TqErrorList::TqErrorList(void* ownerValue, unsigned int multiple)
    : errorCount(0),
      warningCount(0),
      owner(ownerValue),
      previousList(nullptr),
      allowMultiple(multiple != 0 ? 1 : 0),
      memoryErrorPending(0) {
  // Entries stay in the order they were recorded: the last one is the last
  // error.
  appendMode = 3;
  // Without the initial room the list still works: it grows on the first add.
  setInitialSize(16);
}

TqErrorList::~TqErrorList() {
  clearAllErrors();
  // Leave no dangling current list behind on this thread.
  if (TqErrorKeeper::getErrorList() == this) mdsSetPerThreadData(PERTHREAD_ERROR_LIST, nullptr);
}

TqError* TqErrorList::getMemoryError() { return &MemoryError; }

TqError* TqErrorList::getDummyError() { return &DummyError; }

TqError* TqErrorList::allocError(unsigned short number, const unsigned char* text,
                                 tqCPType codePage, ErrorType type,
                                 unsigned short interfaceCode, long nativeError) {
  return new TqError(number, text, codePage, type, interfaceCode, nativeError);
}

TqError* TqErrorList::allocError(unsigned short number, const unsigned char* text,
                                 long codePageNumber, ErrorType type,
                                 unsigned short interfaceCode, long nativeError) {
  return new TqError(number, text, codePageNumber, type, interfaceCode, nativeError);
}

TqError* TqErrorList::allocError(unsigned short number, const unsigned char* text,
                                 UConverter* converter, ErrorType type,
                                 unsigned short interfaceCode, long nativeError) {
  return new TqError(number, text, converter, type, interfaceCode, nativeError);
}

TqError* TqErrorList::allocError(unsigned short number, const unsigned short* text,
                                 ErrorType type, unsigned short interfaceCode,
                                 long nativeError) {
  return new TqError(number, text, type, interfaceCode, nativeError);
}

int TqErrorList::add(TqError* error) {
  if (error == nullptr) return 1;
  if (TqSortedArray::add(error) != 0) return 1;  // memory error recorded
  error->list = this;
  if (error->warning) {
    ++warningCount;
  } else {
    ++errorCount;
  }
  return 0;
}

TqError* TqErrorList::removeLastError() {
  if (memoryErrorPending) {
    memoryErrorPending = 0;
    if (errorCount > 0) --errorCount;
    return getMemoryError();
  }
  if (count == 0) return nullptr;
  TqError* error = static_cast<TqError*>(items[count - 1]);
  removeAtIndex(count - 1);
  if (error == nullptr) return nullptr;
  if (error->warning) {
    if (warningCount > 0) --warningCount;
  } else if (errorCount > 0) {
    --errorCount;
  }
  error->list = nullptr;
  return error;
}

void TqErrorList::clearLastError() { destroyRecord(removeLastError()); }

void TqErrorList::clearAllErrors() {
  for (unsigned long i = 0; i < count; ++i) {
    TqError* error = static_cast<TqError*>(items[i]);
    items[i] = nullptr;
    if (error != nullptr) error->list = nullptr;
    destroyRecord(error);
  }
  count = 0;
  memoryErrorPending = 0;
  errorCount = 0;
  warningCount = 0;
}

TqError* TqErrorList::getLastError() {
  if (memoryErrorPending) return getMemoryError();
  if (count == 0) return nullptr;
  return static_cast<TqError*>(items[count - 1]);
}

// ---------------------------------------------------------------------------
// TqErrorKeeper

void TqErrorKeeper::setErrorList(TqErrorList* list) {
  if (list == nullptr) return;
  // No record for this thread (no memory): the memory error is recorded in
  // whatever list is current, and LIST stays unbound.
  if (mdsPerThreadInit() != 1) return;
  list->previousList = getErrorList();
  mdsSetPerThreadData(PERTHREAD_ERROR_LIST, list);
}

TqErrorList* TqErrorKeeper::giveUpErrorList() {
  TqErrorList* list = getErrorList();
  if (list == nullptr) return nullptr;
  mdsSetPerThreadData(PERTHREAD_ERROR_LIST, list->previousList);
  list->previousList = nullptr;
  mdsPerThreadTerm();
  return list;
}

TqErrorList* TqErrorKeeper::getErrorList() {
  return static_cast<TqErrorList*>(mdsGetPerThreadData(PERTHREAD_ERROR_LIST));
}

TqError& TqErrorKeeper::addError(TqError* error) {
  TqErrorList* list = getErrorList();
  if (list == nullptr) {
    destroyRecord(error);
    return DummyError;
  }
  if (refusesRecords(list)) {
    destroyRecord(error);
    return *list->getDummyError();
  }
  if (error == nullptr) return *list->getDummyError();
  if (list->add(error) != 0) {
    // The memory error is recorded and nothing could ever reach the record
    // again: drop it here rather than leak it, and let its parameters go to
    // the dummy error.
    destroyRecord(error);
    return *list->getDummyError();
  }
  return *error;
}

TqError* TqErrorKeeper::getLastError() {
  TqErrorList* list = getErrorList();
  return list != nullptr ? list->getLastError() : nullptr;
}

int TqErrorKeeper::getLastErrorNumber() {
  TqError* error = getLastError();
  return error != nullptr ? error->errorNumber : 0;
}

TqError* TqErrorKeeper::appendTextToLastError(const unsigned char* text) {
  TqError* error = getLastError();
  if (error == nullptr || error->isStatic()) return error;
  error->appendText(text);
  // The next parameters fill the markers of the appended text from 1 on.
  error->text.paramCounter = 0;
  return error;
}

void TqErrorKeeper::clearLastError() {
  TqErrorList* list = getErrorList();
  if (list != nullptr) list->clearLastError();
}

void TqErrorKeeper::addMemoryError() {
  // Runs when the heap is exhausted: set flags and counts only.
  TqErrorList* list = getErrorList();
  if (list == nullptr) return;
  if (refusesRecords(list)) list->clearLastError();
  if (list->memoryErrorPending) return;
  ++list->errorCount;
  list->memoryErrorPending = 1;
}

void TqErrorKeeper::addErrorsOf(TqErrorList& list) {
  bool memoryError = list.memoryErrorPending != 0;
  for (unsigned long i = 0; i < list.count; ++i) {
    TqError* error = static_cast<TqError*>(list.items[i]);
    list.items[i] = nullptr;
    if (error == nullptr) continue;
    error->list = nullptr;
    addError(error);
  }
  list.clearAllErrors();  // only the emptied slots and the counts are left
  if (memoryError) addMemoryError();
}

void* TqErrorKeeper::getOwnerOfList() {
  TqErrorList* list = getErrorList();
  return list != nullptr ? list->owner : nullptr;
}

// ---------------------------------------------------------------------------
// Recording by catalog number

namespace {

TqError& recordCatalogMessage(unsigned short number, ErrorType type) {
  TqErrorList* list = TqErrorKeeper::getErrorList();
  if (list == nullptr) return DummyError;
  // A record the list would refuse is not even built: failing to allocate
  // it would put the memory error in place of the error the list keeps.
  if (refusesRecords(list)) return *list->getDummyError();
  unsigned short buffer[kMessageBufUnits];
  winGetString(buffer, number);
  return TqErrorKeeper::addError(list->allocError(number, buffer, type, 0, 0));
}

}  // namespace

TqError& addError(unsigned short number) { return recordCatalogMessage(number, ERRTYPE_ERROR); }

TqError& addWarning(unsigned short number) {
  return recordCatalogMessage(number, ERRTYPE_WARNING);
}

TqError& addError(unsigned short number, const unsigned short* text) {
  TqErrorList* list = TqErrorKeeper::getErrorList();
  if (list == nullptr) return DummyError;
  if (refusesRecords(list)) return *list->getDummyError();
  return TqErrorKeeper::addError(list->allocError(number, text, ERRTYPE_ERROR, 0, 0));
}

TqError& addError(unsigned short number, const unsigned char* text) {
  TqErrorList* list = TqErrorKeeper::getErrorList();
  if (list == nullptr) return DummyError;
  if (refusesRecords(list)) return *list->getDummyError();
  return TqErrorKeeper::addError(list->allocError(number, text, TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0));
}

// ---------------------------------------------------------------------------
// Message texts

unsigned short winGetString(unsigned short* buffer, unsigned short number) {
  int n = tqLoadMessageW(number, buffer, kMessageBufUnits);
  if (n <= 0) {
    buffer[0] = 0;
    return 0;
  }
  if (n >= kMessageBufUnits) n = kMessageBufUnits - 1;
  buffer[n] = 0;
  return static_cast<unsigned short>(n);
}

void tqSetMessageLoader(TqMessageLoaderW loader) {
  messageLoader.store(loader, std::memory_order_release);
}

int tqLoadMessageW(unsigned int number, unsigned short* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  TqMessageLoaderW loader = messageLoader.load(std::memory_order_acquire);
  if (loader != nullptr) return loader(number, buffer, size);

  // No catalog: the message is its number in decimal, cut to the buffer.
  unsigned short digits[kNumberDigits];
  int n = 0;
  do {
    digits[n++] = static_cast<unsigned short>('0' + number % 10);
    number /= 10;
  } while (number != 0 && n < kNumberDigits);
  int placed = 0;
  while (n > 0 && placed < size - 1) buffer[placed++] = digits[--n];
  buffer[placed] = 0;
  return placed;
}
