/*
 * Tests for TqScanner: the tokens getToken yields under each option bit and search type, the items
 * getDelimitedToken cuts from a delimited list, the sticky end state and unGetToken, in-place
 * edits of a source string, phrase matching, and list parsing into a TqArray. The helpers scanAll
 * and runListLoop drive a scanner up to its end token and record each token as a Tok of kind and
 * copied text. Through checkPlacement they also check that every token views the scanner's own
 * text at its own position. The out-of-memory tests fail chosen allocations and check that the
 * failing call answers 1 and leaves the scanner, the string or the list as it was.
 */
#include "text/tqscanne.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/support/faultsim.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

// A token reduced to its kind and a copy of its bytes, so whole expected and actual sequences
// compare with vector equality and stay valid after the scanner is gone.
struct Tok {
  unsigned int kind;
  std::string text;
  bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};

// gtest finds this printer by argument-dependent lookup, since it shares the anonymous namespace
// with Tok, and uses it in failure messages. The kind prints in hex so operator codes read as
// packed characters: kind 0x3E3D prints as 0x3E3D. The buffer fits the "0x" prefix, eight hex
// digits and the NUL.
void PrintTo(const Tok& t, std::ostream* os) {
  char kind[16];
  std::snprintf(kind, sizeof kind, "0x%X", t.kind);
  *os << "{" << kind << ", \"" << t.text << "\"}";
}

// Copies exactly length bytes, so an embedded NUL survives, as the NUL case expects. A zero-length
// token gives an empty string without tqCStr being called on its text.
std::string textOf(const TqToken& t) {
  return t.length == 0 ? std::string() : std::string(tqCStr(t.text), t.length);
}

// Every token must view the scanned text at its own position, and the end
// token must sit at the end.
void checkPlacement(const TqScanner& s, const TqToken& t) {
  // Placement past the text stops this helper here, so the pointer checks below never run on a
  // token outside the text.
  ASSERT_LE(t.position + t.length, s.textLength);
  // The token must be a view: its pointer equals the scanner's text plus its position, not a copy
  // held elsewhere.
  EXPECT_EQ(s.text + t.position, t.text);
  EXPECT_EQ(s.cpType, t.cpType);
  // Only the end token has a fixed place: at the text's length, with no bytes.
  if (t.kind == TQ_TOKEN_END) {
    EXPECT_EQ(s.textLength, t.position);
    EXPECT_EQ(0u, t.length);
  }
}

// All tokens up to and including the end token.
std::vector<Tok> scanAll(TqScanner& s, SearchType search = TQ_SEARCH_DEFAULT) {
  std::vector<Tok> out;
  TqToken t;
  // The bound of 100 stops a scanner that never reports the end from looping forever; every input
  // here yields far fewer tokens.
  for (int guard = 0; guard < 100; ++guard) {
    unsigned int kind = s.getToken(t, search);
    // The returned kind and the kind stored in the token must agree.
    EXPECT_EQ(kind, t.kind);
    checkPlacement(s, t);
    out.push_back({t.kind, textOf(t)});
    // The end token is pushed before returning, which is why every expected sequence ends with
    // kEnd.
    if (kind == TQ_TOKEN_END) return out;
  }
  ADD_FAILURE() << "scanner never reached the end";
  return out;
}

// The loop the brand object runs over its comma lists: delimited items; on
// an empty token one getToken to step over the delimiter; until the end.
// Every token the loop sees is recorded, the end token included.
std::vector<Tok> runListLoop(TqScanner& s, unsigned short delimiter) {
  std::vector<Tok> out;
  TqToken t;
  for (int guard = 0; guard < 100; ++guard) {
    unsigned int kind = s.getDelimitedToken(t, delimiter);
    EXPECT_EQ(kind, t.kind);
    checkPlacement(s, t);
    out.push_back({t.kind, textOf(t)});
    if (kind == TQ_TOKEN_END) return out;
    // The recorded empty token carries no text; the plain getToken after it returns the delimiter
    // as an operator token, so expectations read kEmpty then kComma.
    if (kind == TQ_TOKEN_EMPTY) {
      s.getToken(t);
      checkPlacement(s, t);
      out.push_back({t.kind, textOf(t)});
    }
  }
  ADD_FAILURE() << "list loop never reached the end";
  return out;
}

// End and empty tokens carry no text; an operator token's kind is its character code, 0x2C for the
// comma.
const Tok kEnd{TQ_TOKEN_END, ""};
const Tok kEmpty{TQ_TOKEN_EMPTY, ""};
const Tok kComma{0x2C, ","};
// Shorthands: word for what getToken reports as a word, item for what getDelimitedToken reports as
// a list item.
Tok word(const char* t) { return {TQ_TOKEN_WORD, t}; }
Tok item(const char* t) { return {TQ_TOKEN_DELIMITED, t}; }

