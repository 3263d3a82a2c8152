// The profile cache: how the searches read a file, reloads, sharing by
// resolved path, the driver-file cases, long texts and allocation failures.
#include "profile/tqinifil.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/support/faultsim.h"
#include "tests/support/proftest.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

using tqtest::EnvVar;
using tqtest::ErrorListScope;
using tqtest::TempDir;

namespace {

// Loads CONTENT into a fresh cache and looks KEY up in SECTION with the two
// searches; the value as the image holds it, or nothing.
std::optional<std::string> entryOf(const std::string& content, const std::string& section,
                                   const std::string& key) {
  // Each call builds its own directory and cache, so no row sees an image loaded by another.
  TempDir dir;
  std::string path = dir.write("p.ini", content);
  TqIniFileCache cache;
  // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
  // returning void, and this one returns a value. A failed open still goes on to the searches and
  // shows up as a missing entry.
  EXPECT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  unsigned char* start = nullptr;
  unsigned char* end = nullptr;
  // getSection takes the header with its brackets. So the row naming " Sec " searches for "[ Sec
  // ]" byte for byte, apart from letter case.
  std::string header = "[" + section + "]";
  if (cache.getSection(tqText(header), &start, &end) != 0) return std::nullopt;
  // A found section starts at its opening bracket inside the image.
  EXPECT_EQ('[', *start);
  // The key search starts at the header and gets POSITION by address. The table shows it stopping
  // at the next line that begins with a bracket, even an indented one.
  unsigned char* position = start;
  unsigned char* valueStart = nullptr;
  unsigned char* valueEnd = nullptr;
  if (cache.getEntry(tqText(key), &position, &valueStart, &valueEnd) != 0) return std::nullopt;
  // A value ends at its line's newline, or at the image's terminator on a last line without one.
  // Everything before that, trailing blanks and a lone CR included, belongs to the value.
  EXPECT_TRUE(*valueEnd == '\n' || *valueEnd == 0);
  return std::string(tqCStr(valueStart), valueEnd - valueStart);
}

// One table row holds the file text, the section name without brackets, the key, and the expected
// value as the image holds it.
struct SyntaxCase {
  const char* what;
  const char* content;
  const char* section;
  const char* key;
  const char* value;  // null: not found
};

// Some rows search one file two ways. "c\nb" finding "2" shows that a line without = runs into the
// next one, so its key swallows the next line's key. The CR LF rows pass because the image has
// already dropped the CR of each CR LF, while a CR elsewhere stays part of the text.
const SyntaxCase kSyntax[] = {
    {"plain entry", "[Sec]\na=1\n", "Sec", "a", "1"},
    {"header case ignored", "[SEC]\na=1\n", "sec", "A", "1"},
    {"blanks in brackets count", "[ Sec ]\na=1\n", "Sec", "a", nullptr},
    {"blanks in brackets named", "[ Sec ]\na=1\n", " Sec ", "a", "1"},
    {"indented header", " [Sec]\na=1\n", "Sec", "a", nullptr},
    {"header not at line start", "x[Sec]\na=1\n", "Sec", "a", nullptr},
    {"commented header", ";[Sec]\na=1\n", "Sec", "a", nullptr},
    {"text after header ignored", "[Sec] tail ; x\na=1\n", "Sec", "a", "1"},
    {"header without ]", "[Sec\na=1\n", "Sec", "a", nullptr},
    {"first of two sections", "[S]\na=1\n[S]\nb=2\n", "S", "b", nullptr},
    {"first of two sections wins", "[S]\na=1\n[s]\na=2\n", "S", "a", "1"},
    {"blanks around =", "[S]\n  Key   =   v\n", "S", "key", "v"},
    {"no blanks, last line", "[S]\nKEY=v", "S", "key", "v"},
    {"two = in a row", "[S]\na==x\n", "S", "a", "x"},
    {"blanks and = run", "[S]\na = = x\n", "S", "a", "x"},
    {"; inside value", "[S]\na=1 ;note\n", "S", "a", "1 ;note"},
    {"# and = inside value", "[S]\na=b#c=d\n", "S", "a", "b#c=d"},
    {"trailing blanks kept", "[S]\na=v  \n", "S", "a", "v  "},
    {"CR LF ends a line", "[S]\r\na=1\r\nb=2\r\n", "S", "a", "1"},
    {"CR LF before the next key", "[S]\r\na=1\r\nb=2\r\n", "S", "b", "2"},
    {"CR ending the file", "[S]\na=1\r", "S", "a", "1"},
    {"lone CR is a character", "[S]\na=1\rb=2\n", "S", "a", "1\rb=2"},
    {"CR before CR LF stays", "[S]\na=1\r\r\n", "S", "a", "1\r"},
    {"byte order mark before the header", "\xEF\xBB\xBF[S]\r\na=1\r\n", "S", "a", "1"},
    {"second byte order mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\na=1\n", "S", "a", nullptr},
    {"byte order mark inside a value", "[S]\na=\xEF\xBB\xBFx\n", "S", "a", "\xEF\xBB\xBFx"},
    {"cut byte order mark is text", "\xEF\xBB[S]\na=1\n", "S", "a", nullptr},
    {"key with blanks", "[S]\nmy key\tname = v\n", "S", "my key\tname", "v"},
    {"line without = hides next", "[S]\nc\nb=2\n", "S", "b", nullptr},
    {"line without = joins next", "[S]\nc\nb=2\n", "S", "c\nb", "2"},
    {"blank-only line joins next", "[S]\n   \nb=2\n", "S", "b", nullptr},
    {"empty lines skipped", "[S]\n\n\n\n  b=2\n", "S", "b", "2"},
    {"; comment skipped", "[S]\n;b=1\nb=2\n", "S", "b", "2"},
    {"indented ; comment", "[S]\n   ;b=1\n", "S", "b", nullptr},
    {"# comment", "[S]\n#b=1\n\tb=3\n", "S", "b", "3"},
    {"[ line ends search", "[S]\n[T]\nb=1\n", "S", "b", nullptr},
    {"indented [ line ends search", "[S]\nx=1\n  [T]\nb=1\n", "S", "b", nullptr},
    {"[ inside a value does not", "[S]\na=x[y]\nb=2\n", "S", "b", "2"},
    {"empty value", "[S]\na=\nb=2\n", "S", "a", ""},
    {"no = before end", "[S]\nb", "S", "b", nullptr},
    {"first matching line wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
    {"later section", "[A]\na=1\n[B]\na=2\n", "B", "a", "2"},
    {"empty file", "", "S", "a", nullptr},
};

TEST(IniSyntax, SearchesReadTheFileAsDocumented) {
  for (const SyntaxCase& c : kSyntax) {
    // Names the row in any failure message, since all rows run in this one test.
    SCOPED_TRACE(c.what);
    std::optional<std::string> got = entryOf(c.content, c.section, c.key);
    if (c.value == nullptr) {
      // Prints what came back when a value was found where none should be.
      EXPECT_FALSE(got.has_value()) << "got '" << got.value_or("") << "'";
    } else {
      // ASSERT ends the whole test, not just this row, so rows after a missing value go unchecked.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(c.value, *got);
    }
  }
}

TEST(IniSyntax, SectionEndsAtNextBracketAnywhere) {
  TempDir dir;
  // The bracket inside x's value ends section A for getSection, although the table shows the key
  // search passing over such a bracket.
  std::string content = "[A]\nx=1 [not a header]\ny=2\n[B]\n";
  std::string path = dir.write("p.ini", content);
  TqIniFileCache cache;
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  unsigned char* start = nullptr;
  unsigned char* end = nullptr;
  // The lower-case "[a]" finds "[A]" because header case is ignored.
  ASSERT_EQ(0, cache.getSection(tqText("[a]"), &start, &end));
  EXPECT_EQ(cache.image, start);
  // "[A]\nx=1 " is 8 bytes, so the end is image + 8. Offsets into the file text equal offsets into
  // the image only because this file has no byte order mark or CR.
  EXPECT_EQ(cache.image + content.find("[not"), end);
  ASSERT_EQ(0, cache.getSection(tqText("[B]"), &start, &end));
  EXPECT_EQ(cache.image + content.size(), end);  // last section: the image's end
}

TEST(IniSyntax, LongHeaderAndKeyTextsNeverMatchButDoNotOverrun) {
  // The comparison limit is 535 bytes of header text (brackets included) or
  // key text; up to it everything matches, beyond it nothing does.
  std::string name534(533, 's');  // "[" + 533 + "]" = 535
  std::string name535(534, 's');  // 536 with its brackets
  std::string key535(535, 'k');
  std::string key536(536, 'k');
  std::string content = "[" + name534 + "]\n" + key535 + "=a\n" + key536 + "=b\n[" + name535 +
                        "]\nx=1\n";
  // entryOf answers nothing when either search fails, so these three lines test both limits. The
  // 535-byte key is found; the 536-byte key and the 536-byte header are not.
  EXPECT_EQ("a", entryOf(content, name534, key535).value_or("none"));
  EXPECT_FALSE(entryOf(content, name534, key536).has_value());
  EXPECT_FALSE(entryOf(content, name535, "x").has_value());
}

TEST(IniCache, LoadKeepsResolvedNameTimeAndSize) {
  TempDir dir;
  // The file gets modification time 1000000, which the cache is then expected to hold as its own.
  std::string path = proftest::writeAt(dir, "p.ini", "[S]\na=1\n", 1000000);
  TqIniFileCache cache;
  // A fresh cache holds nothing yet but already counts one use.
  EXPECT_EQ(0, cache.isLoaded());
  EXPECT_EQ(1, cache.getUseCount());
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  EXPECT_EQ(1, cache.isLoaded());
  EXPECT_EQ(path, tqCStr(cache.getFileName()));
  EXPECT_EQ(1000000u, cache.modTime);
  // 8 is the byte count of "[S]\na=1\n".
  EXPECT_EQ(8u, cache.size);
  EXPECT_EQ(0, cache.handle);
  EXPECT_EQ(0x0202u, cache.openFlags);  // read-write worked
  EXPECT_EQ(std::string("[S]\na=1\n"), tqCStr(cache.image));
  // Loading again, even by the cache's own name, replaces the image (ASan
  // reports a use after free or a leak otherwise).
  dir.write("p.ini", "[S]\na=22\n");
  ASSERT_EQ(0, cache.bosTqIniOpen(cache.getFileName(), 0));
  EXPECT_EQ(std::string("[S]\na=22\n"), tqCStr(cache.image));
  // Close forgets the image and the name and leaves the cache unloaded.
  cache.Close();
  EXPECT_EQ(0, cache.isLoaded());
  EXPECT_EQ(nullptr, cache.getFileName());
  EXPECT_EQ(nullptr, cache.image);
}

// The image drops a byte order mark and the CRs of CR LF, but the size kept
// is the file's: otherwise every lookup would see a changed size and read
// the file again.
TEST(IniCache, FileSavedWithCrLfIsNotReadAgainForNothing) {
  TempDir dir;
  const std::string content = "\xEF\xBB\xBF[S]\r\na=1\r\n";
  std::string path = proftest::writeAt(dir, "p.ini", content, 1000000);
  TqIniFileCache cache;
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  // The file is 13 bytes: three of the mark, "[S]", "a=1" and two CR LF pairs. The image holds 8.
  EXPECT_EQ(content.size(), cache.size);
  EXPECT_EQ(std::string("[S]\na=1\n"), tqCStr(cache.image));
  // The new file has the same 13 bytes and the same time as before, so nothing tells the cache it
  // changed.
  proftest::writeAt(dir, "p.ini", "\xEF\xBB\xBF[S]\r\na=2\r\n", 1000000);
  // The sync answers 0 here; the missing-file test below gets 1.
  EXPECT_EQ(0, cache.proFileSync());
  unsigned char out[8];
  EXPECT_EQ(1u, cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out));
  EXPECT_STREQ("1", tqCStr(out));  // not read again
}

TEST(IniCache, ReloadsOnlyWhenTimeOrSizeChanged) {
  TempDir dir;
  std::string path = proftest::writeAt(dir, "p.ini", "[S]\na=1\n", 1000000);
  TqIniFileCache cache;
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  unsigned char out[16];
  // For one value the answer is its length without the terminator: 1 for "1", and 3 for "333"
  // below.
  EXPECT_EQ(1u, cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out));
  EXPECT_STREQ("1", tqCStr(out));

