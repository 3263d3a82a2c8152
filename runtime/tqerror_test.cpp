/*
 * Tests TqError records: what each constructor stores, how the two static records ignore every
 * change, and how parameters fill numbered markers. Other tests cover how a narrow parameter
 * converts without leaving stray records, and how the warning flag moves the list's counts. The
 * compare tests check that records are ranked by SQL state and then by row. stateLoader, installed
 * by LoaderScope, supplies three state messages, and setState writes an explicit state straight
 * into a record. Records built with a constructor stay outside any list, while addError records go
 * into the list bound by ErrorListScope.
 */
#include "runtime/tqerror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"

using tqtest::ErrorListScope;
using tqtest::u16;
using tqtest::utf8;

namespace {

// Reads the wide text, which getErrorTextW terminates, as UTF-8 so that expectations can be plain
// strings.
std::string textOf(TqError& e) { return utf8(e.getErrorTextW()); }

// A message loader that knows a few SQL-state messages and nothing else.
int stateLoader(unsigned int number, unsigned short* buffer, int size) {
  // Keeps the loader contract of at most size-1 units plus a terminator and answers the number of
  // units placed. With the 16-unit buffer of stateOf, message 9 loads seven units and stateOf
  // keeps the first five, IM002.
  const char* text = nullptr;
  if (number == 7) text = "08S01";
  if (number == 8) text = "42S02";
  if (number == 9) text = "IM00299";  // longer than a state: only 5 count
  if (text == nullptr || size <= 0) return 0;
  int n = 0;
  for (; text[n] != 0 && n < size - 1; ++n) buffer[n] = static_cast<unsigned char>(text[n]);
  buffer[n] = 0;
  return n;
}

// Installs the loader for one test and sets null on the way out, so later tests do not see these
// states.
struct LoaderScope {
  explicit LoaderScope(TqMessageLoaderW loader) { tqSetMessageLoader(loader); }
  ~LoaderScope() { tqSetMessageLoader(nullptr); }
};

// Clears all six units before copying at most five, so an empty string leaves no explicit state
// and compare falls back to the catalog by interfaceCode or to HY000.
void setState(TqError& e, const char* state) {
  for (int i = 0; i < 6; ++i) e.sqlState[i] = 0;
  for (int i = 0; i < 5 && state[i] != 0; ++i) e.sqlState[i] = static_cast<unsigned char>(state[i]);
}

}  // namespace

TEST(TqError, ConstructorsSetFieldsAndCodePage) {
  ErrorListScope errors;
  std::vector<unsigned short> wide = u16("wide %s1");
  UErrorCode status = U_ZERO_ERROR;
  // The records convert their text while being built, so the converter is closed before the loop
  // reads them.
  UConverter* latin1 = ucnv_open("ISO-8859-1", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  struct Case {
    const char* name;
    TqError* record;
    tqCPType codePage;
    const char* text;
  } cases[] = {
      {"narrow ANSI", new TqError(11, tqText("narrow"), TQ_CP_ANSI, ERRTYPE_ERROR, 4, -5),
       TQ_CP_ANSI, "narrow"},
      {"narrow UTF-8", new TqError(11, tqText("caf\xC3\xA9"), TQ_CP_UTF8, ERRTYPE_ERROR, 4, -5),
       TQ_CP_UTF8, "caf\xC3\xA9"},
      {"UTF-16", new TqError(11, wide.data(), ERRTYPE_ERROR, 4, -5), TQ_CP_UTF8, "wide %s1"},
      {"converter", new TqError(11, tqText("\xE9t\xE9"), latin1, ERRTYPE_ERROR, 4, -5), TQ_CP_UTF8,
       "\xC3\xA9t\xC3\xA9"},
      {"code-page number",  // 4: ISO-8859-1
       new TqError(11, tqText("\xE9t\xE9"), 4L, ERRTYPE_ERROR, 4, -5), TQ_CP_UTF8,
       "\xC3\xA9t\xC3\xA9"},
  };
  ucnv_close(latin1);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, c.record);
    TqError& e = *c.record;
    EXPECT_EQ(11, e.errorNumber);
    EXPECT_EQ(4, e.interfaceCode);
    EXPECT_EQ(-5, e.nativeError);
    EXPECT_EQ(nullptr, e.list);
    EXPECT_EQ(0, e.sqlState[0]);
    EXPECT_EQ(-1, e.rowNumber);
    // Only the narrow constructor taking a tqCPType keeps that code page; the UTF-16, converter
    // and code-page-number forms store TQ_CP_UTF8.
    EXPECT_EQ(c.codePage, e.codePage);
    EXPECT_EQ(0, e.isWarning());
    EXPECT_EQ(0, e.isStatic());
    EXPECT_EQ(0, e.isDummy());
    EXPECT_EQ(0, e.outOfMemory);
    EXPECT_EQ(0, e.text.paramCounter);
    EXPECT_EQ(c.text, textOf(e));
    delete c.record;
  }
  TqError warning(12, tqText("w"), TQ_CP_ANSI, ERRTYPE_WARNING, 0, 0);
  EXPECT_EQ(1, warning.isWarning());
  // No text at all: an empty message, not a crash.
  TqError none(13, static_cast<const unsigned short*>(nullptr), ERRTYPE_ERROR, 0, 0);
  EXPECT_EQ("", textOf(none));
  // Building records directly adds nothing to the bound list.
  EXPECT_EQ(0u, errors.list()->count);
}