// Pins the table's order and contents: 43 operator codes and a closing 0 entry. Codes of 256 and
// above pack two characters, the first in the high byte.
TEST(TqScannerOperators, TableHoldsTheOperatorsInLookupOrder) {
  static const unsigned int kExpected[] = {
      0x3F,   0x2C,   0x28,   0x29,   0x2E, 0x3D,   0x3D3D, 0x3D2A, 0x3D3C, 0x3D3E, 0x2B,
      0x2B2B, 0x26,   0x2626, 0x7C,   0x7C7C, 0x2D, 0x2D2D, 0x2F,   0x2F2F, 0x2A,   0x2A2A,
      0x2A3D, 0x3E,   0x3E3D, 0x3C,   0x3C3D, 0x3C3E, 0x21, 0x213D, 0x213C, 0x213E, 0x3B,
      0x3A,   0x7B,   0x7D,   0x24,   0x23, 0x25,   0x40,   0x22,   0x27,   0x60,   0};
  // The count includes the closing 0 entry.
  ASSERT_EQ(44u, TqScanner::OperatorCount);
  for (unsigned short i = 0; i < TqScanner::OperatorCount; ++i) {
    const OperatorInfo& op = TqScanner::Operators[i];
    EXPECT_EQ(kExpected[i], op.code) << "entry " << i;
    // The length follows from the code alone: 0x3E3D is two characters, 0x3E one, and the closing
    // 0 entry one.
    EXPECT_EQ(kExpected[i] >= 256 ? 2 : 1, op.getOpLen()) << "entry " << i;
  }
}

// Every operator, scanned on its own, comes back whole with its code as
// kind.  The quote characters are moved out of the way so that " ' and `
// reach the operator lookup too.
TEST(TqScannerOperators, EveryOperatorScansToItsCode) {
  // The bound stops one short of the closing 0 entry, which cannot be built into a C string.
  for (unsigned short i = 0; i + 1 < TqScanner::OperatorCount; ++i) {
    unsigned int code = TqScanner::Operators[i].code;
    std::string op;
    // The high byte comes first: 0x3E3D builds ">" and then "=".
    if (code >= 256) op += static_cast<char>(code >> 8);
    op += static_cast<char>(code & 0xFF);
    TqScanner s(tqText(op.c_str()));
    // Once all three quote slots hold the same character, the quote characters no longer begin
    // enclosed tokens and reach the operator lookup instead.
    s.quoteChars[0] = s.quoteChars[1] = s.quoteChars[2] = '~';
    std::vector<Tok> expected{{code, op}, kEnd};
    EXPECT_EQ(expected, scanAll(s)) << "operator " << op;
  }
}

// One table row. By default the decimals option is on, the search is the default one and the text
// is ANSI; rows with 0 as options scan with decimals off.
struct ScanCase {
  const char* name;
  std::string input;
  std::vector<Tok> expected;  // without the final end token
  unsigned char options = TQ_SCAN_DECIMALS;
  SearchType search = TQ_SEARCH_DEFAULT;
  tqCPType type = TQ_CP_ANSI;
};

