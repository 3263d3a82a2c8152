// Lookups by file name through the process's cache list: both flavours,
// missing files, the install-directory fallback of the platform layer, and
// several threads at once.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <utime.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/bos.h"
#include "platform/bossys.h"
#include "profile/profile.h"
#include "profile/tqinifil.h"
#include "runtime/but.h"
#include "runtime/mds.h"
#include "runtime/ram.h"
#include "tests/support/faultsim.h"
#include "tests/support/proftest.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

using tqtest::EnvVar;
using tqtest::ErrorListScope;
using tqtest::TempDir;

namespace {

TqIniFileCacheList* processList() {
  return static_cast<TqIniFileCacheList*>(mdsGetPerTaskData(PERTASK_PROFILE_LIST));
}

// The cache of PATH in the process's list, or null.
TqIniFileCache* cachedFile(const std::string& path) {
  TqIniFileCacheList* list = processList();
  if (list == nullptr) return nullptr;
  for (unsigned long i = 0; i < list->caches.count; ++i) {
    TqIniFileCache* c = static_cast<TqIniFileCache*>(list->caches.items[i]);
    if (c->getFileName() != nullptr && path == tqCStr(c->getFileName())) {
      return c;
    }
  }
  return nullptr;
}

std::string text(const unsigned char* out) { return tqCStr(out); }

TEST(Tqstrlcpy, CopiesWithinSize) {
  struct {
    const char* src;
    unsigned long size;
    const char* out;
    unsigned long result;
  } cases[] = {{"abc", 4, "abc", 3}, {"abc", 8, "abc", 3}, {"abc", 3, "ab", 2},
               {"abc", 1, "", 0},    {nullptr, 4, "", 0},  {"", 4, "", 0}};
  for (const auto& c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(c.result, tqstrlcpy(out, c.src, c.size));
    EXPECT_STREQ(c.out, out);
    EXPECT_EQ('#', out[c.size]);  // nothing beyond SIZE
  }
  char untouched = '#';
  EXPECT_EQ(0u, tqstrlcpy(&untouched, "abc", 0));
  EXPECT_EQ('#', untouched);
}

TEST(ProfileByName, BothFlavoursReadValues) {
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=1\n");
  ErrorListScope errors;
  unsigned char out[16];
  EXPECT_EQ(1u, tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out,
                                          tqText(path)));
  EXPECT_EQ("1", text(out));
  // The private flavour gave its hold back: nothing of this file is cached.
  EXPECT_EQ(nullptr, cachedFile(path));

  EXPECT_EQ(
      1u, tqGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out, tqText(path)));
  EXPECT_EQ("1", text(out));
  TqIniFileCache* cache = cachedFile(path);
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(1, cache->getUseCount());
  tqGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out, tqText(path));
  EXPECT_EQ(cache, cachedFile(path));
  EXPECT_EQ(2, cache->getUseCount());  // one hold per call, never given back
  // A private lookup shares the cached file and leaves the count alone.
  tqGetPrivateProfileString(tqText("S"), nullptr, tqText("d"), out, sizeof out, tqText(path));
  EXPECT_EQ(0, std::memcmp("a\0\0", out, 3));
  EXPECT_EQ(2, cache->getUseCount());
  EXPECT_EQ(0, errors.lastNumber());
}

TEST(ProfileByName, PlainFlavourSeesFileChangedOnDisk) {
  TempDir dir;
  std::string path = proftest::writeAt(dir, "p.ini", "[S]\na=old\n", 1000000);
  ErrorListScope errors;
  unsigned char out[16];
  tqGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out, tqText(path));
  EXPECT_EQ("old", text(out));
  proftest::writeAt(dir, "p.ini", "[S]\na=new\n", 1000005);
  tqGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out, tqText(path));
  EXPECT_EQ("new", text(out));
}

