// Runs of the real zqbrd26 binary from a fresh install directory: the
// command-line forms, the outcome messages, the missing-files question, the
// modes and what lands in the driver directory.
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "tests/tool/tooltest.h"

using namespace std::string_literals;

namespace tqtest {
namespace {

std::string line(const std::string& from, const std::string& to, const char* end) {
  return from + " -> " + to + " ... " + end + "\n";
}

std::string repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST_F(ToolTest, NoArgumentsShowsTitleAndFullUsage) {
  ProcessResult r = run({});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(title("Kestrelyne Test Drivers", toolDir), r.out);
  EXPECT_EQ(kUsageLong + kUsageBody + kUsageMessages + "\n\n", r.err);
}

TEST_F(ToolTest, SilentAloneSaysNothingAndFails) {
  ProcessResult r = run({"SilentInstall"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
}

TEST_F(ToolTest, DirectoryIsCheckedBeforeTheArgumentCount) {
  ProcessResult one = run({"AB"});
  EXPECT_EQ(1, one.status);
  EXPECT_EQ(title("Kestrelyne Test Drivers", toolDir) + messageWith(414, {""}) + "\n", one.out);

  ProcessResult missing = run({"AB", drivers + "/nowhere"});
  EXPECT_EQ(1, missing.status);
  EXPECT_NE(std::string::npos, missing.out.find(messageWith(414, {drivers + "/nowhere"})));
  EXPECT_EQ("", missing.err);

  ProcessResult two = run({"AB", drivers});
  EXPECT_EQ(1, two.status);
  EXPECT_EQ(kUsageLong + kUsageBody + kUsageMessages, two.err);
}

TEST_F(ToolTest, MessagePrefixRules) {
  populateDefault();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string refusal;  // message 413 as shown, for status 1
  };
  // The longest is accepted; in this set it does not fit after the one
  // zero byte that ends the maker's prefix, which status 3 says.  The
  // refusals name the value and count its bytes.
  const Case cases[] = {
      {{"AB", drivers, "610"}, 1, messageWith(413, {"", "0"})},  // no MESSAGE_PREFIX
      {{"AB", drivers, "610", ""}, 1, messageWith(413, {"", "0"})},
      {{"AB", drivers, "610", std::string(31, 'm')},
       1,
       messageWith(413, {std::string(31, 'm'), "31"})},  // too long
      // Sixteen letters of two bytes each are counted as the 32 bytes they
      // take in the files.
      {{"AB", drivers, "610", repeat("\xc3\xa9", 16)},
       1,
       messageWith(413, {repeat("\xc3\xa9", 16), "32"})},
      {{"AB", drivers, "610", std::string(30, 'm')}, 3, ""},  // longest accepted
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(c.status, r.status) << c.args.back();
    if (c.status == 1) {
      EXPECT_TRUE(r.out.find(c.refusal + "\n") != std::string::npos) << r.out;
    } else {
      std::string head = message(413);
      EXPECT_EQ(std::string::npos, r.out.find(head.substr(0, head.find("%s")))) << r.out;
    }
  }
}

TEST_F(ToolTest, Compatibility520BrandsNamesButNotMessages) {
  populateDefault();
  ProcessResult r = run({"AB", drivers, "520"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("driver ABora26 needs libABicu26.so\0[Kestrelyne][ODBC \0version 05.30"s,
            contents("ABora26.so"));
  EXPECT_TRUE(exists("zqora26.so"));  // not replace mode
  EXPECT_NE(std::string::npos, r.out.find(kClosingBox));
}

TEST_F(ToolTest, BrandsNamesMessagesSuffixAndVersion) {
  populateDefault();
  ProcessResult r = run({"AB", drivers, "610", "Acme", "27", "06.10"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::string expected = title("Kestrelyne Test Drivers", toolDir) +
                         line(path("zqora26.so"), path("ABora27.so"), "Done") +
                         line(path("libzqicu26.so"), path("libABicu27.so"), "Done") +
                         line(path("libodbcinst.so"), path("libodbcinst.so.new"), "Done");
  EXPECT_EQ(0u, r.out.find(expected)) << r.out;
  EXPECT_EQ("driver ABora26 needs libABicu27.so\0[Acme][ODBC \0\0\0\0\0\0\0version 06.10"s,
            contents("ABora27.so"));
  EXPECT_EQ("support libABicu27.so 06.10", contents("libABicu27.so"));
  EXPECT_EQ("driver manager: loads zqora26.so", contents("libodbcinst.so.new"));
  for (const std::string& name : extraGroup()) {
    std::string branded = "AB" + name.substr(2);
    branded.replace(branded.find("26"), 2, "27");
    EXPECT_TRUE(exists(branded)) << branded;
  }
}

TEST_F(ToolTest, Mirken61ReplacesTheDigitsWith32UnlessASuffixFollows) {
  populateDefault();
  ASSERT_EQ(0, run({"AB", drivers, "MIRKEN61", "Acme"}).status);
  EXPECT_TRUE(exists("ABora32.so"));
  EXPECT_TRUE(exists("libABicu32.so"));

  ASSERT_EQ(0, run({"CD", drivers, "MIRKEN61", "Acme", "28"}).status);
  EXPECT_TRUE(exists("CDora28.so"));
  EXPECT_TRUE(exists("libCDicu28.so"));
}

TEST_F(ToolTest, ReservedAndMalformedPrefixes) {
  populateDefault();
  struct Case {
    std::vector<std::string> args;
    int message;  // 0: the run succeeds
  };
  const Case cases[] = {
      {{"tq", drivers, "610", "Acme"}, 405},
      {{"yr", drivers, "610", "Acme", "27", "06.10"}, 405},
      {{"zq", drivers, "610", "Acme"}, 405},
      {{"jw", drivers, "610", "Acme"}, 405},
      {{"ABC", drivers, "610", "Acme"}, 406},
      {{"A", drivers, "610", "Acme"}, 406},
      {{"zq", drivers, "610", "Acme", "26", "06.10"}, 0},  // re-versioning only
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    if (c.message == 0) {
      EXPECT_EQ(0, r.status) << c.args[0] << r.out;
    } else {
      EXPECT_EQ(1, r.status) << c.args[0];
      // Named as typed; a length is counted.
      std::string shown =
          messageWith(c.message, {c.args[0], std::to_string(c.args[0].size())}) + "\n";
      EXPECT_NE(std::string::npos, r.out.find(shown)) << c.args[0] << r.out;
    }
  }
}

TEST_F(ToolTest, MissingFilesQuestionStopsOnYesAndGoesOnOnNo) {
  populateDefault();
  ASSERT_EQ(0, unlink(path("libodbcinst.so").c_str()));
  std::string question = message(409);
  question.replace(question.find("%s"), 2, "libodbcinst.so");

  for (const char* stop : {"y\n", "Yes\n", "\n", "", "Y"}) {
    ProcessResult r = run({"AB", drivers, "610", "Acme"}, stop);
    EXPECT_EQ(1, r.status) << '"' << stop << '"';
    EXPECT_NE(std::string::npos, r.out.find(question + " [Yes] ")) << r.out;
    EXPECT_FALSE(exists("ABora26.so")) << '"' << stop << '"';
  }

  ProcessResult go = run({"AB", drivers, "610", "Acme"}, "n\n");
  EXPECT_EQ(0, go.status) << go.out;
  EXPECT_NE(std::string::npos,
            go.out.find(line(path("libodbcinst.so"), path("libodbcinst.so.new"), "Skipped")));
  EXPECT_TRUE(exists("ABora26.so"));
}

TEST_F(ToolTest, MissingFilesAreListedFourToALine) {
  populateDefault();
  writeInf(
      "[Product]\nPRODUCT=P\nPLATFORM=L\nVERSION=5.30\nDRVVER=26\n[Files]\n"
      "DRIVERS=a, b, c, d, e\nCOMMON=libzqicu##.so\nOPTIONAL=f\nRPLC=05.30\n");
  ProcessResult five = run({"AB", drivers, "520"}, "y\n");
  std::string question = message(409);
  question.replace(question.find("%s"), 2, "a, b, c, d, \ne");
  EXPECT_NE(std::string::npos, five.out.find(question + " [Yes] ")) << five.out;

  driverFile("e", "e");
  ProcessResult four = run({"AB", drivers, "520"}, "y\n");
  question = message(409);
  question.replace(question.find("%s"), 2, "a, b, c, d");
  EXPECT_NE(std::string::npos, four.out.find(question + " [Yes] ")) << four.out;
}

TEST_F(ToolTest, LongMissingListSaysHowManyMoreItCouldNotName) {
  populateDefault();
  std::string drivers = "DRIVERS=";
  for (int i = 0; i < 100; ++i)
    drivers += (i ? ", missing" : "missing") + std::to_string(i) + ".so";
  writeInf("[Product]\nPRODUCT=P\nPLATFORM=L\nVERSION=5.30\nDRVVER=26\n[Files]\n" + drivers +
           "\nCOMMON=libzqicu##.so\nRPLC=05.30\n");
  ProcessResult r = run({"AB", drivers == "" ? "" : this->drivers, "520"}, "y\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("missing0.so, missing1.so")) << r.out;
  size_t more = r.out.find(" and ");
  ASSERT_NE(std::string::npos, more) << r.out;
  int named = 0;
  for (size_t at = r.out.find(".so"); at < more; at = r.out.find(".so", at + 1)) ++named;
  EXPECT_NE(std::string::npos, r.out.find(" and " + std::to_string(100 - named) + " more"))
      << r.out;
}

TEST_F(ToolTest, VendorCatalogTextsReachNoFormatConversion) {
  populateDefault();
  // A vendor's own catalog in another locale, with conversions in the texts
  // that take arguments: only the one "%s" may be filled.
  std::string source = tmp.write("fr.msg",
                                 "$set 1\n100 zqbrd26.inf\n101 Product\n102 Files\n"
                                 "399 Titre %d %n %s %% %s\n"
                                 "409 Manquent %x %s %n ?\n"
                                 "472 Fichier %x %s %s\n");
  std::string dir = toolDir + "/locale/fr_FR/LC_MESSAGES";
  ASSERT_EQ(0, runProcess({"/bin/mkdir", "-p", dir}).status);
  ASSERT_EQ(0, runProcess({"/usr/bin/gencat", dir + "/zqbrd26.mo", source}).status);
  ASSERT_EQ(0, unlink(path("libodbcinst.so").c_str()));
  ProcessResult r = run({"AB", drivers, "610", "Acme"}, "y\n", {"LANG=fr_FR"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.out.find("Titre %d %n Kestrelyne Test Drivers % %s\nFichier %x " + toolDir +
                           "/zqbrd26.inf %s\n\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Manquent %x libodbcinst.so %n ? [Yes] ")) << r.out;
}

TEST_F(ToolTest, SilentRunSkipsMissingFilesWithoutAsking) {
  populateDefault();
  ASSERT_EQ(0, unlink(path("zqkelp26.so").c_str()));
  ProcessResult r = run({"SilentInstall", "AB", drivers, "610", "Acme"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(exists("ABora26.so"));
  EXPECT_FALSE(exists("ABkelp26.so"));
}

TEST_F(ToolTest, ReplaceModeRemovesSourcesAndGivesManagerCopiesTheSourceName) {
  populateDefault();
  ProcessResult r = run({"AB", drivers, "ReplaceInstall", "610", "Acme", "27"});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_FALSE(exists("zqora26.so"));
  EXPECT_TRUE(exists("ABora27.so"));
  EXPECT_FALSE(exists("libzqicu26.so"));
  EXPECT_FALSE(exists("libodbcinst.so.new"));
  EXPECT_EQ("driver manager: loads zqora26.so", contents("libodbcinst.so"));
}

TEST_F(ToolTest, FilesInAlternateLocationsAreBrandedWhereTheyAre) {
  populateDefault();
  ASSERT_EQ(0, unlink(path("libzqicu26.so").c_str()));
  ASSERT_EQ(0, unlink(path("libodbcinst.so").c_str()));
  driverFile("lib/libzqicu26.so", "support libzqicu26.so");
  driverFile("lib/libodbcinst.so", "manager");
  ProcessResult r = run({"AB", drivers, "ReplaceInstall", "610", "Acme", "27"});
  ASSERT_EQ(0, r.status) << r.out;
  // The printed lines name the files where they are, and the driver-manager
  // copy under the source's own name it takes in replace mode.
  EXPECT_NE(std::string::npos,
            r.out.find(line(path("lib/libzqicu26.so"), path("lib/libABicu27.so"), "Done")))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find(line(path("lib/libodbcinst.so"), path("lib/libodbcinst.so"), "Done")))
      << r.out;
  EXPECT_EQ("support libABicu27.so", contents("lib/libABicu27.so"));
  EXPECT_FALSE(exists("lib/libzqicu26.so"));
  EXPECT_EQ("manager", contents("lib/libodbcinst.so"));
  EXPECT_FALSE(exists("lib/libodbcinst.so.new"));
}

TEST_F(ToolTest, ProgressLinesNameThePathsInEveryAlternateLocation) {
  for (const char* where : {"lib/", "locale/en_US/LC_MESSAGES/", "bin/", "tools/"}) {
    SCOPED_TRACE(where);
    populateDefault();
    ASSERT_EQ(0, unlink(path("libzqicu26.so").c_str()));
    ASSERT_EQ(0, unlink(path("libodbcinst.so").c_str()));
    std::string dir = where;
    driverFile(dir + "libzqicu26.so", "support");
    driverFile(dir + "libodbcinst.so", "manager");
    ProcessResult r = run({"AB", drivers, "610", "Acme", "27"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find(line(path(dir + "libzqicu26.so"), path(dir + "libABicu27.so"), "Done")))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find(line(path(dir + "libodbcinst.so"),
                                                 path(dir + "libodbcinst.so.new"), "Done")))
        << r.out;
    EXPECT_TRUE(exists(dir + "libABicu27.so"));
    EXPECT_TRUE(exists(dir + "libodbcinst.so.new"));
    std::filesystem::remove_all(path(dir.substr(0, dir.find('/'))));
  }
}

TEST_F(ToolTest, CopiesKeepPermissionBitsAndTimes) {
  populateDefault();
  ASSERT_EQ(0, chmod(path("zqora26.so").c_str(), 0751));
  struct utimbuf times = {1000000000, 1200000000};
  ASSERT_EQ(0, utime(path("zqora26.so").c_str(), &times));
  ASSERT_EQ(0, run({"AB", drivers, "610", "Acme"}).status);
  struct stat st;
  ASSERT_EQ(0, stat(path("ABora26.so").c_str(), &st));
  EXPECT_EQ(0751u, st.st_mode & 07777);
  EXPECT_EQ(1000000000, st.st_atime);
  EXPECT_EQ(1200000000, st.st_mtime);
}

TEST_F(ToolTest, ProductDescriptionWithoutDriverDigitsOrNoneAtAll) {
  const std::string inf = toolDir + "/zqbrd26.inf";
  writeInf("[Product]\nPRODUCT=P\nPLATFORM=L\nVERSION=5.30\n[Files]\nDRIVERS=a\n");
  ProcessResult r = run({"AB", drivers, "610", "Acme"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(messageWith(418, {inf, "DRVVER"}) + "\n", r.out);  // before the title

  // Without the file the message says so, naming where it was sought.
  ASSERT_EQ(0, unlink(inf.c_str()));
  ProcessResult none = run({"AB", drivers, "610", "Acme"});
  EXPECT_EQ(1, none.status);
  EXPECT_EQ(messageWith(470, {inf, "zqbrd26.inf"}) + "\n", none.out);
}

TEST_F(ToolTest, ListedNamesThatLeaveTheDriverDirectoryAreRefused) {
  populateDefault();
  tmp.write("outside.so", "not a driver file");
  for (const char* name : {"../outside.so", "/etc/hostname", "lib/../../outside.so", ".."}) {
    writeInf(std::string("[Product]\nPRODUCT=P\nPLATFORM=L\nVERSION=5.30\nDRVVER=26\n[Files]\n"
                         "DRIVERS=zqora##.so, ") +
             name + "\nCOMMON=libzqicu##.so\nRPLC=05.30\n");
    ProcessResult r = run({"AB", drivers, "610", "Acme"});
    EXPECT_EQ(1, r.status) << name;
    std::string text = message(432);
    text.replace(text.find("%s"), 2, name);
    EXPECT_NE(std::string::npos, r.out.find(text)) << name << r.out;
    EXPECT_FALSE(exists("ABora26.so")) << name;
  }
  EXPECT_EQ("not a driver file", readFile(tmp.file("outside.so")));
}

TEST_F(ToolTest, OverlongArgumentIsRefusedNotCut) {
  populateDefault();
  ProcessResult r = run({"AB", drivers, "610", "Acme", "27", std::string(600, '0')});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find(messageWith(430, {"VERSION", std::string(40, '0')})))
      << r.out;
  EXPECT_FALSE(exists("ABora27.so"));
}

#if TQ_FAULT_SEAMS
// Fail the 1st, 2nd, 3rd ... allocation of the real program with every
// argument given.  A run that stops after its title and before its first
// file (while it takes the arguments, the version entry among them, or
// sets up the copy) must say why and must have written nothing.  Some
// early faults are survived (the run then brands the whole set).  The
// allocations before the first file's line come in one order, on the run's
// own thread, so once a fault fails the run while it copies, every later
// one lands in the copying too: those are the in-process sweep's, which
// fails every allocation of the copy, and the loop ends there.
TEST_F(ToolTest, RunOutOfMemoryBeforeTheFirstFileSaysSo) {
  populateDefault();
  const std::string head = title("Kestrelyne Test Drivers", toolDir);
  // Out of memory, the copy engine's own buffer included.
  const std::string outOfMemory = head + message(435) + "\n";
  int stoppedInArguments = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 20000) << "the run never completes";
    unlink(path("ABora27.so").c_str());  // left by a run that got further
    ProcessResult r = run({"AB", drivers, "610", "Acme", "27", "06.10"}, "",
                          {"TQ_FAULT_ALLOC_AT=" + std::to_string(n)});
    if (r.err.find("allocation fault not reached") != std::string::npos) break;
    if (r.out.compare(0, head.size(), head) != 0) continue;  // stopped before the title
    if (r.out.find(" -> ") != std::string::npos) {
      if (r.status != 0) break;  // stopped while copying
      continue;                  // survived the fault
    }
    ++stoppedInArguments;
    EXPECT_EQ(1, r.status) << "allocation " << n;
    EXPECT_EQ(outOfMemory, r.out) << "allocation " << n;
    EXPECT_FALSE(exists("ABora27.so")) << "allocation " << n;
  }
  EXPECT_GT(stoppedInArguments, 0);
}
#endif

TEST_F(ToolTest, StartedByBareNameFindsItsDirectoryAlongThePath) {
  populateDefault();
  // Once from another directory and once from the tool's own directory,
  // where the search finds the bare name itself.
  for (const std::string& cwd : {drivers, toolDir}) {
    ProcessResult r =
        runProcess({"/bin/sh", "-c", "exec zqbrd26 AB \"$0\" 520", drivers}, "",
                   {"PATH=" + toolDir + ":/usr/bin:/bin", "LANG", "LC_MESSAGES", "LC_ALL"}, cwd);
    EXPECT_EQ(0, r.status) << cwd << r.out;
    EXPECT_EQ(0u, r.out.find(title("Kestrelyne Test Drivers", toolDir))) << cwd << r.out;
  }
}

TEST_F(ToolTest, RavelmoorProductTakesTheShortForm) {
  writeInf(
      "[Product]\nPRODUCT=Halvorne ravelmoor Drivers\nPLATFORM=L\nVERSION=5.30\nDRVVER=26\n"
      "[Files]\nDRIVERS=jwora##.so\nCOMMON=libjwicu##.so\nRPLC=05.30\n");
  driverFile("jwora26.so", "jwora26 libjwicu26 [Kestrelyne][ODBC \0"s);
  driverFile("libjwicu26.so", "icu");

  ProcessResult three = run({"AB", drivers, "610"});
  EXPECT_EQ(1, three.status);
  EXPECT_EQ(kUsageShort + kUsageBody, three.err);

  ProcessResult r = run({"AB", drivers});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // No message-prefix rewrite in the short form, no extra file group.
  EXPECT_EQ("ABora26 libABicu26 [Kestrelyne][ODBC \0"s, contents("ABora26.so"));
  EXPECT_TRUE(exists("libABicu26.so"));
}

}  // namespace
}  // namespace tqtest