TEST(TqError, SpecialRecordsAreFixedAndIgnoreChanges) {
  TqError& memory = MemoryError;
  TqError& dummy = DummyError;
  EXPECT_EQ(TQ_ERR_OUT_OF_MEMORY, memory.errorNumber);
  EXPECT_TRUE(memory.isStatic());
  EXPECT_TRUE(memory.outOfMemory);
  EXPECT_FALSE(memory.isDummy());
  EXPECT_EQ(0, dummy.errorNumber);
  EXPECT_TRUE(dummy.isStatic());
  EXPECT_TRUE(dummy.isDummy());
  for (TqError* e : {&memory, &dummy}) {
    EXPECT_EQ(0, e->nativeError);
    EXPECT_EQ(0, e->interfaceCode);
    EXPECT_EQ(nullptr, e->list);
  }

  ErrorListScope errors;
  std::vector<unsigned short> w = u16("wide");
  // Each << on a static record answers the record itself, so a chain never leaves it and nothing
  // is substituted.
  EXPECT_EQ(&memory, &(memory << "a" << w.data() << 3ul));
  EXPECT_EQ(&dummy, &(dummy << "a" << w.data() << 3ul));
  memory.appendText(tqText(" more"));
  dummy.appendText(tqText(" more"));
  memory.setWarning();
  dummy.setWarning();
  EXPECT_EQ("Out Of Memory", textOf(memory));
  EXPECT_STREQ("Out Of Memory", tqCStr(memory.getErrorText()));
  EXPECT_EQ("", textOf(dummy));
  EXPECT_STREQ("", tqCStr(dummy.getErrorText()));
  EXPECT_FALSE(memory.isWarning());
  EXPECT_FALSE(dummy.isWarning());
  EXPECT_EQ(0u, errors.list()->count);
}

TEST(TqError, ParametersFillMarkersInCallOrder) {
  ErrorListScope errors;
  std::vector<unsigned short> msg = u16("Cannot open %s1 (%d2) in %s3, %s1");
  std::vector<unsigned short> dir = u16("/tmp");
  TqError& e = addError(30001, msg.data());
  // Markers are filled by number, not by position: %s1 appears twice and both take f.ini, so three
  // parameters leave paramCounter at 3.
  TqError& chained = e << "f.ini" << 5u << dir.data();
  EXPECT_EQ(&e, &chained);
  EXPECT_EQ("Cannot open f.ini (5) in /tmp, f.ini", textOf(e));
  EXPECT_EQ(3, e.text.paramCounter);
  EXPECT_STREQ("Cannot open f.ini (5) in /tmp, f.ini", tqCStr(e.getErrorText()));
}