  // Same size, same time: the file is not read again, so the old value
  // stays (the proof that no read happened).
  proftest::writeAt(dir, "p.ini", "[S]\na=2\n", 1000000);
  EXPECT_EQ(0, cache.proFileSync());
  cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out);
  EXPECT_STREQ("1", tqCStr(out));

  // A new time alone brings the new content in.
  proftest::writeAt(dir, "p.ini", "[S]\na=2\n", 1000010);
  // There is no proFileSync here: the lookup itself compares time and size with the file and
  // reloads.
  cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out);
  EXPECT_STREQ("2", tqCStr(out));
  EXPECT_EQ(1000010u, cache.modTime);

  // A new size alone too.
  proftest::writeAt(dir, "p.ini", "[S]\na=333\n", 1000010);
  // The file is now 10 bytes against the 8 kept, at an unchanged time.
  EXPECT_EQ(3u, cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out));
  EXPECT_STREQ("333", tqCStr(out));
}

TEST(IniCache, FileGoneYieldsDefaultsAndNoCrash) {
  TempDir dir;
  std::string path = proftest::writeAt(dir, "p.ini", "[S]\na=1\n", 1000000);
  TqIniFileCache cache;
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  ASSERT_EQ(0, unlink(path.c_str()));
  // With the file gone, the sync answers 1.
  EXPECT_EQ(1, cache.proFileSync());
  unsigned char out[16];
  // The lookup answers the default, not the "1" the earlier image held.
  EXPECT_EQ(1u, cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out));
  EXPECT_STREQ("d", tqCStr(out));
}

