// Helpers shared by the platform layer's own files; not for other layers.
#ifndef TQ_PLATFORM_BOSINT_H
#define TQ_PLATFORM_BOSINT_H

#include <cstddef>

#include "platform/bos.h"
#include "runtime/but.h"

// Trace lines on standard output, flushed so they interleave with other
// output in order.
void bosTrace(const char* format, const unsigned char* text);

#endif
