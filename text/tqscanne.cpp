// Tokenizer over 8-bit text; see tqscanne.h for the token kinds and the
// comma-list loop.
#include "text/tqscanne.h"

#include <unicode/uchar.h>

#include <cstring>
#include <cwchar>

#include "runtime/but.h"
#include "text/strcore.h"
#include "text/strfuncs.h"

namespace {

// Operators in the order the lookup relies on: every one-character operator
// is directly followed by the two-character operators that begin with it, so
// one forward walk from the first character finds the longest match.
constexpr OperatorInfo kOperatorTable[] = {
    {0x3F},   {0x2C},   {0x28},   {0x29},   {0x2E},   {0x3D}, {0x3D3D}, {0x3D2A}, {0x3D3C},
    {0x3D3E}, {0x2B},   {0x2B2B}, {0x26},   {0x2626}, {0x7C}, {0x7C7C}, {0x2D},   {0x2D2D},
    {0x2F},   {0x2F2F}, {0x2A},   {0x2A2A}, {0x2A3D}, {0x3E}, {0x3E3D}, {0x3C},   {0x3C3D},
    {0x3C3E}, {0x21},   {0x213D}, {0x213C}, {0x213E}, {0x3B}, {0x3A},   {0x7B},   {0x7D},
    {0x24},   {0x23},   {0x25},   {0x40},   {0x22},   {0x27}, {0x60},   {0},
};
constexpr unsigned short kOperatorCount = sizeof kOperatorTable / sizeof kOperatorTable[0];
static_assert(kOperatorCount == 44, "43 operators and the terminating entry");

// Value of a character that matches no 16-bit quote, delimiter or operator.
constexpr unsigned int kNoValue = 0xFFFFFFFFu;

// Code point of the UTF-8 character of SIZE bytes at P; false when the bytes
// are not a well-formed, shortest-form encoding.
bool decodeUtf8(const unsigned char* p, unsigned long size, unsigned int* cp) {
  static const unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static const unsigned int kMinValue[] = {0, 0, 0x80, 0x800, 0x10000};
  if (size < 1 || size > 4) return false;
  unsigned int value = p[0] & kLeadMask[size];
  for (unsigned long i = 1; i < size; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < kMinValue[size] || value > 0x10FFFF) return false;
  *cp = value;
  return true;
}

bool isListItemStop(unsigned int value) {
  return value == ',' || value == '(' || value == ')' || value == '|';
}

}  // namespace

const OperatorInfo* const TqScanner::Operators = kOperatorTable;
const unsigned short TqScanner::OperatorCount = kOperatorCount;

TqScanner::TqScanner(tqCPType type)
    : text(nullptr),
      textLength(0),
      quoteChars{0, 0, 0},
      position(0),
      sourceString(nullptr),
      cpType(type),
      lastCharSize(0),
      options(0) {
  init(nullptr, 0, type, nullptr);
}

TqScanner::TqScanner(const unsigned char* t, tqCPType type) : TqScanner(type) {
  init(t, t != nullptr ? std::strlen(tqCStr(t)) : 0, type, nullptr);
}

TqScanner::TqScanner(const unsigned char* t, unsigned long length, tqCPType type)
    : TqScanner(type) {
  init(t, length, type, nullptr);
}

TqScanner::TqScanner(const TqSubString* view) : TqScanner(TQ_CP_ANSI) {
  if (view != nullptr) init(view->text, view->length, view->cpType, nullptr);
}

TqScanner::TqScanner(const TqSubString& view) : TqScanner(&view) {}

TqScanner::TqScanner(TqString* source) : TqScanner(TQ_CP_ANSI) {
  if (source != nullptr) init(source->text, source->length, source->cpType, source);
}

// The two character sets release their own buffers; the scanned text and the
// source string belong to the caller.
TqScanner::~TqScanner() = default;

void TqScanner::init(const unsigned char* t, unsigned long length, tqCPType type,
                     TqString* source) {
  validFirstChars.cpType = type;
  validMiddleChars.cpType = type;
  setScanString(t, length, type);
  sourceString = source;
  setDefaultQuotes();
  cpType = type;
}