TEST(ProfileByName, MissingFileGivesDefaultFromEitherFlavour) {
  TempDir dir;
  std::string missing = dir.file("none.ini");
  ErrorListScope errors;
  unsigned char out[16];

  // Private: the open's error is dropped, an earlier one stays.
  addError(7777);
  EXPECT_EQ(1u, tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("x"), out, sizeof out,
                                          tqText(missing)));
  EXPECT_EQ("x", text(out));
  EXPECT_EQ(7777, errors.lastNumber());
  EXPECT_FALSE(errors.contains(BOS_ERR_NOT_FOUND));
  EXPECT_EQ(0u,
            tqGetPrivateProfileString(tqText("S"), tqText("a"), nullptr, out, sizeof out, nullptr));
  EXPECT_EQ("", text(out));
  EXPECT_EQ(7777, errors.lastNumber());
  errors.list()->clearAllErrors();

  // Plain: the open's error stays (as a warning).
  EXPECT_EQ(1u, tqGetProfileString(tqText("S"), tqText("a"), tqText("x"), out, sizeof out,
                                   tqText(missing)));
  EXPECT_EQ("x", text(out));
  EXPECT_EQ(BOS_ERR_NOT_FOUND, errors.lastNumber());
  EXPECT_EQ(nullptr, cachedFile(missing));

  // A default that does not fit is cut as tqstrlcpy cuts it, by either
  // flavour: the result is the bytes copied.
  EXPECT_EQ(3u, tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("abcdef"), out, 4,
                                          tqText(missing)));
  EXPECT_EQ("abc", text(out));
  EXPECT_EQ(3u, tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("abc"), out, 4,
                                          tqText(missing)));
  EXPECT_EQ(
      3u, tqGetProfileString(tqText("S"), tqText("a"), tqText("abcdef"), out, 4, tqText(missing)));
  EXPECT_EQ("abc", text(out));
  EXPECT_EQ(2u,
            tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("abcdef"), out, 3, nullptr));
}

unsigned long listedCaches() {
  TqIniFileCacheList* list = processList();
  return list != nullptr ? list->caches.count : 0;
}

// Every lookup through the plain flavour keeps its hold, so each empty cache
// it was handed would stay for good: the list must hand back the one it has.
TEST(ProfileCacheList, MissingDriverFileAskedAgainAndAgainKeepsOneCache) {
  TempDir dir;
  std::string missing = dir.file("drivers.ini");
  EnvVar odbcinst("ODBCINST", missing.c_str());
  ErrorListScope errors;
  unsigned char out[8];
  tqGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out, tqText(missing));
  unsigned long count = listedCaches();
  for (int i = 0; i < 3000; ++i) {
    EXPECT_EQ(1u, tqGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out,
                                     tqText(missing)));
  }
  EXPECT_EQ(count, listedCaches());
  EXPECT_EQ(0, errors.lastNumber());

  // The same cache reads the file once it is there.
  dir.write("drivers.ini", "[S]\na=1\n");
  EXPECT_EQ(1u, tqGetProfileString(tqText("S"), tqText("a"), tqText("d"), out, sizeof out,
                                   tqText(missing)));
  EXPECT_EQ("1", text(out));
  EXPECT_EQ(count, listedCaches());
}

// A reload that fails leaves its cache empty but held; the next lookup of
// the file reloads that cache instead of adding another.
TEST(ProfileCacheList, FailedReloadsKeepOneCache) {
  TQ_NEED_FAULT_SEAMS();
  TempDir dir;
  std::string path = proftest::writeAt(dir, "p.ini", "[S]\nk=start\n", 1000000);
  ErrorListScope errors;
  unsigned char out[16];
  tqGetProfileString(tqText("S"), tqText("k"), tqText("d"), out, sizeof out, tqText(path));
  unsigned long count = listedCaches();
  for (int i = 0; i < 200; ++i) {
    std::string value = "v" + std::to_string(i);
    proftest::writeAt(dir, "p.ini", "[S]\nk=" + value + "\n", 1000001 + 2 * i);
    tqGetProfileString(tqText("S"), tqText("k"), tqText("d"), out, sizeof out, tqText(path));
    ASSERT_EQ(value, text(out));

    proftest::writeAt(dir, "p.ini", "[S]\nk=unread\n", 1000002 + 2 * i);
    bosSysFailNth(TQ_SYS_OPEN, 1, EIO, true);
    tqGetProfileString(tqText("S"), tqText("k"), tqText("d"), out, sizeof out, tqText(path));
    bosSysReset();
    ASSERT_EQ("d", text(out));
  }
  EXPECT_EQ(count, listedCaches());
}

