// List parsing.  The first byte chooses the delimiter (among characters that
// are operators, word and number characters, quotes and group openers) and,
// in its high bits, whether ( and { open groups and whether the items come
// back as views or as string copies; the rest is the text, in a block of
// exactly its size.  The items are compared with a plain splitter written
// from the rules of a delimited item: blanks skipped, a delimiter met at
// once is an empty item (left out), quoted parts and enabled groups run on
// past delimiters, trailing blanks are cut.  The splitter reads characters
// by the locale's lead-byte rule, so the replay under a double-byte code
// page checks that a second byte never ends an item or opens a quote.
#include <stddef.h>
#include <stdint.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "objects/tqarray.h"
#include "tests/support/fuzzsupport.h"
#include "text/tqscanne.h"

namespace {

bool blank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool quote(unsigned int c) { return c == '\'' || c == '"' || c == '`'; }

struct Item {
  size_t offset;
  size_t length;
};

// Reads the text character by character under the current locale's
// lead-byte rule (every byte under C; a byte and the next that form one
// character under a double-byte code page).  A character of two bytes is
// never a delimiter, quote or bracket, whatever its second byte.
class Splitter {
 public:
  Splitter(const std::vector<uint8_t>& text, uint8_t delimiter, bool parens, bool braces)
      : t_(text), d_(delimiter), parens_(parens), braces_(braces) {}

  std::vector<Item> items() {
    std::vector<Item> out;
    size_t i = 0;
    for (;;) {
      while (i < t_.size() && blankAt(i)) i = next(i);
      if (i >= t_.size()) return out;
      if (value(i) == d_) {  // empty item: step over the delimiter
        i = next(i);
        continue;
      }
      size_t start = i;
      size_t end = item(i);  // one past the item's last byte
      size_t cut = start;    // trailing blank characters are cut
      for (size_t k = start; k < end; k = next(k)) {
        if (!blankAt(k)) cut = next(k);
      }
      out.push_back({start, cut - start});
      i = end;
    }
  }

 private:
  size_t size(size_t i) const {
    if (i + 1 >= t_.size()) return 1;
    std::mbstate_t state{};
    return std::mbrlen(reinterpret_cast<const char*>(&t_[i]), 2, &state) == 2 ? 2 : 1;
  }
  size_t next(size_t i) const { return i + size(i); }
  // The byte of a one-byte character; 0x100, which matches nothing, for a
  // longer one.
  unsigned int value(size_t i) const { return size(i) == 1 ? t_[i] : 0x100; }
  bool blankAt(size_t i) const {
    if (size(i) == 1) return blank(t_[i]);
    wchar_t wc = 0;
    std::mbstate_t state{};
    return std::mbrtowc(&wc, reinterpret_cast<const char*>(&t_[i]), 2, &state) == 2 &&
           std::iswspace(static_cast<wint_t>(wc)) != 0;
  }

  // From the item's first character: the offset after its last byte.
  size_t item(size_t i) {
    for (;;) {
      unsigned int c = value(i);
      if (quote(c)) {
        size_t j = next(i);
        while (j < t_.size() && value(j) != c) j = next(j);
        if (j >= t_.size()) return t_.size();  // unclosed: to the end
        i = j;
      } else if ((c == '(' && parens_) || (c == '{' && braces_)) {
        i = group(i, c, c == '(' ? ')' : '}');
        if (i >= t_.size()) return t_.size();
      }
      size_t after = next(i);
      if (after >= t_.size()) return t_.size();
      if (value(after) == d_) return after;
      i = after;
    }
  }

  // From an opener at I: the offset of the closer that balances it, or the
  // text's size when there is none.  Quoted parts inside do not count, and
  // a doubled quote stays inside its quoted part.
  size_t group(size_t i, unsigned int open, unsigned int close) {
    size_t depth = 1;
    for (size_t j = next(i); j < t_.size(); j = next(j)) {
      unsigned int c = value(j);
      if (quote(c)) {
        for (;;) {
          j = next(j);
          if (j >= t_.size()) return t_.size();
          if (value(j) != c) continue;
          if (next(j) < t_.size() && value(next(j)) == c) {
            j = next(j);
            continue;
          }
          break;
        }
      } else if (c == open) {
        ++depth;
      } else if (c == close && --depth == 0) {
        return j;
      }
    }
    return t_.size();
  }

  const std::vector<uint8_t>& t_;
  unsigned int d_;
  bool parens_;
  bool braces_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqfuzz::Reader in(data, size);
  static const uint8_t kDelimiters[] = {',', ';',  '|', '-', '/', 'x',
                                        '1', '\'', '(', '{', ' ', '.'};
  uint8_t choice = in.byte();
  uint8_t delimiter = kDelimiters[(choice & 0x0F) % sizeof kDelimiters];
  bool parens = (choice & 0x10) != 0;
  bool braces = (choice & 0x20) != 0;
  bool copies = (choice & 0x40) != 0;
  std::vector<uint8_t> body = in.rest();
  tqfuzz::ExactBuffer text(body.data(), body.size());
  tqfuzz::ErrorScope errors;

  TqScanner s(text.data(), text.size());
  s.options = static_cast<unsigned char>(s.options | (parens ? TQ_SCAN_PARENS : 0) |
                                         (braces ? TQ_SCAN_BRACES : 0));
  TqArray list(1);
  unsigned int rc = copies ? s.parseListTqString(&list, delimiter) : s.parseList(&list, delimiter);
  FUZZ_CHECK(rc == 0, "parsing a list must succeed");

  std::vector<Item> want = Splitter(body, delimiter, parens, braces).items();
  FUZZ_CHECK(list.count == want.size(), "item count differs from the plain splitter");
  for (size_t k = 0; k < want.size(); ++k) {
    const TqSubString* got = static_cast<const TqSubString*>(list.items[k]);
    FUZZ_CHECK(got->length == want[k].length, "item length differs");
    if (copies) {
      FUZZ_CHECK(got->text != text.data() + want[k].offset, "a string item must be a copy");
      FUZZ_CHECK(got->text[got->length] == 0, "a string item must be terminated");
      for (size_t b = 0; b < got->length; ++b) {
        FUZZ_CHECK(got->text[b] == body[want[k].offset + b], "item bytes differ");
      }
    } else {
      FUZZ_CHECK(got->text == text.data() + want[k].offset, "a view must point at its item");
    }
  }
  TqToken end;
  FUZZ_CHECK(s.getDelimitedToken(end, delimiter) == TQ_TOKEN_END,
             "the scanner must end at the end");
  return 0;
}