TEST(IniCacheList, SameResolvedPathSharesOneCache) {
  TempDir dir;
  std::string path = dir.write(".odbc.ini", "[S]\na=1\n");
  // HOME points at the temporary directory and both variables are cleared. That leaves the bare
  // name ".odbc.ini" only that directory's file to resolve to.
  EnvVar home("HOME", dir.path().c_str());
  EnvVar odbcini("ODBCINI", nullptr);
  EnvVar odbc_ini("ODBC_INI", nullptr);
  ErrorListScope errors;
  TqIniFileCacheList list;

  TqIniFileCache* first = list.open(tqText(".odbc.ini"), 0);
  ASSERT_NE(nullptr, first);
  TqIniFileCache* second = list.open(tqText(path), 0);  // the same file by its full path
  // Both names resolve to one path, so the list hands back the same cache and counts a second use.
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, first->getUseCount());
  // caches.count counts distinct caches, not uses.
  EXPECT_EQ(1u, list.caches.count);

  // Dropping one of two uses keeps the cache in the list.
  list.close(second);
  EXPECT_EQ(1u, list.caches.count);
  EXPECT_EQ(1, first->getUseCount());
  list.close(first);  // the last hold deletes it (ASan sees a double free otherwise)
  EXPECT_EQ(0u, list.caches.count);
  // A null cache is accepted and leaves no error behind.
  list.close(nullptr);
  EXPECT_EQ(0, errors.lastNumber());
}