TEST(TqScannerGetToken, TokenKinds) {
  const unsigned int kOther = TQ_TOKEN_OTHER;
  // The rows pair contrasts: an unspaced "(+)" is one outer-join token, but with the parens option
  // it becomes an enclosed group; with decimals off ".5" splits into an operator and an integer;
  // with comments neither skipped nor tokenized, "--" is an operator.
  const std::vector<ScanCase> cases = {
      {"two-char operator", "a>=b", {word("a"), {0x3E3D, ">="}, word("b")}},
      {"second char of =<", "a=<b", {word("a"), {0x3D3C, "=<"}, word("b")}},
      {"lone !", "!x", {{0x21, "!"}, word("x")}},
      {"walk past other pairs", "a <> b != c",
       {word("a"), {0x3C3E, "<>"}, word("b"), {0x213D, "!="}, word("c")}},
      {"operator at end", "a>", {word("a"), {0x3E, ">"}}},
      {"outer join", "(+)", {{TQ_TOKEN_OUTER_JOIN, "(+)"}}},
      {"spaced is no outer join", "( +)", {{0x28, "("}, {0x2B, "+"}, {0x29, ")"}}},
      {"open paren", "(a)", {{0x28, "("}, word("a"), {0x29, ")"}}},
      {"doubled quote", "'it''s' x", {{TQ_TOKEN_ENCLOSED, "'it''s'"}, word("x")}},
      {"other quote inside", "\"a'b\"", {{TQ_TOKEN_ENCLOSED, "\"a'b\""}}},
      {"unterminated quote", "'abc", {{TQ_TOKEN_UNTERMINATED, "'abc"}}},
      {"number then word", "123abc", {{TQ_TOKEN_INTEGER, "123"}, word("abc")}},
      {"underscore word", "_x1 y", {word("_x1"), word("y")}},
      {"decimal before space", "12.5 ", {{TQ_TOKEN_DECIMAL, "12.5"}}},
      {"decimal at end", "12.5", {{TQ_TOKEN_DECIMAL, "12.5"}}},
      {"leading point", ".5", {{TQ_TOKEN_DECIMAL, ".5"}}},
      {"one point only", "1.2.3", {{TQ_TOKEN_DECIMAL, "1.2"}, {TQ_TOKEN_DECIMAL, ".3"}}},
      {"no decimals: point", ".5", {{0x2E, "."}, {TQ_TOKEN_INTEGER, "5"}}, 0},
      {"no decimals: number", "12.5",
       {{TQ_TOKEN_INTEGER, "12"}, {0x2E, "."}, {TQ_TOKEN_INTEGER, "5"}}, 0},
      {"other", "~", {{kOther, "~"}}},
      {"white space only", " \t\r\n ", {}},
      {"empty", "", {}},
      {"NUL is the terminating entry", std::string("a\0b", 3),
       {word("a"), {0, std::string(1, '\0')}, word("b")}},
      {"list items", "foo.so|bar baz",
       {{TQ_TOKEN_LIST_ITEM, "foo.so"}, {0x7C, "|"}, {TQ_TOKEN_LIST_ITEM, "bar"},
        {TQ_TOKEN_LIST_ITEM, "baz"}},
       TQ_SCAN_DECIMALS, TQ_SEARCH_LIST_ITEM},
      {"quote before list item", "'q' x",
       {{TQ_TOKEN_ENCLOSED, "'q'"}, {TQ_TOKEN_LIST_ITEM, "x"}}, TQ_SCAN_DECIMALS,
       TQ_SEARCH_LIST_ITEM},
      {"name", "#t$1 x", {{TQ_TOKEN_NAME, "#t$1"}, {TQ_TOKEN_NAME, "x"}}, TQ_SCAN_DECIMALS,
       TQ_SEARCH_NAME},
      {"name chars by default", "#t$1",
       {{0x23, "#"}, word("t"), {0x24, "$"}, {TQ_TOKEN_INTEGER, "1"}}},
      {"paren group", "(a (b) ')' c) d", {{TQ_TOKEN_ENCLOSED, "(a (b) ')' c)"}, word("d")},
       TQ_SCAN_PARENS},
      {"paren group beats outer join", "(+)", {{TQ_TOKEN_ENCLOSED, "(+)"}}, TQ_SCAN_PARENS},
      {"unterminated group", "(a (b)", {{TQ_TOKEN_UNTERMINATED, "(a (b)"}}, TQ_SCAN_PARENS},
      {"brace group", "{x{y}}z", {{TQ_TOKEN_ENCLOSED, "{x{y}}"}, word("z")}, TQ_SCAN_BRACES},
      {"braces off", "{x}", {{0x7B, "{"}, word("x"), {0x7D, "}"}}},
      {"skip line comment", "a -- note\nb", {word("a"), word("b")}, TQ_SCAN_SKIP_COMMENTS},
      {"skip several comments", "/**/ -- one\n-- two\nz", {word("z")}, TQ_SCAN_SKIP_COMMENTS},
      {"line comment token", "a -- note\nb",
       {word("a"), {TQ_TOKEN_COMMENT, "-- note"}, word("b")}, TQ_SCAN_COMMENT_TOKENS},
      {"block comment token", "/* x * / */y", {{TQ_TOKEN_COMMENT, "/* x * / */"}, word("y")},
       TQ_SCAN_COMMENT_TOKENS},
      {"block comment cut by end", "/* x", {{TQ_TOKEN_COMMENT, "/* x"}}, TQ_SCAN_COMMENT_TOKENS},
      {"comments off", "a--b/*c",
       {word("a"), {0x2D2D, "--"}, word("b"), {0x2F, "/"}, {0x2A, "*"}, word("c")}},
      {"UTF-8 character", "\xC3\xA9x", {{kOther, "\xC3\xA9"}, word("x")}, TQ_SCAN_DECIMALS,
       TQ_SEARCH_DEFAULT, TQ_CP_UTF8},
      {"UTF-8 character cut by end", "x \xE2\x82", {word("x"), {kOther, "\xE2\x82"}},
       TQ_SCAN_DECIMALS, TQ_SEARCH_DEFAULT, TQ_CP_UTF8},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy without terminator, so that a read past the
    // scanned length shows under the address sanitizer.
    std::vector<unsigned char> bytes(c.input.begin(), c.input.end());
    // The length is passed explicitly, so the scan must stop there; for the empty row the vector
    // may hand over a null pointer with size 0, and only the end token comes back.
    TqScanner s(bytes.data(), bytes.size(), c.type);
    // Assigning replaces the options wholesale, decimals included, which is what lets the
    // decimals-off rows turn it off.
    s.options = c.options;
    std::vector<Tok> expected = c.expected;
    expected.push_back(kEnd);
    EXPECT_EQ(expected, scanAll(s, c.search));
  }
}