void TqScanner::setScanString(const unsigned char* t, unsigned long length) {
  setScanString(t, length, TQ_CP_ANSI);
}

void TqScanner::setScanString(const unsigned char* t, unsigned long length, tqCPType type) {
  text = const_cast<unsigned char*>(t);
  textLength = t != nullptr ? length : 0;
  position = 0;
  lastCharSize = 0;
  cpType = type;
  sourceString = nullptr;
  options = static_cast<unsigned char>((options | TQ_SCAN_DECIMALS) & ~TQ_SCAN_AT_END);
}

void TqScanner::setScanString(TqString* source) {
  if (source == nullptr) {
    setScanString(nullptr, 0, cpType);
    return;
  }
  setScanString(source->text, source->length, source->cpType);
  sourceString = source;
}

void TqScanner::setDefaultQuotes() {
  quoteChars[0] = '\'';
  quoteChars[1] = '"';
  quoteChars[2] = '`';
  options = static_cast<unsigned char>(options & ~(TQ_SCAN_BRACES | TQ_SCAN_PARENS |
                                                   TQ_SCAN_COMMENT_TOKENS | TQ_SCAN_SKIP_COMMENTS));
}

unsigned int TqScanner::copySet(TqString& set, const TqString* chars) {
  set.unInitialize();
  set.cpType = cpType;
  if (chars == nullptr || chars->text == nullptr || chars->length == 0) return 0;
  if (set.initialize(chars->text, chars->length, cpType) != 0) {
    set.unInitialize();
    return 1;  // memory error already recorded
  }
  return 0;
}

unsigned int TqScanner::setValidFirstChars(const TqString* chars) {
  return copySet(validFirstChars, chars);
}

unsigned int TqScanner::setValidMiddleChars(const TqString* chars) {
  return copySet(validMiddleChars, chars);
}

bool TqScanner::readChar() {
  if (position >= textLength) {
    options |= TQ_SCAN_AT_END;
    lastCharSize = 0;
    return false;
  }
  unsigned long left = textLength - position;
  unsigned long size = 1;
  // With one byte left, no character can be longer, and asking for its size
  // would look at the byte after the scanned text.
  if (left > 1) {
    size = tqCharSize(text + position, cpType);
    // A lead byte near the end may announce more bytes than the text holds;
    // the character is cut there so that no token reaches past the text.
    if (size > left) size = left;
    if (size == 0) size = 1;
  }
  lastCharSize = size;
  position += size;
  return true;
}

void TqScanner::unreadChar() {
  position -= lastCharSize;
  lastCharSize = 0;
  options = static_cast<unsigned char>(options & ~TQ_SCAN_AT_END);
}

// A single byte is its own value; a double-byte character is lead * 256 +
// trail, and a UTF-8 character its code point, so that callers can name any
// character of the Basic Multilingual Plane as a 16-bit quote or delimiter.
unsigned int TqScanner::charValue(const unsigned char* p, unsigned long size) const {
  if (size == 1) return p[0];
  if (cpType == TQ_CP_UTF8) {
    unsigned int cp = 0;
    if (decodeUtf8(p, size, &cp) && cp <= 0xFFFF) return cp;
    return kNoValue;
  }
  if (size == 2) return (static_cast<unsigned int>(p[0]) << 8) | p[1];
  return kNoValue;
}

bool TqScanner::isQuote(unsigned int value) const {
  return value == quoteChars[0] || value == quoteChars[1] || value == quoteChars[2];
}

bool TqScanner::isDigit(const unsigned char* p, unsigned long size) const {
  if (size == 1) return u_isdigit(p[0]) != 0;
  if (cpType == TQ_CP_UTF8) {
    unsigned int cp = 0;
    return decodeUtf8(p, size, &cp) && u_isdigit(static_cast<UChar32>(cp)) != 0;
  }
  // The restartable decode with a state of its own: mbtowc keeps a hidden
  // shift state shared by every thread of the process.
  wchar_t wc = 0;
  std::mbstate_t state{};
  if (std::mbrtowc(&wc, tqCStr(p), size, &state) != size) return false;
  return u_isdigit(static_cast<UChar32>(wc)) != 0;
}