TEST(ProfileByName, ExhaustedHeapLeavesTheMemoryErrorBesideTheDefault) {
  // The default stands for "no such value"; when it comes back only because
  // memory ran out, the memory error must stay in the list to say so.
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=value\n");
  tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    unsigned char out[16];
    t.run([&] {
      tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("x"), out, sizeof out,
                                tqText(path));
    });
    if (!t.faulted()) {
      EXPECT_EQ("value", text(out));
      return;
    }
    if (text(out) != "value") {
      EXPECT_TRUE(t.errors().contains(TQ_ERR_OUT_OF_MEMORY));
    }
  });
}

TEST(ProfileByName, UnreadableFileLeavesItsReasonBesideTheDefault) {
  TQ_NEED_FAULT_SEAMS();
  // Only "not found" is an ordinary missing profile; a file that exists but
  // cannot be opened or examined gives the default and says why.
  struct Case {
    const char* what;
    TqSysCall call;
    int err;
    unsigned short number;
  } cases[] = {{"open", TQ_SYS_OPEN, EIO, BOS_ERR_SYSTEM},
               {"open", TQ_SYS_OPEN, EMFILE, BOS_ERR_TOO_MANY_FILES},
               {"status", TQ_SYS_STAT, EACCES, BOS_ERR_ACCESS}};
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\na=value\n");
  for (const Case& c : cases) {
    ErrorListScope errors;
    unsigned char out[16];
    bosSysFailNth(c.call, 1, c.err, true);
    tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("x"), out, sizeof out, tqText(path));
    bosSysReset();
    EXPECT_EQ("x", text(out)) << c.what;
    EXPECT_TRUE(errors.contains(c.number)) << c.what << " " << c.err;
  }
}

TEST(ProfileByName, MissingFileWithoutErrorListGivesDefault) {
  TempDir dir;
  unsigned char out[4];
  EXPECT_EQ(1u, tqGetPrivateProfileString(tqText("S"), tqText("a"), tqText("x"), out, sizeof out,
                                          tqText(dir.file("none.ini"))));
  EXPECT_EQ("x", text(out));
  EXPECT_EQ(1u, tqGetProfileString(tqText("S"), tqText("a"), tqText("x"), out, sizeof out,
                                   tqText(dir.file("none.ini"))));
}

// The platform layer's install directory falls back on InstallDir of
// section ODBC, first in the data-source file, then in the driver file.
class InstallDirFallback : public ::testing::Test {
 protected:
  // The scope below puts the lookups back as they were afterwards.
  void SetUp() override { tqInstallProfileLookups(); }
  std::string installDir() const { return bostest::InstallDirScope::current(); }

  TempDir home_;
  EnvVar homeVar_{"HOME", home_.path().c_str()};
  EnvVar odbcini_{"ODBCINI", nullptr};
  EnvVar odbc_ini_{"ODBC_INI", nullptr};
  EnvVar odbcinstini_{"ODBCINSTINI", nullptr};
  ErrorListScope errors_;
  bostest::InstallDirScope keepDir_;
};

TEST_F(InstallDirFallback, DataSourceFileFirst) {
  EnvVar unset("ZQ_INSTALLDIR", nullptr);
  EnvVar odbcinst("ODBCINST", nullptr);
  home_.write(".odbc.ini", "[ODBC]\nInstallDir = /opt/from-odbc/ \n");
  home_.write(".odbcinst.ini", "[ODBC]\nInstallDir=/opt/from-odbcinst\n");
  EXPECT_EQ(0, bosSetInstallDir(nullptr));
  EXPECT_EQ("/opt/from-odbc", installDir());
}