TEST(IniCacheList, RelativeAndAbsolutePathsGiveTwoCaches) {
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=1\n");
  // The working directory becomes the temporary one, so "p.ini" and PATH name the same file. The
  // list still keeps two caches, since the two names do not resolve to the same text.
  tqtest::CwdScope cwd(dir.path());
  ErrorListScope errors;
  TqIniFileCacheList list;
  TqIniFileCache* relative = list.open(tqText("p.ini"), 0);
  TqIniFileCache* absolute = list.open(tqText(path), 0);
  ASSERT_NE(nullptr, relative);
  ASSERT_NE(nullptr, absolute);
  EXPECT_NE(relative, absolute);
  EXPECT_EQ(2u, list.caches.count);
  // The list's destructor deletes both.
}

TEST(IniCacheList, DriverFileNamedByOdbcinstThatIsMissingGivesEmptyCache) {
  TempDir dir;
  std::string missing = dir.file("drivers.ini");
  // ODBCINST names a file that does not exist.
  EnvVar odbcinst("ODBCINST", missing.c_str());
  ErrorListScope errors;
  TqIniFileCacheList list;
  // Unlike the ordinary missing file below, this one still gets a cache. It is unloaded, records
  // no error, and answers defaults.
  TqIniFileCache* cache = list.open(tqText(missing), 0);
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(0, cache->isLoaded());
  EXPECT_EQ(0, errors.lastNumber());
  unsigned char out[8];
  EXPECT_EQ(1u, cache->bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out));
  EXPECT_STREQ("d", tqCStr(out));
  list.close(cache);
  // Closing its only use removes it from the list.
  EXPECT_EQ(0u, list.caches.count);
}