bool TqScanner::inSet(const TqString& set, const unsigned char* p, unsigned long size) const {
  if (set.text == nullptr) return false;
  unsigned long offset = 0;
  while (offset < set.length) {
    unsigned long step = tqtext::Narrow{set.cpType}.next(set.text, offset, set.length) - offset;
    if (step == size && std::memcmp(set.text + offset, p, size) == 0) return true;
    offset += step;
  }
  return false;
}

void TqScanner::startToken(TqToken& token) const {
  token.initialize(current(), lastCharSize, cpType);
  token.position = position - lastCharSize;
  token.kind = TQ_TOKEN_EMPTY;
}

void TqScanner::endToken(TqToken& token) const {
  token.initialize(text != nullptr ? text + textLength : nullptr, 0, cpType);
  token.position = textLength;
  token.kind = TQ_TOKEN_END;
}

unsigned int TqScanner::getToken(TqToken& token, unsigned long pos, unsigned long length) {
  if (pos > textLength) pos = textLength;
  if (length > textLength - pos) length = textLength - pos;
  token.initialize(text != nullptr ? text + pos : nullptr, length, cpType);
  token.position = pos;
  token.kind = TQ_TOKEN_EMPTY;
  return token.kind;
}

unsigned int TqScanner::getToken(TqToken& token, SearchType search) {
  // Loops only to step over a skipped comment.
  for (;;) {
    if (!skipToToken(token)) return token.kind;
    startToken(token);
    const unsigned char* first = current();
    unsigned int c = currentValue();
    unsigned char n = peekByte(position);
    const bool isAlpha = tqIsAlphaWithin(first, leftAtCurrent()) != 0;

    if (isQuote(c)) {
      token.kind = TQ_TOKEN_ENCLOSED;
      getQuotedToken(token, static_cast<unsigned short>(c));
      return token.kind;
    }
    if ((c == '(' && (options & TQ_SCAN_PARENS)) || (c == '{' && (options & TQ_SCAN_BRACES))) {
      token.kind = TQ_TOKEN_ENCLOSED;
      getMatchingSymbols(token, static_cast<unsigned short>(c), c == '(' ? ')' : '}');
      return token.kind;
    }
    if ((c == '-' && n == '-') || (c == '/' && n == '*')) {
      if (options & TQ_SCAN_COMMENT_TOKENS) {
        token.kind = TQ_TOKEN_COMMENT;
        getComment(token, static_cast<unsigned short>(c), n);
        return token.kind;
      }
      if (options & TQ_SCAN_SKIP_COMMENTS) {
        getComment(token, static_cast<unsigned short>(c), n);
        search = TQ_SEARCH_DEFAULT;
        continue;
      }
    }

    if (search == TQ_SEARCH_LIST_ITEM && !isListItemStop(c)) {
      token.kind = TQ_TOKEN_LIST_ITEM;
    } else if (search == TQ_SEARCH_NAME && (isAlpha || c == '_' || c == '#')) {
      token.kind = TQ_TOKEN_NAME;
    } else if (isAlpha || c == '_' || inSet(validFirstChars, first, lastCharSize)) {
      token.kind = TQ_TOKEN_WORD;
    } else if (isDigit(first, lastCharSize)) {
      token.kind = TQ_TOKEN_INTEGER;
    } else if (c == '.' && (options & TQ_SCAN_DECIMALS) && u_isdigit(n) != 0) {
      token.kind = TQ_TOKEN_DECIMAL;
    } else if (c == '(' && n == '+' && peekByte(position + 1) == ')') {
      token.kind = TQ_TOKEN_OUTER_JOIN;
      token.length += 2;
      position += 2;
      lastCharSize = 1;
      return token.kind;
    } else {
      return readOperator(token, c, n);
    }
    readTail(token);
    return token.kind;
  }
}

