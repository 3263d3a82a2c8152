// The lookup over one cache: values with their size rules, key listings,
// section listings, long texts and the trace lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/bos.h"
#include "profile/tqinifil.h"
#include "runtime/but.h"
#include "tests/support/proftest.h"
#include "tests/support/testsupport.h"

using tqtest::TempDir;

namespace {

// A cache over CONTENT for one test.
class Loaded {
 public:
  // Each test gets its own directory and file, so no case sees a file or cache from another.
  // EXPECT rather than ASSERT because a constructor cannot return early; a failed open shows up as
  // a failure here and as wrong answers later.
  explicit Loaded(const std::string& content) : path_(dir_.write("p.ini", content)) {
    EXPECT_EQ(0, cache_.bosTqIniOpen(tqText(path_), 0));
  }
  // Runs the lookup into a buffer of SIZE bytes (plus a guard area that
  // must stay untouched) and answers the bytes the result covers: for a
  // value the text, for a listing every byte including the final NUL.
  std::string lookup(const char* section, const char* key, const char* def, unsigned long size,
                     unsigned long* result) {
    // The eight '#' bytes past SIZE are the guard area; any write beyond the caller's size changes
    // them.
    std::string buf(size + 8, '#');
    unsigned char* out = tqText(&buf[0]);
    *result =
        cache_.bosGetProfileString(section ? tqText(section) : nullptr, key ? tqText(key) : nullptr,
                                   def ? tqText(def) : nullptr, out, size);
    // Everything from offset SIZE on must still be the guard, whatever the result claims.
    EXPECT_EQ(std::string(8, '#'), buf.substr(size)) << "wrote past the buffer";
    // A value lookup, or any call that answered 0, is read as one text up to its first NUL.
    if (key != nullptr || *result == 0) return std::string(buf.c_str());
    // A listing: the result counts the bytes (a default placed instead is a
    // single text, whose length is the result).
    unsigned long n = *result <= size ? *result : size;
    return buf.substr(0, n);
  }
  // Lets a test open a second cache on the same file or build expected trace lines.
  const std::string& path() const { return path_; }

 private:
  // Members are built in declaration order: dir_ must exist before path_ is written through it,
  // and path_ before the constructor body opens cache_.
  TempDir dir_;
  std::string path_;
  TqIniFileCache cache_;
};

struct ValueCase {
  const char* what;
  const char* content;
  const char* section;
  const char* key;
  const char* def;
  unsigned long size;
  const char* out;
  // What the lookup answers, which for a cut value is SIZE rather than the bytes kept.
  unsigned long result;
};

// A cut value answers SIZE: "261" with size 3 keeps "26" and answers 3, size 1 keeps "" and
// answers 1. A cut default answers SIZE too ("abcdef" at size 4 gives "abc" and 4), while a
// default that fits answers its length. A null default answers 0.
const ValueCase kValues[] = {
    {"fits", "[S]\na=261\n", "S", "a", "d", 16, "261", 3},
    {"size 3 cuts 261", "[S]\na=261\n", "S", "a", "d", 3, "26", 3},
    {"exactly size - 1", "[S]\na=261\n", "S", "a", "d", 4, "261", 3},
    {"size 1", "[S]\na=261\n", "S", "a", "d", 1, "", 1},
    {"empty value gives default", "[S]\na=\n", "S", "a", "dflt", 16, "dflt", 4},
    {"blank value gives default", "[S]\na=   \n", "S", "a", "dflt", 16, "dflt", 4},
    {"missing key", "[S]\na=1\n", "S", "b", "dflt", 16, "dflt", 4},
    {"missing section", "[S]\na=1\n", "T", "a", "dflt", 16, "dflt", 4},
    {"null default", "[S]\na=1\n", "T", "a", nullptr, 16, "", 0},
    {"default cut", "[S]\n", "T", "a", "abcdef", 4, "abc", 4},
    {"default exactly size - 1", "[S]\n", "T", "a", "abc", 4, "abc", 3},
    {"CR LF is no part of the value", "[S]\r\na=261\r\n", "S", "a", "d", 16, "261", 3},
    {"CR LF value of size - 1", "[S]\r\na=261\r\n", "S", "a", "d", 4, "261", 3},
};

TEST(ProfileValue, SizeAndDefaultRules) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.what);
    Loaded file(c.content);
    // Starting at 99 makes a lookup that never sets the result fail every case.
    unsigned long result = 99;
    EXPECT_EQ(c.out, file.lookup(c.section, c.key, c.def, c.size, &result));
    EXPECT_EQ(c.result, result);
  }
}