// The first set lets "@" begin a word and the middle set lets "-" continue one; "-x" shows that a
// middle character alone does not begin a word, so "-" comes back as operator 0x2D.
TEST(TqScannerGetToken, ExtraWordCharacters) {
  TqString first;
  TqString middle;
  ASSERT_EQ(0u, first.initialize(tqText("@")));
  ASSERT_EQ(0u, middle.initialize(tqText("-")));
  TqScanner s(tqText("@foo-bar -x"));
  ASSERT_EQ(0u, s.setValidFirstChars(&first));
  ASSERT_EQ(0u, s.setValidMiddleChars(&middle));
  std::vector<Tok> expected{word("@foo-bar"), {0x2D, "-"}, word("x"), kEnd};
  EXPECT_EQ(expected, scanAll(s));

  // A blank that may start a word is no longer skipped as white space.
  TqString blank;
  ASSERT_EQ(0u, blank.initialize(tqText(" ")));
  ASSERT_EQ(0u, s.setValidFirstChars(&blank));
  s.setScanString(tqText("a  b"), 4);
  // In "a  b" the first blank starts a word but cannot continue it, since blank is not a middle
  // character, so the word is just " ". The second blank starts the word " b", which the letter
  // continues.
  expected = {word("a"), word(" "), word(" b"), kEnd};
  EXPECT_EQ(expected, scanAll(s));

  TqString none;
  // An empty first set and a null middle set bring back the default word characters, so "@" and
  // "-" are operators again.
  ASSERT_EQ(0u, s.setValidFirstChars(&none));
  ASSERT_EQ(0u, s.setValidMiddleChars(nullptr));
  s.setScanString(tqText("@foo-bar"), 8);
  expected = {{0x40, "@"}, word("foo"), {0x2D, "-"}, word("bar"), kEnd};
  EXPECT_EQ(expected, scanAll(s));
}

// The first allocation inside setValidFirstChars fails: the call answers 1, records the memory
// error, and the scanner keeps its default word characters, so "@" still scans as operator 0x40.
TEST(TqScannerGetToken, ExtraCharactersOutOfMemory) {
  TQ_NEED_FAULT_SEAMS();
  tqtest::ErrorListScope errors;
  TqString first;
  ASSERT_EQ(0u, first.initialize(tqText("@")));
  TqScanner s(tqText("@x"));
  ramFailNthAllocation(1);
  unsigned int rc = s.setValidFirstChars(&first);
  ramFailNthAllocation(0);
  EXPECT_EQ(1u, rc);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  std::vector<Tok> expected{{0x40, "@"}, word("x"), kEnd};
  EXPECT_EQ(expected, scanAll(s));
}

// The list of the product description's driver files, split by the brand
// object's loop.
TEST(TqScannerDelimited, CommaListLoopOverDriverFiles) {
  // "zqodbc##.so" fills bytes 0 to 10, the comma sits at 12 between two blanks, and "zqtrc##.so"
  // fills bytes 14 to 23, so the end is at 24.
  const char* list = "zqodbc##.so , zqtrc##.so";
  TqScanner s(tqText(list));
  TqToken t;

  // The trailing blank is cut from the item; the item starts at 0 and is 11 bytes long.
  ASSERT_EQ(TQ_TOKEN_DELIMITED, s.getDelimitedToken(t, ','));
  EXPECT_EQ("zqodbc##.so", textOf(t));
  EXPECT_EQ(0u, t.position);

  // The delimiter is not consumed: the empty token sits on it at position 12.
  ASSERT_EQ(TQ_TOKEN_EMPTY, s.getDelimitedToken(t, ','));
  EXPECT_EQ(0u, t.length);
  EXPECT_EQ(12u, t.position);

  // The plain getToken takes the comma at 12 as operator 0x2C.
  ASSERT_EQ(0x2Cu, s.getToken(t));
  EXPECT_EQ(",", textOf(t));
  EXPECT_EQ(12u, t.position);

  // White space after the delimiter is skipped, so the item starts at 14.
  ASSERT_EQ(TQ_TOKEN_DELIMITED, s.getDelimitedToken(t, ','));
  EXPECT_EQ("zqtrc##.so", textOf(t));
  EXPECT_EQ(14u, t.position);

  ASSERT_EQ(TQ_TOKEN_END, s.getDelimitedToken(t, ','));
  EXPECT_EQ(24u, t.position);
  // Asking again at the end returns the end again.
  EXPECT_EQ(TQ_TOKEN_END, s.getDelimitedToken(t, ','));

  // Setting the same text again rewinds to position 0, so the loop rescans the whole list.
  s.setScanString(tqText(list), 24);
  std::vector<Tok> expected{item("zqodbc##.so"), kEmpty, kComma, item("zqtrc##.so"), kEnd};
  EXPECT_EQ(expected, runListLoop(s, ','));
}