bool TqScanner::skipToToken(TqToken& token) {
  if (options & TQ_SCAN_AT_END) {
    endToken(token);
    return false;
  }
  bool got;
  while ((got = readChar()) && tqIsWhiteSpaceWithin(current(), leftAtCurrent()) != 0 &&
         !inSet(validFirstChars, current(), lastCharSize)) {
  }
  if (!got) endToken(token);
  return got;
}

unsigned int TqScanner::readOperator(TqToken& token, unsigned int c, unsigned char n) {
  token.kind = TQ_TOKEN_OTHER;
  if (lastCharSize != 1) return token.kind;
  // Linear pass: a NUL byte finds the terminating entry and comes back as
  // a one-byte token of kind 0.
  unsigned short i = 0;
  while (i < OperatorCount && Operators[i].code != c) ++i;
  if (i == OperatorCount) return token.kind;
  token.kind = Operators[i].code;
  for (unsigned short j = i + 1;
       j < OperatorCount && Operators[j].getOpLen() == 2 && (Operators[j].code >> 8) == c; ++j) {
    if ((Operators[j].code & 0xFF) == n && position < textLength) {
      position += 1;
      lastCharSize = 1;
      token.length += 1;
      token.kind = Operators[j].code;
      break;
    }
  }
  return token.kind;
}

// Grows a word, number, list item or name by the characters its kind takes.
// A number that has taken a decimal point stays TQ_TOKEN_DECIMAL whatever
// follows it, so "12.5 " and "12.5" at the end of the text are alike.
void TqScanner::readTail(TqToken& token) {
  while (readChar()) {
    const unsigned char* d = current();
    unsigned int v = currentValue();
    bool take = false;
    switch (token.kind) {
      case TQ_TOKEN_WORD:
        take = tqIsAlphaNumericWithin(d, leftAtCurrent()) != 0 || v == '_' ||
               inSet(validMiddleChars, d, lastCharSize);
        break;
      case TQ_TOKEN_INTEGER:
        if (v == '.' && (options & TQ_SCAN_DECIMALS)) {
          token.kind = TQ_TOKEN_DECIMAL;
          take = true;
        } else {
          take = isDigit(d, lastCharSize);
        }
        break;
      case TQ_TOKEN_DECIMAL:
        take = isDigit(d, lastCharSize);
        break;
      case TQ_TOKEN_LIST_ITEM:
        take = d[0] > 0x20 && !isListItemStop(v);
        break;
      case TQ_TOKEN_NAME:
        take = tqIsAlphaNumericWithin(d, leftAtCurrent()) != 0 || v == '_' || v == '#' ||
               v == '$' || inSet(validMiddleChars, d, lastCharSize);
        break;
      default:
        break;
    }
    if (!take) {
      unreadChar();
      return;
    }
    addChar(token);
  }
}

void TqScanner::getQuotedToken(TqToken& token, unsigned short quote) {
  for (;;) {
    if (!readChar()) {
      token.kind = TQ_TOKEN_UNTERMINATED;
      return;
    }
    addChar(token);
    if (currentValue() != quote) continue;
    // A doubled quote stands for one quote inside the text.
    if (readChar() && currentValue() == quote) {
      addChar(token);
      continue;
    }
    unreadChar();
    return;
  }
}

void TqScanner::getMatchingSymbols(TqToken& token, unsigned short open, unsigned short close) {
  unsigned long depth = 1;
  for (;;) {
    if (!readChar()) {
      token.kind = TQ_TOKEN_UNTERMINATED;
      return;
    }
    addChar(token);
    unsigned int v = currentValue();
    if (isQuote(v)) {
      // Brackets inside quotes do not count.
      getQuotedToken(token, static_cast<unsigned short>(v));
    } else if (v == open) {
      ++depth;
    } else if (v == close && --depth == 0) {
      return;
    }
  }
}

void TqScanner::getComment(TqToken& token, unsigned short first, unsigned short next) {
  bool lineComment = first == '-' && next == '-';
  bool blockComment = first == '/' && next == '*';
  if (!lineComment && !blockComment) return;
  if (!readChar()) return;  // the opener's second character
  addChar(token);
  if (lineComment) {
    while (readChar()) {
      if (currentValue() == '\n') return;  // read, but not part of the comment
      addChar(token);
    }
    return;
  }
  while (readChar()) {
    addChar(token);
    if (currentValue() == '*' && peekByte(position) == '/') {
      readChar();
      addChar(token);
      return;
    }
  }
}

