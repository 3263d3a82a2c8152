// Conversions: numbers to decimal text, hexadecimal text to bytes, ICU
// status codes to error records and result codes, 8-bit text to UTF-16
// through an open ICU converter, UTF-16 byte swapping, and code-page numbers
// to ICU converter names.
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

// COUNT hexadecimal digits of TEXT ('0'-'9', 'A'-'F', 'a'-'f') into
// ceil(COUNT / 2) bytes of DST, the first digit of each pair in the high half;
// an odd last digit becomes a byte whose low half is 0.  No terminator.
// 0 on success; 1 with error 2708 recorded at the first character that is not
// a hexadecimal digit, the bytes before it already written.
int dehexify(unsigned char* dst, const unsigned char* text, unsigned long count);

// Upper-case hexadecimal digits of VALUE, padded with '0' to at least
// MINDIGITS, then a terminator: BUFFER holds max(16, MINDIGITS) + 1 bytes.
// Answers the digits written.
unsigned int hexify(unsigned char* buffer, unsigned long value, unsigned int minDigits);
// Two upper-case hexadecimal digits per byte of SRC (high half first) into
// DST, which holds 2 * COUNT bytes; no terminator.  DST may equal SRC (the
// bytes are then worked from the end); other overlaps are not allowed.
// Answers 2 * COUNT.
unsigned long hexify(unsigned char* dst, const unsigned char* src, unsigned long count);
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

#endif
