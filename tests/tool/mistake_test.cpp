// Plausible mistakes of a new user, each through the real zqbrd26: every one
// is refused before anything is written, with its own message, or (a
// message prefix that does not fit) written and said with exit status 3.
// Where the arguments are refused, zqbrd26-check refuses them the same way.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/tool/tooltest.h"

using namespace std::string_literals;

namespace tqtest {
namespace {

// Catalog message N of the built catalog with its one "%s" filled by ARG.
std::string text(int n, const std::string& arg = "") {
  std::string t = ToolTest::message(n);
  size_t at = t.find("%s");
  if (at != std::string::npos) t.replace(at, 2, arg);
  return t;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every file below DIR (relative name -> contents).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), dir).string()] = readFile(entry.path().string());
  }
  return files;
}

// The fixture's default product description with one line replaced or
// added.
std::string infWith(const std::string& key, const std::string& line) {
  std::string inf = defaultInf();
  size_t at = inf.find("\n" + key + "=");
  if (at == std::string::npos) return inf + line + (line.empty() ? "" : "\n");
  size_t end = inf.find('\n', at + 1);
  return inf.substr(0, at + 1) + line + (line.empty() ? "" : "\n") + inf.substr(end + 1);
}

// The default driver set (the files of defaultInf and the extra group)
// below DIR of BOX.
void populate(const ToolSandbox& box, const std::string& dir = "") {
  std::string at = dir.empty() ? "" : dir + "/";
  box.driverFile(at + "zqora26.so",
                 "driver zqora26 needs libzqicu26.so\0[Kestrelyne][ODBC \0version 05.30"s);
  box.driverFile(at + "libzqicu26.so", "support libzqicu26.so 05.30");
  box.driverFile(at + "libodbcinst.so", "driver manager: loads zqora26.so");
  for (const std::string& name : extraGroup()) box.driverFile(at + name, "component " + name);
}

// One mistake: how the install and the driver set are made, the run, and
// what it must answer.
struct Mistake {
  const char* what;
  std::string inf;                // the product description
  std::vector<std::string> args;  // "DIR" stands for the driver directory
  std::string input;              // standard input
  int status;
  std::string out;  // the end of standard output
  std::string err;  // standard error, exactly
  bool titled;      // standard output starts with the title
  bool refused;     // nothing in the driver directory changed
  bool checkToo;    // zqbrd26-check plan refuses it with the same text
  std::function<void(const ToolSandbox&)> prepare;  // after the default set is written
};

class MistakeTest : public ::testing::Test {
 protected:
  void runMistake(const Mistake& m) {
    SCOPED_TRACE(m.what);
    ToolSandbox box(m.inf);
    populate(box);
    if (m.prepare) m.prepare(box);
    std::vector<std::string> args;
    for (const std::string& a : m.args) args.push_back(a == "DIR" ? box.drivers() : a);
    for (std::string& a : args) {
      size_t at = a.find("DIR/");
      if (at == 0) a = box.drivers() + a.substr(3);
    }
    std::map<std::string, std::string> before = snapshot(box.drivers());
    ProcessResult r = box.run(args, m.input);
    EXPECT_EQ(m.status, r.status) << r.out << r.err;
    std::string out = m.out;
    size_t dir = out.find("DIR/");
    if (dir != std::string::npos) out.replace(dir, 3, box.drivers());
    EXPECT_TRUE(endsWith(r.out, out)) << "expected the end:\n" << out << "\ngot:\n" << r.out;
    if (m.titled) {
      EXPECT_EQ(0u, r.out.find(title("Kestrelyne Test Drivers"))) << r.out;
    } else {
      EXPECT_EQ(out, r.out);
    }
    std::string err = m.err;
    size_t tool = err.find("TOOLDIR");
    if (tool != std::string::npos) err.replace(tool, 7, box.toolDir());
    EXPECT_EQ(err, r.err);
    if (m.refused) {
      EXPECT_EQ(before, snapshot(box.drivers()));
    }
    if (!m.checkToo) return;
    std::string check = box.toolDir() + "/zqbrd26-check";
    box.tmp().write("tool/zqbrd26-check", readFile(TQ_CHECK_BINARY));
    ::chmod(check.c_str(), 0755);
    args.insert(args.begin(), "plan");
    args.insert(args.begin(), check);
    ProcessResult plan = runProcess(args, "", {"LANG", "LC_MESSAGES", "LC_ALL"});
    EXPECT_EQ(2, plan.status) << plan.out << plan.err;
    EXPECT_NE(std::string::npos, plan.out.find(out)) << plan.out;
  }
};

