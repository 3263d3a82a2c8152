// A vendor's first runs on its own driver set, through the real zqbrd26: one
// row for each thing that went wrong there while the run said it had done
// well, or that the run said too little about to put right.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tool/tooltest.h"

using namespace std::string_literals;

namespace tqtest {
namespace {

// A set laid out as many vendors lay theirs out: its support library listed
// with the folder it lies in.
std::string vendorInf(const std::string& product = "Acme Drivers",
                      const std::string& drivers = "zqora##.so") {
  return "[Product]\nPRODUCT=" + product +
         "\nPLATFORM=Linux\nVERSION=5.30\nDRVVER=26\n[Files]\nDRIVERS=" + drivers +
         "\nCOMMON=lib64/libzqpq##.so, libodbcinst.so\nRPLC=05.30\n";
}

void populateVendorSet(const ToolSandbox& box) {
  box.driverFile("zqora26.so", "driver zqora26 needs libzqpq26.so\0[Kestrelyne][ODBC \0"s);
  box.driverFile("lib64/libzqpq26.so", "I am libzqpq26.so");
  box.driverFile("libodbcinst.so", "driver manager");
  for (const std::string& name : extraGroup()) box.driverFile(name, "component " + name);
}

// <root>, <tool> and <drivers> in TEXT become the sandbox's directories.
std::string expand(std::string text, const ToolSandbox& box) {
  const std::pair<std::string, std::string> places[] = {
      {"<root>", box.root()}, {"<tool>", box.toolDir()}, {"<drivers>", box.drivers()}};
  for (const auto& [mark, dir] : places) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), dir);
    }
  }
  return text;
}

struct Row {
  const char* what;                                 // the case of the issue and what the row shows
  std::string inf;                                  // the product description beside the tool
  std::function<void(const ToolSandbox&)> prepare;  // after the set is written
  std::string program;                              // "" the sandbox's tool
  std::vector<std::string> args;
  std::string cwd;  // relative to the root
  int status;
  std::string out;  // standard output holds it (all of it, when WHOLE)
  bool whole;
  std::string err;                                // standard error, exactly
  std::function<void(const ToolSandbox&)> check;  // what the run left
};

// Catalog message N with its "%s" filled by ARGS, and its line end.
std::string said(int n, const std::vector<std::string>& args = {}) {
  return messageWith(n, args) + "\n";
}