TEST(ProfileValue, SizeZeroWritesNothing) {
  Loaded file("[S]\na=1\n");
  // A one-byte array, not the Loaded buffer, so the check sees exactly the first byte at the
  // caller's address.
  unsigned char out[1] = {'#'};
  TqIniFileCache cache;
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(file.path()), 0));
  // Size 0 answers 0 and writes nothing in all three modes: a value, a key listing (null key) and
  // a section listing (null section).
  EXPECT_EQ(0u, cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, 0));
  EXPECT_EQ(0u, cache.bosGetProfileString(tqText("S"), nullptr, tqText("d"), out, 0));
  EXPECT_EQ(0u, cache.bosGetProfileString(nullptr, nullptr, tqText("d"), out, 0));
  EXPECT_EQ('#', out[0]);
}

TEST(ProfileValue, NothingLoadedGivesDefaultInEveryMode) {
  // An unopened cache has no file, so the value, key listing and section listing all copy the
  // default and answer its length, 2.
  TqIniFileCache empty;
  unsigned char out[8];
  EXPECT_EQ(2u, empty.bosGetProfileString(tqText("S"), tqText("a"), tqText("df"), out, sizeof out));
  EXPECT_STREQ("df", tqCStr(out));
  EXPECT_EQ(2u, empty.bosGetProfileString(tqText("S"), nullptr, tqText("df"), out, sizeof out));
  EXPECT_EQ(2u, empty.bosGetProfileString(nullptr, nullptr, tqText("df"), out, sizeof out));
  EXPECT_STREQ("df", tqCStr(out));
}

TEST(ProfileValue, LongValuesAndSectionNames) {
  // Values are taken out through a 2048-byte buffer: 2047 bytes come back
  // whole; a longer value is cut there, and the result (SIZE) says so even
  // when the caller's buffer would have held more.
  std::string v2047(2047, 'v');
  // The last byte differs from the rest so that losing it to the cut is visible.
  std::string v2048(2047, 'w');
  v2048 += 'W';
  std::string s525(525, 's');
  // Two names of different lengths with different values (x=1, x=2), so the 525-byte one cannot be
  // answered from the 526-byte one.
  std::string s526(526, 't');
  Loaded file("[S]\na=" + v2047 + "\nb=" + v2048 + "\n[" + s525 + "]\nx=1\n[" + s526 +
              "]\nx=2\n");
  unsigned long result = 0;
  EXPECT_EQ(v2047, file.lookup("S", "a", "d", 4096, &result));
  EXPECT_EQ(2047u, result);
  EXPECT_EQ(v2048.substr(0, 2047), file.lookup("S", "b", "d", 4096, &result));
  // Cut at 2047 bytes, yet the result is the caller's 4096.
  EXPECT_EQ(4096u, result);
  EXPECT_EQ(v2048.substr(0, 99), file.lookup("S", "b", "d", 100, &result));
  // With size 100 the caller's buffer cuts first: 99 bytes and a result of 100.
  EXPECT_EQ(100u, result);

  // Section names up to 525 bytes are found; longer ones give the default.
  EXPECT_EQ("1", file.lookup(s525.c_str(), "x", "d", 16, &result));
  EXPECT_EQ("d", file.lookup(s526.c_str(), "x", "d", 16, &result));
  EXPECT_EQ("d", file.lookup(s526.c_str(), nullptr, "d", 16, &result));
  // Even a key listing of the too-long section falls back to the default, answering its length 1.
  EXPECT_EQ(1u, result);
}

struct ListCase {
  const char* what;
  const char* content;
  // Null lists the sections; the lookup always passes a null key.
  const char* section;  // null: list the sections
  unsigned long size;
  std::string out;  // every byte the result covers
  unsigned long result;
};

