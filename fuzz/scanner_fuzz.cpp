// The scanner over arbitrary text.  The first bytes choose the character-set
// kind, the option flags, the search type and a delimiter; the rest is the
// text, held in a block of exactly its size without a terminator.  Three
// walks run over it: plain tokens, the comma-list loop of the product
// description (delimited tokens, stepping over an empty one with a plain
// token), and a mix of both with tokens read again through unGetToken.
// Every token must lie inside the text, every walk must reach the end, and
// each token that is not the end must move the scanner forward.  The high
// bits of the option byte add extra word characters, a multibyte one among
// them.
#include <stddef.h>
#include <stdint.h>

#include "runtime/but.h"
#include "tests/support/fuzzsupport.h"
#include "text/tqscanne.h"

namespace {

// Option flags in the low five bits; the bits above choose extra word
// characters.
void configure(TqScanner& s, uint8_t optionByte) {
  s.options = static_cast<unsigned char>(optionByte & 0x1F);
  if ((optionByte & 0xE0) == 0) return;
  TqString first;
  TqString middle;
  const char* firstChars = (optionByte & 0x80) != 0 ? "#$\xc3\xa9" : "#$";
  if ((optionByte & 0x20) != 0) first.initialize(tqText(firstChars), s.cpType);
  if ((optionByte & 0x40) != 0) middle.initialize(tqText("-.$#\xe2\x82\xac"), s.cpType);
  FUZZ_CHECK(s.setValidFirstChars(&first) == 0, "extra first characters refused");
  FUZZ_CHECK(s.setValidMiddleChars(&middle) == 0, "extra middle characters refused");
}

void checkToken(const TqScanner& s, const TqToken& t, const unsigned char* text, size_t length) {
  FUZZ_CHECK(t.position <= length, "token starts past the text");
  FUZZ_CHECK(t.length <= length - t.position, "token runs past the text");
  if (t.length > 0) FUZZ_CHECK(t.text == text + t.position, "token text and position disagree");
  FUZZ_CHECK(s.position <= length, "scanner moved past the text");
  if (t.kind == TQ_TOKEN_END) {
    FUZZ_CHECK(t.length == 0 && t.position == length, "end token must be empty at the end");
  }
}

// More steps than a text of LENGTH bytes can need: every token but an empty
// delimited one consumes at least one byte, and an empty one is followed by
// a plain token that consumes the delimiter.
size_t stepLimit(size_t length) { return 4 * length + 16; }

void plainWalk(const unsigned char* text, size_t length, tqCPType kind, uint8_t options,
               SearchType search) {
  TqScanner s(text, length, kind);
  configure(s, options);
  TqToken t;
  for (size_t step = 0;; ++step) {
    FUZZ_CHECK(step < stepLimit(length), "getToken never reaches the end");
    unsigned long before = s.position;
    unsigned int kindRead = s.getToken(t, search);
    FUZZ_CHECK(kindRead == t.kind, "returned kind differs from the token's");
    checkToken(s, t, text, length);
    if (kindRead == TQ_TOKEN_END) break;
    FUZZ_CHECK(s.position > before, "getToken did not move on");
  }
}

void listWalk(const unsigned char* text, size_t length, tqCPType kind, uint8_t options,
              unsigned short delimiter) {
  TqScanner s(text, length, kind);
  configure(s, options);
  TqToken t;
  for (size_t step = 0;; ++step) {
    FUZZ_CHECK(step < stepLimit(length), "the list loop never reaches the end");
    unsigned long before = s.position;
    unsigned int k = s.getDelimitedToken(t, delimiter);
    FUZZ_CHECK(k == t.kind, "returned kind differs from the token's");
    checkToken(s, t, text, length);
    if (k == TQ_TOKEN_END) break;
    FUZZ_CHECK(k == TQ_TOKEN_EMPTY || k == TQ_TOKEN_DELIMITED || k == TQ_TOKEN_UNTERMINATED,
               "unexpected kind from getDelimitedToken");
    if (k == TQ_TOKEN_EMPTY) {
      FUZZ_CHECK(t.length == 0, "an empty item must have no bytes");
      // The delimiter is next: the plain token steps over it.
      unsigned long at = s.position;
      k = s.getToken(t);
      checkToken(s, t, text, length);
      if (k == TQ_TOKEN_END) break;
      FUZZ_CHECK(s.position > at, "stepping over the delimiter did not move on");
    } else {
      FUZZ_CHECK(t.length > 0, "a delimited item must hold bytes");
      FUZZ_CHECK(s.position > before, "getDelimitedToken did not move on");
    }
  }
}

void mixedWalk(const unsigned char* text, size_t length, tqCPType kind, uint8_t options,
               unsigned short delimiter, uint32_t seed) {
  TqScanner s(text, length, kind);
  configure(s, options);
  TqToken t;
  uint32_t r = seed | 1;
  size_t ungets = 0;
  for (size_t step = 0;; ++step) {
    FUZZ_CHECK(step < 3 * stepLimit(length), "the mixed walk never reaches the end");
    r = r * 1103515245u + 12345u;
    unsigned int choice = (r >> 16) % 5;
    unsigned int k;
    if (choice == 0) {
      k = s.getDelimitedToken(t, delimiter);
      if (k == TQ_TOKEN_EMPTY) k = s.getToken(t);
    } else {
      k = s.getToken(t, static_cast<SearchType>(choice % 3));
    }
    checkToken(s, t, text, length);
    if (k == TQ_TOKEN_END) break;
    // Now and then read the same token again; it must come back the same.
    if (choice == 4 && ungets < length) {
      ++ungets;
      TqToken again;
      s.unGetToken(t);
      FUZZ_CHECK(s.position == t.position, "unGetToken must move back to the token");
      unsigned int k2 = s.getToken(again, TQ_SEARCH_LIST_ITEM);
      checkToken(s, again, text, length);
      FUZZ_CHECK(k2 != TQ_TOKEN_END, "a token read again cannot be the end");
    }
  }
  // A stretch token reaching past the end is cut at the end.
  TqToken stretch;
  s.getToken(stretch, seed % (length + 2), length);
  checkToken(s, stretch, text, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqfuzz::Reader in(data, size);
  static const tqCPType kKinds[] = {TQ_CP_ANSI, TQ_CP_UTF8, TQ_CP_SBCS, TQ_CP_UCS2};
  tqCPType kind = kKinds[in.byte() % 4];
  uint8_t options = in.byte();
  SearchType search = static_cast<SearchType>(in.byte() % 3);
  uint8_t delimiterByte = in.byte();
  unsigned short delimiter = delimiterByte == 0 ? ',' : delimiterByte;
  std::vector<uint8_t> body = in.rest();
  tqfuzz::ExactBuffer text(body.data(), body.size());
  tqfuzz::ErrorScope errors;

  plainWalk(text.data(), text.size(), kind, options, search);
  listWalk(text.data(), text.size(), kind, options, delimiter);
  uint32_t seed = 0;
  for (uint8_t b : body) seed = seed * 31u + b;
  mixedWalk(text.data(), text.size(), kind, options, delimiter, seed);

  // The NUL-terminated form must stop at the first NUL.
  std::vector<uint8_t> terminated(body);
  terminated.push_back(0);
  TqScanner z(terminated.data(), kind);
  size_t textEnd = 0;
  while (textEnd < body.size() && body[textEnd] != 0) ++textEnd;
  FUZZ_CHECK(z.textLength == textEnd, "a terminated text must end at its NUL");
  TqToken t;
  for (size_t step = 0; z.getDelimitedToken(t, ',') != TQ_TOKEN_END; ++step) {
    FUZZ_CHECK(step < stepLimit(textEnd), "the terminated list loop never ends");
    checkToken(z, t, terminated.data(), textEnd);
    if (t.kind == TQ_TOKEN_EMPTY && z.getToken(t) == TQ_TOKEN_END) break;
  }
  return 0;
}
