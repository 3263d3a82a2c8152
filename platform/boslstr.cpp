// The process-wide message catalog: opened once under the install directory
// by message locale, looked up by number in set 1.
#include <locale.h>
#include <nl_types.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstring>

#include "platform/bos.h"
#include "platform/bosint.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"

namespace {

nl_catd CatFD = reinterpret_cast<nl_catd>(-1);

bool catalogOpen() { return CatFD != reinterpret_cast<nl_catd>(-1); }

const char kFallbackLocale[] = "en_US";
constexpr int kKeyBufSize = 12;     // decimal text of a 32-bit number
constexpr int kWideWorkSize = 4096;  // units (and bytes) a wide lookup uses

// A usable locale value: set, not "C", and short enough for the locale
// field.  A longer one is passed over for the fallback rather than cut.
bool usableLocale(const char* value) {
  return value != nullptr && *value != '\0' && std::strcmp(value, "C") != 0 &&
         std::strlen(value) < kLocaleBufSize;
}

nl_catd openCatalog(const char* locale, const unsigned char* module) {
  unsigned char path[kPathBufSize];
  unsigned char dir[kPathBufSize];
  if (!bosJoinPath(dir, sizeof dir, InstallDirLocation, tqText("/locale/"), tqText(locale),
                   tqText("/LC_MESSAGES/"))) {
    return reinterpret_cast<nl_catd>(-1);
  }
  if (!bosJoinPath(path, sizeof path, dir, module, tqText(".mo")))
    return reinterpret_cast<nl_catd>(-1);
  return catopen(tqCStr(path), 0);
}

int messageLoader(unsigned int number, unsigned short* buffer, int size) {
  return LoadStringW(nullptr, number, buffer, size);
}

}  // namespace

int bosLoadResourceDLL(void* module, int, void**, unsigned long* holds) {
  TqCriticalSectionHold hold(CritOpen);
  if (holds != nullptr) ++*holds;
  // Error records take their texts from here from now on; without a
  // catalog the loader answers numbers, as before.
  tqSetMessageLoader(messageLoader);
  if (catalogOpen()) return 0;
  const unsigned char* name = static_cast<const unsigned char*>(module);
  if (name == nullptr) name = tqText("");

  const bool trace = BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_CATALOG);
  const char* current = setlocale(LC_MESSAGES, nullptr);
  if (current == nullptr) current = "C";
  if (trace) {
    bosTrace("OpenStrings: HINST=%s\n", name);
    bosTrace("OpenStrings: Default LC_MESSAGES=%s\n", tqText(current));
  }
  char chosen[kLocaleBufSize] = "";
  if (std::strcmp(current, "C") == 0) {
    const char* lcMessages = tqCStr(bosGetEnv(tqText("LC_MESSAGES")));
    const char* lang = tqCStr(bosGetEnv(tqText("LANG")));
    const char* pick = kFallbackLocale;
    if (lcMessages != nullptr && std::strcmp(lcMessages, "C") != 0) {
      pick = lcMessages;
    } else if (lang != nullptr && std::strcmp(lang, "C") != 0) {
      pick = lang;
    }
    if (!usableLocale(pick)) pick = kFallbackLocale;
    std::snprintf(chosen, sizeof chosen, "%s", pick);
    if (trace) {
      const char* again = setlocale(LC_MESSAGES, nullptr);
      bosTrace("OpenStrings: Using LC_MESSAGES=%s\n", tqText(again != nullptr ? again : "C"));
    }
  } else if (usableLocale(current)) {
    std::snprintf(chosen, sizeof chosen, "%s", current);
  }
  if (chosen[0] == '\0') std::snprintf(chosen, sizeof chosen, "%s", kFallbackLocale);

  CatFD = openCatalog(chosen, name);
  if (!catalogOpen()) CatFD = openCatalog(kFallbackLocale, name);
  return 0;
}

int bosFreeResourceDLL(void**, unsigned long* holds) {
  TqCriticalSectionHold hold(CritOpen);
  if (holds != nullptr) {
    if (*holds > 0) --*holds;
    if (*holds != 0) return 0;
  }
  if (catalogOpen()) {
    catclose(CatFD);
    CatFD = reinterpret_cast<nl_catd>(-1);
  }
  return 0;
}

int LoadString(const void*, unsigned int number, unsigned char* buffer, int size) {
  if (buffer == nullptr || size < 0) return 0;
  // SIZE 0 asks for the whole message: the caller's buffer is a message
  // buffer, and no more than that is written.
  unsigned long room = size == 0 ? kNameBufSize : static_cast<unsigned long>(size);
  TqCriticalSectionHold hold(CritCatalog);
  char key[kKeyBufSize];
  std::snprintf(key, sizeof key, "%u", number);
  const char* text = key;
  if (catalogOpen()) text = catgets(CatFD, 1, static_cast<int>(number), key);
  if (text == nullptr) text = key;
  std::size_t len = std::strlen(text);
  if (len > room - 1) len = room - 1;
  std::memcpy(buffer, text, len);
  buffer[len] = '\0';
  if (BOS_RUNTIME_DEBUG.isOn(TQ_DEBUG_CATALOG)) {
    bosTrace("LoadStringFromOpenFile: idResource=%s\n", tqText(key));
    bosTrace("LoadStringFromOpenFile: Lookup returns: %s\n", buffer);
  }
  return static_cast<int>(len);
}

int LoadStringW(const void* module, unsigned int number, unsigned short* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  if (size > kWideWorkSize) size = kWideWorkSize;
  unsigned char work[kWideWorkSize];
  int narrow = LoadString(module, number, work, size);
  if (narrow <= 0) {
    buffer[0] = 0;
    return narrow;
  }
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(nullptr, &status);
  int32_t units = 0;
  if (U_SUCCESS(status)) {
    units =
        ucnv_toUChars(conv, reinterpret_cast<UChar*>(buffer), size, tqCStr(work), narrow, &status);
    ucnv_close(conv);
  }
  // A text that fills the buffer without room for the terminator counts as
  // not fitting.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || units >= size) {
    static const char kFailed[] = "Failed!";
    int n = 0;
    for (; kFailed[n] != '\0' && n < size - 1; ++n) buffer[n] = static_cast<unsigned short>(kFailed[n]);
    buffer[n] = 0;
    return n;
  }
  buffer[units] = 0;
  return units;
}
