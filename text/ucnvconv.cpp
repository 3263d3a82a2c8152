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

// The search by halving that every code-page table uses: ORDER(i) tells
// whether the key sorts before (negative), at (0) or after row i.  Answers
// the row, or -1.  Signed bounds: high drops below low (to -1 at worst) when
// the key is smaller than every row.
template <typename Order>
long findRow(unsigned int rows, Order order) {
  long low = 0;
  long high = static_cast<long>(rows) - 1;
  while (low <= high) {
    long middle = (low + high) / 2;
    int side = order(static_cast<unsigned int>(middle));
    if (side == 0) return middle;
    if (side > 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

int compareNumbers(long a, long b) { return a < b ? -1 : (a > b ? 1 : 0); }

int lowerAscii(unsigned int c) {
  return c >= 'A' && c <= 'Z' ? static_cast<int>(c - 'A' + 'a') : static_cast<int>(c);
}

// The order of the name tables: ASCII letters without case, then unit value.
int compareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = lowerAscii(static_cast<unsigned char>(*a));
    int y = lowerAscii(static_cast<unsigned char>(*b));
    if (x != y || x == 0) return x - y;
  }
}

template <typename Unit>
bool isBlank(Unit c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Unit>
int equalsKey(const Unit* name, unsigned long nameLength, const char* key) {
  if ((name == nullptr && nameLength > 0) || key == nullptr) return 0;
  unsigned long i = 0;
  for (; i < nameLength; ++i) {
    if (key[i] == 0) return 0;
    if (lowerAscii(name[i]) != lowerAscii(static_cast<unsigned char>(key[i]))) return 0;
  }
  return key[i] == 0 ? 1 : 0;
}

template <typename Unit>
int numericValue(const Unit* text, unsigned long length, long* value) {
  if (text == nullptr || length == 0) return 1;
  const unsigned long kMax = 9223372036854775807UL;
  unsigned long result = 0;
  for (unsigned long i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 1;
    unsigned long digit = static_cast<unsigned long>(text[i] - '0');
    if (result > (kMax - digit) / 10) return 1;
    result = result * 10 + digit;
  }
  *value = static_cast<long>(result);
  return 0;
}

// A stretch [begin, end) of a connection string without its outer blanks.
template <typename Unit>
void trim(const Unit* text, unsigned long* begin, unsigned long* end) {
  while (*begin < *end && isBlank(text[*begin])) ++*begin;
  while (*end > *begin && isBlank(text[*end - 1])) --*end;
}

// Keys that name the code page by the numbers of another conversion library,
// whose table of those numbers this library does not have.
const char* const kForeignCodePageKeys[] = {"IACP", "AppCodePage"};

template <typename Unit>
const char* foreignCodePageKey(const Unit* name, unsigned long nameLength) {
  for (const char* key : kForeignCodePageKeys) {
    if (equalsKey(name, nameLength, key) != 0) return key;
  }
  return nullptr;
}

template <typename Unit>
long appCodePage(const Unit* connect, unsigned long length, Unit* dsn, unsigned long dsnSize) {
  long codePage = TQ_CP_NO_MAPPING;
  if (connect == nullptr) return codePage;
  // The foreign key that gave the answer, when one did: its number cannot be
  // mapped, and guessing would convert text in the wrong code page.
  const char* refusedKey = nullptr;
  for (unsigned long pair = 0; pair < length;) {
    unsigned long pairEnd = pair;
    while (pairEnd < length && connect[pairEnd] != ';') ++pairEnd;
    unsigned long equals = pair;
    while (equals < pairEnd && connect[equals] != '=') ++equals;
    if (equals < pairEnd) {
      unsigned long nameBegin = pair, nameEnd = equals;
      unsigned long valueBegin = equals + 1, valueEnd = pairEnd;
      trim(connect, &nameBegin, &nameEnd);
      trim(connect, &valueBegin, &valueEnd);
      const Unit* name = connect + nameBegin;
      const Unit* value = connect + valueBegin;
      unsigned long valueLength = valueEnd - valueBegin;
      if (equalsKey(name, nameEnd - nameBegin, "IANAAppCodePage") != 0) {
        long number = 0;
        codePage = numericValue(value, valueLength, &number) == 0 ? number : TQ_CP_NO_MAPPING;
        refusedKey = nullptr;
      } else if (const char* foreign = foreignCodePageKey(name, nameEnd - nameBegin)) {
        codePage = TQ_CP_NO_MAPPING;
        refusedKey = foreign;
      } else if (equalsKey(name, nameEnd - nameBegin, "DSN") != 0 && dsn != nullptr &&
                 dsnSize > 0) {
        unsigned long n = valueLength < dsnSize - 1 ? valueLength : dsnSize - 1;
        for (unsigned long i = 0; i < n; ++i) dsn[i] = value[i];
        dsn[n] = 0;
      }
    }
    pair = pairEnd + 1;
  }
  if (refusedKey != nullptr) addError(TQ_ERR_FOREIGN_CODE_PAGE) << tqText(refusedKey);
  return codePage;
}

}  // namespace

int checkICUreturn(UErrorCode status) {
  if (status == U_ZERO_ERROR) return 0;
  // ICU's negative warning codes fail too (one of them would map to
  // truncation): the callers only ask after ICU reported a failure, so
  // anything unexpected fails.
  if (status < U_ZERO_ERROR) return checkIVreturn(TQ_CONV_ERROR);
  return checkIVreturn(mapICUreturn(status));
}

int checkIVreturn(TqConvertReturn result) {
  switch (result) {
    case TQ_CONV_OK:
      return 0;
    case TQ_CONV_TRUNCATED:
      setState(addWarning(TQ_ERR_ICU_TRUNCATED), "01004", kStateIndexTruncated);
      return 0;
    case TQ_CONV_ILLEGAL_CHAR:
      setState(addWarning(TQ_ERR_ICU_ILLEGAL_CHAR), "01000", kStateIndexWarning);
      return 0;
    case TQ_CONV_NO_CONVERTER:
      setState(addError(TQ_ERR_ICU_NO_DATA), "HY000", kStateIndexGeneral);
      return 1;
    case TQ_CONV_BAD_TABLE:
      setState(addError(TQ_ERR_ICU_BAD_TABLE), "HY000", kStateIndexGeneral);
      return 1;
    default:
      setState(addError(TQ_ERR_ICU_FAILURE), "HY000", kStateIndexGeneral);
      return 1;
  }
}

unsigned long setConversionReturnLength(TqConvertReturn result, unsigned long length) {
  // Results 0 to 3 (complete, truncated, illegal character) leave output the
  // caller may use; the others leave whatever ICU happened to write.
  unsigned int value = static_cast<unsigned int>(result);
  return value <= 3 ? length : 0;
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
  long row = findRow(rows, [&](unsigned int i) { return compareNumbers(number, table[i].number); });
  return row >= 0 ? table[row].name : nullptr;
}

const char* ucnvIANAidToICUname(long number) {
  return ucnvMapToName(number, IANAtoICUTable, IANAtoICUTableRows);
}

const char* ucnvIANAidToICUnameExport(long number) {
  const char* name = ucnvMapToName(number, IANAtoICUTableExport, IANAtoICUTableExportRows);
  return name != nullptr ? name : ucnvIANAidToICUname(number);
}

long ucnvMapToID(const char* name, const TqCodePageId* table, unsigned int rows) {
  if (name == nullptr) return TQ_CP_NUMBER_UNKNOWN;
  long row = findRow(rows, [&](unsigned int i) { return compareNames(name, table[i].name); });
  return row >= 0 ? table[row].number : TQ_CP_NUMBER_UNKNOWN;
}

long ucnvICUnameToIANAid(const char* name) {
  long number = ucnvMapToID(name, DocumentedICUtoIANATable, DocumentedICUtoIANATableRows);
  if (number != TQ_CP_NUMBER_UNKNOWN) return number;
  return ucnvMapToID(name, ICUtoIANATable, ICUtoIANATableRows);
}

long ucnvMapToIANAID(long number, const TqCodePageMap* table, unsigned int rows) {
  long row = findRow(rows, [&](unsigned int i) { return compareNumbers(number, table[i].from); });
  return row >= 0 ? table[row].to : TQ_CP_NO_MAPPING;
}

long ucnvWindowsToIANA(long number) {
  return ucnvMapToIANAID(number, WindowsToIANATable, WindowsToIANATableRows);
}

long ucnvAnsiIANAAppCodePage(const unsigned char* connect, unsigned long length, unsigned char* dsn,
                             unsigned long dsnSize) {
  return appCodePage(connect, length, dsn, dsnSize);
}

long ucnvUnicodeIANAAppCodePage(const unsigned short* connect, unsigned long length,
                                unsigned short* dsn, unsigned long dsnSize) {
  return appCodePage(connect, length, dsn, dsnSize);
}

int ucnvEquals(const unsigned char* name, unsigned long nameLength, const char* key) {
  return equalsKey(name, nameLength, key);
}

int ucnvEquals(const unsigned short* name, unsigned long nameLength, const char* key) {
  return equalsKey(name, nameLength, key);
}

int ucnvGetNumericValue(const unsigned char* text, unsigned long length, long* value) {
  return numericValue(text, length, value);
}

int ucnvGetNumericValue(const unsigned short* text, unsigned long length, long* value) {
  return numericValue(text, length, value);
}