// A section with no lines answers the default ("dflt", 4), but one holding only comments answers
// an empty listing of one NUL. A line without '=' runs into the next key ("c" then "b=2" lists
// "cb"). At size 3, "abc" keeps "ab" and one NUL; at size 4, "ab" fits with its NUL and the final
// NUL. At size 2 the section name "A" does not fit beside two NULs, so only those two come back.
const ListCase kLists[] = {
    {"two keys", "[S]\na=1\nb=2\n", "S", 64, std::string("a\0b\0\0", 5), 5},
    {"blanks around = kept", "[S]\n a = 1\n b=2\n", "S", 64, std::string("a \0 b\0\0", 7), 7},
    {"comments and empty lines", "[S]\n;x=1\na=1\n\n#y=2\nb=2\n", "S", 64,
     std::string("a\0b\0\0", 5), 5},
    // Blanks before ";" make it a key on every line; on the first line they
    // are skipped, on later ones they stay in the key.
    {"blanks before ; on the first line", "[S]\n  ;x=1\na=1\n", "S", 64,
     std::string(";x\0a\0\0", 6), 6},
    {"blanks before ; on a later line", "[S]\na=1\n  ;x=1\n", "S", 64,
     std::string("a\0  ;x\0\0", 8), 8},
    {"line without = runs on", "[S]\nc\nb=2\n", "S", 64, std::string("cb\0\0", 4), 4},
    {"only comments", "[S]\n;c\n#d\n", "S", 64, std::string("\0", 1), 1},
    {"header only gives default", "[S]\n[T]\na=1\n", "S", 64, "dflt", 4},
    {"header only at end gives default", "[T]\na=1\n[S]\n", "S", 64, "dflt", 4},
    {"missing section gives default", "[T]\na=1\n", "S", 64, "dflt", 4},
    {"[ in a value ends the section", "[S]\na=x[y\nb=2\n", "S", 64, std::string("a\0\0", 3), 3},
    {"cut inside a key", "[S]\nabc=1\n", "S", 3, std::string("ab\0", 3), 3},
    {"cut after a key", "[S]\nab=1\ncd=2\n", "S", 4, std::string("ab\0\0", 4), 4},
    {"size 1", "[S]\na=1\n", "S", 1, std::string("\0", 1), 1},
    {"sections", "[A]\na=1\n[B]\n", nullptr, 64, std::string("A\0B\0\0", 5), 5},
    {"commented and indented headers skipped", ";[C]\n [D]\n[A]\nx=[E]\n", nullptr, 64,
     std::string("A\0\0", 3), 3},
    {"repeated header listed twice", "[A]\n[A]\n", nullptr, 64, std::string("A\0A\0\0", 5), 5},
    {"no sections", "a=1\n", nullptr, 64, std::string("\0", 1), 1},
    {"section name cut", "[Abc]\n[D]\n", nullptr, 4, std::string("Ab\0\0", 4), 4},
    {"sections size 2", "[A]\n", nullptr, 2, std::string("\0\0", 2), 2},
    {"sections size 1", "[A]\n", nullptr, 1, std::string("\0", 1), 1},
    {"blanks inside brackets as written", "[ x y ]\n", nullptr, 64, std::string(" x y \0\0", 7), 7},
    {"CR LF keys", "[S]\r\na=1\r\nc\r\nb=2\r\n;x\r\n", "S", 64, std::string("a\0cb\0\0", 6), 6},
    {"CR LF header only gives default", "[S]\r\n[T]\r\n", "S", 64, "dflt", 4},
    {"sections after a byte order mark", "\xEF\xBB\xBF[A]\r\n[B]\r\n", nullptr, 64,
     std::string("A\0B\0\0", 5), 5},
};

TEST(ProfileListing, KeysAndSections) {
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.what);
    Loaded file(c.content);
    unsigned long result = 0;
    // The default "dflt" shows which cases fall back instead of listing.
    EXPECT_EQ(c.out, file.lookup(c.section, nullptr, "dflt", c.size, &result));
    EXPECT_EQ(c.result, result);
  }
}

TEST(ProfileListing, LongNamesStayInsideTheBuffer) {
  std::string longName(600, 'n');
  // The name is 600 bytes, past the 525 that can be asked for, yet it is still listed as a
  // section.
  Loaded file("[" + longName + "]\n" + longName + "=1\n");
  unsigned long result = 0;
  std::string sections = file.lookup(nullptr, nullptr, "d", 16, &result);
  EXPECT_EQ(16u, result);
  // 14 name bytes, the name's NUL and the final NUL fill exactly the 16 bytes, and the result is
  // 16.
  EXPECT_EQ(std::string(14, 'n') + '\0' + '\0', sections);
  // The section name is too long to ask for: the default.
  EXPECT_EQ("d", file.lookup(longName.c_str(), nullptr, "d", 16, &result));
}

