// Tokenizer for the library's small parsers.  A TqScanner walks an 8-bit text
// one character at a time (stepping by the character functions under the
// scanner's tqCPType) and hands out TqTokens: views into the scanned text with
// a kind and the offset they start at.  Nothing is copied, so a token is valid
// only as long as the text it was cut from.
//
// Tokens are words, numbers, quoted texts, bracket groups, comments, the
// operators of an SQL-like language (TqScanner::Operators), and items of a
// list cut at a chosen delimiter.  The scanner records no errors: malformed
// input shows in the token kinds (TQ_TOKEN_UNTERMINATED, TQ_TOKEN_OTHER).
//
// A comma list is split like this:
//   TqScanner scanner(text);
//   TqToken item;
//   while (scanner.getDelimitedToken(item, ',') != TQ_TOKEN_END) {
//     if (item.kind == TQ_TOKEN_EMPTY) {  // the comma is next: step over it
//       scanner.getToken(item);
//       continue;
//     }
//     use(item);
//   }
#ifndef TQ_TEXT_TQSCANNE_H
#define TQ_TEXT_TQSCANNE_H

#include "objects/tqarray.h"
#include "objects/tqobject.h"
#include "text/tqdbcs.h"
#include "text/tqstring.h"

// Token kinds.  Operators use their operator code (0x21 and up) as kind.
constexpr unsigned int TQ_TOKEN_EMPTY = 0;  // new token; delimiter met at once; made over a stretch
constexpr unsigned int TQ_TOKEN_END = 1;    // end of text: empty, positioned at the end
constexpr unsigned int TQ_TOKEN_WORD = 2;
constexpr unsigned int TQ_TOKEN_ENCLOSED = 3;      // quoted text or bracket group
constexpr unsigned int TQ_TOKEN_UNTERMINATED = 4;  // quoted text or group cut off by the end
constexpr unsigned int TQ_TOKEN_INTEGER = 5;
constexpr unsigned int TQ_TOKEN_LIST_ITEM = 6;
constexpr unsigned int TQ_TOKEN_NAME = 7;
constexpr unsigned int TQ_TOKEN_DELIMITED = 8;
constexpr unsigned int TQ_TOKEN_DECIMAL = 9;
constexpr unsigned int TQ_TOKEN_OTHER = 10;  // a character in no class and no operator
constexpr unsigned int TQ_TOKEN_COMMENT = 11;
constexpr unsigned int TQ_TOKEN_OUTER_JOIN = 12;  // the three characters (+)

// Option flags of a scanner.
constexpr unsigned char TQ_SCAN_BRACES = 0x01;          // { opens a group up to the matching }
constexpr unsigned char TQ_SCAN_PARENS = 0x02;          // ( opens a group up to the matching )
constexpr unsigned char TQ_SCAN_COMMENT_TOKENS = 0x04;  // -- and /* comments come back as tokens
constexpr unsigned char TQ_SCAN_SKIP_COMMENTS = 0x08;   // comments are stepped over
constexpr unsigned char TQ_SCAN_DECIMALS = 0x10;        // a number may hold one decimal point
constexpr unsigned char TQ_SCAN_AT_END = 0x20;          // a read found no character

// What getToken looks for besides the default classes.
enum SearchType {
  TQ_SEARCH_DEFAULT = 0,
  TQ_SEARCH_LIST_ITEM = 1,  // anything up to white space or , ( ) |
  TQ_SEARCH_NAME = 2        // words that may also hold # and $
};

// One entry of the operator table: a one-character operator's code is the
// character, a two-character operator's code is first * 256 + second.
struct OperatorInfo {
  unsigned int code;
  // 2 for a two-character operator, 1 otherwise (the terminating entry too).
  unsigned short getOpLen() const { return code >= 256 ? 2 : 1; }
};

class TqToken : public TqSubString {
 public:
  TqToken() : kind(TQ_TOKEN_EMPTY), position(0) {}
  explicit TqToken(tqCPType type)
      : TqSubString(nullptr, 0, type), kind(TQ_TOKEN_EMPTY), position(0) {}
  // A token of kind 0 viewing LEN bytes at T, which lie at offset POS of the
  // scanned text.
  TqToken(const unsigned char* t, unsigned long len, unsigned long pos, tqCPType type = TQ_CP_ANSI)
      : TqSubString(t, len, type), kind(TQ_TOKEN_EMPTY), position(pos) {}
  ~TqToken() override = default;

  unsigned int kind;       // a TQ_TOKEN_* value or an operator code
  unsigned long position;  // offset of the token's first byte in the scanned text
};

