// Character layer: how many bytes a character takes, where the next and the
// previous one start, classification and in-place case mapping, for 8-bit
// text in the locale's code page (lead-byte rule), UTF-8, and for UTF-16.
#ifndef TQ_TEXT_TQDBCS_H
#define TQ_TEXT_TQDBCS_H

// How the bytes of an 8-bit text are encoded.
enum tqCPType {
  TQ_CP_ANSI = 1,  // the locale's multibyte code page (the default)
  TQ_CP_UCS2 = 2,  // the buffer holds UTF-16 units
  TQ_CP_UTF8 = 3,
  TQ_CP_SBCS = 4   // single-byte text
};

// Size in bytes (1-4) of the character starting at P.
unsigned int tqCharSize(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
const unsigned char* tqCharNext(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned char* tqCharNext(unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned long tqCharNext(const unsigned char* base, unsigned long offset, tqCPType type);
// Start of the character before P, never before BEGIN.
const unsigned char* tqCharPrev(const unsigned char* begin, const unsigned char* p,
                                tqCPType type = TQ_CP_ANSI);
unsigned long tqCharPrev(const unsigned char* base, unsigned long offset, tqCPType type);

// 16-bit booleans: 1 or 0.
unsigned short tqIsLeadByte(const unsigned char* p);
unsigned short tqIsLeadByte(const unsigned char* base, unsigned long offset);
unsigned short tqIsWhiteSpace(const unsigned char* p);
unsigned short tqIsWhiteSpace(const unsigned char* base, unsigned long offset);
unsigned short tqIsAlpha(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned short tqIsAlphaNumeric(const unsigned char* p, tqCPType type = TQ_CP_ANSI);

// In-place case mapping of 8-bit text; null or empty text is left alone.
void strUpper(unsigned char* s);
void strUpper(unsigned char* s, unsigned long length);
void strLower(unsigned char* s);
void strLower(unsigned char* s, unsigned long length);

unsigned int javaToUpper(unsigned int c);
unsigned int javaToLower(unsigned int c);

// UTF-16: next character (two units over a high surrogate followed by its
// low surrogate, one unit otherwise, so a lone high surrogate before the
// terminator never steps over it).
const unsigned short* tqCharNext(const unsigned short* p);
unsigned short* tqCharNext(unsigned short* p);
// The same as a unit offset from BASE.
unsigned long tqCharNext(const unsigned short* base, unsigned long offset);

// In-place case mapping of UTF-16 text by code point (ICU simple mapping),
// NUL-terminated or COUNT units.  A pair is mapped as one code point; a
// mapping that would change the number of units is left out.  Null is
// accepted and left alone.
void strUpper(unsigned short* s);
void strUpper(unsigned short* s, unsigned long count);
void strLower(unsigned short* s);
void strLower(unsigned short* s, unsigned long count);

#endif