TEST_F(InstallDirFallback, DriverFileNamedByOdbcinstWhenDataSourceFileHasNone) {
  EnvVar unset("ZQ_INSTALLDIR", nullptr);
  home_.write(".odbc.ini", "[ODBC]\nTrace=0\n");
  std::string drivers = home_.write("drivers.ini", "[ODBC]\nInstallDir=/opt/drivers\n");
  EnvVar odbcinst("ODBCINST", drivers.c_str());
  EXPECT_EQ(0, bosSetInstallDir(nullptr));
  EXPECT_EQ("/opt/drivers", installDir());
}

TEST_F(InstallDirFallback, EmptyVariableLeavesOnlyTheDriverFile) {
  EnvVar empty("ZQ_INSTALLDIR", "");
  EnvVar odbcinst("ODBCINST", nullptr);
  home_.write(".odbc.ini", "[ODBC]\nInstallDir=/opt/from-odbc\n");
  home_.write(".odbcinst.ini", "[ODBC]\nInstallDir=/opt/from-odbcinst\n");
  EXPECT_EQ(0, bosSetInstallDir(nullptr));
  EXPECT_EQ("/opt/from-odbcinst", installDir());
}

// A program that has looked a profile up has the fallback without asking:
// the first use of the list hands the platform the two lookups.
TEST(ProfileLookups, FirstUseOfTheListInstallsThePlatformFallback) {
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\nk=v\n");
  void** slot = mdsGetPerTaskDataAddress(PERTASK_PROFILE_LIST);
  void* earlier = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL);
  TqProfileLookups before = bosSetProfileLookups({nullptr, nullptr});

  unsigned char out[8];
  tqGetPrivateProfileString(tqText("S"), tqText("k"), tqText("d"), out, sizeof out, tqText(path));
  TqProfileLookups installed = bosSetProfileLookups(before);
  EXPECT_EQ(&tqGetProfileString, installed.plain);
  EXPECT_EQ(&tqGetPrivateProfileString, installed.priv);

  delete processList();
  __atomic_store_n(slot, earlier, __ATOMIC_RELEASE);
}

TEST_F(InstallDirFallback, NoFilesLeaveItEmpty) {
  EnvVar unset("ZQ_INSTALLDIR", nullptr);
  EnvVar odbcinst("ODBCINST", nullptr);
  EXPECT_EQ(1, bosSetInstallDir(nullptr));
  EXPECT_EQ("", installDir());
}

// Several threads look the same file up through the shared list while
// another replaces the file (atomically, with a new time) again and again:
// every answer is one of the two versions, whole.
TEST(ProfileThreads, SharedLookupsWhileTheFileChanges) {
  TempDir dir;
  const std::string a = "[S]\nk=version-a\n";
  const std::string b = "[S]\nk=version-bb\n";
  std::string path = proftest::writeAt(dir, "p.ini", a, 1000000);
  constexpr int kReaders = 6;
  constexpr int kLookups = 300;
  constexpr int kRewrites = 100;
  std::atomic<int> bad{0};
  std::atomic<bool> go{false};

  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      ErrorListScope errors;
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kLookups; ++i) {
        unsigned char out[32];
        if ((i + t) % 2 == 0) {
          tqGetPrivateProfileString(tqText("S"), tqText("k"), tqText("d"), out, sizeof out,
                                    tqText(path));
        } else {
          tqGetProfileString(tqText("S"), tqText("k"), tqText("d"), out, sizeof out, tqText(path));
        }
        std::string got = text(out);
        if (got != "version-a" && got != "version-bb") ++bad;
      }
    });
  }
  threads.emplace_back([&] {
    go.store(true);
    for (int i = 0; i < kRewrites; ++i) {
      std::string tmp = proftest::writeAt(dir, "next.ini", i % 2 == 0 ? b : a, 1000001 + i);
      rename(tmp.c_str(), path.c_str());
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, bad.load());
}

// The first use of the list from several threads at once still makes one
// list: every thread's hold lands on the same cache.
TEST(ProfileThreads, FirstUseRaceMakesOneList) {
  TempDir dir;
  std::string path = dir.write("p.ini", "[S]\nk=v\n");
  void** slot = mdsGetPerTaskDataAddress(PERTASK_PROFILE_LIST);
  void* earlier = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL);

  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      unsigned char out[8];
      tqGetProfileString(tqText("S"), tqText("k"), tqText("d"), out, sizeof out, tqText(path));
    });
  }
  for (std::thread& t : threads) t.join();

  TqIniFileCacheList* list = processList();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1u, list->caches.count);
  EXPECT_EQ(kThreads, static_cast<TqIniFileCache*>(list->caches.items[0])->getUseCount());

  delete list;
  __atomic_store_n(slot, earlier, __ATOMIC_RELEASE);
}

}  // namespace