TEST(TqError, NarrowParameterThatIsNotUtf8LeavesNoConversionErrorBehind) {
  ErrorListScope errors;
  std::vector<unsigned short> msg = u16("[%s1] [%s2]");
  TqError& e = addError(30002, msg.data());
  ASSERT_EQ(TQ_CP_UTF8, e.codePage);
  // A lone Latin-1 byte is not UTF-8; whatever the locale makes of it, the
  // parameter is used up, the chain goes on, and the list holds only the
  // record itself.
  TqError& chained = e << "caf\xE9" << "next";
  EXPECT_EQ(&e, &chained);
  // Any record the failed UTF-8 conversion added has been dropped again, and only the addError
  // record remains.
  EXPECT_EQ(1u, errors.list()->count);
  EXPECT_EQ(1u, errors.list()->errorCount);
  EXPECT_EQ(0, errors.list()->memoryErrorPending);
  std::string text = textOf(e);
  EXPECT_EQ(std::string::npos, text.find("%s1")) << text;
  EXPECT_NE(std::string::npos, text.find("] [next]")) << text;
}

TEST(TqError, NullNarrowParameterBecomesUnknown) {
  ErrorListScope errors;
  std::vector<unsigned short> msg = u16("<%s1|%s2>");
  TqError& e = addError(30003, msg.data());
  // A null narrow text and a null wide text both become <unknown>.
  e << static_cast<const char*>(nullptr) << static_cast<const unsigned short*>(nullptr);
  EXPECT_EQ("<<unknown>|<unknown>>", textOf(e));
}

TEST(TqError, NarrowTextRecordConvertsBackToItsCodePage) {
  ErrorListScope errors;
  TqError& e = addError(30004, tqText("plain %s1"));
  // A record built by addError from narrow text keeps the ANSI code page, and getErrorText
  // converts the filled message back to it.
  EXPECT_EQ(TQ_CP_ANSI, e.codePage);
  e << "x";
  EXPECT_STREQ("plain x", tqCStr(e.getErrorText()));
}

TEST(TqError, SetWarningMovesCountOnceAndResetMovesBack) {
  ErrorListScope errors;
  TqErrorList* list = errors.list();
  TqError& e = addError(30005);
  ASSERT_EQ(1u, list->errorCount);
  e.setWarning();
  // The flag is already set, so this call changes nothing and the counts move only once.
  e.setWarning();
  EXPECT_EQ(0u, list->errorCount);
  EXPECT_EQ(1u, list->warningCount);
  EXPECT_EQ(0, list->isExistingError());
  e.resetWarning();
  e.resetWarning();
  EXPECT_EQ(1u, list->errorCount);
  EXPECT_EQ(0u, list->warningCount);
  // A record in no list only changes its flag.
  TqError loose(1, tqText("x"), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
  loose.setWarning();
  EXPECT_TRUE(loose.isWarning());
  // loose has no list, so the bound list's counts stay as they were.
  EXPECT_EQ(1u, list->errorCount);
}

TEST(TqError, CompareOrdersDiagnosticRecords) {
  LoaderScope loader(stateLoader);
  struct Rec {
    const char* state;        // explicit SQL state, or "" for none
    unsigned short code;      // interfaceCode
    long row;
  };
  struct Case {
    Rec a, b;
    int expected;
  } cases[] = {
      {{"08S01", 0, 9}, {"01S01", 0, 1}, -1},
      {{"01S01", 0, 9}, {"22018", 0, 1}, -1},
      {{"22018", 0, 9}, {"08S01", 0, 1}, 1},
      {{"22018", 0, 9}, {"01000", 0, 1}, -1},
      {{"22018", 0, 9}, {"IM002", 0, 1}, -1},
      {{"IM002", 0, 9}, {"01000", 0, 1}, -1},
      {{"01000", 0, 1}, {"IM002", 0, 9}, 1},
      {{"03000", 0, 9}, {"01000", 0, 1}, -1},   // lower edge of the error classes
      {{"HZ000", 0, 9}, {"01000", 0, 1}, -1},   // upper edge
      {{"02000", 0, 1}, {"IM002", 0, 9}, 1},    // just below the range
      {{"HY000", 0, 1}, {"HY000", 0, 2}, -1},   // equal states: by row
      {{"HY000", 0, 3}, {"HY000", 0, 2}, 1},
      {{"HY000", 0, 2}, {"HY000", 0, 2}, 0},
      {{"22018", 0, 1}, {"22003", 0, 2}, -1},   // same class: by row
      {{"", 0, 9}, {"01000", 0, 1}, -1},        // no state counts as HY000
      {{"", 0, 9}, {"08S01", 0, 1}, 1},
      {{"", 7, 9}, {"01S01", 0, 1}, -1},        // state from the catalog: 08S01
      {{"", 8, 9}, {"01000", 0, 1}, -1},        // 42S02
      {{"", 9, 9}, {"01000", 0, 1}, -1},        // IM002
      {{"", 9, 9}, {"22018", 0, 1}, 1},
      {{"01000", 7, 9}, {"IM002", 0, 1}, 1},    // explicit state wins
  };
  // When states differ, 08S01 comes first, then 01S01. When the classes differ as well, classes 03
  // through HZ come next, then IM, and anything else goes by row. For example, 22018 at row 9
  // beats 01000 at row 1 on class alone, while 22018 and 22003 share class 22 and go by row.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.state) + "/" + std::to_string(c.a.code) + " vs " + c.b.state +
                 "/" + std::to_string(c.b.code));
    TqError a(1, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, c.a.code, 0);
    TqError b(2, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, c.b.code, 0);
    setState(a, c.a.state);
    setState(b, c.b.state);
    a.rowNumber = c.a.row;
    b.rowNumber = c.b.row;
    EXPECT_EQ(c.expected, a.compare(&b));
    // Each case is also checked the other way round and must give the opposite answer.
    EXPECT_EQ(-c.expected, b.compare(&a));
  }
}

