// Conversions: numbers to decimal text and back, hexadecimal text to bytes
// and back, ICU status codes and conversion results to error records and
// result codes, 8-bit text to UTF-16 through an open ICU converter, UTF-8 to
// UTF-16 and back, UTF-16 byte swapping, code-page numbers to ICU converter
// names and back, and the code page named in a connection string.
#ifndef TQ_TEXT_CONVERT_H
#define TQ_TEXT_CONVERT_H

#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include "runtime/tqmsgnum.h"

enum TqConvertReturn {
  TQ_CONV_OK = 0,
  TQ_CONV_TRUNCATED = 1,
  TQ_CONV_ILLEGAL_CHAR = 2,
  TQ_CONV_ERROR = 4,
  TQ_CONV_BAD_TABLE = 5,
  TQ_CONV_NO_CONVERTER = 6
};

// Decimal digits of VALUE into BUFFER, at most MAXLENGTH of them, no
// terminator.  Answers the characters written, 0 (nothing written, except a
// '-' for a negative value whose magnitude did not fit) when they do not fit.
unsigned int convert(unsigned char* buffer, unsigned int maxLength, unsigned long value);
unsigned int convert(unsigned char* buffer, unsigned int maxLength, long value);
unsigned int convert(unsigned char* buffer, unsigned int maxLength, unsigned int value);
unsigned int convert(unsigned short* buffer, unsigned int maxLength, unsigned long value);
unsigned int convert(unsigned short* buffer, unsigned int maxLength, unsigned int value);
// Terminated forms; BUFFER holds 21 units.
unsigned short convert(unsigned short* buffer, unsigned long value);
unsigned short convert(unsigned char* buffer, long value);

// Decimal text to a number: white space, one '+' (the signed forms also
// take one '-' instead), at least one decimal digit, white space, and
// nothing else.  White space is the ASCII blank, tab, line feed, vertical
// tab, form feed and carriage return.  TEXT is NUL-terminated, or LENGTH
// bytes long (a NUL byte inside them is not a digit).  Answers 0 with the
// number in *VALUE; 1 with *VALUE untouched and one error recorded with the
// text as parameter: 2702 when the text is not such a number (an empty or
// blank text included), else 2701 when its value does not fit the type.
int convert(const unsigned char* text, unsigned long* value);
int convert(const unsigned char* text, long* value);
int convert(const unsigned char* text, unsigned int* value);
int convert(const unsigned char* text, int* value);
int convert(const unsigned char* text, unsigned short* value);
int convert(const unsigned char* text, short* value);
int convert(const unsigned char* text, unsigned char* value);
int convert(const unsigned char* text, signed char* value);
int convert(const unsigned char* text, unsigned long length, unsigned long* value);
int convert(const unsigned char* text, unsigned long length, long* value);
int convert(const unsigned char* text, unsigned long length, unsigned int* value);
int convert(const unsigned char* text, unsigned long length, int* value);
int convert(const unsigned char* text, unsigned long length, unsigned short* value);
int convert(const unsigned char* text, unsigned long length, short* value);
int convert(const unsigned char* text, unsigned long length, unsigned char* value);
int convert(const unsigned char* text, unsigned long length, signed char* value);

// VALUE in a field of exactly WIDTH bytes at FIELD, padded with blanks:
// right-aligned when LEFTALIGN is 0, left-aligned otherwise; a negative
// value has a '-' before its digits.  No terminator.  Answers the
// characters of the number (sign included); when they do not fit, the whole
// field is filled with '*' and the answer is 0.
unsigned int convert(unsigned char* field, unsigned int width, unsigned int value, int leftAlign);
unsigned int convert(unsigned char* field, unsigned int width, int value, int leftAlign);

// The UTF-16 forms with each unit written with its two bytes exchanged, for
// callers that keep text in the opposite byte order; otherwise as convert.
unsigned int convertUTF16Swap(unsigned short* buffer, unsigned int maxLength, unsigned int value);
unsigned int convertUTF16Swap(unsigned short* buffer, unsigned int maxLength, unsigned long value);

// COUNT hexadecimal digits of TEXT ('0'-'9', 'A'-'F', 'a'-'f') into
// ceil(COUNT / 2) bytes of DST, the first digit of each pair in the high half;
// an odd last digit becomes a byte whose low half is 0.  No terminator.
// 0 on success; 1 with error 2708 recorded at the first character that is not
// a hexadecimal digit, the bytes before it already written.
int dehexify(unsigned char* dst, const unsigned char* text, unsigned long count);
// The same, writing every decoded byte equal to ESCAPE twice, so DST must
// hold twice ceil(COUNT / 2) bytes at worst.  *OUTLENGTH receives the bytes
// written, also when a bad digit ends the decoding.
int dehexify(unsigned char* dst, const unsigned char* text, unsigned long count,
             unsigned char escape, unsigned long* outLength);