struct ListCase {
  const char* name;
  std::string input;
  std::vector<Tok> expected;  // without the final end token
  unsigned char options = TQ_SCAN_DECIMALS;
  unsigned short delimiter = ',';
  tqCPType type = TQ_CP_ANSI;
};

// Rows of note: with parens off a group gives no protection and "(a,b)" splits; an unterminated
// group is reported as unterminated, while an unterminated quote just runs to the end as an item;
// with ';' as delimiter a comma stays inside "b,c".
TEST(TqScannerDelimited, ListLoop) {
  const std::vector<ListCase> cases = {
      {"single item", "a", {item("a")}},
      {"white space only", "  \t ", {}},
      {"starts with delimiter", ",a", {kEmpty, kComma, item("a")}},
      {"two delimiters in a row", "a,,b", {item("a"), kEmpty, kComma, kEmpty, kComma, item("b")}},
      {"delimiter in quotes", "'a,b',c", {item("'a,b'"), kEmpty, kComma, item("c")}},
      {"quoted part inside item", "x 'a, b' y ,z",
       {item("x 'a, b' y"), kEmpty, kComma, item("z")}},
      {"doubled quote reopens", "'it''s, ok',x",
       {item("'it''s, ok'"), kEmpty, kComma, item("x")}},
      {"unterminated quote runs to end", "'a,b", {item("'a,b")}},
      {"group holds delimiter", "f(a,(b,c)),d",
       {item("f(a,(b,c))"), kEmpty, kComma, item("d")}, TQ_SCAN_PARENS},
      {"parens off", "(a,b),c",
       {item("(a"), kEmpty, kComma, item("b)"), kEmpty, kComma, item("c")}},
      {"brace group", "{a,b} ,c", {item("{a,b}"), kEmpty, kComma, item("c")}, TQ_SCAN_BRACES},
      {"unterminated group", "(a,b", {{TQ_TOKEN_UNTERMINATED, "(a,b"}}, TQ_SCAN_PARENS},
      {"trailing white space cut", "a b \t\n,b\n", {item("a b"), kEmpty, kComma, item("b")}},
      {"other delimiter", "a;b,c", {item("a"), kEmpty, {0x3B, ";"}, item("b,c")}, TQ_SCAN_DECIMALS,
       ';'},
      {"UTF-8 item", "\xC3\xA9 ,x", {item("\xC3\xA9"), kEmpty, kComma, item("x")},
       TQ_SCAN_DECIMALS, ',', TQ_CP_UTF8},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy without terminator, so that a read past the
    // scanned length shows under the address sanitizer.
    std::vector<unsigned char> bytes(c.input.begin(), c.input.end());
    TqScanner s(bytes.data(), bytes.size(), c.type);
    s.options = c.options;
    std::vector<Tok> expected = c.expected;
    expected.push_back(kEnd);
    EXPECT_EQ(expected, runListLoop(s, c.delimiter));
  }
}

// Once the end is reached, getToken and getDelimitedToken keep answering end until unGetToken
// moves the scan back.
TEST(TqScannerState, EndIsStickyUntilMovedBack) {
  TqScanner s(tqText("ab cd"));
  TqToken first;
  TqToken second;
  TqToken t;
  ASSERT_EQ(TQ_TOKEN_WORD, s.getToken(first));
  ASSERT_EQ(TQ_TOKEN_WORD, s.getToken(second));
  // The end bit is set as soon as the last word touches the end, before the end token is asked
  // for.
  EXPECT_NE(0, s.options & TQ_SCAN_AT_END);  // the word ran into the end
  EXPECT_EQ(TQ_TOKEN_END, s.getToken(t));
  EXPECT_EQ(TQ_TOKEN_END, s.getToken(t));
  EXPECT_EQ(TQ_TOKEN_END, s.getDelimitedToken(t, ','));

  // Moving back to the second word clears the end bit, so "cd" scans again.
  s.unGetToken(second);
  EXPECT_EQ(0, s.options & TQ_SCAN_AT_END);
  ASSERT_EQ(TQ_TOKEN_WORD, s.getToken(t));
  EXPECT_EQ("cd", textOf(t));
  EXPECT_EQ(TQ_TOKEN_END, s.getToken(t));

  s.unGetToken(first);
  // From the first word on, with no comma in the text, the whole rest "ab cd" is one delimited
  // item.
  ASSERT_EQ(TQ_TOKEN_DELIMITED, s.getDelimitedToken(t, ','));
  EXPECT_EQ("ab cd", textOf(t));
}

