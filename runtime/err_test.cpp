/*
 * Tests for the error-list runtime. Each test binds a list through ErrorListScope or
 * TqErrorKeeper::setErrorList, records through the free addError and addWarning functions, and
 * then checks the list's entries, its error and warning counts, its memory-error flag and the
 * record texts. Other tests cover the per-thread stack of bound lists, moving one list's records
 * into another, and the message-text fallback when no loader is installed. Fault-seam tests make
 * allocations fail to show that a list still holds what it held before.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/but.h"
#include "runtime/mds.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/faultsim.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

using tqtest::ErrorListScope;
using tqtest::u16;
using tqtest::utf8;

namespace {

std::string lastText() {
  TqError* e = TqErrorKeeper::getLastError();
  return e == nullptr ? std::string("<none>") : utf8(e->getErrorTextW());
}

// Runs BODY on a new thread, which starts with no error list bound.
template <typename F>
void onFreshThread(F body) {
  // A new thread has no binding of its own. Joining before returning means every expectation in
  // BODY has run before the caller goes on.
  std::thread t(body);
  t.join();
}

}  // namespace

TEST(TqErrorList, FreshListIsEmpty) {
  ErrorListScope errors;
  EXPECT_EQ(nullptr, TqErrorKeeper::getLastError());
  EXPECT_EQ(0, TqErrorKeeper::getLastErrorNumber());
  EXPECT_EQ(0, errors.list()->isExistingError());
  TqErrorKeeper::clearLastError();
  EXPECT_EQ(nullptr, errors.list()->removeLastError());
  EXPECT_EQ(0u, errors.list()->errorCount);
  EXPECT_EQ(0u, errors.list()->warningCount);
  // The 16 is the initial room that the TqErrorList constructor asks for with setInitialSize.
  EXPECT_EQ(16u, errors.list()->capacity);
}

TEST(TqErrorList, RecordsInOrderOfAdditionAndRemovesFromTheEnd) {
  ErrorListScope errors;
  TqErrorList* list = errors.list();
  addError(30010);
  addWarning(30011);
  addError(30012);
  ASSERT_EQ(3u, list->count);
  EXPECT_EQ(2u, list->errorCount);
  EXPECT_EQ(1u, list->warningCount);
  // TqErrorList::add points each stored record back at its list.
  EXPECT_EQ(list, TqErrorKeeper::getLastError()->list);

  TqError* last = list->removeLastError();
  ASSERT_NE(nullptr, last);
  EXPECT_EQ(30012, last->errorNumber);
  // removeLastError detaches the record by clearing its list pointer and lowers the error count
  // from 2 to 1.
  EXPECT_EQ(nullptr, last->list);
  EXPECT_EQ(1u, list->errorCount);
  delete last;  // belongs to the caller now
  EXPECT_EQ(30011, TqErrorKeeper::getLastErrorNumber());
  // This removes and destroys warning 30011, so warningCount drops from 1 to 0.
  TqErrorKeeper::clearLastError();
  EXPECT_EQ(0u, list->warningCount);
  EXPECT_EQ(30010, TqErrorKeeper::getLastErrorNumber());

  addError(30013);
  // clearAllErrors destroys every record and resets the count, the memory-error flag and both
  // counters.
  list->clearAllErrors();
  EXPECT_EQ(0u, list->count);
  EXPECT_EQ(0u, list->errorCount);
  EXPECT_EQ(nullptr, TqErrorKeeper::getLastError());
  // Still bound and usable.
  addError(30014);
  EXPECT_EQ(30014, errors.lastNumber());
}

TEST(TqErrorList, GrowsPastItsInitialRoom) {
  ErrorListScope errors;
  // Forty records pass the initial room of 16, so the array has to grow at least once.
  for (unsigned short n = 1; n <= 40; ++n) addError(n) << n;
  ASSERT_EQ(40u, errors.list()->count);
  for (unsigned long i = 0; i < 40; ++i) {
    // Error numbers start at 1, so slot i holds number i + 1 when the order of recording is kept.
    EXPECT_EQ(i + 1, static_cast<TqError*>(errors.list()->items[i])->errorNumber);
  }
}

TEST(TqErrorList, WarningsAloneAreNoError) {
  ErrorListScope errors;
  addWarning(30020);
  addWarning(30021);
  EXPECT_EQ(0u, errors.list()->errorCount);
  EXPECT_EQ(2u, errors.list()->warningCount);
  // Warnings raise only warningCount, and this check sees none of them.
  EXPECT_EQ(0, errors.list()->isExistingError());
  EXPECT_TRUE(TqErrorKeeper::getLastError()->isWarning());
  EXPECT_EQ(30021, TqErrorKeeper::getLastErrorNumber());
}

TEST(TqErrorList, MemoryErrorIsCountedOnceAndClearedByOneClear) {
  ErrorListScope errors;
  TqErrorList* list = errors.list();
  // The second call finds memoryErrorPending already set and returns before counting, so
  // errorCount stays at 1.
  TqErrorKeeper::addMemoryError();
  TqErrorKeeper::addMemoryError();
  ramAddMemoryError();
  EXPECT_EQ(1u, list->errorCount);
  EXPECT_EQ(1, list->isExistingError());
  TqError* e = TqErrorKeeper::getLastError();
  // While the flag is set, getLastError returns the shared static record even though the array is
  // empty.
  ASSERT_EQ(&MemoryError, e);
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, TqErrorKeeper::getLastErrorNumber());
  EXPECT_EQ("Out Of Memory", utf8(e->getErrorTextW()));
  // removeLastError clears the flag and lowers errorCount. destroyRecord leaves the static record
  // alone.
  TqErrorKeeper::clearLastError();
  EXPECT_EQ(nullptr, TqErrorKeeper::getLastError());
  EXPECT_EQ(0u, list->errorCount);
  EXPECT_EQ(0, list->isExistingError());
}

TEST(TqErrorList, MemoryErrorStandsAboveEntriesUntilRemoved) {
  ErrorListScope errors;
  TqErrorList* list = errors.list();
  addError(30030);
  addError(30031);
  TqErrorKeeper::addMemoryError();
  // Two entries plus the pending flag make 2 + 1 = 3.
  EXPECT_EQ(3u, list->errorCount);
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, TqErrorKeeper::getLastErrorNumber());
  // Further records go into the array but the memory error stays last.
  addError(30032);
  // getLastError checks the flag before the array, so 30032 in items[2] stays hidden.
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, TqErrorKeeper::getLastErrorNumber());
  EXPECT_EQ(&MemoryError, list->removeLastError());
  EXPECT_EQ(0, list->memoryErrorPending);
  EXPECT_EQ(30032, TqErrorKeeper::getLastErrorNumber());
  // Taking the memory error out lowers errorCount from 4 to 3: 30030, 30031 and 30032.
  EXPECT_EQ(3u, list->errorCount);
  // Clearing everything also ends a pending memory error.
  TqErrorKeeper::addMemoryError();
  list->clearAllErrors();
  EXPECT_EQ(0, list->memoryErrorPending);
  EXPECT_EQ(0u, list->errorCount);
}

TEST(TqErrorList, RecordingTheMemoryErrorAllocatesNothing) {
  TQ_NEED_FAULT_SEAMS();
  ErrorListScope errors;
  addError(30040);
  ramFailNthAllocation(1, true);
  TqErrorKeeper::addMemoryError();
  TqErrorKeeper::addMemoryError();
  // Zero requests show that addMemoryError changed only flags and counters while allocation was
  // failing.
  unsigned long requests = ramAllocationRequests();
  ramFailNthAllocation(0);
  EXPECT_EQ(0u, requests);
  EXPECT_EQ(2u, errors.list()->errorCount);

  ErrorListScope single(0);
  addError(30041);
  ramFailNthAllocation(1, true);
  // The single-error list refuses records, so 30041 is cleared first and then the flag is set:
  // count becomes 0 and errorCount becomes 0 + 1.
  TqErrorKeeper::addMemoryError();
  requests = ramAllocationRequests();
  ramFailNthAllocation(0);
  EXPECT_EQ(0u, requests);
  EXPECT_EQ(0u, single.list()->count);
  EXPECT_EQ(1u, single.list()->errorCount);
}

TEST(TqErrorList, SingleErrorListKeepsTheFirstError) {
  ErrorListScope errors(0);
  TqErrorList* list = errors.list();
  std::vector<unsigned short> msg = u16("first %s1");
  // A warning fills a slot but not errorCount. refusesRecords looks only at errorCount, so the
  // list stays open.
  addWarning(30050);
  EXPECT_EQ(1u, list->warningCount);
  // After this error errorCount is 1, and refusesRecords is true from now on.
  TqError& first = addError(30051, msg.data());
  first << "kept";
  EXPECT_EQ(1u, list->errorCount);

  std::vector<unsigned short> msg2 = u16("second %s1");
  // The refusal happens before allocError, so no record is built for 30052.
  TqError& refused = addError(30052, msg2.data());
  EXPECT_EQ(&DummyError, &refused);
  refused << "lost" << 7u;
  EXPECT_EQ("", utf8(DummyError.getErrorTextW()));
  EXPECT_EQ(&DummyError, &addError(30053));
  EXPECT_EQ(&DummyError, &addWarning(30054));  // no more records once an error is in
  TqError* direct = list->allocError(30055, msg.data(), ERRTYPE_ERROR, 0, 0);
  // TqErrorKeeper::addError destroys a record that the list refuses and returns the dummy in its
  // place.
  EXPECT_EQ(&DummyError, &TqErrorKeeper::addError(direct));  // destroyed, not leaked
  // The two slots hold warning 30050 and error 30051.
  EXPECT_EQ(2u, list->count);
  EXPECT_EQ("first kept", lastText());

  // The memory error takes the place of the one error.
  TqErrorKeeper::addMemoryError();
  // addMemoryError first clears and destroys 30051 and then sets the flag, so errorCount goes 1 -
  // 1 + 1 = 1 and the warning is the only entry left.
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, TqErrorKeeper::getLastErrorNumber());
  EXPECT_EQ(1u, list->errorCount);
  EXPECT_EQ(1u, list->count);
  EXPECT_EQ(30050, static_cast<TqError*>(list->items[0])->errorNumber);
}

TEST(TqErrorKeeper, AppendedTextRestartsTheMarkers) {
  ErrorListScope errors;
  std::vector<unsigned short> msg = u16("Open %s1 failed (%d2).");
  // The two parameters fill %s1 and %d2 of the catalog text.
  addError(30060, msg.data()) << "a.ini" << 2u;
  TqError* e = TqErrorKeeper::appendTextToLastError(tqText(" See %s1, line %d2."));
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(e, TqErrorKeeper::getLastError());
  EXPECT_EQ(0, e->text.paramCounter);
  *e << "b.ini" << 9u;
  EXPECT_EQ("Open a.ini failed (2). See b.ini, line 9.", lastText());
}

TEST(TqErrorKeeper, AppendingToNothingOrTheMemoryError) {
  ErrorListScope errors;
  EXPECT_EQ(nullptr, TqErrorKeeper::appendTextToLastError(tqText("x")));
  TqErrorKeeper::addMemoryError();
  // MemoryError is static, so appendTextToLastError hands it back unchanged and its text stays as
  // it was.
  EXPECT_EQ(&MemoryError, TqErrorKeeper::appendTextToLastError(tqText(" x %s1")));
  EXPECT_EQ("Out Of Memory", lastText());
}

TEST(TqErrorKeeper, OwnerOfList) {
  int marker = 0;
  // The constructor stores the owner value, and getOwnerOfList reads it from the current list.
  TqErrorList* list = new TqErrorList(&marker, 1);
  ASSERT_NE(nullptr, list);
  TqErrorKeeper::setErrorList(list);
  EXPECT_EQ(&marker, TqErrorKeeper::getOwnerOfList());
  // giveUpErrorList restores previousList (null here) and calls mdsPerThreadTerm to balance the
  // mdsPerThreadInit made by setErrorList.
  EXPECT_EQ(list, TqErrorKeeper::giveUpErrorList());
  delete list;
}

TEST(TqErrorKeeper, BindingIsAStackPerThread) {
  onFreshThread([] {
    EXPECT_EQ(nullptr, TqErrorKeeper::getErrorList());
    TqErrorList outer(nullptr, 1);
    TqErrorList inner(nullptr, 1);
    // Each setErrorList saves the list that was current as previousList, so bindings form a stack.
    TqErrorKeeper::setErrorList(&outer);
    addError(30070);
    TqErrorKeeper::setErrorList(&inner);
    EXPECT_EQ(&outer, inner.previousList);
    addError(30071);
    EXPECT_EQ(30071, TqErrorKeeper::getLastErrorNumber());
    EXPECT_EQ(&inner, TqErrorKeeper::giveUpErrorList());
    EXPECT_EQ(&outer, TqErrorKeeper::getErrorList());
    EXPECT_EQ(30070, TqErrorKeeper::getLastErrorNumber());
    EXPECT_EQ(1u, outer.count);
    EXPECT_EQ(1u, inner.count);
    EXPECT_EQ(&outer, TqErrorKeeper::giveUpErrorList());
    EXPECT_EQ(nullptr, TqErrorKeeper::getErrorList());
    // Registrations were undone as often as they were made.
    EXPECT_EQ(nullptr, findThreadInfo());
    // With nothing bound, giveUpErrorList returns before calling mdsPerThreadTerm, so this extra
    // call unbalances nothing.
    EXPECT_EQ(nullptr, TqErrorKeeper::giveUpErrorList());
  });
}

TEST(TqErrorKeeper, EachThreadSeesOnlyItsOwnList) {
  // Both threads bind, then each records while the other holds its list
  // bound, then each checks what it sees.
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  // Each thread advances the stage twice, so stage 2 means both lists are bound and stage 4 means
  // both have recorded.
  auto waitFor = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage >= s; });
  };
  auto advance = [&] {
    std::lock_guard<std::mutex> lock(m);
    ++stage;
    cv.notify_all();
  };
  TqErrorList* seen[2] = {nullptr, nullptr};
  int lastNumber[2] = {0, 0};
  unsigned long counts[2] = {0, 0};
  auto body = [&](int me) {
    // The list lives on the thread's stack and is given up before it is destroyed, so its
    // destructor finds it no longer current.
    TqErrorList list(nullptr, 1);
    TqErrorKeeper::setErrorList(&list);
    advance();
    waitFor(2);  // both bound
    addError(static_cast<unsigned short>(31000 + me)) << me;
    advance();
    waitFor(4);  // both recorded
    // Results go into shared arrays and are checked only after both joins. A lost binding shows up
    // as null.
    seen[me] = TqErrorKeeper::getErrorList() == &list ? &list : nullptr;
    lastNumber[me] = TqErrorKeeper::getLastErrorNumber();
    counts[me] = list.count;
    TqErrorKeeper::giveUpErrorList();
    // On a fresh thread the previous binding was null, so anything else left here counts as a
    // failure.
    if (TqErrorKeeper::getErrorList() != nullptr) seen[me] = nullptr;
  };
  std::thread a(body, 0);
  std::thread b(body, 1);
  a.join();
  b.join();
  for (int me = 0; me < 2; ++me) {
    SCOPED_TRACE(me);
    EXPECT_NE(nullptr, seen[me]);
    EXPECT_EQ(31000 + me, lastNumber[me]);
    EXPECT_EQ(1u, counts[me]);
  }
}

// Work done on another thread reports through the list it bound there; its
// records then join the current list in their order, a pending memory error
// last, and the other list is left empty.
TEST(TqErrorKeeper, RecordsOfAnotherThreadsListJoinTheCurrentOneInOrder) {
  ErrorListScope errors;
  addError(30020);
  TqErrorList elsewhere(nullptr, 1);
  std::thread worker([&] {
    // The worker gives up its binding before it ends, which undoes its per-thread registration.
    TqErrorKeeper::setErrorList(&elsewhere);
    addError(30030);
    addWarning(30031);
    TqErrorKeeper::addMemoryError();
    TqErrorKeeper::giveUpErrorList();
  });
  worker.join();
  // addErrorsOf passes each record through addError in order, clears the source list, and then
  // adds the memory error if the source had it pending, so it lands last.
  TqErrorKeeper::addErrorsOf(elsewhere);
  EXPECT_EQ(0u, elsewhere.count);
  EXPECT_EQ(0, elsewhere.isExistingError());
  EXPECT_EQ(nullptr, elsewhere.getLastError());
  TqErrorList* list = errors.list();
  EXPECT_EQ(3u, list->errorCount);  // 30020, 30030 and the memory error
  EXPECT_EQ(1u, list->warningCount);
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, TqErrorKeeper::getLastErrorNumber());
  // The first clear removes the pending memory error, so the loop below sees only array entries.
  TqErrorKeeper::clearLastError();
  std::vector<int> numbers;
  while (TqError* e = list->removeLastError()) {
    // Removal runs from the end, so inserting at the front restores the order of recording.
    numbers.insert(numbers.begin(), e->errorNumber);
    delete e;
  }
  EXPECT_EQ((std::vector<int>{30020, 30030, 30031}), numbers);
}

TEST(TqErrorKeeper, NoListBoundDropsRecords) {
  onFreshThread([] {
    ASSERT_EQ(nullptr, TqErrorKeeper::getErrorList());
    std::vector<unsigned short> msg = u16("x %s1");
    // With no list, recordCatalogMessage returns DummyError before loading any text. Streaming
    // into it returns the same reference.
    EXPECT_EQ(&DummyError, &(addError(30080) << "p" << 1u));
    EXPECT_EQ(&DummyError, &addWarning(30081));
    EXPECT_EQ(&DummyError, &addError(30082, msg.data()));
    EXPECT_EQ(&DummyError, &addError(30083, tqText("narrow")));
    TqError* orphan = new TqError(30084, msg.data(), ERRTYPE_ERROR, 0, 0);
    // With no list bound, TqErrorKeeper::addError destroys the record and returns DummyError.
    EXPECT_EQ(&DummyError, &TqErrorKeeper::addError(orphan));  // destroyed: ASan sees no leak
    // addMemoryError returns at once when no list is bound.
    TqErrorKeeper::addMemoryError();
    TqErrorKeeper::clearLastError();
    EXPECT_EQ(nullptr, TqErrorKeeper::getLastError());
    EXPECT_EQ(0, TqErrorKeeper::getLastErrorNumber());
    EXPECT_EQ(nullptr, TqErrorKeeper::appendTextToLastError(tqText("x")));
    EXPECT_EQ(nullptr, TqErrorKeeper::getOwnerOfList());
    EXPECT_EQ(nullptr, TqErrorKeeper::giveUpErrorList());
    EXPECT_EQ("", utf8(DummyError.getErrorTextW()));
  });
}

TEST(TqErrorKeeper, DestroyingTheBoundListUnbindsIt) {
  onFreshThread([] {
    TqErrorList* list = new TqErrorList(nullptr, 1);
    ASSERT_NE(nullptr, list);
    TqErrorKeeper::setErrorList(list);
    addError(30090);
    // The destructor clears the records and, because the list is current, empties the thread's
    // slot. It does not call mdsPerThreadTerm.
    delete list;
    EXPECT_EQ(nullptr, TqErrorKeeper::getErrorList());
    EXPECT_EQ(&DummyError, &addError(30091));  // no use of the freed list
    mdsPerThreadTerm();  // undo the registration the binding made
  });
}

TEST(MessageText, WithoutCatalogAMessageIsItsNumber) {
  tqSetMessageLoader(nullptr);
  unsigned short buffer[1024];
  // With no loader the text is the number in decimal: 399 takes 3 units.
  EXPECT_EQ(3, winGetString(buffer, 399));
  EXPECT_EQ("399", utf8(buffer));
  EXPECT_EQ(5, winGetString(buffer, 65535));
  EXPECT_EQ("65535", utf8(buffer));
  // The do-while emits one digit even for zero.
  EXPECT_EQ(1, winGetString(buffer, 0));
  EXPECT_EQ("0", utf8(buffer));

  // A short buffer is cut, never overrun.
  unsigned short small[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // A size of 3 leaves room for two digits and the terminator. Digits come out most significant
  // first, giving "30", and small[3] is never written.
  EXPECT_EQ(2, tqLoadMessageW(30190, small, 3));
  EXPECT_EQ("30", utf8(small));
  EXPECT_EQ(0xFFFF, small[3]);
  // A size of zero returns 0 without touching the buffer.
  EXPECT_EQ(0, tqLoadMessageW(1, small, 0));

  ErrorListScope errors;
  addError(30100);
  // recordCatalogMessage loads the text through winGetString, so the fallback gives the number
  // itself.
  EXPECT_EQ("30100", errors.lastText());
}

TEST(MessageText, InstalledLoaderSuppliesTexts) {
  static const char* const kText = "Cannot open %s1.";
  auto loader = [](unsigned int number, unsigned short* buffer, int size) -> int {
    if (number != 30110 || size <= 0) return 0;  // every other number: nothing loaded
    int n = 0;
    // Stopping at size - 1 leaves room for the terminator.
    for (; kText[n] != 0 && n < size - 1; ++n) buffer[n] = static_cast<unsigned char>(kText[n]);
    buffer[n] = 0;
    return n;
  };
  tqSetMessageLoader(loader);
  ErrorListScope errors;
  addError(30110) << "a.ini";
  EXPECT_EQ("Cannot open a.ini.", errors.lastText());
  // Nothing loaded: the record keeps its number and gets an empty text.
  addWarning(30111) << "a.ini";
  EXPECT_EQ(30111, errors.lastNumber());
  EXPECT_EQ("", errors.lastText());
  unsigned short buffer[1024];
  buffer[0] = 'x';
  // When the loader returns 0, winGetString writes a terminator at buffer[0] and returns 0.
  EXPECT_EQ(0, winGetString(buffer, 30111));
  EXPECT_EQ(0, buffer[0]);
  // The loader is a process-wide atomic, so resetting it keeps later tests on the fallback.
  tqSetMessageLoader(nullptr);
}

// Every allocation that recording an error makes, made to fail in turn: the
// list then holds the memory error and everything it held before, and the
// chain of parameters stays harmless.
TEST(TqErrorList, AllocationFailuresWhileRecordingKeepTheList) {
  TQ_NEED_FAULT_SEAMS();
  constexpr unsigned long kPrefilled = 16;  // the 17th record makes the list grow
  std::vector<unsigned short> msg = u16("Cannot copy %s1 to %s2 (%d3)");
  tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    TqErrorList* list = t.errors().list();
    for (unsigned short i = 0; i < kPrefilled; ++i) addError(i + 1, msg.data()) << "x";
    ASSERT_EQ(kPrefilled, list->count);

    // If the array fails to grow past 16, TqErrorKeeper::addError destroys the new record and
    // returns DummyError, so the parameters streamed afterwards land there.
    TqError& e = t.run([&]() -> TqError& {
      return addError(30120, msg.data()) << "from.so" << tqText("to.so") << 42u;
    });

    for (unsigned long i = 0; i < kPrefilled; ++i) {
      TqError* kept = static_cast<TqError*>(list->items[i]);
      ASSERT_EQ(i + 1, kept->errorNumber);
      // Only %s1 of each earlier record was filled with "x". The other markers stay as written.
      ASSERT_EQ("Cannot copy x to %s2 (%d3)", utf8(kept->getErrorTextW()));
    }
    if (!t.faulted()) {
      EXPECT_EQ(kPrefilled + 1, list->count);
      EXPECT_EQ(30120, t.errors().lastNumber());
      EXPECT_EQ("Cannot copy from.so to to.so (42)", t.errors().lastText());
      EXPECT_FALSE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
      return;
    }
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, TqErrorKeeper::getLastErrorNumber());
    // The new record either got in or it did not, so the count rises by at most one.
    EXPECT_LE(list->count, kPrefilled + 1);
    if (list->count == kPrefilled) {
      // The record never made it in: its parameters went to the dummy.
      EXPECT_EQ(&DummyError, &e);
    }
    EXPECT_EQ("", utf8(DummyError.getErrorTextW()));
  });
}

// Binding a list on a thread that has no record yet needs one allocation;
// when it fails the list stays unbound and nothing is left half done.
TEST(TqErrorKeeper, BindingWithoutMemoryLeavesTheThreadUnbound) {
  tqtest::sweepAllocationFaults([](tqtest::FaultTry& t) {
    onFreshThread([&] {
      TqErrorList list(nullptr, 1);
      // setErrorList returns early when mdsPerThreadInit fails, which leaves the list unbound.
      t.run([&] { TqErrorKeeper::setErrorList(&list); });
      bool bound = TqErrorKeeper::getErrorList() == &list;
      EXPECT_EQ(!t.faulted(), bound);
      if (bound) {
        addError(30130);
        EXPECT_EQ(30130, TqErrorKeeper::getLastErrorNumber());
        EXPECT_EQ(&list, TqErrorKeeper::giveUpErrorList());
      } else {
        // On an unbound thread, giveUpErrorList returns null without calling mdsPerThreadTerm.
        EXPECT_EQ(nullptr, TqErrorKeeper::giveUpErrorList());
      }
    });
  });
}
