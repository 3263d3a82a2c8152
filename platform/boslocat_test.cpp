/*
 * Checks where bosLocateFile looks for a file and in what order, and how appendPath builds
 * colon-terminated lists. SearchEnv gives each search variable its own empty temporary directory
 * and moves the working directory into another one. Each test then writes the probe file into the
 * directories it chooses. It compares the return code (0 found, 1 not found), the path written to
 * the out buffer, and the trace lines printed under TQ_DEBUG_LOCATE. Fault seams count system
 * calls and inject allocation failures, so the stat count and the out-of-memory path can be
 * checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bos.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/support/bostestutil.h"
#include "tests/support/faultsim.h"
#include "tests/support/seamskip.h"
#include "tests/support/testsupport.h"

namespace {

using bostest::NameBuf;
using bostest::TraceScope;
using tqtest::EnvVar;
using tqtest::TempDir;

const char kName[] = "tq_locate_probe.x";

// Turns a NUL-terminated byte buffer into a std::string for comparisons.
std::string str(const unsigned char* s) { return tqCStr(s); }

// Every search variable pointed at its own (empty) directory, so a test
// decides exactly where the file lies.
struct SearchEnv {
  // PATH gets an empty element between dirs[5] and dirs[6], and dirs[6] keeps a trailing slash.
  // The trace test expects no probe for the empty element and a single slash before the name.
  SearchEnv()
      : home("HOME", dirs[0].path().c_str()),
        tq("TQ", dirs[1].path().c_str()),
        tqlib("TQLIB", dirs[2].path().c_str()),
        l64("LD_LIBRARY_PATH_64", dirs[3].path().c_str()),
        run("LD_RUN_PATH", dirs[4].path().c_str()),
        path("PATH", (dirs[5].path() + "::" + dirs[6].path() + "/").c_str()),
        lib("LD_LIBRARY_PATH", dirs[7].path().c_str()),
        cwd(dirs[8].path()) {}
  std::string d(int i) const { return dirs[i].path(); }
  // The dirs are declared before the EnvVars and the CwdScope. They are therefore built first,
  // which the initializers need for dirs[i].path(). They are also destroyed last, after the
  // variables and working directory are put back.
  TempDir dirs[10];
  EnvVar home, tq, tqlib, l64, run, path, lib;
  tqtest::CwdScope cwd;
};

TEST(BosLocateFile, SearchOrderParentsAndSecondPass) {
  SearchEnv env;
  TraceScope trace(TQ_DEBUG_LOCATE);
  // Starts as "junk" so the test can see that a failed search empties the out buffer.
  unsigned char out[kPathBufSize] = "junk";
  testing::internal::CaptureStdout();
  EXPECT_EQ(1u, bosLocateFile(out, tqText(kName), 0x1F));
  std::string got = testing::internal::GetCapturedStdout();
  EXPECT_EQ("", str(out));
  std::string n = kName;
  auto both = [&](const std::string& dir) {
    return "LocateFile: " + dir + "/" + n + "\nLocateFile: " + dir + "/../" + n + "\n";
  };
  // The first pass goes: cwd, HOME, TQ, TQLIB, LD_LIBRARY_PATH_64, LD_RUN_PATH, /usr/local/lib,
  // then each PATH entry. The second pass starts at LD_LIBRARY_PATH and repeats from LD_RUN_PATH
  // onward. Each directory is probed for the name and then for "../name".
  std::string expected = both(env.d(8)) + both(env.d(0)) + both(env.d(1)) + both(env.d(2)) +
                         both(env.d(3)) + both(env.d(4)) + both("/usr/local/lib") +
                         both(env.d(5)) + both(env.d(6)) +
                         // second pass
                         both(env.d(7)) + both(env.d(4)) + both("/usr/local/lib") +
                         both(env.d(5)) + both(env.d(6));
  EXPECT_EQ(expected, got);
}

TEST(BosLocateFile, SecondPassWithoutParentsWhenLibraryBitIsOff) {
  SearchEnv env;
  // With PATH unset and only the PATH bit given, the expected trace has only the second-pass
  // library directories and /usr/local/lib, each without its "../" probe.
  EnvVar noPath("PATH", nullptr);
  TraceScope trace(TQ_DEBUG_LOCATE);
  testing::internal::CaptureStdout();
  EXPECT_EQ(1u, bosLocateFile(nullptr, tqText(kName), BOS_LOCATE_PATH));
  std::string n = kName;
  EXPECT_EQ("LocateFile: " + env.d(7) + "/" + n + "\nLocateFile: " + env.d(4) + "/" + n +
                "\nLocateFile: /usr/local/lib/" + n + "\n",
            testing::internal::GetCapturedStdout());
}

TEST(BosLocateFile, FindsInTheFirstDirectoryInOrder) {
  SearchEnv env;
  // Present in several places: the earliest in the flag order wins.
  for (int i : {1, 3, 5, 7}) env.dirs[i].write(kName, "x");
  unsigned char out[kPathBufSize];
  struct Row {
    unsigned short flags;
    std::string found;
  } rows[] = {
      {0x1F, env.d(1) + "/" + kName},
      {BOS_LOCATE_LIBRARY | BOS_LOCATE_PATH, env.d(3) + "/" + kName},
      {BOS_LOCATE_PATH, env.d(5) + "/" + kName},
      {BOS_LOCATE_HOME, env.d(7) + "/" + kName},  // only the second pass has it
  };
  for (const Row& row : rows) {
    // Streaming the flags labels any failing row with the flag set that produced it.
    EXPECT_EQ(0u, bosLocateFile(out, tqText(kName), row.flags)) << row.flags;
    EXPECT_EQ(row.found, str(out)) << row.flags;
  }
}

TEST(BosLocateFile, ParentOfALibraryDirectory) {
  TempDir top;
  top.write(kName, "x");
  // Writing lib/keep creates top/lib, so LD_LIBRARY_PATH_64 names a real directory whose parent
  // holds the file.
  top.write("lib/keep", "");
  EnvVar l64("LD_LIBRARY_PATH_64", top.file("lib").c_str());
  // Both library variables are unset, so the second pass has nothing to probe under them.
  EnvVar lib("LD_LIBRARY_PATH", nullptr), run("LD_RUN_PATH", nullptr);
  unsigned char out[kPathBufSize];
  EXPECT_EQ(0u, bosLocateFile(out, tqText(kName), BOS_LOCATE_LIBRARY));
  EXPECT_EQ(top.file("lib") + "/../" + kName, str(out));
  EXPECT_EQ(1u, bosLocateFile(out, tqText(kName), BOS_LOCATE_TQ));
}

TEST(BosLocateFile, ANameThatExistsIsReturnedWithoutSearching) {
  TQ_NEED_FAULT_SEAMS();
  SearchEnv env;
  env.dirs[8].write(kName, "here");
  // Opened after the file is written, so the count checked at the end covers only the locate call.
  bostest::SeamScope seam;
  unsigned char out[kPathBufSize];
  EXPECT_EQ(0u, bosLocateFile(out, tqText(kName), BOS_LOCATE_PATH));
  EXPECT_EQ(kName, str(out));
  EXPECT_EQ(1u, bosSysCallCount(TQ_SYS_ANY));  // the one stat
}

TEST(BosLocateFile, OverlongNamesAndCandidates) {
  tqtest::ErrorListScope errors;
  unsigned char out[kPathBufSize];
  std::string huge(kPathBufSize, 'n');
  EXPECT_EQ(1u, bosLocateFile(out, tqText(huge), BOS_LOCATE_PATH));
  EXPECT_EQ(30041, errors.lastNumber());

  // A directory whose candidate would not fit is passed over; the next
  // one is still searched.
  TempDir good;
  good.write(kName, "x");
  // The candidate is 1 + (kPathBufSize - 8) + 1 + 17 (the length of kName) = kPathBufSize + 11
  // bytes. That is past the buffer, so this PATH entry is skipped.
  std::string longDir = "/" + std::string(kPathBufSize - 8, 'd');
  EnvVar path("PATH", (longDir + ":" + good.path()).c_str());
  EXPECT_EQ(0u, bosLocateFile(out, tqText(kName), BOS_LOCATE_PATH));
  EXPECT_EQ(good.file(kName), str(out));
}

TEST(BosLocateFile, OutMayBeTheNameBuffer) {
  TempDir bin;
  bin.write(kName, "x");
  EnvVar path("PATH", bin.path().c_str());
  NameBuf buf(kName);
  // The out buffer and the name buffer are the same bytes; the name must survive until the found
  // path overwrites it.
  EXPECT_EQ(0u, bosLocateFile(buf.bytes, buf.bytes, BOS_LOCATE_PATH));
  EXPECT_EQ(bin.file(kName), buf.str());
}

TEST(AppendPath, BuildsColonTerminatedLists) {
  // A null list starts a new list. A null element leaves the list unchanged. An element that
  // already holds colons ("/b:/c") gets one trailing colon like any other element.
  unsigned char* list = appendPath(nullptr, const_cast<unsigned char*>(tqText("/a")));
  ASSERT_NE(nullptr, list);
  list = appendPath(list, nullptr);
  list = appendPath(list, const_cast<unsigned char*>(tqText("/b:/c")));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ("/a:/b:/c:", str(list));
  ramFreeC(list);
  EXPECT_EQ(nullptr, appendPath(nullptr, nullptr));
}

TEST(AppendPath, NoMemoryFailsTheSearchWithoutLeaks) {
  TQ_NEED_FAULT_SEAMS();
  SearchEnv env;
  env.dirs[5].write(kName, "x");
  // The sweep runs the body repeatedly with allocation failures injected. t.faulted() reports
  // whether a failure hit this run; an unaffected run must still find the file in dirs[5].
  tqtest::sweepAllocationFaults([](tqtest::FaultTry& t) {
    unsigned char out[kPathBufSize];
    unsigned int rc = t.run([&] { return bosLocateFile(out, tqText(kName), 0x1F); });
    if (!t.faulted()) {
      EXPECT_EQ(0u, rc);
      return;
    }
    EXPECT_EQ(1u, rc);
    EXPECT_TRUE(t.errors().contains(30190));
    EXPECT_EQ("", str(out));
  });
}

}  // namespace
