/*
 * Exercises the conversion helpers from text/convert.h against ICU. Status and result codes are
 * checked for the value they return and the single record they leave on the bound error list. The
 * code-page tables are checked for strict order, and each lookup must agree with its table row by
 * row. Real converters opened through the tables run sample conversions. Connection-string
 * parsing, key comparison and number parsing are each run from one case table in both 8-bit and
 * UTF-16 form. Each case that inspects records opens its own ErrorListScope, and only the test at
 * the top of the dummy-record check runs with no list bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/testsupport.h"
#include "text/convert.h"

namespace {

using tqtest::ErrorListScope;

// Copies at most five UTF-16 units of sqlState, stopping early at a zero unit, so an empty state
// yields "" and an unterminated one still yields five characters. Each unit is narrowed to char,
// keeping only its low byte.
std::string state(const TqError* record) {
  std::string s;
  for (const unsigned short* p = record->sqlState; *p != 0 && s.size() < 5; ++p) {
    s += static_cast<char>(*p);
  }
  return s;
}

// The list holds exactly one record, with these number, kind and state.
void expectOneRecord(const ErrorListScope& errors, unsigned short number, bool warning,
                     const char* sqlState, unsigned short stateIndex) {
  // Errors and warnings are summed, so the record's kind is checked separately below. An ASSERT
  // failure returns only from this helper, and the calling loop goes on with its next case.
  ASSERT_EQ(1u, errors.list()->errorCount + errors.list()->warningCount);
  TqError* record = errors.list()->getLastError();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(number, record->errorNumber);
  EXPECT_EQ(warning, record->isWarning() != 0);
  EXPECT_EQ(sqlState, state(record));
  // interfaceCode is what the cases call stateIndex, e.g. 4 with state 01004 and 60 with HY000.
  EXPECT_EQ(stateIndex, record->interfaceCode);
}

// U_BUFFER_OVERFLOW_ERROR and U_ILLEGAL_CHAR_FOUND return 0 and leave a warning. The other eight
// rows return 1 and leave an error with state HY000 and index 60, and statuses without a number of
// their own, ICU warnings included, fall to 2737.
TEST(CheckICUreturn, RecordsOneRecordWithStateForEachStatus) {
  struct Case {
    UErrorCode status;
    int result;
    unsigned short number;
    bool warning;
    const char* sqlState;
    unsigned short stateIndex;
  } cases[] = {
      {U_BUFFER_OVERFLOW_ERROR, 0, 2735, true, "01004", 4},
      {U_ILLEGAL_CHAR_FOUND, 0, 2736, true, "01000", 2},
      {U_FILE_ACCESS_ERROR, 1, 2739, false, "HY000", 60},
      {U_INVALID_TABLE_FORMAT, 1, 2738, false, "HY000", 60},
      {U_INVALID_TABLE_FILE, 1, 2738, false, "HY000", 60},
      {U_ILLEGAL_ARGUMENT_ERROR, 1, 2737, false, "HY000", 60},
      {U_INDEX_OUTOFBOUNDS_ERROR, 1, 2737, false, "HY000", 60},  // 16: just past overflow
      {U_TRUNCATED_CHAR_FOUND, 1, 2737, false, "HY000", 60},
      {U_STRING_NOT_TERMINATED_WARNING, 1, 2737, false, "HY000", 60},  // negative warning
      {U_USING_DEFAULT_WARNING, 1, 2737, false, "HY000", 60},
  };
  for (const auto& c : cases) {
    // Labels any failure with ICU's name for the status, since the loop itself gives no hint which
    // row failed.
    SCOPED_TRACE(u_errorName(c.status));
    ErrorListScope errors;
    EXPECT_EQ(c.result, checkICUreturn(c.status));
    expectOneRecord(errors, c.number, c.warning, c.sqlState, c.stateIndex);
  }
}

TEST(CheckICUreturn, SuccessRecordsNothing) {
  ErrorListScope errors;
  // Success returns 0 and the fresh list stays empty, so getLastError is null.
  EXPECT_EQ(0, checkICUreturn(U_ZERO_ERROR));
  EXPECT_EQ(nullptr, errors.list()->getLastError());
}

TEST(CheckICUreturn, WithoutListLeavesSharedDummyRecordAlone) {
  // No list bound: the record handed back is the process-wide dummy, which
  // must not pick up a state meant for one failure.
  ASSERT_EQ(nullptr, TqErrorKeeper::getErrorList());
  // With no list bound, the return values are the same as with one: 1 for the failure and 0 for
  // the overflow warning.
  EXPECT_EQ(1, checkICUreturn(U_FILE_ACCESS_ERROR));
  EXPECT_EQ(0, checkICUreturn(U_BUFFER_OVERFLOW_ERROR));
  // Both calls together must leave the shared record with an empty state and a zero interfaceCode.
  EXPECT_EQ("", state(&DummyError));
  EXPECT_EQ(0, DummyError.interfaceCode);
}

// A string-not-terminated warning maps to truncated here, like buffer overflow, although
// checkICUreturn records it as error 2737. Both table statuses map to BAD_TABLE, a missing data
// file maps to NO_CONVERTER, and every other listed status becomes TQ_CONV_ERROR.
TEST(MapICUreturn, StatusToConversionResult) {
  struct Case {
    UErrorCode status;
    TqConvertReturn expected;
  } cases[] = {
      {U_ZERO_ERROR, TQ_CONV_OK},
      {U_STRING_NOT_TERMINATED_WARNING, TQ_CONV_TRUNCATED},
      {U_BUFFER_OVERFLOW_ERROR, TQ_CONV_TRUNCATED},
      {U_ILLEGAL_CHAR_FOUND, TQ_CONV_ILLEGAL_CHAR},
      {U_FILE_ACCESS_ERROR, TQ_CONV_NO_CONVERTER},
      {U_INVALID_TABLE_FORMAT, TQ_CONV_BAD_TABLE},
      {U_INVALID_TABLE_FILE, TQ_CONV_BAD_TABLE},
      {U_INDEX_OUTOFBOUNDS_ERROR, TQ_CONV_ERROR},
      {U_INVALID_CHAR_FOUND, TQ_CONV_ERROR},
      {U_USING_DEFAULT_WARNING, TQ_CONV_ERROR},
      {U_ILLEGAL_ARGUMENT_ERROR, TQ_CONV_ERROR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, mapICUreturn(c.status)) << u_errorName(c.status);
  }
}

TEST(CodePageTable, AscendingWith344RowsAndEveryRowFound) {
  ASSERT_EQ(344u, IANAtoICUTableRows);
  // Strictly ascending numbers are what let the lookup halve its way to any row.
  for (unsigned int i = 1; i < IANAtoICUTableRows; ++i) {
    ASSERT_LT(IANAtoICUTable[i - 1].number, IANAtoICUTable[i].number) << "row " << i;
  }
  // These two ends bound the misses tested below: nothing below 3 and nothing above 2000010032 can
  // be found.
  EXPECT_EQ(3L, IANAtoICUTable[0].number);
  EXPECT_EQ(2000010032L, IANAtoICUTable[IANAtoICUTableRows - 1].number);
  for (unsigned int i = 0; i < IANAtoICUTableRows; ++i) {
    // EXPECT_EQ on const char* compares addresses, so the lookup must hand back the table's own
    // string, and for the unnamed row a null.
    EXPECT_EQ(IANAtoICUTable[i].name, ucnvIANAidToICUname(IANAtoICUTable[i].number))
        << IANAtoICUTable[i].number;
  }
}

// Besides plain hits, 1014 and 1015 both give UTF-16LE. 2000000000 has a row yet gives null. The
// misses probe 1 below the first row, 107 just past 106, one past the last row, zero, negatives
// and both extremes of long.
TEST(CodePageTable, NamesAndMisses) {
  struct Case {
    long number;
    const char* name;  // null: no converter name
  } cases[] = {
      {3, "ANSI_X3.4-1968"},
      {4, "ISO_8859-1:1987"},
      {106, "UTF-8"},
      {1014, "UTF-16LE"},
      {1015, "UTF-16LE"},
      {2252, "windows-1252"},
      {4971, "ibm-4971"},
      {2000000001, "UNICONV_CID_DECKANJI"},
      {2000010032, "mysql_ujis"},
      {2000000000, nullptr},  // the row without a converter
      {1, nullptr},           // below the first row
      {107, nullptr},         // gap between rows
      {2000010033, nullptr},  // past the last row
      {0, nullptr},
      {-4, nullptr},
      {LONG_MIN, nullptr},
      {LONG_MAX, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const char* name = ucnvIANAidToICUname(c.number);
    if (c.name == nullptr) {
      EXPECT_EQ(nullptr, name);
    } else {
      // Stops this case before EXPECT_STREQ would be handed a null pointer.
      ASSERT_NE(nullptr, name);
      EXPECT_STREQ(c.name, name);
    }
  }
}

TEST(CodePageTable, MapToNameOnSmallTables) {
  const TqCodePageName rows[] = {{10, "ten"}, {20, "twenty"}, {30, "thirty"}};
  // Only the first count rows are searched, so a count of 0 misses even 10, and 15 misses because
  // it falls between 10 and 20.
  EXPECT_EQ(nullptr, ucnvMapToName(10, rows, 0));
  EXPECT_STREQ("ten", ucnvMapToName(10, rows, 1));
  EXPECT_EQ(nullptr, ucnvMapToName(5, rows, 1));
  EXPECT_EQ(nullptr, ucnvMapToName(15, rows, 1));
  EXPECT_STREQ("thirty", ucnvMapToName(30, rows, 3));
  EXPECT_STREQ("twenty", ucnvMapToName(20, rows, 2));
  EXPECT_EQ(nullptr, ucnvMapToName(30, rows, 2));  // only the rows given count
}

// Every row's name is what the code-page lookups hand to ICU: each either
// opens a converter or is missing from the installed ICU data, which ICU
// reports as U_FILE_ACCESS_ERROR and checkICUreturn turns into error 2739.
TEST(CodePageTable, EveryNameOpensOrIsReportedMissing) {
  unsigned int opened = 0;
  for (unsigned int i = 0; i < IANAtoICUTableRows; ++i) {
    const TqCodePageName& row = IANAtoICUTable[i];
    SCOPED_TRACE(std::to_string(row.number) + " " + (row.name ? row.name : "(default)"));
    UErrorCode status = U_ZERO_ERROR;
    // For the row with no name this passes null, which ICU takes as a request for its default
    // converter, as the trace label marks.
    UConverter* cnv = ucnv_open(ucnvIANAidToICUname(row.number), &status);
    if (U_SUCCESS(status)) {
      ASSERT_NE(nullptr, cnv);
      ucnv_close(cnv);
      ++opened;
      continue;
    }
    // Any failure other than missing data fails here. The status then goes through checkICUreturn
    // in its own scope, which must return 1 and record 2739.
    EXPECT_EQ(U_FILE_ACCESS_ERROR, status) << u_errorName(status);
    ErrorListScope errors;
    EXPECT_EQ(1, checkICUreturn(status));
    EXPECT_EQ(2739, errors.lastNumber());
  }
  // More than 100 rows must really open, so ICU data lacking most converters fails even though
  // each miss alone is accepted.
  EXPECT_GT(opened, 100u);
}

TEST(CodePageTable, ConvertsThroughConverterOpenedByNumber) {
  struct Case {
    long number;
    std::string input;
    std::vector<unsigned short> expected;
  } cases[] = {
      {4, "caf\xE9", {'c', 'a', 'f', 0xE9}},
      {106, "\xE2\x82\xAC!", {0x20AC, '!'}},
      {2252, "\x80\x9F", {0x20AC, 0x0178}},
      {2084, "\xC1", {0x0430}},  // KOI8-R small a
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(ucnvIANAidToICUname(c.number), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // One unit per input byte plus one for the terminator, prefilled with 0xBEEF so an unwritten
    // slot is visible.
    std::vector<unsigned short> dst(c.input.size() + 1, 0xBEEF);
    unsigned long written = 0;
    // written counts UTF-16 units, not bytes: the UTF-8 case feeds four bytes and must report 2.
    EXPECT_EQ(TQ_CONV_OK, jwAnsiToUCS2(dst.data(), dst.size(), tqText(c.input.c_str()),
                                       c.input.size(), &written, nullptr, cnv, 0));
    ucnv_close(cnv);
    EXPECT_EQ(c.expected, std::vector<unsigned short>(dst.begin(), dst.begin() + written));
    // The unit right after the output must be zero, so the conversion terminates what it writes.
    EXPECT_EQ(0, dst[written]);
  }
}

// OK records nothing and answers 0. Truncated and illegal char answer 0 with warnings, and the
// three failures answer 1 with 2737, 2738 and 2739. The cast values 3 and 7 are recorded as 2737
// errors.
TEST(CheckIVreturn, RecordsTheRecordOfEachResult) {
  struct Case {
    TqConvertReturn result;
    int answer;
    unsigned short number;  // 0: nothing recorded
    bool warning;
    const char* sqlState;
    unsigned short stateIndex;
  } cases[] = {
      {TQ_CONV_OK, 0, 0, false, "", 0},
      {TQ_CONV_TRUNCATED, 0, 2735, true, "01004", 4},
      {TQ_CONV_ILLEGAL_CHAR, 0, 2736, true, "01000", 2},
      {TQ_CONV_ERROR, 1, 2737, false, "HY000", 60},
      {TQ_CONV_BAD_TABLE, 1, 2738, false, "HY000", 60},
      {TQ_CONV_NO_CONVERTER, 1, 2739, false, "HY000", 60},
      {static_cast<TqConvertReturn>(3), 1, 2737, false, "HY000", 60},  // no such result
      {static_cast<TqConvertReturn>(7), 1, 2737, false, "HY000", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    ErrorListScope errors;
    EXPECT_EQ(c.answer, checkIVreturn(c.result));
    // A number of 0 marks cases that must leave the list empty, so the one-record check is skipped
    // for them.
    if (c.number == 0) {
      EXPECT_EQ(nullptr, errors.list()->getLastError());
      continue;
    }
    expectOneRecord(errors, c.number, c.warning, c.sqlState, c.stateIndex);
  }
}

TEST(SetConversionReturnLength, LengthOnlyForUsableOutput) {
  // The length survives for OK, truncated, illegal char and the cast value 3. It becomes 0 for the
  // three failures and for 7, so 3 keeps output here although checkIVreturn answers 1 for it.
  EXPECT_EQ(7u, setConversionReturnLength(TQ_CONV_OK, 7));
  EXPECT_EQ(7u, setConversionReturnLength(TQ_CONV_TRUNCATED, 7));
  EXPECT_EQ(7u, setConversionReturnLength(TQ_CONV_ILLEGAL_CHAR, 7));
  EXPECT_EQ(7u, setConversionReturnLength(static_cast<TqConvertReturn>(3), 7));
  EXPECT_EQ(0u, setConversionReturnLength(TQ_CONV_ERROR, 7));
  EXPECT_EQ(0u, setConversionReturnLength(TQ_CONV_BAD_TABLE, 7));
  EXPECT_EQ(0u, setConversionReturnLength(TQ_CONV_NO_CONVERTER, 7));
  EXPECT_EQ(0u, setConversionReturnLength(static_cast<TqConvertReturn>(7), 7));
}

std::string lower(const char* name) {
  std::string s(name);
  // Casting to unsigned char before tolower keeps bytes above 0x7F from reaching it as negative
  // values, which tolower does not accept.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name table proven the way the number table is: strictly ascending in
// the lookup's order (so halving finds every row) and exactly as many rows
// as its source has distinct names, each answering the smallest number the
// source gives that name.
void expectInverseOf(const TqCodePageName* source, unsigned int sourceRows,
                     const TqCodePageId* table, unsigned int rows) {
  // Keys are lowercased, so names differing only in case fold into one entry. std::map then orders
  // them by the same lowercase bytes the order check below uses.
  std::map<std::string, long> smallest;
  for (unsigned int i = 0; i < sourceRows; ++i) {
    // An unnamed row gives no entry, so the table's converter-less row never needs a name row.
    if (source[i].name == nullptr) continue;
    auto it = smallest.find(lower(source[i].name));
    // Keeps the smaller number whatever order the rows come in, e.g. UTF-16LE at 1014 and 1015
    // keeps 1014.
    if (it == smallest.end() || source[i].number < it->second)
      smallest[lower(source[i].name)] = source[i].number;
  }
  // The row count must equal the number of distinct names, so a duplicated or missing name fails
  // before order is checked.
  ASSERT_EQ(smallest.size(), rows);
  for (unsigned int i = 1; i < rows; ++i) {
    ASSERT_LT(lower(table[i - 1].name), lower(table[i].name)) << "row " << i;
  }
  for (const auto& entry : smallest) {
    // The lookup is given the lowercase key, so it must match even where the table spells the name
    // in another case.
    EXPECT_EQ(entry.second, ucnvMapToID(entry.first.c_str(), table, rows)) << entry.first;
  }
}

TEST(CodePageNames, ConverterNamesTableIsTheNumberTableTurnedRound) {
  // 343 named rows; UTF-16LE (1014, 1015) and IBM862 (2013, 2000000862)
  // each name two numbers.
  EXPECT_EQ(341u, ICUtoIANATableRows);
  expectInverseOf(IANAtoICUTable, IANAtoICUTableRows, ICUtoIANATable, ICUtoIANATableRows);
}

TEST(CodePageNames, DocumentedTableIsTheExportTableTurnedRound) {
  // The export table must itself ascend by number. With a documented table of equal size,
  // expectInverseOf then proves the 14 exported names distinct even after lowercasing.
  ASSERT_EQ(14u, IANAtoICUTableExportRows);
  for (unsigned int i = 1; i < IANAtoICUTableExportRows; ++i) {
    ASSERT_LT(IANAtoICUTableExport[i - 1].number, IANAtoICUTableExport[i].number) << "row " << i;
  }
  EXPECT_EQ(IANAtoICUTableExportRows, DocumentedICUtoIANATableRows);
  expectInverseOf(IANAtoICUTableExport, IANAtoICUTableExportRows, DocumentedICUtoIANATable,
                  DocumentedICUtoIANATableRows);
}

// The exported names are for other programs, so each must be a name ICU
// itself knows, for a code page whose number the main table also has.
TEST(CodePageNames, EveryExportedNameOpensInIcu) {
  for (unsigned int i = 0; i < IANAtoICUTableExportRows; ++i) {
    const TqCodePageName& row = IANAtoICUTableExport[i];
    SCOPED_TRACE(row.name);
    // Each exported number must also be in the main table, while the name opened below is the
    // exported spelling.
    EXPECT_NE(nullptr, ucnvIANAidToICUname(row.number));
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(row.name, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // A failed open has already been reported above, so only a returned converter is closed.
    if (cnv != nullptr) ucnv_close(cnv);
  }
}

TEST(CodePageNames, LookupsBothWays) {
  struct NumberCase {
    long number;
    const char* exported;  // null: no name
  } numbers[] = {
      {3, "US-ASCII"},    {4, "ISO-8859-1"},     {17, "Shift_JIS"},
      {1015, "UTF-16"},   {106, "UTF-8"},  // from the main table
      {1014, "UTF-16LE"}, {2000000000, nullptr}, {1, nullptr},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.number);
    // Exported spellings win where they exist: 4 gives ISO-8859-1 rather than ISO_8859-1:1987, and
    // 1015 gives UTF-16 rather than UTF-16LE.
    const char* name = ucnvIANAidToICUnameExport(c.number);
    if (c.exported == nullptr) {
      EXPECT_EQ(nullptr, name);
    } else {
      ASSERT_NE(nullptr, name);
      EXPECT_STREQ(c.exported, name);
    }
  }
  struct NameCase {
    const char* name;
    long number;
  } names[] = {
      {"utf-8", 106},
      {"WINDOWS-1252", 2252},
      {"utf-16le", 1014},  // the smaller of its two numbers
      {"ibm862", 2013},
      {"us-ascii", 3},  // from the documented names
      {"Utf-16", 1015},
      {"iso_8859-1:1987", 4},  // from the converter names
      {"ISO-8859-1", 4},
      {"mysql_ujis", 2000010032},
      {"nonsense", TQ_CP_NUMBER_UNKNOWN},
      {"", TQ_CP_NUMBER_UNKNOWN},
      {"utf-8 ", TQ_CP_NUMBER_UNKNOWN},
      {nullptr, TQ_CP_NUMBER_UNKNOWN},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    // Names are matched in any case against both name tables, but a trailing space, an empty name
    // or a null all give TQ_CP_NUMBER_UNKNOWN.
    EXPECT_EQ(c.number, ucnvICUnameToIANAid(c.name));
  }
  // The unknown-name answer is the same number as the main table's row without a converter.
  EXPECT_EQ(2000000000L, TQ_CP_NUMBER_UNKNOWN);
}

TEST(CodePageNumbers, WindowsTableAscendsAndLandsOnKnownNumbers) {
  // Rows ascend by Windows number so the lookup can halve. Every target must resolve in the main
  // table, so no Windows page leads to a number without a converter name.
  ASSERT_EQ(92u, WindowsToIANATableRows);
  for (unsigned int i = 1; i < WindowsToIANATableRows; ++i) {
    ASSERT_LT(WindowsToIANATable[i - 1].from, WindowsToIANATable[i].from) << "row " << i;
  }
  for (unsigned int i = 0; i < WindowsToIANATableRows; ++i) {
    const TqCodePageMap& row = WindowsToIANATable[i];
    EXPECT_EQ(row.to, ucnvWindowsToIANA(row.from)) << row.from;
    EXPECT_NE(nullptr, ucnvIANAidToICUname(row.to)) << row.from;
  }
  struct Case {
    long windows;
    long iana;
  } cases[] = {
      {1252, 2252},
      {65001, 106},
      {37, 2028},
      {28591, 4},
      {932, 2024},
      {1200, 1014},
      {1, TQ_CP_NO_MAPPING},
      {0, TQ_CP_NO_MAPPING},
      {-1252, TQ_CP_NO_MAPPING},
      {65002, TQ_CP_NO_MAPPING},
      {LONG_MAX, TQ_CP_NO_MAPPING},
      {LONG_MIN, TQ_CP_NO_MAPPING},
  };
  for (const auto& c : cases) EXPECT_EQ(c.iana, ucnvWindowsToIANA(c.windows)) << c.windows;
  // The no-mapping answer is LONG_MIN, below every real IANA number in the tables.
  EXPECT_EQ(LONG_MIN, TQ_CP_NO_MAPPING);
  const TqCodePageMap rows[] = {{10, 1}, {20, 2}};
  EXPECT_EQ(TQ_CP_NO_MAPPING, ucnvMapToIANAID(10, rows, 0));
  EXPECT_EQ(2, ucnvMapToIANAID(20, rows, 2));
  // As with names, only the given row count is searched, so 20 misses when one row is passed.
  EXPECT_EQ(TQ_CP_NO_MAPPING, ucnvMapToIANAID(20, rows, 1));
}

// Connection strings: one table, read in 8-bit and in UTF-16.
TEST(AppCodePage, ConnectionStringsInBothWidths) {
  struct Case {
    const char* connect;
    unsigned long dsnSize;
    long codePage;
    const char* dsn;  // null: left alone
  } cases[] = {
      {"DSN=sales;IANAAppCodePage=106", 16, 106, "sales"},
      {" dsn = my db ; ianaappcodepage = 4 ;", 16, 4, "my db"},
      {"IANAAPPCODEPAGE=2252", 16, 2252, nullptr},
      {"IANAAppCodePage=4;IANAAppCodePage=106", 16, 106, nullptr},  // the last one counts
      {"IANAAppCodePage=106;IANAAppCodePage=x", 16, TQ_CP_NO_MAPPING, nullptr},
      {"IANAAppCodePage=abc", 16, TQ_CP_NO_MAPPING, nullptr},
      {"IANAAppCodePage=", 16, TQ_CP_NO_MAPPING, nullptr},
      {"IANAAppCodePage=-4", 16, TQ_CP_NO_MAPPING, nullptr},
      {"IANAAppCodePage=99999999999999999999", 16, TQ_CP_NO_MAPPING, nullptr},
      {"XIANAAppCodePage=4;IANAAppCodePage", 16, TQ_CP_NO_MAPPING, nullptr},
      {"", 16, TQ_CP_NO_MAPPING, nullptr},
      {"DSN=averyverylongname", 5, TQ_CP_NO_MAPPING, "aver"},
      {"DSN=x", 0, TQ_CP_NO_MAPPING, nullptr},
      {"UID=a=b;DSN=c=d", 16, TQ_CP_NO_MAPPING, "c=d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connect);
    std::string connect = c.connect;
    // Prefilled with 0xEE, so an untouched buffer can be told from an empty copy.
    std::vector<unsigned char> dsn(24, 0xEE);
    // Keys match in any case and spaces around keys and values are trimmed, while inner spaces
    // stay ("my db"). The last IANAAppCodePage wins even when its value is invalid. Only the first
    // '=' splits key from value ("c=d"). A DSN size of 5 copies four characters plus the
    // terminator.
    EXPECT_EQ(c.codePage, ucnvAnsiIANAAppCodePage(tqText(connect.c_str()), connect.size(),
                                                  dsn.data(), c.dsnSize));
    // Widening each byte to one unit gives the same text in UTF-16, which holds because every case
    // is ASCII.
    std::vector<unsigned short> wide(connect.begin(), connect.end());
    std::vector<unsigned short> wideDsn(24, 0xEE);
    EXPECT_EQ(c.codePage,
              ucnvUnicodeIANAAppCodePage(wide.data(), wide.size(), wideDsn.data(), c.dsnSize));
    if (c.dsn == nullptr) {
      EXPECT_EQ(0xEE, dsn[0]);
      EXPECT_EQ(0xEE, wideDsn[0]);
    } else {
      EXPECT_STREQ(c.dsn, tqCStr(dsn.data()));
      std::string back(wideDsn.begin(), std::find(wideDsn.begin(), wideDsn.end(), 0));
      EXPECT_EQ(c.dsn, back);
      // The byte after the terminator must still be 0xEE, so the copy writes only the value and
      // its terminator.
      EXPECT_EQ(0xEE, dsn[std::string(c.dsn).size() + 1]);
    }
  }
  // A null connection string finds nothing. A null DSN buffer with a nonzero size is still
  // accepted, and the code page is found.
  EXPECT_EQ(TQ_CP_NO_MAPPING, ucnvAnsiIANAAppCodePage(nullptr, 5, nullptr, 0));
  std::string noDsn = "DSN=x;IANAAppCodePage=4";
  EXPECT_EQ(4, ucnvAnsiIANAAppCodePage(tqText(noDsn.c_str()), noDsn.size(), nullptr, 8));
}

// IACP and AppCodePage number code pages in another library's numbering,
// which cannot be mapped: when one of them decides, the answer is no code
// page and the error names the key; a later IANAAppCodePage decides instead.
TEST(AppCodePage, ForeignNumberingsAreRefusedAloud) {
  struct Case {
    const char* connect;
    long codePage;
    const char* refusedKey;  // null: nothing recorded
  } cases[] = {
      {"DSN=x;IACP=4", TQ_CP_NO_MAPPING, "IACP"},
      {" appcodepage = 1252 ", TQ_CP_NO_MAPPING, "AppCodePage"},
      {"IANAAppCodePage=106;IACP=4", TQ_CP_NO_MAPPING, "IACP"},
      {"IACP=4;IANAAppCodePage=106", 106, nullptr},
      {"IACPX=4;XAppCodePage=5", TQ_CP_NO_MAPPING, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connect);
    std::string connect = c.connect;
    std::vector<unsigned short> wide(connect.begin(), connect.end());
    // Each width runs in its own scope. The key that decides last sets the outcome: IACP after
    // IANAAppCodePage records one TQ_ERR_FOREIGN_CODE_PAGE, while IACP before it leaves lastNumber
    // at 0. Keys such as IACPX must not match.
    for (int width = 0; width < 2; ++width) {
      tqtest::ErrorListScope errors;
      long got = width == 0
                     ? ucnvAnsiIANAAppCodePage(tqText(connect.c_str()), connect.size(), nullptr, 0)
                     : ucnvUnicodeIANAAppCodePage(wide.data(), wide.size(), nullptr, 0);
      EXPECT_EQ(c.codePage, got);
      if (c.refusedKey == nullptr) {
        EXPECT_EQ(0, errors.lastNumber());
      } else {
        EXPECT_EQ(TQ_ERR_FOREIGN_CODE_PAGE, errors.lastNumber());
        EXPECT_EQ(1u, errors.list()->errorCount);
      }
    }
  }
}

TEST(AppCodePage, KeyEqualityAndNumbersInBothWidths) {
  struct EqualsCase {
    const char* name;
    const char* key;
    int equal;
  } equals[] = {
      {"DSN", "DSN", 1},  {"dsn", "DSN", 1}, {"Dsn", "dsn", 1}, {"DS", "DSN", 0},
      {"DSNX", "DSN", 0}, {"", "", 1},       {"", "DSN", 0},    {"D\xC3\x9FN", "DSN", 0},
  };
  // Comparison folds ASCII case only and needs equal lengths, so "DS" and "DSNX" both fail against
  // DSN.
  for (const auto& c : equals) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.key);
    std::string name = c.name;
    std::vector<unsigned short> wide(name.begin(), name.end());
    EXPECT_EQ(c.equal, ucnvEquals(tqText(name.c_str()), name.size(), c.key));
    EXPECT_EQ(c.equal, ucnvEquals(wide.data(), wide.size(), c.key));
  }
  unsigned short wideD[] = {0x0144, 'S', 'N'};  // the low byte of 0x144 is 'D'
  // A wide unit is compared whole, so one above 0xFF never matches a letter.
  EXPECT_EQ(0, ucnvEquals(wideD, 3, "DSN"));

  struct NumberCase {
    const char* text;
    int rc;
    long value;
  } numbers[] = {
      {"0", 0, 0},
      {"106", 0, 106},
      {"9223372036854775807", 0, LONG_MAX},
      {"9223372036854775808", 1, 0},
      {"", 1, 0},
      {"+1", 1, 0},
      {"1 ", 1, 0},
      {"1a", 1, 0},
  };
  // Only bare decimal digits up to LONG_MAX parse. A sign, a trailing space or letters return 1,
  // as does one past LONG_MAX.
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    std::vector<unsigned short> wide(text.begin(), text.end());
    // The -7 sentinel shows that a failed parse leaves the output untouched.
    long narrowValue = -7, wideValue = -7;
    EXPECT_EQ(c.rc, ucnvGetNumericValue(tqText(text.c_str()), text.size(), &narrowValue));
    EXPECT_EQ(c.rc, ucnvGetNumericValue(wide.data(), wide.size(), &wideValue));
    EXPECT_EQ(c.rc == 0 ? c.value : -7, narrowValue);
    EXPECT_EQ(c.rc == 0 ? c.value : -7, wideValue);
  }
  unsigned short wideDigit[] = {0x0131};  // low byte '1'
  long value = -7;
  // As in the comparison above, a wide digit is judged by its whole unit, so this parse fails.
  EXPECT_EQ(1, ucnvGetNumericValue(wideDigit, 1, &value));
}

}  // namespace
