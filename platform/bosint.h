// Helpers shared by the platform layer's own files; not for other layers.
#ifndef TQ_PLATFORM_BOSINT_H
#define TQ_PLATFORM_BOSINT_H

#include <cstddef>

// OUT (SIZE bytes) receives A, B and C (nulls count as empty) one after the
// other.  False, with OUT empty, when they do not fit together with the
// terminator: callers refuse such a path rather than use a cut one.
bool bosJoinPath(unsigned char* out, std::size_t size, const unsigned char* a,
                 const unsigned char* b = nullptr, const unsigned char* c = nullptr,
                 const unsigned char* d = nullptr);

inline const unsigned char* bosU(const char* s) { return reinterpret_cast<const unsigned char*>(s); }
inline const char* bosC(const unsigned char* s) { return reinterpret_cast<const char*>(s); }

// Trace lines on standard output, flushed so they interleave with other
// output in order.
void bosTrace(const char* format, const unsigned char* text);

#endif
