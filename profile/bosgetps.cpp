// The lookup over one cached profile file: a value, the keys of a section,
// or the section names, with the default for whatever finds nothing.
#include <stdio.h>

#include "platform/bos.h"
#include "profile/tqinifil.h"
#include "runtime/but.h"
#include "text/strfuncs.h"

namespace {

// First argument of every trace line after the first.
const char kTag[] = "GetProfileString:";

// A value is taken out of the image into this buffer, under the guard, so
// that the trace and the copy into the caller's buffer run without it.
constexpr unsigned long kValueBufSize = 2048;
// "[" + section name + "]" and the terminator.
constexpr unsigned long kHeaderBufSize = 528;
constexpr unsigned long kMaxSectionLen = kHeaderBufSize - 3;

const unsigned char kEmpty[] = "";

const char* asText(const unsigned char* s) { return tqCStr(s); }

// Places TEXT (LEN bytes) in OUT (SIZE >= 1 bytes): whole when it fits, with
// its length as the result, else cut to SIZE - 1 bytes with SIZE as the
// result.  CUT says TEXT is itself already a cut of a longer value, and
// the result must say so (SIZE) even when the cut text fits.
unsigned long placeText(const unsigned char* text, unsigned long len, bool cut,
                        unsigned char* out, unsigned long size) {
  if (len < size) {
    BUTMEMCP(out, text, len);
    out[len] = 0;
    return cut ? size : len;
  }
  BUTMEMCP(out, text, size - 1);
  out[size - 1] = 0;
  return size;
}

unsigned long placeDefault(const unsigned char* def, unsigned char* out, unsigned long size) {
  if (def == nullptr) def = kEmpty;
  return placeText(def, BUTSTLEN(def), false, out, size);
}

// "[" SECTION "]" into HEADER; false when the name is too long to build
// (then nothing can match it and the default applies).
bool buildHeader(const unsigned char* section, unsigned char* header) {
  unsigned long len = BUTSTLEN(section);
  if (len > kMaxSectionLen) return false;
  header[0] = '[';
  BUTMEMCP(header + 1, section, len);
  header[len + 1] = ']';
  header[len + 2] = 0;
  return true;
}

}  // namespace

unsigned long TqIniFileCache::listSections(unsigned char* out, unsigned long size) {
  unsigned long used = 0;
  unsigned char* from = image;
  for (;;) {
    unsigned char* open = strFind(from, '[');
    if (open == nullptr) break;
    unsigned char* close = strFind(open + 1, ']');
    if (close == nullptr) break;
    from = close + 1;
    if (open != image && open[-1] != '\n') continue;  // not a header
    // Two bytes stay free for this name's NUL and the final one.
    for (unsigned char* c = open + 1; c < close && used < size - 2; ++c) out[used++] = *c;
    out[used++] = 0;
    if (used >= size - 1) break;
  }
  out[used++] = 0;
  return used;
}

unsigned long TqIniFileCache::listKeys(unsigned char* start, unsigned char* end,
                                       unsigned char* out, unsigned long size) {
  unsigned char* close = strFind(start, ']');  // there: getSection matched it
  if (end - close == 2 && close[1] == '\n') return 0;

  unsigned char* p = close + 1;
  while (p < end && *p != 0 && *p != '\n') ++p;
  if (p < end && *p == '\n') ++p;
  while (p < end && isBlank(*p)) ++p;
  if (p >= end || *p == 0 || size == 1) {
    out[0] = 0;
    return 1;
  }

  // A comment needs its ";" or "#" right at the start of its line, on the
  // first line as on every other: blanks before it make it part of a key.
  unsigned long used = 0;
  bool lineStart = p[-1] == '\n';
  while (p < end && *p != 0 && used < size - 1) {
    unsigned char c = *p;
    if (c == '=' || (lineStart && (c == ';' || c == '#'))) {
      if (c == '=') out[used++] = 0;
      // The value (or the comment) is skipped; its line end starts a line.
      while (p < end && *p != 0 && *p != '\n') ++p;
      lineStart = false;
      continue;
    }
    ++p;
    if (c == '\n') {
      lineStart = true;
      continue;
    }
    out[used++] = c;
    lineStart = false;
  }
  out[used++] = 0;
  return used;
}