TEST_F(MistakeTest, EachMistakeIsRefusedOrSaid) {
  const std::string inf = defaultInf();
  const std::string question = text(409, "libodbcinst.so") + " [Yes] ";
  const std::string again = text(398) + "\n" + question;
  auto withoutManager = [](const ToolSandbox& box) {
    ASSERT_EQ(0, unlink((box.drivers() + "/libodbcinst.so").c_str()));
  };
  // One row per mistake reads better than one field per line.
  // clang-format off
  const Mistake mistakes[] = {
      // 1: an answer that is neither yes nor no is asked again, at most three
      // times in all; the end of input after one stops as well.
      {"1 unclear answers", inf, {"AB", "DIR", "610", "Acme", "ReplaceInstall"},
       "stop\nquit\n abort\n", 1, question + again + again + text(444) + "\n", "", true,
       true, false, withoutManager},
      {"1 unclear answer, then the end of input", inf, {"AB", "DIR", "610", "Acme"}, " y\n", 1,
       question + again + "\n" + text(444) + "\n", "", true, true, false, withoutManager},
      {"1 a clear no after an unclear answer goes on", inf, {"AB", "DIR", "610", "Acme"},
       "quit\nno\n", 0, kClosingBox, "", true, false, false, withoutManager},
      // 2: a SUFFIX or VERSION that would be dropped, or written invalid.
      {"2 one-digit SUFFIX", inf, {"AB", "DIR", "610", "Acme", "7"}, "", 1, text(437, "7") + "\n",
       "", true, true, true, nullptr},
      {"2 three-digit SUFFIX", inf, {"AB", "DIR", "520", "271"}, "", 1, text(437, "271") + "\n",
       "", true, true, true, nullptr},
      {"2 SUFFIX 2x after MIRKEN61", inf, {"AB", "DIR", "MIRKEN61", "Acme", "2x"}, "", 1,
       text(437, "2x") + "\n", "", true, true, true, nullptr},
      {"2 VERSION of four characters", inf, {"AB", "DIR", "610", "Acme", "27", "6.10"}, "", 1,
       text(438, "6.10") + "\n", "", true, true, true, nullptr},
      {"2 VERSION that is no version", inf, {"AB", "DIR", "520", "27", "06.1x"}, "", 1,
       text(438, "06.1x") + "\n", "", true, true, true, nullptr},
      {"2 VERSION of four parts", inf, {"AB", "DIR", "610", "Acme", "27", "06.10.00.01"}, "", 1,
       text(439, "06.10.00.01") + "\n", "", true, true, true, nullptr},
      // 3: a mode word in another case would shift the positions.
      {"3 replaceinstall", inf, {"AB", "DIR", "610", "Acme", "27", "replaceinstall"}, "", 1,
       text(440, "replaceinstall") + "\n", "", true, true, true, nullptr},
      {"3 SILENTINSTALL alone", inf, {"SILENTINSTALL"}, "", 1, text(440, "SILENTINSTALL") + "\n",
       "", true, true, true, nullptr},
      // 4: swapped arguments; the synopsis follows on standard error.
      {"4 swapped arguments", inf, {"AB", "DIR", "Acme", "610"}, "", 1, text(441, "Acme") + "\n",
       kUsageLong + kUsageBody + kUsageMessages, true, true, true, nullptr},
      // 5: a driver directory below a directory named like a driver manager.
      {"5 directory path with bind", inf, {"AB", "DIR/srv/bindist/drivers", "610", "Acme"}, "", 0,
       kClosingBox, "", true, false, false,
       [](const ToolSandbox& box) {
         populate(box, "srv/bindist/drivers");
         box.driverFile("srv/bindist/drivers/lib/libzqicu26.so", "support in lib");
       }},
      // 7: a MESSAGE_PREFIX of 30 characters does not fit after the one
      // zero byte of zqora26.so: written, and said, with status 3.
      {"7 message prefix too long for the room", inf,
       {"AB", "DIR", "610", std::string(30, 'm')}, "", 3,
       text(445, "zqora26.so (1)") + "\n" + text(397, "10") + "\n" + kClosingBoxWarned, "", true,
       false, false, nullptr},
      {"7 the same, silent", inf, {"SilentInstall", "AB", "DIR", "610", std::string(30, 'm')}, "",
       3, "", "", false, false, false, nullptr},
      // 9: without its catalog the program says where it looked.
      {"9 catalog missing", inf, {"AB", "DIR", "610", "Acme"}, "", 1, "418\n",
       "zqbrd26: no message catalog at TOOLDIR/locale/en_US/LC_MESSAGES/zqbrd26.mo; messages "
       "are shown by their numbers.\n",
       false, true, false,
       [](const ToolSandbox& box) {
         ASSERT_EQ(0, unlink((box.toolDir() + "/locale/en_US/LC_MESSAGES/zqbrd26.mo").c_str()));
       }},
      // 12: a mistyped or missing file list.
      {"12 DRIVER= for DRIVERS=", infWith("DRIVERS", "DRIVER=zqora##.so"),
       {"AB", "DIR", "610", "Acme"}, "", 1, text(442, "DRIVERS") + "\n", "", false, true, true,
       nullptr},
      {"12 no COMMON", infWith("COMMON", ""), {"AB", "DIR", "610", "Acme"}, "", 1,
       text(442, "COMMON") + "\n", "", false, true, true, nullptr},
      // 13: a directory that holds none of the files, silent or not.
      {"13 wrong directory", inf, {"AB", "DIR/empty", "610", "Acme"}, "", 1,
       text(443, "DIR/empty/") + "\n", "", true, true, false,
       [](const ToolSandbox& box) { box.driverFile("empty/README", "not a driver"); }},
      {"13 wrong directory, silent", inf,
       {"AB", "DIR/empty", "610", "Acme", "SilentInstall", "ReplaceInstall"}, "", 1, "", "", false,
       true, false, [](const ToolSandbox& box) { box.driverFile("empty/README", "not a driver"); }},
      // 14: the message names the file and the cause, or the key.
      {"14 malformed hexadecimal entry", infWith("RPLC", "RPLC=05.30, 0X4G"),
       {"AB", "DIR", "610", "Acme"}, "", 1,
       text(402, "zqora26.so: " + ToolTest::message(2708) + " (0X4G)") + "\n", "", true, true,
       false, nullptr},
      {"14 no PLATFORM", infWith("PLATFORM", ""), {"AB", "DIR", "610", "Acme"}, "", 1,
       text(418, "PLATFORM") + "\n", "", false, true, true, nullptr},
      {"14 empty VERSION", infWith("VERSION", "VERSION="), {"AB", "DIR", "610", "Acme"}, "", 1,
       text(418, "VERSION") + "\n", "", false, true, true, nullptr},
      // 15: a product description saved with a byte order mark and CRLF.
      {"15 byte order mark and CRLF", "\xEF\xBB\xBF" + [&] {
         std::string crlf;
         for (char c : inf) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
         return crlf;
       }(),
       {"AB", "DIR", "610", "Acme", "27"}, "", 0, kClosingBox, "", true, false, false, nullptr},
  };
  // clang-format on
  for (const Mistake& m : mistakes) runMistake(m);
}

