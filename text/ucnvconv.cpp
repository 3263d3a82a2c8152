// ICU status codes to error records and conversion results, and code-page
// numbers to the names of ICU converters.
#include "runtime/tqerror.h"
#include "text/convert.h"

namespace {

// State indexes: catalog messages whose text is the SQL state of a record.
const unsigned short kStateIndexTruncated = 4;  // "01004"
const unsigned short kStateIndexWarning = 2;    // "01000"
const unsigned short kStateIndexGeneral = 60;   // "HY000"

// Sets the fixed SQL state and state index on a record just made.  The
// shared static records (memory error, dummy) belong to nobody and keep
// theirs.
void setState(TqError& record, const char* state, unsigned short stateIndex) {
  if (record.isStatic()) return;
  unsigned int i = 0;
  for (; i < 5 && state[i] != 0; ++i) record.sqlState[i] = static_cast<unsigned char>(state[i]);
  record.sqlState[i] = 0;
  record.interfaceCode = stateIndex;
}

}  // namespace

int checkICUreturn(UErrorCode status) {
  switch (status) {
    case U_ZERO_ERROR:
      return 0;
    case U_BUFFER_OVERFLOW_ERROR:
      setState(addWarning(TQ_ERR_ICU_TRUNCATED), "01004", kStateIndexTruncated);
      return 0;
    case U_ILLEGAL_CHAR_FOUND:
      setState(addWarning(TQ_ERR_ICU_ILLEGAL_CHAR), "01000", kStateIndexWarning);
      return 0;
    case U_FILE_ACCESS_ERROR:
      setState(addError(TQ_ERR_ICU_NO_DATA), "HY000", kStateIndexGeneral);
      return 1;
    case U_INVALID_TABLE_FORMAT:
    case U_INVALID_TABLE_FILE:
      setState(addError(TQ_ERR_ICU_BAD_TABLE), "HY000", kStateIndexGeneral);
      return 1;
    default:
      // ICU's negative warning codes land here too: the callers only ask
      // after ICU reported a failure, so anything unexpected fails.
      setState(addError(TQ_ERR_ICU_FAILURE), "HY000", kStateIndexGeneral);
      return 1;
  }
}

TqConvertReturn mapICUreturn(UErrorCode status) {
  switch (status) {
    case U_ZERO_ERROR:
      return TQ_CONV_OK;
    case U_STRING_NOT_TERMINATED_WARNING:
    case U_BUFFER_OVERFLOW_ERROR:
      return TQ_CONV_TRUNCATED;
    case U_ILLEGAL_CHAR_FOUND:
      return TQ_CONV_ILLEGAL_CHAR;
    case U_FILE_ACCESS_ERROR:
      return TQ_CONV_NO_CONVERTER;
    case U_INVALID_TABLE_FORMAT:
    case U_INVALID_TABLE_FILE:
      return TQ_CONV_BAD_TABLE;
    default:
      return TQ_CONV_ERROR;
  }
}

const char* ucnvMapToName(long number, const TqCodePageName* table, unsigned int rows) {
  // Signed bounds: high drops below low (to -1 at worst) when the number is
  // smaller than every row.
  long low = 0;
  long high = static_cast<long>(rows) - 1;
  while (low <= high) {
    long middle = (low + high) / 2;
    if (number == table[middle].number) return table[middle].name;
    if (number > table[middle].number) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return nullptr;
}

const char* ucnvIANAidToICUname(long number) {
  return ucnvMapToName(number, IANAtoICUTable, IANAtoICUTableRows);
}