unsigned int TqScanner::getDelimitedToken(TqToken& token, unsigned short delimiter) {
  if (options & TQ_SCAN_AT_END) {
    endToken(token);
    return token.kind;
  }
  bool got;
  while ((got = readChar()) && tqIsWhiteSpaceWithin(current(), leftAtCurrent()) != 0) {
  }
  if (!got) {
    endToken(token);
    return token.kind;
  }
  if (currentValue() == delimiter) {
    // Leave the delimiter for the caller, which steps over it with getToken.
    token.initialize(current(), 0, cpType);
    token.position = position - lastCharSize;
    token.kind = TQ_TOKEN_EMPTY;
    unreadChar();
    return token.kind;
  }

  startToken(token);
  token.kind = TQ_TOKEN_DELIMITED;
  for (;;) {
    unsigned int c = currentValue();
    if (isQuote(c)) {
      // Up to and including the same quote; a doubled quote simply opens the
      // next quoted part on the following turn.
      bool closed = false;
      while (readChar()) {
        addChar(token);
        if (currentValue() == c) {
          closed = true;
          break;
        }
      }
      if (!closed) break;
    } else if ((c == '(' && (options & TQ_SCAN_PARENS)) ||
               (c == '{' && (options & TQ_SCAN_BRACES))) {
      getMatchingSymbols(token, static_cast<unsigned short>(c), c == '(' ? ')' : '}');
    }
    if (!readChar()) break;
    if (currentValue() == delimiter) {
      unreadChar();
      break;
    }
    addChar(token);
  }

  // Cut trailing white space, stepping back by whole characters so that the
  // trail byte of a double-byte character is never taken for a blank.
  unsigned long end = token.length;
  while (end > 0) {
    unsigned long prev = tqCharPrev(token.text, end, cpType);
    if (prev >= end || tqIsWhiteSpaceWithin(token.text + prev, end - prev) == 0) break;
    end = prev;
  }
  token.length = end;
  return token.kind;
}

void TqScanner::unGetToken(const TqToken& token) {
  position = token.position <= textLength ? token.position : textLength;
  lastCharSize = 0;
  options = static_cast<unsigned char>(options & ~TQ_SCAN_AT_END);
}

// Replaces OLDLENGTH bytes at AT of the source string and brings the scan
// over to the edited text.  The change in length is read off the string, so
// NEWTEXT's measuring rule is changeBytes' own.
unsigned int TqScanner::editSource(TqToken& token, unsigned long at, unsigned long oldLength,
                                   const unsigned char* newText, unsigned long newLength) {
  if (sourceString == nullptr || text != sourceString->text || token.position > textLength ||
      token.length > textLength - token.position) {
    return 1;
  }
  unsigned long before = sourceString->length;
  if (sourceString->changeBytes(at, oldLength, newText, newLength) != 0) return 1;
  unsigned long after = sourceString->length;
  text = sourceString->text;
  textLength = after;
  unsigned long end = at + oldLength;
  if (position >= end) {
    position = position + after - before;  // unsigned wrap-around gives the shrink too
  } else if (position > at) {
    position = end + after - before;  // inside the replaced bytes: after the new ones
  }
  if (position < textLength) options = static_cast<unsigned char>(options & ~TQ_SCAN_AT_END);
  return 0;
}

unsigned int TqScanner::changeToken(TqToken& token, const unsigned char* newText,
                                    unsigned long newLength) {
  unsigned long before = sourceString != nullptr ? sourceString->length : 0;
  if (editSource(token, token.position, token.length, newText, newLength) != 0) return 1;
  token.length = token.length + textLength - before;
  token.text = text + token.position;
  return 0;
}

unsigned int TqScanner::insertToken(TqToken& token, const unsigned char* newText,
                                    unsigned long newLength) {
  unsigned long before = sourceString != nullptr ? sourceString->length : 0;
  if (editSource(token, token.position, 0, newText, newLength) != 0) return 1;
  token.position += textLength - before;
  token.text = text + token.position;
  return 0;
}