// The written results of the rows that go on.
TEST_F(MistakeTest, WhatTheRunsThatGoOnWrite) {
  {
    SCOPED_TRACE("15: every listed file found and branded");
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : std::string(defaultInf())) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
    ToolSandbox box(crlf);
    populate(box);
    ASSERT_EQ(0, box.run({"AB", box.drivers(), "610", "Acme", "27", "06.10"}).status);
    EXPECT_EQ("driver ABora26 needs libABicu27.so\0[Acme][ODBC \0\0\0\0\0\0\0version 06.10"s,
              readFile(box.drivers() + "/ABora27.so"));
    EXPECT_TRUE(fileExists(box.drivers() + "/libodbcinst.so.new"));
  }
  {
    SCOPED_TRACE("1: a no after an unclear answer brands what is there");
    ToolSandbox box(defaultInf());
    populate(box);
    ASSERT_EQ(0, unlink((box.drivers() + "/libodbcinst.so").c_str()));
    ASSERT_EQ(0, box.run({"AB", box.drivers(), "610", "Acme", "ReplaceInstall"}, "?\nN\n").status);
    EXPECT_TRUE(fileExists(box.drivers() + "/ABora26.so"));
    EXPECT_FALSE(fileExists(box.drivers() + "/zqora26.so"));
  }
}

