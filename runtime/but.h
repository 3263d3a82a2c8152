// Byte primitives used across the library in place of the C library's own.
// They take their arguments to be valid: no null tests, no bounds beyond the
// counts given.
#ifndef TQ_RUNTIME_BUT_H
#define TQ_RUNTIME_BUT_H

// The library's texts are unsigned bytes; the system's and the C library's
// are char.  These are the one place where the two views meet, so a literal
// or a system path is handed over without a cast at each call.
inline const unsigned char* tqText(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}
inline unsigned char* tqText(char* s) { return reinterpret_cast<unsigned char*>(s); }
inline const char* tqCStr(const unsigned char* s) { return reinterpret_cast<const char*>(s); }
inline char* tqCStr(unsigned char* s) { return reinterpret_cast<char*>(s); }

// Copies N bytes first to last; DST may overlap SRC when it lies below it.
void BUTMEMCP(void* dst, const void* src, unsigned long n);
// Copies N bytes last to first; DST may overlap SRC when it lies above it.
void BUTMMCPD(void* dst, const void* src, unsigned long n);
// Unsigned comparison of N bytes: 0 when equal (and for N == 0), 1 when at
// the first difference A's byte is greater, -1 when smaller.
int BUTMMCMP(const void* a, const void* b, unsigned long n);
// Appends SRC to DST; returns the address of the result's terminator.
unsigned char* BUTSTCAT(unsigned char* dst, const unsigned char* src);
// strcmp reduced to exactly -1, 0 or 1.
int BUTSTCMP(const unsigned char* a, const unsigned char* b);
// Copies SRC with its terminator; returns the address of the terminator
// written in DST, so copies chain.
unsigned char* BUTSTCPY(unsigned char* dst, const unsigned char* src);
// Bytes before the terminator, read a word at a time once aligned.
unsigned long BUTSTLEN(const unsigned char* s);
// Sets N bytes to the low byte of VALUE.
void BUTU8FIL(void* dst, int value, unsigned long n);
// Sets N bytes to zero.
void memZero(void* p, unsigned long n);
// Sets WORDS 4-byte words to zero; P is 4-byte aligned.
void memZero4Byte(void* p, unsigned long words);
// Copies N bytes; the areas must not overlap.
void fastMemCopy(void* dst, const void* src, unsigned long n);

#endif
