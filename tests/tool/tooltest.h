// Fixture for whole-tool runs: a fresh install directory holding a copy of
// the built zqbrd26, its catalog and a product description file, and a
// driver directory beside it.
#ifndef TQ_TESTS_TOOL_TOOLTEST_H
#define TQ_TESTS_TOOL_TOOLTEST_H

#include <gtest/gtest.h>
#include <nl_types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/testsupport.h"
#include "tests/support/toolsandbox.h"

namespace tqtest {

// The product description used unless a test writes its own: one driver,
// two shared files (one a driver-manager file) and the version entry.
inline const char* defaultInf() {
  return "[Product]\n"
         "PRODUCT=Kestrelyne Test Drivers\n"
         "PLATFORM=Linux\n"
         "VERSION=5.30\n"
         "DRVVER=26\n"
         "[Files]\n"
         "DRIVERS=zqora##.so\n"
         "COMMON=libzqicu##.so, libodbcinst.so\n"
         "RPLC=05.30\n";
}

// Names of the long form's extra file group for the digits 26.
inline std::vector<std::string> extraGroup() {
  return {"zqvorx26.so", "zqvorx26.mo", "zqvorx26r.so", "zqvorx26s.so",
          "zqkelp26.so", "zqkelp26.mo", "zqbrun26.so",  "zqbrun26.mo",
          "zqbrun26r.so", "zqtamz26.so", "zqtamz26.mo"};
}

// What the tool prints that is not from its catalog: the usage text (on
// standard error) and the closing box.
inline const std::string kUsageLong =
    "Usage : zqbrdnn NEWPREFIX DIRECTORY VERSION_COMPATIBILITY MESSAGE_PREFIX\n\n";
inline const std::string kUsageShort = "Usage : zqbrdnn NEWPREFIX DIRECTORY\n\n";
inline const std::string kUsageBody =
    "nn represents the version number of the tool and must match with the\n"
    "version number of the driver.\n"
    "\n"
    "NEWPREFIX: The two-character prefix that you registered with\n"
    "           Kestrelyne to replace \"zq\" in the filename.\n"
    "DIRECTORY: Directory in which the driver\n"
    "           files reside that are to be modified.\n\n";
inline const std::string kUsageMessages =
    "VERSION_COMPATIBILITY: 610 to brand Message strings.\n"
    "MESSAGE_PREFIX: Your new Message Prefix. Don't specify this when VERSION_COMPATIBILITY is "
    "equal to 520.\n";
// The box of a run that wrote every file but ended with a warning.
inline const std::string kClosingBoxWarned =
    "\n\n\n"
    "*-------------------------------------------------------*\n"
    "|\tBranding Complete, with a warning (above).\t|\n"
    "|\t\t\t\t\t\t\t|\n"
    "*-------------------------------------------------------*\n"
    "\n\n\n";
inline const std::string kClosingBox =
    "\n\n\n"
    "*-------------------------------------------------------*\n"
    "|\tBranding Complete.\t\t\t\t|\n"
    "|\t\t\t\t\t\t\t|\n"
    "*-------------------------------------------------------*\n"
    "\n\n\n";

class ToolTest : public ::testing::Test {
 protected:
  // The default set: its three listed files and the extra group.
  void populateDefault() {
    using namespace std::string_literals;
    driverFile("zqora26.so",
               "driver zqora26 needs libzqicu26.so\0[Kestrelyne][ODBC \0version 05.30"s);
    driverFile("libzqicu26.so", "support libzqicu26.so 05.30");
    driverFile("libodbcinst.so", "driver manager: loads zqora26.so");
    for (const std::string& name : extraGroup()) driverFile(name, "component " + name);
  }

  void writeInf(const std::string& text) { box.writeInf(text); }
  std::string driverFile(const std::string& name, const std::string& content) {
    return box.driverFile(name, content);
  }
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "",
                    const std::vector<std::string>& env = {}) {
    return box.run(args, input, env);
  }

 public:
  // Text of catalog message N of the built catalog.
  static std::string message(int n) {
    nl_catd cat = catopen(TQ_TOOL_CATALOG, 0);
    if (cat == reinterpret_cast<nl_catd>(-1)) return std::to_string(n);
    std::string text = catgets(cat, 1, n, std::to_string(n).c_str());
    catclose(cat);
    return text;
  }

 protected:
  std::string path(const std::string& name) const { return drivers + "/" + name; }
  bool exists(const std::string& name) const { return fileExists(path(name)); }
  std::string contents(const std::string& name) const { return readFile(path(name)); }

  ToolSandbox box{defaultInf()};
  const TempDir& tmp = box.tmp();
  const std::string toolDir = box.toolDir();
  const std::string drivers = box.drivers();
  const std::string tool = box.tool();
};

// The title line of PRODUCT and the empty line after it.
inline std::string title(const std::string& product) {
  std::string format = ToolTest::message(399);
  size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, product);
  return format + "\n\n";
}

}  // namespace tqtest

#endif
