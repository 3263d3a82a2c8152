// The patch engine: same-length rewrites of the maker's names inside each
// chunk of a file being copied, and the name mapping both engines share.
// Every rewrite replaces bytes by as many other bytes, in place, so shared
// libraries and catalogs keep their layout and offsets.
#include "branding/brand.h"

#include "branding/brdfast.h"
#include "branding/brdutil.h"
#include "runtime/but.h"
#include "text/convert.h"
#include "text/strfuncs.h"

namespace {


bool isVersionEntry(const unsigned char* entry) {
  return BUTSTLEN(entry) == 5 && entry[2] == '.' && entry[3] >= '0' && entry[3] <= '9';
}

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

BrdPrefixWatch::BrdPrefixWatch() {
  // next_[k]: how much of the prefix still matches when a match of k + 1
  // characters fails on its next byte (the longest border of the part
  // matched).
  const unsigned long m = sizeof kMakerMessagePrefix - 1;
  next_[0] = 0;
  unsigned long k = 0;
  for (unsigned long i = 1; i < m; ++i) {
    while (k > 0 && kMakerMessagePrefix[i] != kMakerMessagePrefix[k]) k = next_[k - 1];
    if (kMakerMessagePrefix[i] == kMakerMessagePrefix[k]) ++k;
    next_[i] = k;
  }
}

void BrdPrefixWatch::placeEnds(unsigned long zeros) {
  countingZeros_ = false;
  if (zeros == 0) return;  // the prefix goes on: not a text of its own
  if (places_ == 0 || zeros < fewestZeros_) fewestZeros_ = zeros;
  ++places_;
}

void BrdPrefixWatch::feed(const unsigned char* bytes, unsigned long length) {
  const unsigned long m = sizeof kMakerMessagePrefix - 1;
  for (unsigned long i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    if (countingZeros_) {
      if (c == 0) {
        ++zeros_;
        continue;
      }
      placeEnds(zeros_);
    }
    while (matched_ > 0 && static_cast<unsigned char>(kMakerMessagePrefix[matched_]) != c) {
      matched_ = next_[matched_ - 1];
    }
    if (static_cast<unsigned char>(kMakerMessagePrefix[matched_]) == c) ++matched_;
    if (matched_ == m) {
      countingZeros_ = true;
      zeros_ = 0;
      matched_ = next_[m - 1];
    }
  }
}

void BrdPrefixWatch::finish() {
  if (countingZeros_) placeEnds(zeros_);
}

const unsigned char* brand::malformedHexEntry() const {
  for (unsigned long k = 0; k < searchList.count; ++k) {
    const unsigned char* entry = static_cast<const unsigned char*>(searchList.at(k));
    if (entry[0] != '0' || entry[1] != 'X') continue;
    for (const unsigned char* p = entry + 2; *p != '\0'; ++p) {
      if (!isHexDigit(*p)) return entry;
    }
  }
  return nullptr;
}

void brdBaseName(unsigned char* out, const unsigned char* name) {
  // A name listed with a folder part (lib64/libzqpq26.so) is known to the
  // loader and to the other files by its last component alone.
  const unsigned char* start = brdFileNameOf(name);
  if (start[0] == 'l' && start[1] == 'i' && start[2] == 'b') start += 3;
  unsigned long i = 0;
  // The listed names fit the name buffer (the list setters refuse longer
  // ones), so the copy is bounded by that.
  for (; start[i] != '\0' && start[i] != '.' && i < kNameBufSize - 1; ++i) out[i] = start[i];
  out[i] = '\0';
}

int SubstituteJWWithXX(unsigned char* name, const unsigned char* newPrefix) {
  unsigned char* at = strFindCi(name, FILE_PREFIX);
  if (at == nullptr) return 0;
  // A prefix of fewer than two characters would write its terminator into
  // the name; the run refuses such prefixes before any name is mapped.
  if (newPrefix[0] == '\0' || newPrefix[1] == '\0') return 0;
  at[0] = newPrefix[0];
  at[1] = newPrefix[1];
  return 1;
}

void brand::substituteSuffix(unsigned char* text) const {
  if (!suffixGiven || brdSuffix == nullptr) return;
  // Only a full pair inside the text is replaced, and only by two real
  // characters: a one-digit DRVVER or SUFFIX must not write a terminator
  // into the middle of a name.
  if (drvVer[0] == '\0' || drvVer[1] == '\0') return;
  if (brdSuffix[0] == '\0' || brdSuffix[1] == '\0') return;
  for (unsigned long i = 0; text[i] != '\0' && text[i + 1] != '\0'; ++i) {
    if (text[i] == drvVer[0] && text[i + 1] == drvVer[1]) {
      text[i] = brdSuffix[0];
      text[i + 1] = brdSuffix[1];
      return;
    }
  }
}

int SearchReplace(unsigned char* buffer, unsigned int length, const unsigned char* oldText,
                  const unsigned char* newText) {
  unsigned long oldLength = BUTSTLEN(oldText);
  if (oldLength != BUTSTLEN(newText)) return 0;
  return BinSearchReplace(buffer, length, oldText, newText, static_cast<unsigned int>(oldLength));
}

int BinSearchReplace(unsigned char* buffer, unsigned int length, const unsigned char* pattern,
                     const unsigned char* replacement, unsigned int n) {
  brdRewriteEveryPosition(buffer, length, pattern, replacement, n);
  return 1;
}

unsigned long brdRewriteEveryPosition(unsigned char* buffer, unsigned long length,
                                      const unsigned char* pattern,
                                      const unsigned char* replacement, unsigned long n) {
  if (n == 0 || n > length) return 0;
  // The next position examined is always i + 1 in the rewritten data, so a
  // replacement that contains its own pattern is not rewritten again, but
  // one that completes a pattern with the bytes after it is.
  unsigned long rewritten = 0;
  for (unsigned long i = 0; i + n <= length; ++i) {
    if (buffer[i] == pattern[0] && BUTMMCMP(buffer + i, pattern, n) == 0) {
      BUTMEMCP(buffer + i, replacement, n);
      ++rewritten;
    }
  }
  return rewritten;
}

int brand::findVendorName(const unsigned char* buffer, int length, const unsigned char* pattern,
                          int patternLength) const {
  if (buffer == nullptr || pattern == nullptr || length < 1 || patternLength < 1 ||
      patternLength > length) {
    return -1;
  }
  for (int i = 0; i <= length - patternLength; ++i) {
    if (buffer[i] != pattern[0]) continue;
    if (BUTMMCMP(buffer + i + 1, pattern + 1, static_cast<unsigned long>(patternLength - 1)) == 0) {
      return i;
    }
  }
  return -1;
}

int brand::replaceVendorName(unsigned char* buffer, unsigned int length,
                             const unsigned char* oldBytes, int oldLength,
                             const unsigned char* newBytes, int newLength) const {
  if (buffer == nullptr || oldBytes == nullptr || newBytes == nullptr || length == 0 ||
      oldLength < 1 || length < static_cast<unsigned int>(oldLength) || newLength != oldLength) {
    return 0;
  }
  int first = findVendorName(buffer, static_cast<int>(length), oldBytes, oldLength);
  if (first < 0) return 1;
  brdRewriteNonOverlapping(buffer, length, static_cast<unsigned long>(first), oldBytes, newBytes,
                           static_cast<unsigned long>(oldLength));
  return 1;
}

unsigned long brdRewriteNonOverlapping(unsigned char* buffer, unsigned long length,
                                       unsigned long from, const unsigned char* oldBytes,
                                       const unsigned char* newBytes, unsigned long l) {
  if (l == 0) return 0;
  unsigned long rewritten = 0;
  unsigned long pos = from;
  while (pos + l <= length) {
    if (BUTMMCMP(buffer + pos, oldBytes, l) == 0) {
      BUTMEMCP(buffer + pos, newBytes, l);
      pos += l;
      ++rewritten;
    } else {
      ++pos;
    }
  }
  return rewritten;
}

template <typename Apply>
int brand::forEachRewrite(const unsigned char* name, bool recordBadHex, Apply apply) const {
  unsigned char oldName[kNameBufSize];
  unsigned char newName[kNameBufSize];
  const unsigned char* newPrefix = prefix != nullptr ? prefix : tqText("");

  // Names of the shared files, with the new prefix and suffix.  The drivers
  // (listed before commonStart) are not sought inside other files.
  for (unsigned long k = commonStart; k < fileList.count; ++k) {
    brdBaseName(oldName, static_cast<const unsigned char*>(fileList.at(k)));
    BUTSTCPY(newName, oldName);
    SubstituteJWWithXX(newName, newPrefix);
    substituteSuffix(newName);
    if (apply(BRD_REWRITE_SHARED_NAME, oldName, newName, BUTSTLEN(oldName)) != 0) return 1;
  }

  // The file's own name, with the new prefix but keeping its digits (no
  // bytes when there is no file: a plan's slot).
  if (name == nullptr) {
    if (apply(BRD_REWRITE_OWN_NAME, nullptr, nullptr, 0) != 0) return 1;
  } else {
    ownNameRewrite(name, oldName, newName);
    if (apply(BRD_REWRITE_OWN_NAME, oldName, newName, BUTSTLEN(oldName)) != 0) return 1;
  }

  // Search entries: hexadecimal byte patterns and version strings.
  for (unsigned long k = 0; k < searchList.count; ++k) {
    const unsigned char* entry = static_cast<const unsigned char*>(searchList.at(k));
    if (entry[0] == '0' && entry[1] == 'X') {
      unsigned long digits = BUTSTLEN(entry) - 2;
      if (!recordBadHex) {
        for (unsigned long i = 0; i < digits; ++i) {
          if (!isHexDigit(entry[2 + i])) return 2;
        }
      }
      unsigned char bytes[kNameBufSize / 2 + 1];
      if (dehexify(bytes, entry + 2, digits) != 0) return 2;  // 2708 recorded
      if (apply(BRD_REWRITE_HEX, bytes, entry, digits / 2) != 0) return 1;
    } else if (isVersionEntry(entry)) {
      // Rewritten only by a VERSION of the same length.
      if (brdVersion != nullptr && BUTSTLEN(brdVersion) == 5 &&
          apply(BRD_REWRITE_VERSION, entry, brdVersion, 5) != 0) {
        return 1;
      }
    }
  }
  return 0;
}

int brand::UnixPatchFiles(unsigned char* buffer, unsigned int length,
                          const unsigned char* name) const {
  int result = forEachRewrite(name, true,
                              [&](BrdRewriteKind, const unsigned char* from,
                                  const unsigned char* to, unsigned long n) {
                                return BinSearchReplace(buffer, length, from, to,
                                                        static_cast<unsigned int>(n)) == 1 ? 0 : 1;
                              });
  return result == 0 ? 0 : 1;
}

int brand::buildRunPlan(BrdPatchPlan& plan, PlanSlots* slots) const {
  // The same rewrites as UnixPatchFiles, in its order, then the message
  // prefix; the two that depend on the file are slots.  A malformed
  // hexadecimal entry answers 2 with nothing recorded.
  plan.clear();
  int result = forEachRewrite(nullptr, false,
                              [&](BrdRewriteKind kind, const unsigned char* from,
                                  const unsigned char* to, unsigned long n) {
                                if (kind == BRD_REWRITE_OWN_NAME) {
                                  return plan.addSlot(kNameBufSize, BRD_PASS_EVERY_POSITION,
                                                      &slots->ownName);
                                }
                                return plan.addPass(from, to, n, BRD_PASS_EVERY_POSITION);
                              });
  if (result != 0) return result;
  if (plan.addSlot(kMsgPrefixBufSize, BRD_PASS_NON_OVERLAPPING, &slots->message) != 0) return 1;
  return plan.prepare();
}

void brand::setFilePlan(BrdPatchPlan& plan, const PlanSlots& slots, const unsigned char* name,
                        const unsigned char* oldMsg, const unsigned char* newMsg,
                        unsigned int msgLength) const {
  unsigned char oldName[kNameBufSize];
  unsigned char newName[kNameBufSize];
  ownNameRewrite(name, oldName, newName);
  plan.setSlot(slots.ownName, oldName, newName, BUTSTLEN(oldName));
  plan.setSlot(slots.message, oldMsg, newMsg, msgLength);
}

int brand::buildPatchPlan(BrdPatchPlan& plan, const unsigned char* name,
                          const unsigned char* oldMsg, const unsigned char* newMsg,
                          unsigned int msgLength) const {
  PlanSlots slots;
  int result = buildRunPlan(plan, &slots);
  if (result != 0) return result;
  setFilePlan(plan, slots, name, oldMsg, newMsg, msgLength);
  return 0;
}

void brand::ownNameRewrite(const unsigned char* name, unsigned char* oldName,
                           unsigned char* newName) const {
  brdBaseName(oldName, name);
  BUTSTCPY(newName, oldName);
  SubstituteJWWithXX(newName, prefix != nullptr ? prefix : tqText(""));
}

int brand::countPatchFiles(unsigned char* buffer, unsigned int length, const unsigned char* name,
                           const unsigned char* oldMsg, const unsigned char* newMsg,
                           unsigned int msgLength, unsigned long* counts) {
  // The rewrites of UnixPatchFiles, in its order; one whose bytes stay the
  // same changes nothing and is not counted.
  int result = forEachRewrite(name, true,
                              [&](BrdRewriteKind kind, const unsigned char* from,
                                  const unsigned char* to, unsigned long n) {
                                unsigned long made =
                                    brdRewriteEveryPosition(buffer, length, from, to, n);
                                if (n != 0 && BUTMMCMP(from, to, n) != 0) counts[kind] += made;
                                return 0;
                              });
  if (result != 0) return 1;  // 2708 recorded
  if (msgLength != 0 && length >= msgLength && BUTMMCMP(oldMsg, newMsg, msgLength) != 0) {
    counts[BRD_REWRITE_MESSAGE_PREFIX] +=
        brdRewriteNonOverlapping(buffer, length, 0, oldMsg, newMsg, msgLength);
  }
  return 0;
}