// A MESSAGE_PREFIX that will not fit everywhere in replace mode: the run
// finds it out before writing, keeps every source (so that a run with a
// shorter prefix can start again from the originals), writes the copies as
// a copy run does, and says so.
TEST_F(MistakeTest, LongMessagePrefixInReplaceModeKeepsEverySource) {
  ToolSandbox box(defaultInf());
  populate(box);
  std::map<std::string, std::string> before = snapshot(box.drivers());
  ProcessResult r = box.run({"ReplaceInstall", "AB", box.drivers(), "610", std::string(30, 'm')});
  EXPECT_EQ(3, r.status) << r.out;
  EXPECT_TRUE(endsWith(r.out, text(445, "zqora26.so (1)") + "\n" + text(397, "10") + "\n" +
                                  text(465, "10") + "\n" + kClosingBoxWarned))
      << r.out;
  std::map<std::string, std::string> after = snapshot(box.drivers());
  for (const auto& [name, bytes] : before) {
    ASSERT_EQ(1u, after.count(name)) << name << " was removed";
    EXPECT_EQ(bytes, after.at(name)) << name;
  }
  EXPECT_EQ(1u, after.count("ABora26.so"));
  EXPECT_EQ(1u, after.count("libodbcinst.so.new"));
  EXPECT_EQ(2 * before.size(), after.size());
}