TEST(IniCacheList, MissingDotOdbcinstIsRefusedAtResolution) {
  TempDir dir;
  EnvVar home("HOME", dir.path().c_str());
  EnvVar odbcinst("ODBCINST", nullptr);
  EnvVar odbcinstini("ODBCINSTINI", nullptr);
  ErrorListScope errors;
  TqIniFileCacheList list;
  // With no variable naming it and no file in HOME, the bare name fails to resolve. No cache is
  // returned and nothing is added to the list.
  EXPECT_EQ(nullptr, list.open(tqText(".odbcinst.ini"), 0));
  EXPECT_EQ(0u, list.caches.count);
}

TEST(IniCacheList, MissingOrdinaryFileLeavesWarning1509) {
  TempDir dir;
  ErrorListScope errors;
  TqIniFileCacheList list;
  // An ordinary missing file gets no cache, and the not-found number stays in the list as a
  // warning.
  EXPECT_EQ(nullptr, list.open(tqText(dir.file("none.ini")), 0));
  EXPECT_EQ(0u, list.caches.count);
  ASSERT_EQ(BOS_ERR_NOT_FOUND, errors.lastNumber());
  EXPECT_EQ(1, errors.list()->getLastError()->isWarning());
  EXPECT_EQ(0, errors.list()->isExistingError());
}

TEST(IniCacheList, OverlongNameIsRefused) {
  ErrorListScope errors;
  TqIniFileCacheList list;
  // "/tmp/" plus kPathBufSize bytes is longer than kPathBufSize.
  std::string name = "/tmp/" + std::string(kPathBufSize, 'n');
  EXPECT_EQ(nullptr, list.open(tqText(name), 0));
  EXPECT_NE(0, errors.lastNumber());
  TqIniFileCache cache;
  // The cache on its own refuses the same name with 1 and stays unloaded.
  EXPECT_EQ(1, cache.bosTqIniOpen(tqText(name), 0));
  EXPECT_EQ(0, cache.isLoaded());
}

TEST(IniCacheList, EveryFailedAllocationFailsCleanly) {
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=1\n");
  // In each run of the body an allocation either failed or did not, as t.faulted() tells. Without
  // a failure the open must load the file. With one it must give null, record TQ_ERR_OUT_OF_MEMORY
  // and leave the list empty.
  tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    TqIniFileCacheList list;
    TqIniFileCache* cache = t.run([&] { return list.open(tqText(path), 0); });
    if (!t.faulted()) {
      ASSERT_NE(nullptr, cache);
      EXPECT_EQ(1, cache->isLoaded());
      return;
    }
    EXPECT_EQ(nullptr, cache);
    EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    EXPECT_EQ(0u, list.caches.count);
  });
}

