#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "text/convert.h"

namespace {

using tqtest::ErrorListScope;
using tqtest::uc;

std::string state(const TqError* record) {
  std::string s;
  for (const unsigned short* p = record->sqlState; *p != 0 && s.size() < 5; ++p) {
    s += static_cast<char>(*p);
  }
  return s;
}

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
    SCOPED_TRACE(u_errorName(c.status));
    ErrorListScope errors;
    EXPECT_EQ(c.result, checkICUreturn(c.status));
    ASSERT_EQ(1u, errors.list()->errorCount + errors.list()->warningCount);
    TqError* record = errors.list()->getLastError();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.number, record->errorNumber);
    EXPECT_EQ(c.warning, record->isWarning() != 0);
    EXPECT_EQ(c.sqlState, state(record));
    EXPECT_EQ(c.stateIndex, record->interfaceCode);
  }
}

TEST(CheckICUreturn, SuccessRecordsNothing) {
  ErrorListScope errors;
  EXPECT_EQ(0, checkICUreturn(U_ZERO_ERROR));
  EXPECT_EQ(nullptr, errors.list()->getLastError());
}

TEST(CheckICUreturn, WithoutListLeavesSharedDummyRecordAlone) {
  // No list bound: the record handed back is the process-wide dummy, which
  // must not pick up a state meant for one failure.
  ASSERT_EQ(nullptr, TqErrorKeeper::getErrorList());
  EXPECT_EQ(1, checkICUreturn(U_FILE_ACCESS_ERROR));
  EXPECT_EQ(0, checkICUreturn(U_BUFFER_OVERFLOW_ERROR));
  EXPECT_EQ("", state(&DummyError));
  EXPECT_EQ(0, DummyError.interfaceCode);
}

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
  for (unsigned int i = 1; i < IANAtoICUTableRows; ++i) {
    ASSERT_LT(IANAtoICUTable[i - 1].number, IANAtoICUTable[i].number) << "row " << i;
  }
  EXPECT_EQ(3L, IANAtoICUTable[0].number);
  EXPECT_EQ(2000010032L, IANAtoICUTable[IANAtoICUTableRows - 1].number);
  for (unsigned int i = 0; i < IANAtoICUTableRows; ++i) {
    EXPECT_EQ(IANAtoICUTable[i].name, ucnvIANAidToICUname(IANAtoICUTable[i].number))
        << IANAtoICUTable[i].number;
  }
}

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
      ASSERT_NE(nullptr, name);
      EXPECT_STREQ(c.name, name);
    }
  }
}

TEST(CodePageTable, MapToNameOnSmallTables) {
  const TqCodePageName rows[] = {{10, "ten"}, {20, "twenty"}, {30, "thirty"}};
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
    UConverter* cnv = ucnv_open(ucnvIANAidToICUname(row.number), &status);
    if (U_SUCCESS(status)) {
      ASSERT_NE(nullptr, cnv);
      ucnv_close(cnv);
      ++opened;
      continue;
    }
    EXPECT_EQ(U_FILE_ACCESS_ERROR, status) << u_errorName(status);
    ErrorListScope errors;
    EXPECT_EQ(1, checkICUreturn(status));
    EXPECT_EQ(2739, errors.lastNumber());
  }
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
    std::vector<unsigned short> dst(c.input.size() + 1, 0xBEEF);
    unsigned long written = 0;
    EXPECT_EQ(TQ_CONV_OK, jwAnsiToUCS2(dst.data(), dst.size(), uc(c.input.c_str()), c.input.size(),
                                       &written, nullptr, cnv, 0));
    ucnv_close(cnv);
    EXPECT_EQ(c.expected, std::vector<unsigned short>(dst.begin(), dst.begin() + written));
    EXPECT_EQ(0, dst[written]);
  }
}

}  // namespace