namespace {

// The checked lookup tells a file's own answer, an absent file and a file
// that is there but could not be read apart, so a caller can refuse to go on
// with defaults that only look like missing keys.
TEST(PrivateProfileRead, TellsWhereTheAnswerCameFrom) {
  ErrorListScope errors;
  TempDir dir;
  std::string file = dir.write("p.ini", "[S]\nkey=value\n");
  unsigned char out[64];
  int status = 7;

  EXPECT_EQ(5u, tqGetPrivateProfileStringRead(tqText("S"), tqText("key"), tqText("d"), out,
                                              sizeof out, tqText(file.c_str()), &status));
  EXPECT_EQ(1, status);
  EXPECT_EQ(1u, tqGetPrivateProfileStringRead(tqText("S"), tqText("none"), tqText("d"), out,
                                              sizeof out, tqText(file.c_str()), &status));
  EXPECT_EQ(1, status);  // the file answered: no such key

  std::string absent = dir.file("absent.ini");
  tqGetPrivateProfileStringRead(tqText("S"), tqText("key"), tqText("d"), out, sizeof out,
                                tqText(absent.c_str()), &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("d", text(out));

  // What follows fails system calls on purpose; the answers above stand in
  // every build.
  TQ_NEED_FAULT_SEAMS();
  struct Fault {
    const char* what;
    TqSysCall call;
    int err;
  };
  for (const Fault& f : {Fault{"open", TQ_SYS_OPEN, EIO}, Fault{"status", TQ_SYS_STAT, EIO},
                         Fault{"read", TQ_SYS_READ, EIO}}) {
    // A fresh name per case, so no cache of an earlier case answers.
    std::string path = dir.write(std::string("f-") + f.what + ".ini", "[S]\nkey=value\n");
    bosSysFailNth(f.call, 1, f.err, true);
    unsigned long n = tqGetPrivateProfileStringRead(tqText("S"), tqText("key"), tqText("d"), out,
                                                    sizeof out, tqText(path.c_str()), &status);
    bosSysReset();
    EXPECT_EQ(-1, status) << f.what;
    EXPECT_EQ(1u, n) << f.what;
    EXPECT_EQ("d", text(out)) << f.what;
  }
}

}  // namespace

namespace {

TEST(PrivateProfileRead, ZeroByteHidingTheRestIsNoWholeFile) {
  ErrorListScope errors;
  TempDir dir;
  std::string file = dir.write("z.ini", std::string("[S]\na=1\0\nb=2\n", 14));
  unsigned char out[16];
  int status = 7;
  tqGetPrivateProfileStringRead(tqText("S"), tqText("a"), tqText("d"), out, sizeof out,
                                tqText(file.c_str()), &status);
  EXPECT_EQ(-1, status);

  // Line ends and a byte order mark are no hidden rest: that file is whole.
  std::string saved = dir.write("crlf.ini", "\xEF\xBB\xBF[S]\r\na=1\r\n");
  EXPECT_EQ(1u, tqGetPrivateProfileStringRead(tqText("S"), tqText("a"), tqText("d"), out,
                                              sizeof out, tqText(saved.c_str()), &status));
  EXPECT_EQ(1, status);
  EXPECT_EQ("1", text(out));
}

}  // namespace
