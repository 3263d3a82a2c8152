// Profile files and every lookup mode over them.  The input is a small
// header and the file: the first byte picks the output size (tiny sizes
// 0 to 199 most often, then 256 to 4096), the second whether a default is
// given, then a section name and a key, each ended by a line feed; the rest
// is the file, written under a path of its own.  On one cache the input's
// own value lookup, key listing and section listing run; then every section
// the listing names has its keys listed, and every key its value looked up,
// both at the chosen size and at a roomy one.  Output blocks are exactly the
// size given, so a write past them is a sanitizer report, and each result
// must agree with what was written.  Lookups and listings of plain ASCII
// names are also compared with a plain model of the searches and walks.  The
// same value lookup through the per-call file access must give the same
// bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "profile/profile.h"
#include "profile/tqinifil.h"
#include "runtime/but.h"
#include "tests/support/fuzzsupport.h"

namespace {

constexpr unsigned long kRoomy = 8192;
// Sections and keys looked at per input: enough to reach every path, few
// enough to keep an input fast.
constexpr size_t kMaxNames = 12;

unsigned long pickSize(uint8_t b) {
  if (b < 200) return b;
  return 256ul << ((b - 200) % 5);
}

// Strings of a listing: each ended by a NUL, the list by one more, within
// RESULT bytes.
std::vector<std::string> splitListing(const unsigned char* out, unsigned long result) {
  std::vector<std::string> names;
  unsigned long i = 0;
  while (i < result && out[i] != 0) {
    std::string s;
    while (i < result && out[i] != 0) s.push_back(static_cast<char>(out[i++]));
    ++i;
    names.push_back(s);
  }
  return names;
}

// A single text placed into SIZE bytes: its length when it fits, SIZE when it
// was cut; always terminated inside the block.
void checkSingle(const tqfuzz::ExactBuffer& out, unsigned long size, unsigned long result) {
  if (size == 0) {
    FUZZ_CHECK(result == 0, "size 0 must answer 0");
    return;
  }
  FUZZ_CHECK(result <= size, "result beyond the buffer size");
  const unsigned char* end = static_cast<const unsigned char*>(memchr(out.data(), 0, size));
  FUZZ_CHECK(end != nullptr, "text not terminated inside the buffer");
  unsigned long len = static_cast<unsigned long>(end - out.data());
  if (result < size) {
    FUZZ_CHECK(len == result, "result differs from the length placed");
  } else {
    FUZZ_CHECK(len <= size - 1, "cut text longer than the buffer allows");
  }
}

// A listing (or a default placed instead of one): never past SIZE, and a
// terminator at or before the result.
void checkListing(const tqfuzz::ExactBuffer& out, unsigned long size, unsigned long result) {
  if (size == 0) {
    FUZZ_CHECK(result == 0, "size 0 must answer 0");
    return;
  }
  FUZZ_CHECK(result <= size, "listing result beyond the buffer size");
  unsigned long reach = result < size ? result + 1 : size;
  FUZZ_CHECK(memchr(out.data(), 0, reach) != nullptr, "listing not terminated inside its result");
}

// The model of a value lookup, for requests whose names are plain ASCII (a
// byte above 0x7F then never matches, whatever case folding the library
// applies to it).
constexpr size_t kMaxCompare = 535;
constexpr size_t kMaxSection = 525;
constexpr size_t kValueWork = 2047;

bool asciiName(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The file as the searches read it: up to its first NUL, without a UTF-8
// byte order mark at the start, and without the CR of each CR LF or of a CR
// that ends the text.
std::string asRead(std::string file) {
  file.resize(strnlen(file.c_str(), file.size()));
  if (file.compare(0, 3, "\xEF\xBB\xBF") == 0) file.erase(0, 3);
  std::string image;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' && (i + 1 == file.size() || file[i + 1] == '\n')) continue;
    image += file[i];
  }
  return image;
}

// The value of KEY in SECTION of IMAGE (the file up to its first NUL), as
// the searches define it: the first header that begins a line and matches
// ignoring case, then the first entry line whose key matches; false when
// there is none.
// The section: *START at its "[", *CLOSE at its "]", *END at the next "["
// after that or the image's end.
bool modelSection(const std::string& image, const std::string& section, size_t* start,
                  size_t* close, size_t* end) {
  if (section.size() > kMaxSection) return false;
  std::string header = "[" + section + "]";
  size_t pos = 0;
  for (;;) {
    size_t open = image.find('[', pos);
    if (open == std::string::npos) return false;
    size_t shut = image.find(']', open + 1);
    if (shut == std::string::npos) return false;
    pos = shut + 1;
    if (open != 0 && image[open - 1] != '\n') continue;
    if (shut - open + 1 > kMaxCompare) continue;
    if (!sameIgnoringCase(image.substr(open, shut - open + 1), header)) continue;
    *start = open;
    *close = shut;
    *end = image.find('[', shut + 1);
    if (*end == std::string::npos) *end = image.size();
    return true;
  }
}

bool modelValue(const std::string& image, const std::string& section, const std::string& key,
                std::string* value) {
  size_t n = image.size();
  size_t start, close, end;
  if (!modelSection(image, section, &start, &close, &end)) return false;
  size_t p = start;
  for (;;) {
    p = image.find('\n', p);
    if (p == std::string::npos) return false;
    while (p < n && image[p] == '\n') ++p;
    while (p < n && blank(image[p])) ++p;
    if (p < n && (image[p] == ';' || image[p] == '#')) continue;
    if (p == n || image[p] == '[') return false;
    size_t lineStart = p;
    size_t eq = image.find('=', p);
    if (eq == std::string::npos) return false;
    size_t keyEnd = eq;
    while (keyEnd > lineStart && blank(image[keyEnd - 1])) --keyEnd;
    // A line without "=" joined this key; the search goes on after the "=".
    p = eq;
    if (keyEnd - lineStart > kMaxCompare) continue;
    if (!sameIgnoringCase(image.substr(lineStart, keyEnd - lineStart), key)) continue;
    size_t v = keyEnd;
    while (v < n && (blank(image[v]) || image[v] == '=')) ++v;
    size_t e = image.find('\n', v);
    if (e == std::string::npos) e = n;
    *value = image.substr(v, e - v);
    return true;
  }
}

// What OUT must hold and the result, for a text placed under the size rule.
unsigned long modelPlace(const std::string& text, bool cut, unsigned long size, std::string* out) {
  if (text.size() < size) {
    *out = text;
    return cut ? size : text.size();
  }
  *out = text.substr(0, size - 1);
  return size;
}

// The key listing of SECTION into SIZE (at least 2) bytes; false when the
// default applies instead (no such section, or only its header line).
bool modelKeys(const std::string& image, const std::string& section, unsigned long size,
               std::string* out, unsigned long* result) {
  size_t start, close, end;
  if (!modelSection(image, section, &start, &close, &end)) return false;
  if (end - close == 2 && image[close + 1] == '\n') return false;
  size_t p = close + 1;
  while (p < end && image[p] != '\n') ++p;
  if (p < end) ++p;
  while (p < end && blank(image[p])) ++p;
  out->clear();
  if (p < end && size > 1) {
    // A key ends at "="; its value, and a comment line, are skipped to the
    // line end; line ends themselves are dropped.  A comment needs its mark
    // right after a line end, on the first line too.
    bool lineStart = image[p - 1] == '\n';
    while (p < end && out->size() < size - 1) {
      char c = image[p];
      if (c == '=' || (lineStart && (c == ';' || c == '#'))) {
        if (c == '=') out->push_back('\0');
        while (p < end && image[p] != '\n') ++p;
        lineStart = false;
        continue;
      }
      ++p;
      if (c == '\n') {
        lineStart = true;
        continue;
      }
      out->push_back(c);
      lineStart = false;
    }
  }
  out->push_back('\0');
  *result = out->size();
  return true;
}

// The section-name listing into SIZE (at least 2) bytes.
unsigned long modelSections(const std::string& image, unsigned long size, std::string* out) {
  out->clear();
  size_t pos = 0;
  for (;;) {
    size_t open = image.find('[', pos);
    if (open == std::string::npos) break;
    size_t close = image.find(']', open + 1);
    if (close == std::string::npos) break;
    pos = close + 1;
    if (open != 0 && image[open - 1] != '\n') continue;
    for (size_t c = open + 1; c < close && out->size() < size - 2; ++c) out->push_back(image[c]);
    out->push_back('\0');
    if (out->size() >= size - 1) break;
  }
  out->push_back('\0');
  return out->size();
}

unsigned long keyListing(TqIniFileCache* cache, const std::string& image, const std::string& section,
                         const unsigned char* def, unsigned long size, tqfuzz::ExactBuffer& out) {
  unsigned long r = cache->bosGetProfileString(tqText(section), nullptr, def, out.data(), size);
  checkListing(out, size, r);
  if (size < 2 || !asciiName(section)) return r;
  std::string expected;
  unsigned long expectedResult;
  if (!modelKeys(image, section, size, &expected, &expectedResult)) {
    expectedResult = modelPlace(def == nullptr ? "" : tqCStr(def), false, size, &expected);
    expected.push_back('\0');
  }
  FUZZ_CHECK(r == expectedResult, "key listing result differs from the model");
  FUZZ_CHECK(memcmp(out.data(), expected.data(), expected.size()) == 0, "key listing differs from the model");
  return r;
}

unsigned long sectionListing(TqIniFileCache* cache, const std::string& image, const unsigned char* def,
                             unsigned long size, tqfuzz::ExactBuffer& out) {
  unsigned long r = cache->bosGetProfileString(nullptr, nullptr, def, out.data(), size);
  checkListing(out, size, r);
  if (size < 2) return r;
  std::string expected;
  FUZZ_CHECK(r == modelSections(image, size, &expected), "section listing result differs from the model");
  FUZZ_CHECK(memcmp(out.data(), expected.data(), expected.size()) == 0, "section listing differs from the model");
  return r;
}

unsigned long valueLookup(TqIniFileCache* cache, const std::string& image, const std::string& section,
                          const std::string& key, const unsigned char* def, unsigned long size) {
  tqfuzz::ExactBuffer out(size);
  unsigned long r = cache->bosGetProfileString(tqText(section), tqText(key), def, out.data(), size);
  checkSingle(out, size, r);
  if (size == 0 || !asciiName(section) || !asciiName(key)) return r;
  std::string value;
  std::string placed;
  unsigned long expected;
  if (modelValue(image, section, key, &value) && !value.empty()) {
    bool cut = value.size() > kValueWork;
    if (cut) value.resize(kValueWork);
    expected = modelPlace(value, cut, size, &placed);
  } else {
    expected = modelPlace(def == nullptr ? "" : tqCStr(def), false, size, &placed);
  }
  FUZZ_CHECK(r == expected, "value lookup result differs from the model");
  FUZZ_CHECK(memcmp(out.data(), placed.c_str(), placed.size() + 1) == 0,
             "value lookup text differs from the model");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqfuzz::Reader in(data, size);
  unsigned long outSize = pickSize(in.byte());
  uint8_t flags = in.byte();
  const unsigned char* def = (flags & 1) != 0   ? nullptr
                             : (flags & 2) != 0 ? tqText("dflt")
                                                : tqText("");
  std::string section = in.field('\n', 700);
  std::string key = in.field('\n', 700);
  std::vector<uint8_t> file = in.rest();
  std::string image = asRead(std::string(file.begin(), file.end()));

  tqfuzz::ErrorScope errors;
  std::string path = tqfuzz::freshPath("profile");
  tqfuzz::writeFile(path, file.data(), file.size());

  TqIniFileCache* cache = new TqIniFileCache();
  FUZZ_CHECK(cache != nullptr, "no memory for a cache");
  FUZZ_CHECK(cache->bosTqIniOpen(tqText(path), 0) == 0, "a readable file must load");

  unsigned long own = valueLookup(cache, image, section, key, def, outSize);
  {
    tqfuzz::ExactBuffer out(outSize);
    keyListing(cache, image, section, def, outSize, out);
  }
  {
    tqfuzz::ExactBuffer out(outSize);
    sectionListing(cache, image, def, outSize, out);
  }

  // Every section the file names, and every key of each.
  tqfuzz::ExactBuffer sections(kRoomy);
  unsigned long rs = sectionListing(cache, image, def, kRoomy, sections);
  std::vector<std::string> sectionNames = splitListing(sections.data(), rs);
  for (size_t i = 0; i < sectionNames.size() && i < kMaxNames; ++i) {
    tqfuzz::ExactBuffer keys(kRoomy);
    unsigned long rk = keyListing(cache, image, sectionNames[i], def, kRoomy, keys);
    {
      tqfuzz::ExactBuffer small(outSize);
      unsigned long r = keyListing(cache, image, sectionNames[i], def, outSize, small);
      // A cut listing is the start of the whole one.
      if (outSize >= 2 && r <= rk) {
        FUZZ_CHECK(r == 0 || memcmp(small.data(), keys.data(), r - 1) == 0,
                   "a cut key listing differs from the start of the whole one");
      }
    }
    std::vector<std::string> keyNames = splitListing(keys.data(), rk);
    for (size_t j = 0; j < keyNames.size() && j < kMaxNames; ++j) {
      unsigned long whole = valueLookup(cache, image, sectionNames[i], keyNames[j], def, kRoomy);
      unsigned long cut = valueLookup(cache, image, sectionNames[i], keyNames[j], def, outSize);
      if (outSize > 0 && whole < outSize) FUZZ_CHECK(cut == whole, "a value that fits must come back whole");
    }
  }
  delete cache;

  // The per-call access reads the same file the same way.
  tqfuzz::ExactBuffer direct(outSize);
  unsigned long viaList = tqGetPrivateProfileString(tqText(section), tqText(key), def,
                                                    direct.data(), outSize, tqText(path));
  checkSingle(direct, outSize, viaList);
  FUZZ_CHECK(viaList == own, "per-call access and the cache disagree");
  ::unlink(path.c_str());
  return 0;
}