// A set that a replace run has branded lacks its sources: a second run
// with the same arguments says that it looks branded already and writes
// nothing (the driver-manager copies that kept their names are not branded
// twice), silent or not; another prefix finds no copies and asks as usual.
TEST_F(MistakeTest, AnAlreadyBrandedSetIsSaidAndLeftAlone) {
  ToolSandbox box(defaultInf());
  populate(box);
  std::vector<std::string> args = {"ReplaceInstall", "AB", box.drivers(), "610", "Acme"};
  ASSERT_EQ(0, box.run(args).status);
  std::map<std::string, std::string> branded = snapshot(box.drivers());

  ProcessResult again = box.run(args);
  EXPECT_EQ(0, again.status) << again.out;
  EXPECT_TRUE(endsWith(again.out, text(466, box.drivers() + "/") + "\n" + text(467, "AB") + "\n"))
      << again.out;
  EXPECT_EQ(std::string::npos, again.out.find(" -> ")) << again.out;
  EXPECT_EQ(branded, snapshot(box.drivers()));

  std::vector<std::string> silent = args;
  silent.push_back("SilentInstall");
  ProcessResult quiet = box.run(silent);
  EXPECT_EQ(0, quiet.status);
  EXPECT_EQ("", quiet.out);
  EXPECT_EQ(branded, snapshot(box.drivers()));

  // A driver-manager file under its own name that still holds a shared
  // name is an original (a run cut short before its copy took its place):
  // the run goes on and brands it.
  box.driverFile("libodbcinst.so", "driver manager: loads libzqicu26.so");
  ProcessResult cutShort = box.run(args, "n\n");
  EXPECT_EQ(0, cutShort.status) << cutShort.out;
  EXPECT_EQ("driver manager: loads libABicu26.so", readFile(box.drivers() + "/libodbcinst.so"));
  branded = snapshot(box.drivers());

  args[1] = "CD";
  ProcessResult other = box.run(args);
  EXPECT_EQ(1, other.status);
  EXPECT_NE(std::string::npos, other.out.find("zqora26.so, libzqicu26.so, ")) << other.out;
  EXPECT_NE(std::string::npos, other.out.find("Stop without branding anything?")) << other.out;
  EXPECT_EQ(branded, snapshot(box.drivers()));
}

// A file that cannot be put in place (here a directory holds its copy's
// name) is named in message 402 with the system's reason, as the error list
// holds it, and not with a place where the file is not.
TEST_F(MistakeTest, CopyFailureNamesTheFileAndTheSystemsReason) {
  ToolSandbox box(defaultInf());
  populate(box);
  ASSERT_EQ(0, mkdir((box.drivers() + "/libABicu26.so").c_str(), 0755));
  ProcessResult r = box.run({"AB", box.drivers(), "610", "Acme"});
  EXPECT_EQ(1, r.status);
  // The step that failed and its directory, then the reason.
  std::string step = ToolTest::message(464);
  step.replace(step.find("%s"), 2, box.drivers());
  std::string head = text(402, "libzqicu26.so (" + step + "): ");
  head = head.substr(0, head.find('\n'));
  size_t at = r.out.find(head);
  ASSERT_NE(std::string::npos, at) << r.out;
  std::string reason = r.out.substr(at + head.size(), r.out.find('\n', at) - at - head.size());
  EXPECT_NE(std::string::npos, reason.find(strerror(EISDIR))) << reason;
  EXPECT_NE(std::string::npos, reason.find(box.drivers() + "/libABicu26.so")) << reason;
  EXPECT_TRUE(endsWith(r.out, text(402, "libzqicu26.so (" + step + "): " + reason) + "\n"))
      << r.out;
}