TEST(TqError, CompareOutOfMemoryRecordCountsAsGeneralError) {
  // HY001 is in the error range: before warnings and driver-manager states,
  // after the link failure.
  TqError warning(1, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
  setState(warning, "IM002");
  TqError link(2, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
  setState(link, "08S01");
  // MemoryError has no explicit state or interface code, so its state is HY001. Class HY lies
  // within 03..HZ, which puts it ahead of IM002 but behind 08S01.
  EXPECT_EQ(-1, MemoryError.compare(&warning));
  EXPECT_EQ(1, MemoryError.compare(&link));
  // Same class and row as an explicit HY001: no order between them.
  TqError general(3, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
  setState(general, "HY001");
  // Equal states go straight to the rows, and both rows are -1 from construction.
  EXPECT_EQ(0, MemoryError.compare(&general));
}

TEST(TqError, SetStateCarriesTheLibrarysOwnStatesWithoutACatalog) {
  struct Row {
    unsigned short index;
    const char* state;
  } rows[] = {{TQ_MSG_STATE_WARNING, "01000"},
              {TQ_MSG_STATE_TRUNCATED, "01004"},
              {TQ_MSG_STATE_GENERAL, "HY000"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state);
    TqError e(1, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
    // For these three indexes the state is written into sqlState itself, so it is there with no
    // loader installed.
    e.setState(r.index);
    EXPECT_EQ(r.index, e.interfaceCode);
    EXPECT_EQ(r.state, utf8(e.sqlState));
    TqError same(2, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
    setState(same, r.state);
    EXPECT_EQ(0, e.compare(&same));
  }
  // Any other state message is the catalog's, read when the state is asked
  // for; an explicit state set before goes.
  LoaderScope loader(stateLoader);
  TqError other(3, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
  setState(other, "01000");
  // An index with no known state clears sqlState and keeps only the number, and the loader answers
  // 08S01 for 7 when compare asks.
  other.setState(7);
  EXPECT_EQ(7, other.interfaceCode);
  EXPECT_EQ(0, other.sqlState[0]);
  TqError link(4, tqText(""), TQ_CP_ANSI, ERRTYPE_ERROR, 0, 0);
  setState(link, "08S01");
  EXPECT_EQ(0, other.compare(&link));
  // The shared records never change.
  MemoryError.setState(TQ_MSG_STATE_WARNING);
  // setState returns at once on a static record, leaving interfaceCode at 0 and no state.
  EXPECT_EQ(0, MemoryError.interfaceCode);
  EXPECT_EQ(0, MemoryError.sqlState[0]);
}