// getToken with a start and a length hands out a stretch of the text as an empty-kind token
// without moving the scan: after all three stretches the next token is still "beta".
TEST(TqScannerState, StretchTokenDoesNotMove) {
  TqScanner s(tqText("alpha beta"));
  TqToken t;
  ASSERT_EQ(TQ_TOKEN_WORD, s.getToken(t));

  // Start 2 and length 5 of "alpha beta" view "pha b".
  EXPECT_EQ(TQ_TOKEN_EMPTY, s.getToken(t, 2, 5));
  EXPECT_EQ("pha b", textOf(t));
  EXPECT_EQ(2u, t.position);
  EXPECT_EQ(s.text + 2, t.text);

  // Stretches reaching past the text are cut at its end.
  s.getToken(t, 8, 100);
  EXPECT_EQ("ta", textOf(t));
  s.getToken(t, 100, 1);
  EXPECT_EQ(10u, t.position);
  EXPECT_EQ(0u, t.length);

  ASSERT_EQ(TQ_TOKEN_WORD, s.getToken(t));
  EXPECT_EQ("beta", textOf(t));
}

// A scanner over a TqString keeps the string and takes its code page, for its valid first
// characters too; defaults are the decimals option and the three quotes in slots 0 to 2.
TEST(TqScannerState, SettingTextAndQuotes) {
  TqString source;
  ASSERT_EQ(0u, source.initialize(tqText("x y"), TQ_CP_UTF8));

  TqScanner s(&source);
  EXPECT_EQ(&source, s.sourceString);
  EXPECT_EQ(TQ_CP_UTF8, s.cpType);
  EXPECT_EQ(TQ_CP_UTF8, s.validFirstChars.cpType);
  EXPECT_EQ(TQ_SCAN_DECIMALS, s.options);
  EXPECT_EQ('\'', s.quoteChars[0]);
  EXPECT_EQ('"', s.quoteChars[1]);
  EXPECT_EQ('`', s.quoteChars[2]);

  TqToken t;
  s.getToken(t);
  s.getToken(t);
  s.getToken(t);  // at the end now
  s.options = TQ_SCAN_PARENS;
  // A raw text drops the source string and falls back to ANSI; the options keep the parens bit set
  // beforehand and gain decimals.
  s.setScanString(tqText("q"), 1);
  EXPECT_EQ(nullptr, s.sourceString);
  EXPECT_EQ(TQ_CP_ANSI, s.cpType);
  EXPECT_EQ(TQ_SCAN_PARENS | TQ_SCAN_DECIMALS, s.options);
  std::vector<Tok> expected{word("q"), kEnd};
  EXPECT_EQ(expected, scanAll(s));

  s.setScanString(&source);
  EXPECT_EQ(&source, s.sourceString);
  EXPECT_EQ(TQ_CP_UTF8, s.cpType);
  // Setting a source string rewinds the scan to 0.
  EXPECT_EQ(0u, s.position);

  s.quoteChars[0] = s.quoteChars[1] = s.quoteChars[2] = '|';
  s.options = 0xFF & ~TQ_SCAN_AT_END;
  // setDefaultQuotes restores the three quotes and leaves the options as decimals plus only the
  // bits in 0xC0 that were set; here all other bits were set too.
  s.setDefaultQuotes();
  EXPECT_EQ('\'', s.quoteChars[0]);
  EXPECT_EQ('"', s.quoteChars[1]);
  EXPECT_EQ('`', s.quoteChars[2]);
  EXPECT_EQ(TQ_SCAN_DECIMALS | 0xC0, s.options);

  // The view's length of 1 limits the scan to "v", though the text runs on.
  TqSubString view(tqText("v w"), 1, TQ_CP_UTF8);
  TqScanner fromView(view);
  EXPECT_EQ(TQ_CP_UTF8, fromView.cpType);
  expected = {word("v"), kEnd};
  EXPECT_EQ(expected, scanAll(fromView));

  // A null text scans as empty: only the end token, also for getDelimitedToken.
  TqScanner empty(static_cast<const unsigned char*>(nullptr));
  expected = {kEnd};
  EXPECT_EQ(expected, scanAll(empty));
  EXPECT_EQ(TQ_TOKEN_END, empty.getDelimitedToken(t, ','));
}

// Edits of the source string under the scan.
std::string sourceText(const TqString& s) { return std::string(tqCStr(s.text), s.length); }

