// Hostile input to the real program: product description files with values,
// keys and section names far beyond the working buffers, CR LF line ends,
// binary garbage, a NUL inside a value, a description file that is a
// directory or a FIFO, listed names that leave the driver directory; a
// driver directory holding symlink loops, unreadable files and a FIFO under
// a listed name; arguments and paths beyond 511 and 1024 bytes; a file list
// beyond 65535 names.  Each has one clear outcome, nothing overruns (the
// sanitizer build runs the same program), nothing hangs, nothing is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "branding/brand.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/reliability/reliability.h"

namespace tqrel {
namespace {

// The sample's description with one line replaced or added.

std::string replaceLine(std::string inf, const std::string& key, const std::string& line) {
  size_t at = inf.find("\n" + key + "=");
  if (at == std::string::npos) return inf + line + "\n";
  size_t end = inf.find('\n', at + 1);
  return inf.replace(at + 1, end - at - 1, line);
}

struct HostileCase {
  const char* name;
  // Prepares the sandbox (its description file, its driver directory) and
  // the arguments; the sample set is already in place.
  std::function<void(Sandbox&, std::vector<std::string>&)> setup;
  int status;         // the exit status expected
  bool fullResult;    // status 0 must give exactly the sample's full result
};

class HostileTest : public ::testing::TestWithParam<HostileCase> {};

// The result of branding the sample set with ARGS, replace mode off.
const Tree& goodResult() {
  static const Tree good = [] {
    Sandbox box;
    materialize(sampleTree(), box.drivers());
    ToolRun run = runTool(box, {"SilentInstall", "AB", box.drivers(), "610", "Acme"});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    return snapshot(box.drivers());
  }();
  return good;
}

TEST_P(HostileTest, ClearOutcomeNothingLost) {
  const HostileCase& c = GetParam();
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  std::vector<std::string> args = {"SilentInstall", "AB", box.drivers(), "610", "Acme"};
  c.setup(box, args);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  Tree before = snapshot(box.drivers());
  std::string cwd = box.root() + "/tool";
  ToolRun run = runTool(box, args, {}, cwd);
  Tree after = snapshot(box.drivers());

  EXPECT_FALSE(run.hung) << "the run did not end";
  EXPECT_EQ(0, run.signal) << run.err;
  EXPECT_EQ(c.status, run.status) << run.out << run.err;
  if (run.status == 0 && c.fullResult) {
    EXPECT_EQ("", checkRun(sampleTree(), goodResult(), after, 0, run.out, "AB", false));
  }
  if (run.status != 0) {
    // Refused or failed: every file of the driver directory as it was, no
    // temporary file (only refusals are tried here, before any copy).
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [rel, e] : before) {
      auto a = after.find(rel);
      ASSERT_NE(after.end(), a) << rel << " is gone";
      EXPECT_EQ(e.bytes, a->second.bytes) << rel;
    }
  }
}

std::string longText(size_t n, char c = 'x') { return std::string(n, c); }

const HostileCase kCases[] = {
    {"ProductTitleOf10000Bytes",
     [](Sandbox& box, std::vector<std::string>&) {
       box.writeInf(replaceLine(sampleInf(), "PRODUCT", "PRODUCT=" + longText(10000)));
     },
     0, true},
    {"KeyOf5000Bytes",
     [](Sandbox& box, std::vector<std::string>&) {
       box.writeInf(replaceLine(sampleInf(), "PLATFORM",
                                "PLATFORM=Linux x86-64\n" + longText(5000) + "=value"));
     },
     0, true},
    {"SectionNameOf5000Bytes",
     [](Sandbox& box, std::vector<std::string>&) {
       box.writeInf(sampleInf() + "[" + longText(5000) + "]\nDRIVERS=zqtil##.so\n");
     },
     0, true},
    {"FileListOf5000Bytes",
     [](Sandbox& box, std::vector<std::string>&) {
       std::string list = "zqora##.so";
       while (list.size() < 5000) list += ", zqora##.so";
       box.writeInf(replaceLine(sampleInf(), "DRIVERS", "DRIVERS=" + list));
     },
     1, false},
    {"ListedNameOf600Bytes",
     [](Sandbox& box, std::vector<std::string>&) {
       box.writeInf(replaceLine(sampleInf(), "DRIVERS", "DRIVERS=zqora##.so, " + longText(600)));
     },
     1, false},
    {"CrLfLineEnds",
     [](Sandbox& box, std::vector<std::string>&) {
       std::string inf;
       for (char ch : sampleInf()) {
         if (ch == '\n') inf += '\r';
         inf += ch;
       }
       box.writeInf(inf);
     },
     0, true},
    {"BinaryGarbage",
     [](Sandbox& box, std::vector<std::string>&) {
       std::mt19937 random(26);
       std::string junk;
       for (int i = 0; i < 4096; ++i) junk += static_cast<char>(random() & 0xff);
       box.writeInf(junk);
     },
     1, false},
    {"NulInsideTheFileList",
     [](Sandbox& box, std::vector<std::string>&) {
       using namespace std::string_literals;
       box.writeInf(replaceLine(sampleInf(), "DRIVERS", "DRIVERS=zqora##.so\0, zqtil##.so"s));
     },
     1, false},
    {"DescriptionFileIsADirectory",
     [](Sandbox& box, std::vector<std::string>&) {
       std::string inf = box.root() + "/tool/zqbrd26.inf";
       ::unlink(inf.c_str());
       ::mkdir(inf.c_str(), 0755);
     },
     1, false},
    {"DescriptionFileIsAFifo",
     [](Sandbox& box, std::vector<std::string>&) {
       std::string inf = box.root() + "/tool/zqbrd26.inf";
       ::unlink(inf.c_str());
       ::mkfifo(inf.c_str(), 0644);
     },
     1, false},
    {"ListedNameClimbsOut",
     [](Sandbox& box, std::vector<std::string>&) {
       box.writeInf(replaceLine(sampleInf(), "DRIVERS", "DRIVERS=zqora##.so, ../zqout##.so"));
     },
     1, false},
    {"ListedNameIsAbsolute",
     [](Sandbox& box, std::vector<std::string>&) {
       box.writeInf(replaceLine(sampleInf(), "DRIVERS", "DRIVERS=zqora##.so, /etc/zqpasswd"));
     },
     1, false},
    {"ListedFileIsASymlinkLoop",
     [](Sandbox& box, std::vector<std::string>& args) {
       std::string a = box.drivers() + "/zqtil26.so";
       std::string b = box.drivers() + "/loop";
       ::unlink(a.c_str());
       ASSERT_EQ(0, ::symlink(b.c_str(), a.c_str()));
       ASSERT_EQ(0, ::symlink(a.c_str(), b.c_str()));
       args.erase(args.begin());  // not silent: the missing-files question, answered yes
     },
     1, false},
    {"ListedFileIsAFifo",
     [](Sandbox& box, std::vector<std::string>& args) {
       std::string a = box.drivers() + "/zqtil26.so";
       ::unlink(a.c_str());
       ASSERT_EQ(0, ::mkfifo(a.c_str(), 0644));
       args.erase(args.begin());
     },
     1, false},
    {"ListedFileIsUnreadable",
     [](Sandbox& box, std::vector<std::string>& args) {
       if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
       ::chmod((box.drivers() + "/zqtil26.so").c_str(), 0);
       args.erase(args.begin());
     },
     1, false},
    {"NewPrefixOf512Bytes",
     [](Sandbox&, std::vector<std::string>& args) { args[1] = longText(512, 'A'); },
     1, false},
    {"MessagePrefixOf511BytesIsTooLongAMessagePrefix",
     [](Sandbox&, std::vector<std::string>& args) { args[4] = longText(511, 'M'); },
     1, false},
    {"DirectoryArgumentOf1100Bytes",
     [](Sandbox& box, std::vector<std::string>& args) {
       args[2] = box.drivers() + "/" + longText(1100 - box.drivers().size() - 1, 'd');
     },
     1, false},
    {"DriverPathsBeyond1024Bytes",
     [](Sandbox& box, std::vector<std::string>& args) {
       // A directory of 500 bytes (as an argument it fits 511) whose files'
       // paths, with a listed name of 500 bytes, pass 1024.
       std::string dir = box.drivers();
       while (dir.size() < 480) dir += "/" + longText(60, 'p');
       std::filesystem::create_directories(dir);
       materialize(sampleTree(), dir);
       args[2] = dir;
       box.writeInf(replaceLine(sampleInf(), "DRIVERS",
                                "DRIVERS=zqora##.so, zq" + longText(490, 'n') + ".so"));
     },
     1, false},
};

INSTANTIATE_TEST_SUITE_P(Inputs, HostileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(HostileFileList, MoreThan65535NamesAreRefusedBeforeAnythingIsWritten) {
  // The description file cannot list that many (its lists are read into
  // bounded buffers), so the brand object is filled directly.
  tqtest::ErrorListScope errors;
  Sandbox box;
  materialize(sampleTree(), box.drivers());
  brand b(tqText(""));
  ASSERT_EQ(1, b.setPrefix(tqText("AB")));
  ASSERT_EQ(1, b.setDriverDir(tqText(box.drivers().c_str())));
  b.silentInstall = 1;
  // Doubling rather than the list's 16 slots at a time: 65536 names would
  // otherwise cost 4096 copies of the growing list.
  b.fileList.growBy = 0;
  for (unsigned long i = 0; i <= kMaxListedFiles; ++i) {
    std::string name = i == 0 ? "zqora26.so" : "zqf" + std::to_string(i) + ".so";
    unsigned char* copy = ramStrDup(tqText(name.c_str()));
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(0, b.fileList.add(copy));
  }
  EXPECT_EQ(0, b.mainBrand());
  EXPECT_EQ(BRD_TOO_MANY_FILES, b.outcomeCode);
  Tree after = snapshot(box.drivers());
  EXPECT_EQ(sampleTree().size(), after.size());
  EXPECT_EQ(0u, after.count("ABora26.so"));
}

}  // namespace
}  // namespace tqrel