// Only the file's own name decides whether a copy is a driver-manager copy,
// in the driver directory and in every alternate location, whatever the
// directories above it are called.
TEST_F(MistakeTest, DriverManagerWordsAreSoughtInTheFileNameAlone) {
  const std::vector<std::string> places = {"", "lib/", "locale/en_US/LC_MESSAGES/", "bin/",
                                           "tools/"};
  for (const std::string& place : places) {
    SCOPED_TRACE("location '" + place + "'");
    ToolSandbox box(defaultInf());
    const std::string dir = "srv/bindist/odbc.sources/drivers";
    populate(box, dir);
    for (const char* name : {"libzqicu26.so", "libodbcinst.so"}) {
      std::string from = dir + "/" + name;
      std::string content = readFile(box.drivers() + "/" + from);
      ASSERT_EQ(0, unlink((box.drivers() + "/" + from).c_str()));
      box.driverFile(dir + "/" + place + name, content);
    }
    std::string drivers = box.drivers() + "/" + dir;
    ProcessResult r = box.run({"AB", drivers, "610", "Acme", "27"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ("driver ABora26 needs libABicu27.so\0[Acme][ODBC \0\0\0\0\0\0\0version 05.30"s,
              readFile(drivers + "/ABora27.so"));
    EXPECT_EQ("support libABicu27.so 05.30", readFile(drivers + "/" + place + "libABicu27.so"));
    EXPECT_FALSE(fileExists(drivers + "/" + place + "libABicu27.so.new"));
    EXPECT_EQ("driver manager: loads zqora26.so",
              readFile(drivers + "/" + place + "libodbcinst.so.new"));
    EXPECT_TRUE(fileExists(drivers + "/ABvorx27.so"));
    EXPECT_FALSE(fileExists(drivers + "/ABvorx27.so.new"));
  }
}

// The sample, whose drivers leave a few zero bytes after the maker's message
// prefix: a MESSAGE_PREFIX that fits there is written everywhere (status 0),
// a longer one is written where it fits and said, naming the files and the
// longest that fits, with status 3 (silent: status 3 alone).
class SamplePrefixTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    writeInf(readFile(TQ_SAMPLE_INF));
    ProcessResult copy =
        runProcess({"/bin/cp", "-a", std::string(TQ_SAMPLE_DRIVERS) + "/.", drivers});
    ASSERT_EQ(0, copy.status) << copy.err;
  }

  // Zero bytes after each "[Kestrelyne][ODBC " that ends a text in FILE.
  std::vector<size_t> roomsIn(const std::string& file) const {
    std::vector<size_t> rooms;
    std::string data = contents(file);
    const std::string old = "[Kestrelyne][ODBC ";
    for (size_t at = data.find(old); at != std::string::npos; at = data.find(old, at + 1)) {
      size_t zeros = 0;
      while (at + old.size() + zeros < data.size() && data[at + old.size() + zeros] == '\0') {
        ++zeros;
      }
      if (zeros > 0) rooms.push_back(zeros);
    }
    return rooms;
  }
};

TEST_F(SamplePrefixTest, PrefixesOf10_11And30Characters) {
  // From the bytes of the sample: the longest prefix that fits everywhere
  // (the new text "[P][ODBC " and its zero byte in place of the old text and
  // its zeros).
  const std::vector<std::string> drivers = {"zqora26.so", "zqtil26.so"};
  size_t fits = 30;
  for (const std::string& d : drivers) {
    for (size_t zeros : roomsIn(d)) fits = std::min(fits, 18 + zeros - 1 - 8);
  }
  ASSERT_GE(fits, 10u);
  std::string original = contents("zqora26.so");
  for (size_t length : {10, 11, 30}) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (silent ? " silent" : ""));
      ProcessResult copy =
          runProcess({"/bin/cp", "-a", std::string(TQ_SAMPLE_DRIVERS) + "/.", this->drivers});
      ASSERT_EQ(0, copy.status);
      std::string prefix(length, 'P');
      std::vector<std::string> args = {"AB", this->drivers, "610", prefix};
      if (silent) args.push_back("SilentInstall");
      ProcessResult r = run(args);
      bool fitsEverywhere = length <= fits;
      EXPECT_EQ(fitsEverywhere ? 0 : 3, r.status) << r.out;
      std::string warning = text(445, "zqora26.so (1), zqtil26.so (1)") + "\n" +
                            text(397, std::to_string(fits)) + "\n";
      if (silent) {
        EXPECT_EQ("", r.out);
      } else if (fitsEverywhere) {
        EXPECT_EQ(std::string::npos, r.out.find(text(397, std::to_string(fits)))) << r.out;
      } else {
        EXPECT_NE(std::string::npos, r.out.find(" ... Done\n\n" + warning + "\n\n\n*---")) << r.out;
      }
      // Every file was written either way; the prefix is there or the old one is.
      std::string branded = contents("ABora26.so");
      EXPECT_EQ(original.size(), branded.size());
      EXPECT_EQ(fitsEverywhere, branded.find("[" + prefix + "][ODBC ") != std::string::npos);
      EXPECT_EQ(!fitsEverywhere, branded.find("[Kestrelyne][ODBC ") != std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tqtest