// Each row reads up to "beta" and edits it in the source string. Afterwards the scanner's text and
// length must follow the string, even when it grows, and the token views its new place: the new
// text, nothing when deleted, or "beta" moved past the insertion. The scan resumes after the
// edited token, so "gamma" comes next in every row.
TEST(TqScannerEdit, ChangeAndInsertKeepTheScanGoing) {
  struct Case {
    const char* name;
    bool insert;
    const char* newText;  // null: delete the token
    const char* source;   // the string afterwards
    const char* token;    // what the edited token views afterwards
  } cases[] = {
      {"shorter", false, "B", "alpha B gamma", "B"},
      {"longer, string grows", false, "a-much-longer-replacement",
       "alpha a-much-longer-replacement gamma", "a-much-longer-replacement"},
      {"deleted", false, nullptr, "alpha  gamma", ""},
      {"inserted before", true, "new ", "alpha new beta gamma", "beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TqString source;
    ASSERT_EQ(0u, source.initialize(tqText("alpha beta gamma")));
    TqScanner s(&source);
    TqToken t;
    s.getToken(t);
    s.getToken(t);
    ASSERT_EQ("beta", textOf(t));
    tqtest::ErrorListScope errors;
    unsigned int rc =
        c.insert ? s.insertToken(t, tqText(c.newText), 0) : s.changeToken(t, tqText(c.newText), 0);
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(c.source, sourceText(source));
    EXPECT_EQ(source.text, s.text);
    EXPECT_EQ(source.length, s.textLength);
    checkPlacement(s, t);
    EXPECT_EQ(c.token, textOf(t));
    std::vector<Tok> expected{word("gamma"), kEnd};
    EXPECT_EQ(expected, scanAll(s));
  }
}

// Each refusal answers 1 and leaves the text alone: no source string to edit, a token running past
// the text, and a failed allocation when the text must grow.
TEST(TqScannerEdit, RefusalsChangeNothing) {
  TQ_NEED_FAULT_SEAMS();  // it ends by failing an allocation
  TqScanner plain(tqText("a b"));
  TqToken t;
  plain.getToken(t);
  EXPECT_EQ(1u, plain.changeToken(t, tqText("x"), 1));  // no source string
  EXPECT_EQ(1u, plain.insertToken(t, tqText("x"), 1));

  TqString source;
  ASSERT_EQ(0u, source.initialize(tqText("a b")));
  TqScanner s(&source);
  // Its position and length put its end past the 3-byte text.
  TqToken outside(source.text + 2, 5, 2);  // runs past the text
  EXPECT_EQ(1u, s.changeToken(outside, tqText("x"), 1));
  EXPECT_EQ("a b", sourceText(source));

  s.getToken(t);
  tqtest::ErrorListScope errors;
  ramFailNthAllocation(1);
  unsigned int rc = s.changeToken(t, tqText("a longer text than before"), 0);
  ramFailNthAllocation(0);
  EXPECT_EQ(1u, rc);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  // After the failed growth the string, the token and the scan position are as before, so "b"
  // still comes next.
  EXPECT_EQ("a b", sourceText(source));
  EXPECT_EQ("a", textOf(t));
  std::vector<Tok> expected{word("b"), kEnd};
  EXPECT_EQ(expected, scanAll(s));
}

// Phrases: each row runs through isEqual/isEqualCi with its phrase and
// through isInSet/isInSetCi with the phrase as the only member of a set.
TEST(TqScannerPhrase, MatchExtendsOrRestores) {
  struct Case {
    const char* text;
    const char* phrase;
    bool ignoreCase;
    bool match;
    const char* token;  // the first token afterwards
    const char* next;   // the token read next
  } cases[] = {
      {"order by x", "order by", false, true, "order by", "x"},
      {"ORDER BY x", "order by", false, false, "ORDER", "BY"},
      {"ORDER BY x", "order by", true, true, "ORDER BY", "x"},
      {"order   by x", "  order  by ", false, true, "order   by", "x"},
      {"order x", "order by", false, false, "order", "x"},
      {"order", "order by", false, false, "order", ""},
      {"order by", "order", false, true, "order", "by"},
      {"orders", "order", true, false, "orders", ""},
      {"a>=b c", "a >= b", false, true, "a>=b", "c"},
      {"x", "", false, false, "x", ""},
  };
  for (const Case& c : cases) {
    for (bool asSet : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + " / " + c.phrase + (asSet ? " (set)" : ""));
      TqScanner s(tqText(c.text));
      TqToken t;
      s.getToken(t);
      // Phrases in a set are each NUL-terminated and the set ends at an empty phrase: the string
      // adds the first NUL, c_str supplies the second.
      std::string set = std::string(c.phrase) + '\0';  // and the string's own NUL ends the set
      unsigned int rc;
      if (asSet) {
        rc = c.ignoreCase ? s.isInSetCi(t, tqText(set.c_str())) : s.isInSet(t, tqText(set.c_str()));
      } else {
        rc = c.ignoreCase ? s.isEqualCi(t, tqText(c.phrase)) : s.isEqual(t, tqText(c.phrase));
      }
      EXPECT_EQ(c.match ? 1u : 0u, rc);
      EXPECT_EQ(c.token, textOf(t));
      checkPlacement(s, t);
      TqToken next;
      s.getToken(next);
      EXPECT_EQ(c.next, textOf(next));
    }
  }
}

