// List parsing.  The first byte chooses the delimiter (among characters that
// are operators, word and number characters, quotes and group openers) and,
// in its high bits, whether ( and { open groups and whether the items come
// back as views or as string copies; the rest is the text, in a block of
// exactly its size.  The items are compared with a plain splitter written
// from the rules of a delimited item: blanks skipped, a delimiter met at
// once is an empty item (left out), quoted parts and enabled groups run on
// past delimiters, trailing blanks are cut.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/fuzzsupport.h"
#include "objects/tqarray.h"
#include "text/tqscanne.h"

namespace {

bool blank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool quote(uint8_t c) { return c == '\'' || c == '"' || c == '`'; }

struct Item {
  size_t offset;
  size_t length;
};

class Splitter {
 public:
  Splitter(const std::vector<uint8_t>& text, uint8_t delimiter, bool parens, bool braces)
      : t_(text), d_(delimiter), parens_(parens), braces_(braces) {}

  std::vector<Item> items() {
    std::vector<Item> out;
    size_t i = 0;
    for (;;) {
      while (i < t_.size() && blank(t_[i])) ++i;
      if (i >= t_.size()) return out;
      if (t_[i] == d_) {  // empty item: step over the delimiter
        ++i;
        continue;
      }
      size_t start = i;
      size_t end = item(i);  // one past the item's last byte
      size_t cut = end;
      while (cut > start && blank(t_[cut - 1])) --cut;
      out.push_back({start, cut - start});
      i = end;
    }
  }

 private:
  // From the item's first byte: the offset after its last byte.
  size_t item(size_t i) {
    for (;;) {
      uint8_t c = t_[i];
      if (quote(c)) {
        size_t j = i + 1;
        while (j < t_.size() && t_[j] != c) ++j;
        if (j >= t_.size()) return t_.size();  // unclosed: to the end
        i = j;
      } else if ((c == '(' && parens_) || (c == '{' && braces_)) {
        i = group(i, c, c == '(' ? ')' : '}');
        if (i >= t_.size()) return t_.size();
      }
      if (i + 1 >= t_.size()) return t_.size();
      if (t_[i + 1] == d_) return i + 1;
      ++i;
    }
  }

  // From an opener at I: the offset of the closer that balances it, or the
  // text's size when there is none.  Quoted parts inside do not count, and
  // a doubled quote stays inside its quoted part.
  size_t group(size_t i, uint8_t open, uint8_t close) {
    size_t depth = 1;
    for (size_t j = i + 1; j < t_.size(); ++j) {
      uint8_t c = t_[j];
      if (quote(c)) {
        for (;;) {
          ++j;
          if (j >= t_.size()) return t_.size();
          if (t_[j] != c) continue;
          if (j + 1 < t_.size() && t_[j + 1] == c) {
            ++j;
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
  uint8_t d_;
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
