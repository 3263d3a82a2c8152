// What plan alone decides: the key a misspelt one in the product
// description was most likely meant to be.  Everything else plan says is
// the run's own answer, checked against real runs in tests/tool.
#include <gtest/gtest.h>

#include "branding/brdcheck.h"
#include "runtime/but.h"

namespace {

TEST(ChkClosestKey, NamesTheNearestKnownKeyCaseIgnored) {
  const char* const known[] = {"PRODUCT",  "DRVVER", "DRIVERS", "COMMON",
                               "OPTIONAL", "RPLC",   "BINRPLC"};
  struct Case {
    const char* key;
    const char* closest;
  } cases[] = {{"OPTINAL", "OPTIONAL"}, {"drvver", "DRVVER"},  {"COMON", "COMMON"},
               {"RPLCX", "RPLC"},       {"BINRPL", "BINRPLC"}, {"DRIVRS", "DRIVERS"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.closest, chkClosestKey(tqText(c.key), known, sizeof known / sizeof known[0]))
        << c.key;
  }
}

}  // namespace
