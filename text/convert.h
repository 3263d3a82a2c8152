// Conversions: numbers to decimal text, hexadecimal text to bytes, ICU
// status codes to error records and result codes, 8-bit text to UTF-16
// through an open ICU converter, UTF-16 byte swapping, and code-page numbers
// to ICU converter names.
#ifndef TQ_TEXT_CONVERT_H
#define TQ_TEXT_CONVERT_H

#include <unicode/ucnv.h>
#include <unicode/utypes.h>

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

// COUNT hexadecimal digits of TEXT into ceil(COUNT / 2) bytes of DST.
// 0 on success; 1 with error 2708 recorded at the first bad digit.
int dehexify(unsigned char* dst, const unsigned char* text, unsigned long count);

// Records the warning or error for a failing ICU status; 0 when the caller
// may go on, 1 when it must fail.
int checkICUreturn(UErrorCode status);
TqConvertReturn mapICUreturn(UErrorCode status);

TqConvertReturn jwAnsiToUCS2(unsigned short* dst, unsigned long capacity, const unsigned char* src,
                             unsigned long length, unsigned long* written,
                             unsigned long* consumed, UConverter* converter, int swap);
// Exchanges the two bytes of COUNT units; DST may equal SRC.
void jwUCS2Swap(unsigned short* dst, const unsigned short* src, unsigned long count);

struct TqCodePageName {
  long number;
  const char* name;
};
extern const TqCodePageName IANAtoICUTable[];
extern const unsigned int IANAtoICUTableRows;  // 344

const char* ucnvMapToName(long number, const TqCodePageName* table, unsigned int rows);
const char* ucnvIANAidToICUname(long number);

#endif
