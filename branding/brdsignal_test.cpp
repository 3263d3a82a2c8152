// What a later run removes of a killed run's temporary files: its own
// naming only, regular files only, and only the files of the user who runs
// it -- a shared driver directory may hold another user's run in progress.
#include "branding/brdsignal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/bossys.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::TempDir;

uid_t someoneElse() { return ::getuid() + 1; }

TEST(BrdRemoveLeftovers, OnlyItsOwnNamingAndOnlyTheRunningUsersFiles) {
  TempDir tmp;
  std::string ours = tmp.write(".zqbrd0123456789ab", "a killed copy");
  std::string shorter = tmp.write(".zqbrd0123456789a", "not the tool's naming");
  std::string longer = tmp.write(".zqbrd0123456789abc", "not the tool's naming");
  std::string punctuated = tmp.write(".zqbrd0123456789-b", "not the tool's naming");
  std::string plain = tmp.write("zqora26.so", "a driver");

  // Run by another user, nothing of this user's is theirs to remove.
  bosSysTable().getuid = someoneElse;
  EXPECT_EQ(0u, brdRemoveLeftovers(tmp.path().c_str()));
  bosSysReset();
  EXPECT_TRUE(tqtest::fileExists(ours));

  EXPECT_EQ(1u, brdRemoveLeftovers(tmp.path().c_str()));
  EXPECT_FALSE(tqtest::fileExists(ours));
  for (const std::string& kept : {shorter, longer, punctuated, plain}) {
    EXPECT_TRUE(tqtest::fileExists(kept)) << kept;
  }
}

}  // namespace
