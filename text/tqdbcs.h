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
  TQ_CP_SBCS = 4  // single-byte text
};

// Size in bytes (1-4) of the character starting at P.  UTF-8 sizes come from
// the first byte alone (a stray continuation byte is 1, 0xF8-0xFF are 4);
// every other type gives 2 for a lead byte and 1 otherwise.  The NUL is 1.
unsigned int tqCharSize(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
// P plus the size of its character.  Does not stop at a NUL: the caller
// tests for its terminator or its length.
const unsigned char* tqCharNext(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned char* tqCharNext(unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned long tqCharNext(const unsigned char* base, unsigned long offset, tqCPType type);
// Start of the character that ends just before P; BEGIN when P is BEGIN.
// UTF-8 looks back over at most three continuation bytes to a byte of 0xC0
// or above, else answers P - 1.  Under a double-byte locale the answer is
// found by walking from BEGIN; under a single-byte locale it is P - 1.
const unsigned char* tqCharPrev(const unsigned char* begin, const unsigned char* p,
                                tqCPType type = TQ_CP_ANSI);
unsigned long tqCharPrev(const unsigned char* base, unsigned long offset, tqCPType type);
// Start of the last character before the terminator (the terminator itself
// for an empty text), or the offset of the last character that starts
// before LENGTH (0 for a length of 0).  Characters are found by stepping
// from the start, so the answer is a character boundary of the forward walk.
const unsigned char* tqCharLast(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned long tqCharLast(const unsigned char* base, unsigned long length, tqCPType type);
// 1 when the characters at A and B have the same size and the same bytes.
// A character is never taken to reach over a NUL.
unsigned short tqCharEqual(const unsigned char* a, const unsigned char* b,
                           tqCPType type = TQ_CP_ANSI);
unsigned short tqCharEqual(const unsigned char* baseA, unsigned long offsetA,
                           const unsigned char* baseB, unsigned long offsetB, tqCPType type);
// Number of characters before the terminator, or of characters that start
// within LENGTH bytes (a last one cut by LENGTH counts).  For TQ_CP_UCS2 the
// buffer holds UTF-16 units: the number of units before a zero unit, or
// LENGTH / 2.  A UTF-8 sequence cut by the terminator counts as one.
unsigned long tqCharLen(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned long tqCharLen(const unsigned char* p, unsigned long length, tqCPType type);
// UTF-8 characters that fit completely within LENGTH bytes, sizes by the
// first byte alone (a stray continuation byte or a NUL is one character).
unsigned long tqUTF8CharLen(const unsigned char* p, unsigned long length);

// 16-bit booleans: 1 or 0.  A lead byte is one that forms a complete 2-byte
// character of the current locale with the byte after it (never under the C
// locale).  The classes decode the character through the current locale
// whatever the type; NUL and bytes that are no character of the locale are
// in none of them.
unsigned short tqIsLeadByte(const unsigned char* p);
unsigned short tqIsLeadByte(const unsigned char* base, unsigned long offset);
unsigned short tqIsWhiteSpace(const unsigned char* p);
unsigned short tqIsWhiteSpace(const unsigned char* base, unsigned long offset);
unsigned short tqIsAlpha(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
unsigned short tqIsAlphaNumeric(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
// The same classes for counted text, of which only LEFT bytes from P are the
// caller's: the decode reads no byte past them, and a character that LEFT
// cuts short is in none of the classes.  LEFT 0 is in none.
unsigned short tqIsWhiteSpaceWithin(const unsigned char* p, unsigned long left);
unsigned short tqIsAlphaWithin(const unsigned char* p, unsigned long left);
unsigned short tqIsAlphaNumericWithin(const unsigned char* p, unsigned long left);
// The C locale's white space (space, tab, line feed, vertical tab, form feed,
// carriage return) in every locale and for 8-bit and UTF-16 units alike: for
// walks unit by unit that must neither decode a character nor look past a
// count.  In UTF-8, UTF-16 and the double-byte code pages no part of a longer
// character is one of these.
template <typename Unit>
constexpr bool tqIsAsciiSpace(Unit c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
// 1 when P is the second byte of a double-byte character, found by stepping
// from BEGIN (the start of the text) with the lead-byte rule; P must not lie
// beyond the terminator.
unsigned short tqIs2ndByte(const unsigned char* begin, const unsigned char* p);
// 1 when the byte at P is C and P does not lie inside a double-byte
// character (same walk as tqIs2ndByte).
unsigned short tqStrSBCSChar(const unsigned char* begin, const unsigned char* p, unsigned char c);
// First character at or after P that is not white space (the terminator
// when all of it is).
const unsigned char* tqSkipBlanks(const unsigned char* p, tqCPType type = TQ_CP_ANSI);
inline unsigned char* tqSkipBlanks(unsigned char* p, tqCPType type = TQ_CP_ANSI) {
  return const_cast<unsigned char*>(tqSkipBlanks(static_cast<const unsigned char*>(p), type));
}

// In-place case mapping of 8-bit text in the locale's code page, character
// by character through javaToUpper/javaToLower; null or empty text is left
// alone, and so are bytes that are no character of the locale and
// characters whose other case would encode to a different byte length.  The
// LENGTH forms touch at most LENGTH bytes (a character that would reach
// past them is left as it is) and stop at a NUL.
void strUpper(unsigned char* s);
void strUpper(unsigned char* s, unsigned long length);
void strLower(unsigned char* s);
void strLower(unsigned char* s, unsigned long length);

// Case of one code point: ASCII and Latin-1 by range (0xF7 <-> 0xD7 too;
// 0xB5 and 0xDF keep their case), from 0xFF up by ICU's simple mapping.
unsigned int javaToUpper(unsigned int c);
unsigned int javaToLower(unsigned int c);

// UTF-16: next character (two units over a high surrogate followed by its
// low surrogate, one unit otherwise, so a lone high surrogate before the
// terminator never steps over it).
const unsigned short* tqCharNext(const unsigned short* p);
unsigned short* tqCharNext(unsigned short* p);
// The same as a unit offset from BASE.
unsigned long tqCharNext(const unsigned short* base, unsigned long offset);
// Start of the character that ends just before P; BEGIN when P is BEGIN.
// Two units back only over a complete pair (a low surrogate with a high one
// before it, not before BEGIN), so the answer agrees with tqCharNext.
const unsigned short* tqCharPrev(const unsigned short* begin, const unsigned short* p);
// Start of the last character before the terminator (the terminator for an
// empty text).
const unsigned short* tqCharLast(const unsigned short* p);
// Characters before the terminator: a complete pair counts once, a lone
// surrogate once.
unsigned long tqCharLen(const unsigned short* p);

// UTF-16 classes of the code point at P (a complete pair is joined, a lone
// surrogate is itself): ICU white space, ICU letter, and '0'-'9' or an ICU
// letter.  The terminator is in none.  The Swap form reads units stored in
// the opposite byte order.
unsigned short tqIsWhiteSpace(const unsigned short* p);
unsigned short tqIsWhiteSpaceUTF16Swap(const unsigned short* p);
unsigned short tqIsAlpha(const unsigned short* p);
unsigned short tqIsAlphaNumeric(const unsigned short* p);
// First character at or after P that is not ICU white space.
const unsigned short* tqSkipBlanks(const unsigned short* p);
inline unsigned short* tqSkipBlanks(unsigned short* p) {
  return const_cast<unsigned short*>(tqSkipBlanks(static_cast<const unsigned short*>(p)));
}

// In-place case mapping of UTF-16 text by code point (ICU simple mapping),
// NUL-terminated or COUNT units.  A pair is mapped as one code point; a
// mapping that would change the number of units is left out.  Null is
// accepted and left alone.
void strUpper(unsigned short* s);
void strUpper(unsigned short* s, unsigned long count);
void strLower(unsigned short* s);
void strLower(unsigned short* s, unsigned long count);

#endif