unsigned int TqScanner::matchPhrase(TqToken& token, const unsigned char* phrase, bool ignoreCase) {
  if (phrase == nullptr) return 0;
  const unsigned long savedPosition = position;
  const unsigned long savedCharSize = lastCharSize;
  const unsigned char savedOptions = options;
  unsigned long end = token.position + token.length;
  TqToken next;
  const TqToken* current = &token;
  unsigned int words = 0;
  for (const unsigned char* p = phrase;;) {
    while (*p == ' ') ++p;
    if (*p == 0) break;
    const unsigned char* word = p;
    while (*p != 0 && *p != ' ') ++p;
    unsigned long wordLength = static_cast<unsigned long>(p - word);
    if (words > 0) {
      getToken(next);
      current = &next;
    }
    bool same = current->kind != TQ_TOKEN_END && current->length == wordLength &&
                (ignoreCase ? strCompareCi(current->text, current->length, word, wordLength) == 0
                            : std::memcmp(current->text, word, wordLength) == 0);
    if (!same) {
      position = savedPosition;
      lastCharSize = savedCharSize;
      options = savedOptions;
      return 0;
    }
    end = current->position + current->length;
    ++words;
  }
  if (words == 0) return 0;
  token.length = end - token.position;
  return 1;
}

unsigned int TqScanner::isEqual(TqToken& token, const unsigned char* phrase) {
  return matchPhrase(token, phrase, false);
}

unsigned int TqScanner::isEqualCi(TqToken& token, const unsigned char* phrase) {
  return matchPhrase(token, phrase, true);
}

unsigned int TqScanner::matchSet(TqToken& token, const unsigned char* phrases, bool ignoreCase) {
  if (phrases == nullptr) return 0;
  unsigned int number = 1;
  for (const unsigned char* p = phrases; *p != 0; p += std::strlen(tqCStr(p)) + 1) {
    if (matchPhrase(token, p, ignoreCase) != 0) return number;
    ++number;
  }
  return 0;
}

unsigned int TqScanner::isInSet(TqToken& token, const unsigned char* phrases) {
  return matchSet(token, phrases, false);
}

unsigned int TqScanner::isInSetCi(TqToken& token, const unsigned char* phrases) {
  return matchSet(token, phrases, true);
}

// The comma-list loop: delimited items, and an empty item means the
// delimiter is next.  The delimiter is stepped over as one character rather
// than as a token, so that a delimiter that could start a word, a number, a
// quoted text or a comment never swallows the item after it.
template <typename MakeEntry>
unsigned int TqScanner::splitList(TqArray* list, unsigned short delimiter, MakeEntry makeEntry) {
  if (list == nullptr) return 1;
  const unsigned long countBefore = list->count;
  TqToken item;
  while (getDelimitedToken(item, delimiter) != TQ_TOKEN_END) {
    if (item.kind == TQ_TOKEN_EMPTY) {
      readChar();
      continue;
    }
    TqObject* entry = makeEntry(item);
    if (entry == nullptr || list->addAtIndex(entry, list->count) != 0) {
      delete entry;
      // Leave the list as the caller gave it: the entries made so far go.
      while (list->count > countBefore) {
        TqObject* made = list->items[list->count - 1];
        list->removeAtIndex(list->count - 1);
        delete made;
      }
      return 1;  // memory error recorded
    }
  }
  return 0;
}

unsigned int TqScanner::parseList(TqArray* list, unsigned short delimiter) {
  return splitList(list, delimiter, [](const TqToken& item) -> TqObject* {
    return new TqSubString(item.text, item.length, item.cpType);
  });
}

unsigned int TqScanner::parseListTqString(TqArray* list, unsigned short delimiter) {
  return splitList(list, delimiter, [](const TqToken& item) -> TqObject* {
    TqString* copy = new TqString();
    if (copy == nullptr) return nullptr;
    if (copy->initialize(item.text, item.length, item.cpType) != 0) {
      delete copy;
      return nullptr;
    }
    return copy;
  });
}