std::string capturedLookup(Loaded& file, const char* section, const char* key, const char* def,
                           unsigned long long bits) {
  // The trace bits hold only for this scope; stdout is captured from here until the text is taken.
  proftest::TraceScope trace(bits);
  proftest::StdoutCapture capture;
  unsigned long result = 0;
  file.lookup(section, key, def, 32, &result);
  return capture.text();
}

TEST(ProfileTrace, ValueLookupLines) {
  Loaded file("[S]\na=1\n");
  std::string p = file.path();
  EXPECT_EQ("GetProfileString: File:" + p + " Section:[S] Entry:a\n"
            "GetProfileString: defaultStr:dflt\n"
            "GetProfileString: Section [S] found.\n"
            "GetProfileString: Entry a found.\n"
            "GetProfileString: Value=1\n"
            "GetProfileString: Return Len=1 returnBuf=1\n",
            capturedLookup(file, "S", "a", "dflt", TQ_DEBUG_PROFILE));
  // An empty default is traced as NULL.
  EXPECT_EQ("GetProfileString: File:" + p + " Section:[S] Entry:b\n"
            "GetProfileString: defaultStr:NULL\n"
            "GetProfileString: Section [S] found.\n"
            "GetProfileString: Entry b not found.\n"
            "GetProfileString: Return Len=0 returnBuf=\n",
            capturedLookup(file, "S", "b", "", TQ_DEBUG_PROFILE));
  // With the section missing and a null default, no defaultStr line is printed.
  EXPECT_EQ("GetProfileString: File:" + p + " Section:[T] Entry:a\n"
            "GetProfileString: Section [T] not found.\n"
            "GetProfileString: Return Len=0 returnBuf=\n",
            capturedLookup(file, "T", "a", nullptr, TQ_DEBUG_PROFILE));
  // The sections bit alone adds nothing to a value lookup.
  EXPECT_EQ("", capturedLookup(file, "S", "a", "dflt", TQ_DEBUG_PROFILE_SECTIONS));
}

TEST(ProfileTrace, KeyListingLines) {
  Loaded file("[S]\na=1\nbc=2\n[E]\n");
  std::string p = file.path();
  // Only with both bits set is each listed key traced with its length.
  EXPECT_EQ("GetProfileString: File:" + p + " Section:[S] Entry:NULL\n"
            "GetProfileString: Fecthing all entries for [S]\n"
            "GetProfileString: Multi-Entry Output Requested.\n"
            "GetProfileString: Entry a Len=1\n"
            "GetProfileString: Entry bc Len=2\n",
            capturedLookup(file, "S", nullptr, nullptr, TQ_DEBUG_PROFILE | TQ_DEBUG_PROFILE_SECTIONS));
  // With the sections bit alone, only the line naming the section is printed.
  EXPECT_EQ("GetProfileString: Fecthing all entries for [E]\n",
            capturedLookup(file, "E", nullptr, nullptr, TQ_DEBUG_PROFILE_SECTIONS));
  // [E] holds no lines, so the listing falls back to the null default and is traced as no data.
  EXPECT_EQ("GetProfileString: File:" + p + " Section:[E] Entry:NULL\n"
            "GetProfileString: Multi-Entry Output Requested.\n"
            "GetProfileString: No data found.\n",
            capturedLookup(file, "E", nullptr, nullptr, TQ_DEBUG_PROFILE));
  // The section listing prints nothing.
  EXPECT_EQ("", capturedLookup(file, nullptr, nullptr, nullptr, ~0ull));
}

TEST(ProfileTrace, LoadLines) {
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=1\n");
  // The trace scope and capture are set before the cache is made so that its load is printed; 8 is
  // the byte count of "[S]\na=1\n".
  proftest::TraceScope trace(TQ_DEBUG_INI_READ);
  proftest::StdoutCapture capture;
  TqIniFileCache cache;
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  EXPECT_EQ("TqIniOpen: File:" + path + " \nTqIniOpen: File:" + path + " FileSize 8\n",
            capture.text());
}

}  // namespace
