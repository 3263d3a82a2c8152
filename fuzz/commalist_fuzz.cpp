// The comma-list setters of the brand object.  The first byte picks which
// list each of two calls fills (files, optional files, search entries), the
// next two the driver-version digits (or none), then come the extension and
// the two list texts, each ended by a line feed.  Whatever the text, every
// entry must be a terminated text that fits the name buffer and appear once
// in its list.  When the texts are plain printable ASCII, the lists must
// also equal those of a plain model of the splitting: items cut at commas
// outside quotes, trimmed, "##" replaced by the digits, file names folded
// to lower case with the extension appended, repeats dropped, and an item
// too long for the name buffer refused.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "branding/brand.h"
#include "runtime/but.h"
#include "tests/support/fuzzsupport.h"

namespace {

bool plainAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// What a list holds after a call, per the model.  Returns the setter's
// expected result.
int modelAdd(std::vector<std::string>& list, const std::string& text, const std::string& ext,
             bool fileNames, const unsigned char drvVer[3], bool* tooLong) {
  size_t n = text.size();
  size_t i = 0;
  for (;;) {
    while (i < n && blank(text[i])) ++i;
    if (i == n) return 1;
    if (text[i] == ',') {
      ++i;
      continue;
    }
    size_t start = i;
    for (;;) {
      char c = text[i];
      if (c == '\'' || c == '"' || c == '`') {
        size_t j = i + 1;
        while (j < n && text[j] != c) ++j;
        if (j == n) {
          i = n;
          break;
        }
        i = j;
      }
      ++i;
      if (i >= n || text[i] == ',') break;
    }
    size_t end = i;
    while (end > start && blank(text[end - 1])) --end;
    std::string item = text.substr(start, end - start);
    size_t extLength = fileNames ? ext.size() : 0;
    if (item.size() + extLength > kNameBufSize - 1) {
      *tooLong = true;
      return 0;
    }
    size_t hashes = item.find("##");
    if (hashes != std::string::npos) {
      item[hashes] = static_cast<char>(drvVer[0]);
      item[hashes + 1] = static_cast<char>(drvVer[1]);
      size_t nul = item.find('\0');
      if (nul != std::string::npos) item.resize(nul);
    }
    if (fileNames) {
      for (char& c : item) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      item += ext;
    }
    bool listed = false;
    for (const std::string& e : list) listed = listed || e == item;
    if (!listed) list.push_back(item);
  }
}

std::vector<std::string> entries(const TqArrayPVoid& list) {
  std::vector<std::string> out;
  for (unsigned long i = 0; i < list.count; ++i) {
    const char* e = static_cast<const char*>(list.at(i));
    FUZZ_CHECK(e != nullptr, "a list holds a null entry");
    size_t len = strnlen(e, kNameBufSize);
    FUZZ_CHECK(len < kNameBufSize, "an entry does not fit the name buffer");
    out.emplace_back(e, len);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    for (size_t j = i + 1; j < out.size(); ++j) FUZZ_CHECK(out[i] != out[j], "an entry is listed twice");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqfuzz::Reader in(data, size);
  uint8_t which = in.byte();
  unsigned char drvVer[3] = {0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    uint8_t d = in.byte() % 11;
    drvVer[i] = d == 0 ? 0 : static_cast<unsigned char>('0' + d - 1);
  }
  if (drvVer[0] == 0) drvVer[1] = 0;
  std::string ext = in.field('\n', 600);
  std::string texts[2];
  texts[0] = in.field('\n');
  texts[1] = in.field('\n');

  tqfuzz::ErrorScope errors;
  brand* b = new brand(tqText(""));
  FUZZ_CHECK(b != nullptr, "no memory for the brand object");
  memcpy(b->drvVer, drvVer, sizeof drvVer);

  TqArrayPVoid* lists[3] = {&b->fileList, &b->optionalList, &b->searchList};
  std::vector<std::string> model[3];
  bool modelValid = plainAscii(ext);
  for (int call = 0; call < 2; ++call) {
    int kind = ((which >> (2 * call)) & 3) % 3;
    const unsigned char* text = tqText(texts[call]);
    int rc = kind == 0   ? b->setFileList(text, tqText(ext))
             : kind == 1 ? b->setOptionalList(text, tqText(ext))
                         : b->setSearchList(text, tqText(ext));
    FUZZ_CHECK(rc == 0 || rc == 1, "a list setter answers 1 or 0");
    if (rc == 0) {
      FUZZ_CHECK(b->outcomeCode == BRD_LIST_ITEM_TOO_LONG || errors.lastNumber() != 0,
                 "a refused list must say why");
    }
    modelValid = modelValid && plainAscii(texts[call]);
    if (modelValid) {
      bool tooLong = false;
      int expected = modelAdd(model[kind], texts[call], ext, kind != 2, drvVer, &tooLong);
      FUZZ_CHECK(rc == expected, "setter result differs from the model");
      if (tooLong) FUZZ_CHECK(b->outcomeCode == BRD_LIST_ITEM_TOO_LONG, "too long an item must set outcome 34");
    }
    for (int k = 0; k < 3; ++k) {
      std::vector<std::string> got = entries(*lists[k]);
      if (modelValid) FUZZ_CHECK(got == model[k], "list differs from the model");
    }
    if (rc == 0) break;
  }
  delete b;
  return 0;
}