unsigned long TqIniFileCache::bosGetProfileString(const unsigned char* section,
                                                  const unsigned char* key,
                                                  const unsigned char* def, unsigned char* out,
                                                  unsigned long size, int* fromFile) {
  int unused = 0;
  if (fromFile == nullptr) fromFile = &unused;
  *fromFile = 0;
  if (size == 0) return 0;  // no room even for a terminator
  if (section == nullptr) return sectionNames(def, out, size, fromFile);

  const bool trace = BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_PROFILE);
  if (trace) traceRequest(section, key, def);
  unsigned char header[kHeaderBufSize];
  unsigned long result = 0;
  bool synced = proFileSync() == 0;
  if (synced) {
    TqSemaphoreHold hold(guard);
    *fromFile = imageIsWhole() ? 1 : 0;
  }
  if (!synced || !buildHeader(section, header)) {
    result = placeDefault(def, out, size);
  } else if (key != nullptr) {
    result = keyValue(header, key, def, out, size, trace);
  } else {
    result = sectionKeys(header, def, out, size);
  }
  if (trace) traceResult(key, out, size, result);
  return result;
}

unsigned long TqIniFileCache::sectionNames(const unsigned char* def, unsigned char* out,
                                           unsigned long size, int* fromFile) {
  if (proFileSync() != 0) return placeDefault(def, out, size);
  TqSemaphoreHold hold(guard);
  *fromFile = imageIsWhole() ? 1 : 0;
  if (loaded == 0) return placeDefault(def, out, size);
  if (size == 1) {
    out[0] = 0;
    return 1;
  }
  return listSections(out, size);
}

unsigned long TqIniFileCache::keyValue(const unsigned char* header, const unsigned char* key,
                                       const unsigned char* def, unsigned char* out,
                                       unsigned long size, bool trace) {
  unsigned char value[kValueBufSize];
  unsigned long valueLen = 0;
  bool cut = false;
  bool found = false;
  {
    TqSemaphoreHold hold(guard);
    unsigned char* start = nullptr;
    unsigned char* end = nullptr;
    if (loaded == 0 || getSection(header, &start, &end) != 0) {
      if (trace) printf("%s Section %s not found.\n", kTag, asText(header));
    } else {
      if (trace) printf("%s Section %s found.\n", kTag, asText(header));
      unsigned char* position = start;
      unsigned char* valueStart = nullptr;
      unsigned char* valueEnd = nullptr;
      found = getEntry(key, &position, &valueStart, &valueEnd) == 0;
      if (found) {
        valueLen = static_cast<unsigned long>(valueEnd - valueStart);
        if (valueLen > kValueBufSize - 1) {
          valueLen = kValueBufSize - 1;
          cut = true;
        }
        BUTMEMCP(value, valueStart, valueLen);
        value[valueLen] = 0;
        if (trace) {
          printf("%s Entry %s found.\n", kTag, asText(key));
          printf("%s Value=%s\n", kTag, asText(value));
        }
      } else if (trace) {
        printf("%s Entry %s not found.\n", kTag, asText(key));
      }
    }
  }
  // An entry with nothing after its "=" is as good as none.
  if (!found || valueLen == 0) return placeDefault(def, out, size);
  return placeText(value, valueLen, cut, out, size);
}

unsigned long TqIniFileCache::sectionKeys(const unsigned char* header, const unsigned char* def,
                                          unsigned char* out, unsigned long size) {
  TqSemaphoreHold hold(guard);
  unsigned char* start = nullptr;
  unsigned char* end = nullptr;
  bool found = loaded != 0 && getSection(header, &start, &end) == 0;
  if (BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_PROFILE_SECTIONS)) {
    printf("%s Fecthing all entries for %s\n", kTag, asText(header));
  }
  unsigned long result = found ? listKeys(start, end, out, size) : 0;
  return result != 0 ? result : placeDefault(def, out, size);
}

void TqIniFileCache::traceRequest(const unsigned char* section, const unsigned char* key,
                                  const unsigned char* def) {
  {
    TqSemaphoreHold hold(guard);
    printf("GetProfileString: File:%s Section:[%s] Entry:",
           fileName != nullptr ? asText(fileName) : "<NULL>", asText(section));
  }
  printf("%s\n", key != nullptr ? asText(key) : "NULL");
  if (def != nullptr) printf("%s defaultStr:%s\n", kTag, *def != 0 ? asText(def) : "NULL");
}

void TqIniFileCache::traceResult(const unsigned char* key, const unsigned char* out,
                                 unsigned long size, unsigned long result) {
  if (key != nullptr) {
    printf("%s Return Len=%d returnBuf=%s\n", kTag, static_cast<int>(result), asText(out));
    return;
  }
  printf("%s Multi-Entry Output Requested.\n", kTag);
  if (result == 0) printf("%s No data found.\n", kTag);
  // Each string of the list; a default placed instead is one string.
  for (unsigned long at = 0; at < result && at < size && out[at] != 0;) {
    unsigned long len = BUTSTLEN(out + at);
    printf("%s Entry %s Len=%d\n", kTag, asText(out + at), static_cast<int>(len));
    at += len + 1;
  }
}