TEST(IniCache, OpenFallsBackToReadOnlyOnlyForWriteRefusals) {
  TQ_NEED_FAULT_SEAMS();
  // Each row gives the errno the first open fails with, whether later opens fail the same way, and
  // the expected return, open flags and remaining warning. A refusal on the first open only still
  // loads, with no warning. The same refusal on every open fails with BOS_ERR_ACCESS. EIO gets no
  // second try and keeps the flags of the first.
  struct {
    int err;
    bool persistent;
    int rc;
    unsigned int flags;       // after the load
    unsigned short warning;   // left in the list, 0 for none
  } cases[] = {
      {EACCES, false, 0, 0x0200, 0},
      {EPERM, false, 0, 0x0200, 0},
      {EROFS, false, 0, 0x0200, 0},
      {EACCES, true, 1, 0x0200, BOS_ERR_ACCESS},
      {EIO, false, 1, 0x0202, BOS_ERR_SYSTEM},
  };
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ErrorListScope errors;
    TqIniFileCache cache;
    // Only the first open call fails, with c.err; a persistent row makes later ones fail too.
    bosSysFailNth(TQ_SYS_OPEN, 1, c.err, c.persistent);
    int rc = cache.bosTqIniOpen(tqText(path), 0);
    // Reset right after the load, so each row starts with only its own injected failure.
    bosSysReset();
    EXPECT_EQ(c.rc, rc);
    // The cache is loaded exactly when the open answered 0.
    EXPECT_EQ(c.rc == 0 ? 1 : 0, cache.isLoaded());
    EXPECT_EQ(c.flags, cache.openFlags);
    EXPECT_EQ(c.warning, errors.lastNumber());
    if (c.warning != 0) {
      EXPECT_EQ(1, errors.list()->getLastError()->isWarning());
    }
  }
}

TEST(IniCache, ReadEndingShortOfTheFileFailsTheLoad) {
  TQ_NEED_FAULT_SEAMS();
  ErrorListScope errors;
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=12345\n");
  TqIniFileCache cache;
  // The first read brings 7 bytes, the second fails: an image cut there
  // would answer defaults for keys the file has.
  bosSysShortTransfer(TQ_SYS_READ, 1, 7);
  bosSysFailNth(TQ_SYS_READ, 2, EIO, false);
  EXPECT_EQ(1, cache.bosTqIniOpen(tqText(path), 0));
  bosSysReset();
  // No image is kept from the 7 bytes read: the cache stays unloaded.
  EXPECT_EQ(0, cache.isLoaded());
  ASSERT_NE(nullptr, errors.list()->getLastError());
  EXPECT_EQ(30041, errors.lastNumber());
  EXPECT_TRUE(errors.list()->getLastError()->isWarning());
  // With the failures reset, opening again loads all 12 bytes.
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  unsigned char out[16];
  EXPECT_EQ(5u, cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out));
  EXPECT_STREQ("12345", tqCStr(out));
}

// The file grows between the size query and the read: the read must stop
// at the buffer made for the queried size (ASan shows an overrun otherwise),
// and the next lookup reads the whole file.
int statReportingShorter(const char* path, struct stat* st) {
  int rc = ::stat(path, st);
  // Files shorter than 4 bytes keep their real size; this 12-byte file is reported as 8.
  if (rc == 0 && st->st_size >= 4) st->st_size -= 4;
  return rc;
}