// The same for UTF-16 hexadecimal text; a unit above 0xFF is never a digit.
int wideDehexify(unsigned char* dst, const unsigned short* text, unsigned long count);
// dehexify for texts of any size (the counts are 64-bit throughout).
int dehexifyHuge(unsigned char* dst, const unsigned char* text, unsigned long count);

// Upper-case hexadecimal digits of VALUE, padded with '0' to at least
// MINDIGITS, then a terminator: BUFFER holds max(16, MINDIGITS) + 1 bytes.
// Answers the digits written.
unsigned int hexify(unsigned char* buffer, unsigned long value, unsigned int minDigits);
// Two upper-case hexadecimal digits per byte of SRC (high half first) into
// DST, which holds 2 * COUNT bytes; no terminator.  DST may equal SRC (the
// bytes are then worked from the end); other overlaps are not allowed.
// Answers 2 * COUNT.
unsigned long hexify(unsigned char* dst, const unsigned char* src, unsigned long count);
// hexify of bytes for blocks of any size (the counts are 64-bit throughout).
unsigned long hexifyHuge(unsigned char* dst, const unsigned char* src, unsigned long count);
// The same digits as UTF-16 units: DST holds 2 * COUNT units and must not
// overlap SRC.  Answers 2 * COUNT.
unsigned long wideHexify(unsigned short* dst, const unsigned char* src, unsigned long count);
// 1 when all COUNT bytes of TEXT are hexadecimal digits, otherwise 0.
int isHexString(const unsigned char* text, unsigned long count);

// Error numbers recorded for ICU failures and bad hexadecimal text:
// runtime/tqmsgnum.h (TQ_ERR_BAD_HEX_DIGIT, TQ_ERR_ICU_*).

// Records the warning or error for a failing ICU status, with its SQL state
// and state index; 0 when the caller may go on (truncation, illegal
// character: warnings), 1 when it must fail.  U_ZERO_ERROR records nothing
// and answers 0; every other status, ICU's negative warnings included,
// records exactly one record.
int checkICUreturn(UErrorCode status);
// Records the warning or error that a conversion result stands for, as
// checkICUreturn does for the ICU status behind it: TQ_CONV_TRUNCATED warning
// 2735, TQ_CONV_ILLEGAL_CHAR warning 2736 (both answer 0), TQ_CONV_BAD_TABLE
// error 2738, TQ_CONV_NO_CONVERTER error 2739, any other non-zero value
// error 2737 (these answer 1).  TQ_CONV_OK records nothing and answers 0.
int checkIVreturn(TqConvertReturn result);
// LENGTH when RESULT left usable output (TQ_CONV_OK up to value 3),
// otherwise 0.
unsigned long setConversionReturnLength(TqConvertReturn result, unsigned long length);
// The conversion result for an ICU status; records nothing.
TqConvertReturn mapICUreturn(UErrorCode status);

// Converts LENGTH bytes of SRC through the caller's open CONVERTER into DST,
// which holds CAPACITY units, flushing the converter (each call is complete).
// A terminator follows the output when room is left; with SWAP non-zero the
// units produced are byte-swapped.  *WRITTEN (units produced) and *CONSUMED
// (source bytes read) are set when given, whatever the result.  A null DST or
// SRC or a CAPACITY of 0 answers TQ_CONV_ERROR at once, touching nothing.
// Records nothing: the caller decides what a failure means.  Output that
// fills DST exactly answers TQ_CONV_OK without a terminator.
TqConvertReturn jwAnsiToUCS2(unsigned short* dst, unsigned long capacity, const unsigned char* src,
                             unsigned long length, unsigned long* written, unsigned long* consumed,
                             UConverter* converter, int swap);
// The same conversion as one whole call of ICU's ucnv_toUChars, which resets
// the converter first and keeps room for a terminator: output that fills
// DST exactly answers TQ_CONV_TRUNCATED.  *WRITTEN receives the units
// actually in DST (at most CAPACITY, also on truncation).  A SRC longer than
// ICU can count (2^31 - 1 bytes) answers TQ_CONV_ERROR at once.
TqConvertReturn jwAnsiToUCS2(unsigned short* dst, unsigned long capacity, const unsigned char* src,
                             unsigned long length, unsigned long* written, UConverter* converter,
                             int swap);
// UTF-8 to UTF-16 and back without a converter.  DST holds CAPACITY units
// (bytes for UTF-8); a terminator follows the output when room is left.
// Answers TQ_CONV_OK; TQ_CONV_TRUNCATED when DST is too small or exactly
// full, with the whole characters that fit written (never half a surrogate
// pair or part of a UTF-8 sequence) and counted in *WRITTEN;
// TQ_CONV_ILLEGAL_CHAR for ill-formed input or a lone surrogate (nothing
// usable produced: *WRITTEN 0, DST starts with a terminator); or
// TQ_CONV_ERROR for a null DST or SRC, a CAPACITY of 0 or a SRC longer than
// 2^31 - 1 units, with DST and *WRITTEN untouched.  Records nothing.
TqConvertReturn ConvUTF8ToUTF16(unsigned short* dst, unsigned long capacity,
                                const unsigned char* src, unsigned long length,
                                unsigned long* written);