// The answer is the 1-based index of the first phrase in set order that matches. "order x" fails
// "group by" and "order by", then matches "order", giving 3. "group" alone fails "group by" and
// answers 0.
TEST(TqScannerPhrase, SetAnswersTheFirstPhraseThatMatches) {
  static const char kSet[] = "group by\0order by\0order\0";
  struct Case {
    const char* text;
    bool ignoreCase;
    unsigned int result;
    const char* token;
  } cases[] = {
      {"order by x", false, 2, "order by"}, {"order x", false, 3, "order"},
      {"ORDER BY", true, 2, "ORDER BY"},    {"ORDER BY", false, 0, "ORDER"},
      {"group", false, 0, "group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TqScanner s(tqText(c.text));
    TqToken t;
    s.getToken(t);
    EXPECT_EQ(c.result, c.ignoreCase ? s.isInSetCi(t, tqText(kSet)) : s.isInSet(t, tqText(kSet)));
    EXPECT_EQ(c.token, textOf(t));
  }
  TqScanner s(tqText("a"));
  TqToken t;
  s.getToken(t);
  // An empty set, a null set and a null phrase all answer 0.
  EXPECT_EQ(0u, s.isInSet(t, tqText("")));
  EXPECT_EQ(0u, s.isInSet(t, nullptr));
  EXPECT_EQ(0u, s.isEqual(t, nullptr));
}

// Lists: both forms over one table; the views must point into the text,
// the strings must be copies of their own.
std::vector<std::string> parsed(const char* text, unsigned short delimiter, bool copies,
                                unsigned int* rc) {
  TqScanner s(tqText(text));
  TqArray list(1);
  *rc = copies ? s.parseListTqString(&list, delimiter) : s.parseList(&list, delimiter);
  std::vector<std::string> out;
  for (unsigned long i = 0; i < list.count; ++i) {
    const TqSubString* v = static_cast<const TqSubString*>(list.items[i]);
    out.emplace_back(tqCStr(v->text), v->length);
    bool inside = v->text >= s.text && v->text + v->length <= s.text + s.textLength;
    EXPECT_EQ(!copies, inside) << out.back();
    if (copies) {
      EXPECT_EQ(0, v->text[v->length]) << "copy not terminated";
    }
  }
  TqToken end;
  // Either parse leaves the scanner at its end.
  EXPECT_EQ(TQ_TOKEN_END, s.getDelimitedToken(end, delimiter));
  return out;
}

TEST(TqScannerParseList, ItemsOfTheListLoop) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    unsigned short delimiter;
    V items;
  } cases[] = {
      {"zqodbc##.so , zqtrc##.so", ',', V{"zqodbc##.so", "zqtrc##.so"}},
      {",a,,b,", ',', V{"a", "b"}},
      {"'a,b',c", ',', V{"'a,b'", "c"}},
      {"x y , z", ',', V{"x y", "z"}},
      {"", ',', V{}},
      {"  ", ',', V{}},
      {"1;2;3", ';', V{"1", "2", "3"}},
      {"a||b", '|', V{"a", "b"}},
      // A delimiter that could start a word or a number is stepped over
      // alone, not as the token it would begin.
      {"axbxc", 'x', V{"a", "b", "c"}},
      {"a1b1c", '1', V{"a", "b", "c"}},
      {"a'b", '\'', V{"a", "b"}},
  };
  for (const Case& c : cases) {
    for (bool copies : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (copies ? " (strings)" : " (views)"));
      // Starting from 9 shows a call that never writes its result.
      unsigned int rc = 9;
      EXPECT_EQ(c.items, parsed(c.text, c.delimiter, copies, &rc));
      EXPECT_EQ(0u, rc);
    }
  }
}

// Every allocation of a parse failing in turn, once and for good: the call
// answers 1 with the memory error, and the list holds exactly what it held.
TEST(TqScannerParseList, MemoryFailureLeavesTheListAsItWas) {
  // Each pass starts with "kept" at index 0, so a list the parse cleared or rebuilt would show; it
  // is taken out before counting.
  for (bool copies : {false, true}) {
    SCOPED_TRACE(copies ? "strings" : "views");
    tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
      TqArray list(1);
      TqSubString kept(tqText("kept"), 4);
      ASSERT_EQ(0, list.addAtIndex(&kept, 0));
      TqScanner s(tqText("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r"));
      unsigned int rc = t.run(
          [&] { return copies ? s.parseListTqString(&list, ',') : s.parseList(&list, ','); });
      list.removeAtIndex(0);  // not ours to destroy
      if (!t.faulted()) {
        EXPECT_EQ(0u, rc);
        // The text holds 18 one-letter items, a through r.
        EXPECT_EQ(18u, list.count);
        return;
      }
      EXPECT_EQ(1u, rc);
      EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
      // Items added before the failure are gone again, and "kept" was the only entry left.
      EXPECT_EQ(0u, list.count);
    });
  }
}

}  // namespace