class TqScanner : public TqObject {
 public:
  // Every constructor leaves the scanner at offset 0 with the default quotes
  // ' " and `, no extra word characters and only TQ_SCAN_DECIMALS set.  The
  // text is not copied and must outlive the scanner and its tokens; a null
  // text scans as empty.
  explicit TqScanner(tqCPType type = TQ_CP_ANSI);
  explicit TqScanner(const unsigned char* text, tqCPType type = TQ_CP_ANSI);  // NUL-terminated
  TqScanner(const unsigned char* text, unsigned long length, tqCPType type = TQ_CP_ANSI);
  // Scans the view's text with the view's kind.
  explicit TqScanner(const TqSubString* view);
  explicit TqScanner(const TqSubString& view);
  // Scans the string's text with its kind and keeps it as source string.
  explicit TqScanner(TqString* source);
  ~TqScanner() override;

  TqScanner(const TqScanner&) = delete;
  TqScanner& operator=(const TqScanner&) = delete;

  // Start over on new text at offset 0 (kind TQ_CP_ANSI unless given); the
  // source string is forgotten, TQ_SCAN_DECIMALS set and TQ_SCAN_AT_END
  // cleared.  Other option flags and the quotes stay as they were.
  void setScanString(const unsigned char* text, unsigned long length);
  void setScanString(const unsigned char* text, unsigned long length, tqCPType type);
  // The same over SOURCE's text and kind, keeping SOURCE as source string
  // (null scans as empty).
  void setScanString(TqString* source);

  // Quote characters back to ' " and `; clears TQ_SCAN_BRACES, _PARENS,
  // _COMMENT_TOKENS and _SKIP_COMMENTS.
  void setDefaultQuotes();

  // Replaces the extra characters that may start (first) or continue
  // (middle) a word; null or an empty string clears them.  The characters
  // are copied.  Returns 0, or 1 with the memory error recorded, in which
  // case the set is left empty.
  unsigned int setValidFirstChars(const TqString* chars);
  unsigned int setValidMiddleChars(const TqString* chars);

  // Reads the next token into TOKEN and returns its kind; TQ_TOKEN_END (an
  // empty token at the end of the text) once the text is used up.
  unsigned int getToken(TqToken& token, SearchType search = TQ_SEARCH_DEFAULT);
  // Makes TOKEN a kind-0 view of LENGTH bytes at offset POSITION without
  // moving the scanner; a stretch reaching past the text is cut at its end.
  unsigned int getToken(TqToken& token, unsigned long position, unsigned long length);

  // Reads the next item up to DELIMITER (outside quotes and enabled groups),
  // white space before and after it cut off, and returns its kind:
  // TQ_TOKEN_DELIMITED, TQ_TOKEN_UNTERMINATED for an enabled group cut off by
  // the end, TQ_TOKEN_END at the end, or TQ_TOKEN_EMPTY (length 0) when the
  // delimiter itself comes next.  The delimiter is never consumed: the
  // caller steps over it with getToken.
  unsigned int getDelimitedToken(TqToken& token, unsigned short delimiter);

  // The parts of getToken for a token that already holds its opening
  // character.  getQuotedToken reads up to and including the closing QUOTE
  // (a doubled quote stands for one inside the text); getMatchingSymbols
  // reads up to the CLOSE that balances the opening one, stepping over quoted
  // parts; both set TQ_TOKEN_UNTERMINATED when the end comes first and leave
  // the kind alone otherwise.  getComment reads the rest of a comment opened
  // by FIRST and NEXT (the second character, not read yet): -- runs to the
  // line feed (read, not added), /* to the first */ (added); the end of the
  // text ends either.
  void getQuotedToken(TqToken& token, unsigned short quote);
  void getMatchingSymbols(TqToken& token, unsigned short open, unsigned short close);
  void getComment(TqToken& token, unsigned short first, unsigned short next);

  // Moves back to TOKEN's start so that it is read again.
  void unGetToken(const TqToken& token);

  // Editing the source string under the scan (a scanner made over a
  // TqString): changeToken replaces TOKEN's bytes by NEWLENGTH bytes of
  // NEWTEXT, insertToken puts them in front of TOKEN; a non-null NEWTEXT
  // with NEWLENGTH 0 is measured up to its terminator, and NEWTEXT must not
  // point into the string.  The scanner then scans the edited string, and
  // its position, when at or after the edited place, moves by the change in
  // length, so reading goes on where it would have.  TOKEN follows the edit:
  // after changeToken it views the new bytes; after insertToken it still
  // views its own bytes, now further on.  0; 1 with nothing changed when the
  // scanner has no source string or TOKEN does not lie inside its text
  // (nothing recorded), or when the string cannot grow (memory error
  // recorded).
  unsigned int changeToken(TqToken& token, const unsigned char* newText, unsigned long newLength);
  unsigned int insertToken(TqToken& token, const unsigned char* newText, unsigned long newLength);

