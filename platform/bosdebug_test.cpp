/*
 * Tests the run-time trace switch. The constructor reads TQ_DEBUGGING as hexadecimal, and a table
 * of values is checked against the word it yields. Other tests re-run this program as a child with
 * a chosen value and only the Report test enabled. The child's output shows the word was fixed
 * before main and that bosexist traces only when the existence bit is set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bos.h"
#include "runtime/but.h"
#include "tests/support/bostestutil.h"
#include "tests/support/process.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::EnvVar;

// Each row builds a fresh switch under its own value. "0x2f" and leading blanks pass through %lx.
// "zz", the empty string and an unset variable all leave the word 0. Sixteen f digits fill the
// whole word.
TEST(TqRunTimeDebug, ParsesTheVariableAsHexadecimal) {
  struct Row {
    const char* value;
    unsigned long long word;
  } rows[] = {
      {"120", 0x120},  {"1", 0x1},   {"0x2f", 0x2f}, {"  8", 0x8},
      {"zz", 0},       {"", 0},      {nullptr, 0},   {"ffffffffffffffff", ~0ull},
  };
  for (const Row& row : rows) {
    EnvVar v("TQ_DEBUGGING", row.value);
    // A freshly built switch reads the environment now, unlike the shared one, which was read
    // before main.
    TqRunTimeDebug fresh;
    EXPECT_EQ(row.word, fresh.word) << (row.value ? row.value : "(unset)");
  }
  // With word 0x120, the existence and profile flags are on, and the file-open and catalog flags
  // are off.
  TqRunTimeDebug bits;
  bits.word = 0x120;
  EXPECT_TRUE(bits.isOn(TQ_DEBUG_EXIST));
  EXPECT_TRUE(bits.isOn(TQ_DEBUG_PROFILE));
  EXPECT_FALSE(bits.isOn(TQ_DEBUG_FILE_OPEN | TQ_DEBUG_CATALOG));
}

// Runs inside the child that TraceSwitchChild starts: changes the variable
// (too late to matter), prints the switch and probes a file.
TEST(TraceSwitchChild, Report) {
  // Outside the child this variable is absent, so a normal test run skips the test.
  const char* probe = getenv("TQ_TRACE_CHILD_PROBE");
  if (probe == nullptr) GTEST_SKIP() << "runs only as the child of the trace tests";
  // Setting the variable to "0" here leaves the printed word unchanged, because the shared switch
  // already read it during static construction.
  setenv("TQ_DEBUGGING", "0", 1);
  std::printf("word=%llx\n", BOS_RUNTIME_DEBUG.word);
  std::fflush(stdout);
  bosexist(tqText(probe));
}

// Re-runs this test program with TQ_DEBUGGING as VALUE (null: unset) and
// only the child test above; answers its standard output.
std::string runChild(const char* value, const std::string& probe) {
  // With no value, the entry is the bare name. The unset case at 101 relies on this to leave the
  // word 0.
  std::string debugging = value != nullptr ? std::string("TQ_DEBUGGING=") + value : "TQ_DEBUGGING";
  return tqtest::runProcess({"/proc/self/exe", "--gtest_filter=TraceSwitchChild.Report"}, "",
                            {debugging, "TQ_TRACE_CHILD_PROBE=" + probe})
      .out;
}

// Word 0x120 includes the existence bit, so the trace line follows the word line directly. 0x2f is
// a nonzero word without that bit, so no trace line appears. A value that fails to parse, or no
// variable at all, gives 0.
TEST(TraceSwitchChild, ReadBeforeMainFromTheEnvironment) {
  tqtest::TempDir dir;
  std::string probe = dir.write("probe", "x");
  std::string line = "bosexist: Name=" + probe + "  exists: 1\n";

  std::string on = runChild("120", probe);
  EXPECT_NE(std::string::npos, on.find("word=120\n" + line)) << on;
  std::string garbage = runChild("zz", probe);
  EXPECT_NE(std::string::npos, garbage.find("word=0\n")) << garbage;
  EXPECT_EQ(std::string::npos, garbage.find("bosexist:")) << garbage;
  std::string unset = runChild(nullptr, probe);
  EXPECT_NE(std::string::npos, unset.find("word=0\n")) << unset;
  std::string otherBits = runChild("2f", probe);
  EXPECT_NE(std::string::npos, otherBits.find("word=2f\n")) << otherBits;
  EXPECT_EQ(std::string::npos, otherBits.find("bosexist:")) << otherBits;
}

}  // namespace