ino_t inodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(VendorSetTest, FirstTimeRight) {
  ino_t managerInode = 0;
  const std::string box = title("Acme Drivers", "<tool>");
  auto removeInf = [](const ToolSandbox& b) {
    ASSERT_EQ(0, unlink((b.toolDir() + "/zqbrd26.inf").c_str()));
  };
  auto vendorFolder = [](const ToolSandbox& b) {
    b.tmp().write("vendor/zqbrd26.inf", vendorInf("Vendor's Own Drivers"));
  };
  auto clashInLib = [](const ToolSandbox& b) { b.driverFile("lib/libzqicu26.so", "icu"); };
  // Only the file whose name does not carry its folder is found in lib/:
  // both become lib/libABicu26.so.
  const std::string clashInf =
      vendorInf("Acme Drivers", "zqora##.so\nCOMMON=libzqicu##.so, lib/libzqicu##.so");
  const std::string help = kUsageLong + kUsageBody + kUsageMessages + said(473) + said(474);
  // One row per case reads better than one field per line.
  // clang-format off
  const Row rows[] = {
      // 1: in replace mode a MESSAGE_PREFIX that does not fit everywhere is
      // found out before any source goes: every one is kept, the copies are
      // made as a copy run makes them, and the warning and the box say so.
      {"1 a prefix that does not fit, in replace mode", vendorInf(), nullptr, "",
       {"ReplaceInstall", "AB", "<drivers>", "610", std::string(30, 'm')}, "", 3,
       said(465, {"10"}) + kClosingBoxWarned, false, "",
       [](const ToolSandbox& b) {
         EXPECT_EQ("driver zqora26 needs libzqpq26.so\0[Kestrelyne][ODBC \0"s,
                   readFile(b.drivers() + "/zqora26.so"));
         EXPECT_EQ("I am libzqpq26.so", readFile(b.drivers() + "/lib64/libzqpq26.so"));
         EXPECT_EQ("driver manager", readFile(b.drivers() + "/libodbcinst.so"));
         EXPECT_EQ("I am libABpq26.so", readFile(b.drivers() + "/lib64/libABpq26.so"));
         EXPECT_TRUE(fileExists(b.drivers() + "/ABora26.so"));
         EXPECT_TRUE(fileExists(b.drivers() + "/libodbcinst.so.new"));
       }},
      // 3: a set that a replace run branded is said to be so and left alone,
      // its driver-manager copy (under its source's name) not branded twice.
      {"3 a set branded already", vendorInf(),
       [&](const ToolSandbox& b) {
         ASSERT_EQ(0, b.run({"SilentInstall", "ReplaceInstall", "AB", b.drivers(), "520"}).status);
         managerInode = inodeOf(b.drivers() + "/libodbcinst.so");
       },
       "", {"ReplaceInstall", "AB", "<drivers>", "520"}, "", 0,
       said(466, {"<drivers>/"}) + said(467, {"AB"}), false, "",
       [&](const ToolSandbox& b) {
         // A copy put in place is a new file.
         EXPECT_EQ(managerInode, inodeOf(b.drivers() + "/libodbcinst.so"))
             << "the driver manager was branded again";
         EXPECT_FALSE(fileExists(b.drivers() + "/zqora26.so"));
       }},
      // 2: the library keeps its folder in its path, and the names inside
      // the files are the file names the loader looks for.
      {"2 a library listed with its folder", vendorInf(), nullptr, "",
       {"AB", "<drivers>", "610", "Acme", "27"}, "", 0,
       "<drivers>/lib64/libzqpq26.so -> <drivers>/lib64/libABpq27.so ... Done\n", false, "",
       [](const ToolSandbox& b) {
         EXPECT_EQ("driver ABora26 needs libABpq27.so\0[Acme][ODBC \0\0\0\0\0\0\0"s,
                   readFile(b.drivers() + "/ABora27.so"));
         EXPECT_EQ("I am libABpq27.so", readFile(b.drivers() + "/lib64/libABpq27.so"));
       }},
      // 4: the tool reads the file beside it, whatever the current directory
      // holds, and says which; with none beside it, the one found instead.
      {"4 the file beside the tool, named", vendorInf(), vendorFolder, "",
       {"AB", "<drivers>", "520"}, "vendor", 0, box, false, "", nullptr},
      {"4 none beside the tool: the current directory's, by its full path", vendorInf(),
       [&](const ToolSandbox& b) { removeInf(b); vendorFolder(b); }, "",
       {"AB", "<drivers>", "520"}, "vendor", 0,
       messageWith(399, {"Vendor's Own Drivers"}) + "\n" + said(472, {"<root>/vendor/zqbrd26.inf"}),
       false, "", nullptr},
      {"4 silent: no title block", vendorInf(), nullptr, "",
       {"SilentInstall", "AB", "<drivers>", "520"}, "", 0, "", true, "", nullptr},
      // 5: refusals name what they refuse.
      {"5 a DRIVERS value that names no file", vendorInf("Acme Drivers", " , ,"), nullptr, "",
       {"AB", "<drivers>", "520"}, "", 1, said(442, {"<tool>/zqbrd26.inf", "DRIVERS"}), true, "",
       nullptr},
      {"5 no product description anywhere", vendorInf(), removeInf, "",
       {"AB", "<drivers>", "520"}, "", 1, said(470, {"<tool>/zqbrd26.inf", "zqbrd26.inf"}), true,
       "", nullptr},
      {"5 two files into one, no SUFFIX given: no SUFFIX advised", clashInf, clashInLib, "",
       {"AB", "<drivers>", "520"}, "", 1,
       said(450, {"libzqicu26.so and lib/libzqicu26.so would both become "
                  "<drivers>/lib/libABicu26.so"}), false, "", nullptr},
      {"5 two files into one under a SUFFIX: another one advised",
       vendorInf("Acme Drivers", "zqora26.so, zqora27.so"),
       [](const ToolSandbox& b) { b.driverFile("zqora27.so", "the next driver"); }, "",
       {"AB", "<drivers>", "520", "27"}, "", 1,
       said(471, {"zqora26.so and zqora27.so would both become <drivers>/ABora27.so", "27"}),
       false, "", nullptr},
      {"5 NEWPREFIX and DIRECTORY named as typed", vendorInf(), nullptr, "",
       {"A.B", "<drivers>/nowhere", "520"}, "", 1, said(414, {"<drivers>/nowhere"}), false, "",
       nullptr},
      // 6: asked for, the usage and the version are answers, not mistakes;
      // anywhere but first, the words are arguments as before.
      {"6 --help", vendorInf(), nullptr, "", {"--help"}, "", 0, help, true, "", nullptr},
      {"6 --help without any product description", vendorInf(), removeInf, "",
       {"--help", "AB"}, "", 0, help, true, "", nullptr},
      {"6 --version", vendorInf(), nullptr, "", {"--version"}, "", 0,
       "zqbrd26 " TQ_VERSION "\n", true, "", nullptr},
      {"6 --help after a mode word is a NEWPREFIX", vendorInf(), nullptr, "",
       {"SilentInstall", "--help", "<drivers>", "520"}, "", 1, "", true, "", nullptr},
      // 7: a tool directory whose name ends in a blank finds its catalog
      // and its product description there.
      {"7 a tool directory ending in a blank",
       vendorInf(),
       [](const ToolSandbox& b) {
         ASSERT_EQ(0, rename(b.toolDir().c_str(), (b.toolDir() + " ").c_str()));
       },
       "<tool> /zqbrd26", {"AB", "<drivers>", "520"}, "", 0,
       messageWith(399, {"Acme Drivers"}) + "\n" + said(472, {"<tool> /zqbrd26.inf"}) + "\n" +
           "<drivers>/zqora26.so -> <drivers>/ABora26.so ... Done\n", false, "", nullptr},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ToolSandbox sandbox(row.inf);
    populateVendorSet(sandbox);
    if (row.prepare) row.prepare(sandbox);
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<std::string> argv = {row.program.empty() ? sandbox.tool()
                                                         : expand(row.program, sandbox)};
    for (const std::string& arg : row.args) argv.push_back(expand(arg, sandbox));
    ProcessResult r =
        runProcess(argv, "", {"LANG", "LC_MESSAGES", "LC_ALL"}, sandbox.root() + "/" + row.cwd);
    EXPECT_EQ(row.status, r.status) << r.out << r.err;
    std::string out = expand(row.out, sandbox);
    if (row.whole) {
      EXPECT_EQ(out, r.out);
    } else {
      EXPECT_NE(std::string::npos, r.out.find(out)) << "expected:\n" << out << "\ngot:\n" << r.out;
    }
    EXPECT_EQ(row.err, r.err);
    if (row.check) row.check(sandbox);
  }
}

}  // namespace
}  // namespace tqtest