TEST(IniCache, FileGrowingDuringTheLoadIsNotOverrun) {
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=12345\n");
  TqIniFileCache cache;
  // Installs the shortened size query for the cache's load; bosSysReset puts the real one back.
  bosSysTable().stat = statReportingShorter;
  ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
  bosSysReset();
  // The image holds exactly the 8 queried bytes, though the file has 12.
  EXPECT_EQ(std::string("[S]\na=12"), tqCStr(cache.image));
  unsigned char out[16];
  // After the reset the real size of 12 differs from the 8 kept, so this lookup reloads and finds
  // the whole value.
  EXPECT_EQ(5u, cache.bosGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out));
  EXPECT_STREQ("12345", tqCStr(out));
}

// A good file cut at every length: every lookup answers either the default
// or a beginning of the full value, and every listing stays inside its
// buffer and ends in its terminator.  Under ASan this also shows that no
// search reads past the image.
TEST(IniCache, TruncatedFileAtEveryLengthStaysSane) {
  // The text mixes cases the table checks one by one. It has a comment before the first header, a
  // CR LF line, a value after "==", a blank line and an indented # line, a 40-byte value, and a
  // last line without a newline.
  const std::string full =
      "; header comment\n[Main]\nkey one = first value\r\nk2==v;2\n\n  # c\nlong=" +
      std::string(40, 'x') + "\n[Other Sect]\nz=last";
  struct Key {
    const char* section;
    const char* key;
    std::string value;
  } keys[] = {{"Main", "key one", "first value"},
              {"Main", "k2", "v;2"},
              {"main", "LONG", std::string(40, 'x')},
              {"Other Sect", "z", "last"}};
  // This is the section listing of the whole file: each name followed by a zero byte.
  const std::string fullSections = std::string("Main") + '\0' + "Other Sect" + '\0';

  TempDir dir;
  // n runs from 0 to the full length, so both the empty file and the uncut one are loaded.
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    std::string path = dir.write("cut.ini", full.substr(0, n));
    TqIniFileCache cache;
    ASSERT_EQ(0, cache.bosTqIniOpen(tqText(path), 0));
    for (const Key& k : keys) {
      // Size 1 leaves room only for the terminator, so every answer is empty there.
      for (unsigned long size : {1ul, 3ul, 64ul}) {
        unsigned char out[64];
        unsigned long r =
            cache.bosGetProfileString(tqText(k.section), tqText(k.key), tqText("?"), out, size);
        ASSERT_LE(r, size);
        std::string got(tqCStr(out));
        ASSERT_LT(got.size(), size);
        // The default is cut to the buffer, giving "" for size 1. As the empty text, that also
        // counts as a prefix of every value.
        bool isDefault = got == std::string("?").substr(0, size - 1);
        // A cut file may give the beginning of a value, for example "first va" when the file ends
        // inside it.
        bool isPrefix = k.value.compare(0, got.size(), got) == 0;
        EXPECT_TRUE(isDefault || isPrefix) << k.key << " gave '" << got << "'";
        // Only the uncut file with the large buffer must give the full value.
        if (n == full.size() && size == 64) {
          EXPECT_EQ(k.value, got);
        }
      }
    }
    for (unsigned long size : {2ul, 5ul, 64ul}) {
      unsigned char out[64];
      // A null section and key ask for the section names, and the last byte counted must be a
      // zero.
      unsigned long r = cache.bosGetProfileString(nullptr, nullptr, tqText("?"), out, size);
      ASSERT_GE(r, 1u);
      ASSERT_LE(r, size);
      EXPECT_EQ(0, out[r - 1]);
      if (size == 64) {
        // Sections appear whole or not at all, in order.
        std::string got(tqCStr(out), r - 1);
        EXPECT_EQ(0, fullSections.compare(0, got.size(), got)) << got;
      }
      // The keys of a section, or the default "?" when it holds none.
      r = cache.bosGetProfileString(tqText("Main"), nullptr, tqText("?"), out, size);
      ASSERT_LE(r, size);
      // Whatever comes back, a zero byte lies inside the SIZE bytes given.
      EXPECT_NE(nullptr, memchr(out, 0, size));
    }
  }
}

}  // namespace