  // Whether TOKEN and the tokens after it spell PHRASE, a NUL-terminated
  // run of words separated by blanks: the first word must equal TOKEN and
  // each further word the next getToken, exactly (isEqual) or without case
  // (isEqualCi, as strCompareCi).  On a match TOKEN is extended over every
  // matched token, the scanner stands after the last, and the answer is 1;
  // otherwise the scanner is back where it was and the answer 0.  An empty
  // or null phrase never matches.
  unsigned int isEqual(TqToken& token, const unsigned char* phrase);
  unsigned int isEqualCi(TqToken& token, const unsigned char* phrase);
  // The same for each phrase of PHRASES in turn: NUL-terminated phrases one
  // after another, ended by an empty one ("a b\0c\0\0").  Answers the
  // 1-based number of the first phrase that matches, 0 when none does.
  unsigned int isInSet(TqToken& token, const unsigned char* phrases);
  unsigned int isInSetCi(TqToken& token, const unsigned char* phrases);

  // Splits the rest of the text at DELIMITER, as getDelimitedToken does,
  // and appends each non-empty item to LIST: parseList as new TqSubString
  // views into the scanned text (valid as long as it is), parseListTqString
  // as new TqString copies with the scanner's kind.  Empty items (delimiters
  // in a row, a leading or trailing one) are left out.  The entries belong
  // to the caller (an owning LIST or deleteContents destroys them).  The
  // scanner ends at the end of the text.  0; 1 on a memory failure, recorded,
  // with LIST as it was before the call; 1 for a null LIST, recording
  // nothing.
  unsigned int parseList(TqArray* list, unsigned short delimiter);
  unsigned int parseListTqString(TqArray* list, unsigned short delimiter);

  // The operator table, 43 operators and a terminating entry with code 0.
  // Each one-character operator is followed by the two-character operators
  // that begin with it.
  static const OperatorInfo* const Operators;
  static const unsigned short OperatorCount;

  unsigned char* text;  // not owned
  unsigned long textLength;
  unsigned short quoteChars[3];
  unsigned long position;  // offset of the next unread byte
  TqString* sourceString;  // not owned; null unless scanning a TqString
  TqString validFirstChars;
  TqString validMiddleChars;
  tqCPType cpType;
  unsigned long lastCharSize;  // size of the character read last, 0 after an unread
  unsigned char options;       // TQ_SCAN_* flags

 private:
  void init(const unsigned char* t, unsigned long length, tqCPType type, TqString* source);
  bool readChar();
  void unreadChar();
  void addChar(TqToken& token) const { token.length += lastCharSize; }
  const unsigned char* current() const { return text + position - lastCharSize; }
  // Bytes of the scanned text from the character read last to the end: a
  // classification decodes no further.
  unsigned long leftAtCurrent() const { return textLength - (position - lastCharSize); }
  unsigned char peekByte(unsigned long offset) const {
    return offset < textLength ? text[offset] : 0;
  }
  unsigned int charValue(const unsigned char* p, unsigned long size) const;
  unsigned int currentValue() const { return charValue(current(), lastCharSize); }
  bool isQuote(unsigned int value) const;
  bool isDigit(const unsigned char* p, unsigned long size) const;
  bool inSet(const TqString& set, const unsigned char* p, unsigned long size) const;
  void startToken(TqToken& token) const;
  void endToken(TqToken& token) const;
  void readTail(TqToken& token);
  // Steps over white space to the next token's first character: true, or
  // false with TOKEN made the end token.
  bool skipToToken(TqToken& token);
  // TOKEN, begun at the character C (followed by the byte N), as an
  // operator of one or two characters, or TQ_TOKEN_OTHER; answers its kind.
  unsigned int readOperator(TqToken& token, unsigned int c, unsigned char n);
  unsigned int copySet(TqString& set, const TqString* chars);
  unsigned int editSource(TqToken& token, unsigned long at, unsigned long oldLength,
                          const unsigned char* newText, unsigned long newLength);
  unsigned int matchPhrase(TqToken& token, const unsigned char* phrase, bool ignoreCase);
  unsigned int matchSet(TqToken& token, const unsigned char* phrases, bool ignoreCase);
  template <typename MakeEntry>
  unsigned int splitList(TqArray* list, unsigned short delimiter, MakeEntry makeEntry);
};

#endif