TqConvertReturn ConvUTF16ToUTF8(unsigned char* dst, unsigned long capacity,
                                const unsigned short* src, unsigned long length,
                                unsigned long* written);
// Exchanges the two bytes of COUNT units; DST may equal SRC.
void jwUCS2Swap(unsigned short* dst, const unsigned short* src, unsigned long count);

struct TqCodePageName {
  long number;
  const char* name;
};
extern const TqCodePageName IANAtoICUTable[];
extern const unsigned int IANAtoICUTableRows;  // 344

// The name in the row of TABLE (ROWS rows, ascending by number) whose number
// is NUMBER, found by halving; null when there is none.
const char* ucnvMapToName(long number, const TqCodePageName* table, unsigned int rows);
// The ICU converter name for a code-page number, or null (for which ICU's
// ucnv_open opens its default converter).
const char* ucnvIANAidToICUname(long number);

// The same as ucnvIANAidToICUname, but a number of IANAtoICUTableExport
// (the registry's preferred names, for texts that leave this system) is
// answered from there first.
extern const TqCodePageName IANAtoICUTableExport[];
extern const unsigned int IANAtoICUTableExportRows;
const char* ucnvIANAidToICUnameExport(long number);

// Converter names back to code-page numbers.  Rows are sorted by name,
// ASCII letters compared without case; a name with several numbers keeps
// the smallest.
struct TqCodePageId {
  const char* name;
  long number;
};
// The number that no name maps to: the answer for an unknown name.
constexpr long TQ_CP_NUMBER_UNKNOWN = 2000000000L;
// The inverse of IANAtoICUTableExport and of IANAtoICUTable.
extern const TqCodePageId* const DocumentedICUtoIANATable;
extern const unsigned int DocumentedICUtoIANATableRows;
extern const TqCodePageId* const ICUtoIANATable;
extern const unsigned int ICUtoIANATableRows;
// The number in the row of TABLE (ROWS rows, sorted as above) whose name
// equals NAME without regard to ASCII case, found by halving;
// TQ_CP_NUMBER_UNKNOWN when there is none or NAME is null.
long ucnvMapToID(const char* name, const TqCodePageId* table, unsigned int rows);
// NAME looked up in DocumentedICUtoIANATable, then in ICUtoIANATable.
long ucnvICUnameToIANAid(const char* name);

// Other numberings of code pages to the numbers of IANAtoICUTable.  Rows
// ascend by the foreign number.
struct TqCodePageMap {
  long from;
  long to;
};
// The answer for a number that no row holds.
constexpr long TQ_CP_NO_MAPPING = -9223372036854775807L - 1;
extern const TqCodePageMap WindowsToIANATable[];
extern const unsigned int WindowsToIANATableRows;
// The TO of the row of TABLE (ROWS rows) whose FROM is NUMBER, found by
// halving; TQ_CP_NO_MAPPING when there is none.
long ucnvMapToIANAID(long number, const TqCodePageMap* table, unsigned int rows);
// A Windows code-page number (1252, 65001, ...) to its IANA number.
long ucnvWindowsToIANA(long number);

// The application code page of a connection string: pairs NAME=VALUE
// separated by ';', blanks around names and values ignored.  The key
// "IANAAppCodePage" (ASCII letters in any case) gives an IANA number in
// decimal.  The keys "IACP" and "AppCodePage" give a number of another
// conversion library's numbering, which this library cannot map to IANA
// numbers: such a key is refused rather than ignored.  The value of the key
// "DSN" is copied into DSN (DSNSIZE units with its terminator, cut to fit;
// left alone when null, when DSNSIZE is 0 or when there is no such key).
// LENGTH counts the units of CONNECT.  Answers the code page of the last
// code-page key, or TQ_CP_NO_MAPPING when there is none, when its value is
// not a decimal number, or when it is IACP or AppCodePage; only the last
// records an error, TQ_ERR_FOREIGN_CODE_PAGE with the key's name.
long ucnvAnsiIANAAppCodePage(const unsigned char* connect, unsigned long length, unsigned char* dsn,
                             unsigned long dsnSize);
long ucnvUnicodeIANAAppCodePage(const unsigned short* connect, unsigned long length,
                                unsigned short* dsn, unsigned long dsnSize);
// 1 when the NAMELENGTH units of NAME equal the NUL-terminated ASCII KEY,
// ASCII letters compared without case; otherwise 0.
int ucnvEquals(const unsigned char* name, unsigned long nameLength, const char* key);
int ucnvEquals(const unsigned short* name, unsigned long nameLength, const char* key);
// The LENGTH units of TEXT as a decimal number without sign or blanks into
// *VALUE: 0, or 1 (VALUE untouched) when they are not such a number or it
// exceeds the largest signed 64-bit value.  Records nothing.
int ucnvGetNumericValue(const unsigned char* text, unsigned long length, long* value);
int ucnvGetNumericValue(const unsigned short* text, unsigned long length, long* value);

#endif
