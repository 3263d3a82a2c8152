// zqbrd26-check run as the user runs it, beside the tool in one install
// directory: plan before a run tells exactly what the run then does, verify
// after it finds a freshly branded set clean, and each kind of damage to a
// branded set yields exactly its own finding.
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tool/tooltest.h"

namespace tqtest {
namespace {

const std::vector<std::string> kArgs = {"AB", "", "610", "Acme", "27", "06.10"};

// One row or note of a JSON report, picked out of the document's lines (each
// row and note is written on one line).
struct Note {
  int code;
  std::string file;
  long long offset;
};

// The value of KEY in one line of the document: a text without its quotes,
// or a number or null as written; "" when the line has no KEY.
std::string field(const std::string& line, const std::string& key) {
  std::string mark = "\"" + key + "\":";
  size_t at = line.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  if (line[at] == '"') {
    size_t end = line.find('"', at + 1);
    return line.substr(at + 1, end - at - 1);
  }
  size_t end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::vector<Note> findingsOf(const std::string& json) {
  std::vector<Note> out;
  size_t start = json.find("\"findings\":[");
  size_t end = json.find("\"warnings\":[");
  if (start == std::string::npos || end == std::string::npos) return out;
  for (const std::string& line : linesOf(json.substr(start, end - start))) {
    if (line.find("{\"code\":") == std::string::npos) continue;
    std::string offset = field(line, "offset");
    out.push_back({std::stoi(field(line, "code")), field(line, "file"),
                   offset == "null" ? -1 : std::stoll(offset)});
  }
  return out;
}

// Per listed name: the five rewrite counts of the plan.
std::map<std::string, std::vector<unsigned long>> planCounts(const std::string& json) {
  std::map<std::string, std::vector<unsigned long>> out;
  for (const std::string& line : linesOf(json)) {
    if (line.find("\"rewrites\":{") == std::string::npos) continue;
    std::vector<unsigned long>& counts = out[field(line, "name")];
    for (const char* key : {"sharedNames", "ownName", "hexadecimal", "versions", "messagePrefixes"}) {
      counts.push_back(std::stoul(field(line, key)));
    }
  }
  return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

class CheckTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    check = toolDir + "/zqbrd26-check";
    tmp.write("tool/zqbrd26-check", readFile(TQ_CHECK_BINARY));
    chmod(check.c_str(), 0755);
  }

  void useSample() {
    writeInf(readFile(TQ_SAMPLE_INF));
    ProcessResult copy = runProcess({"/bin/cp", "-a", std::string(TQ_SAMPLE_DRIVERS) + "/.", drivers});
    ASSERT_EQ(0, copy.status) << copy.err;
  }

  std::vector<std::string> args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> a = kArgs;
    a[1] = drivers;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  ProcessResult runCheck(const std::string& verb, std::vector<std::string> a) {
    a.insert(a.begin(), verb);
    a.insert(a.begin(), check);
    return runProcess(a, "", {"LANG", "LC_MESSAGES", "LC_ALL", "TQ_DEBUGGING", "ZQ_INSTALLDIR"});
  }

  void brandSample() {
    useSample();
    ProcessResult brand = run(args());
    ASSERT_EQ(0, brand.status) << brand.out << brand.err;
  }

  std::string check;
};

// The rewrites a run made, counted from the bytes before and after: at each
// offset the first rewrite, in the engine's order, whose old text the
// source holds there and whose new text the copy holds there.
struct Rewrite {
  int kind;
  std::string from;
  std::string to;
};

std::vector<unsigned long> countFromBytes(const std::string& before, const std::string& after,
                                          const std::vector<Rewrite>& rewrites) {
  std::vector<unsigned long> counts(5, 0);
  EXPECT_EQ(before.size(), after.size());
  for (size_t at = 0; at < before.size() && at < after.size(); ++at) {
    for (const Rewrite& r : rewrites) {
      if (before.compare(at, r.from.size(), r.from) == 0 && after.compare(at, r.to.size(), r.to) == 0) {
        ++counts[static_cast<size_t>(r.kind)];
        break;
      }
    }
  }
  return counts;
}

TEST_F(CheckTest, SamplePlanCountsWhatTheRunDoesAndVerifyFindsItClean) {
  useSample();
  ProcessResult plan = runCheck("plan", args({"--json"}));
  ASSERT_EQ(0, plan.status) << plan.out << plan.err;
  std::map<std::string, std::vector<unsigned long>> planned = planCounts(plan.out);
  ASSERT_EQ(17u, planned.size()) << plan.out;  // every listed file, the absent optional one too

  // Every file the plan found, and its source before the run.
  struct File {
    std::string listed, source, target;
  };
  std::vector<File> files;
  for (const std::string& line : linesOf(plan.out)) {
    if (field(line, "state") != "found") continue;
    files.push_back({field(line, "name"), field(line, "source"), field(line, "target")});
  }
  ASSERT_EQ(16u, files.size()) << plan.out;
  std::map<std::string, std::string> before;
  for (const File& f : files) before[f.listed] = contents(f.source);

  ProcessResult brand = run(args());
  ASSERT_EQ(0, brand.status) << brand.out << brand.err;

  // The shared names in list order (with the new suffix), then each file's
  // own name (new prefix, old digits), the version entry and, in files
  // whose name holds the maker's prefix, the message prefix with its
  // terminator and zero padding.
  std::vector<Rewrite> shared;
  for (const char* stem : {"icu", "ora", "trc", "vorx", "vorx@r", "vorx@s", "kelp", "brun", "brun@r", "tamz"}) {
    std::string s = stem;
    size_t at = s.find('@');
    std::string variant = at == std::string::npos ? "" : s.substr(at + 1);
    s = s.substr(0, at);
    shared.push_back({0, "zq" + s + "26" + variant, "AB" + s + "27" + variant});
  }
  for (const File& f : files) {
    std::vector<Rewrite> rewrites = shared;
    std::string own = f.listed.substr(f.listed.rfind("lib", 0) == 0 ? 3 : 0);
    own = own.substr(0, own.find('.'));
    if (own.compare(0, 2, "zq") == 0) rewrites.push_back({1, own, "AB" + own.substr(2)});
    rewrites.push_back({3, "05.30", "06.10"});
    if (f.listed.find("zq") != std::string::npos) {
      rewrites.push_back({4, std::string("[Kestrelyne][ODBC \0", 19),
                          std::string("[Acme][ODBC \0\0\0\0\0\0\0", 19)});
    }
    std::vector<unsigned long> made = countFromBytes(before[f.listed], contents(f.target), rewrites);
    EXPECT_EQ(made, planned[f.listed]) << f.listed;
  }
  // The sample does rewrite something of every kind but hexadecimal.
  EXPECT_EQ(3u, planned["zqora26.so"][0]);
  EXPECT_EQ(2u, planned["zqtil26.so"][1]);
  EXPECT_EQ(1u, planned["zqora26.so"][4]);

  ProcessResult verify = runCheck("verify", args({"--load", "--json"}));
  EXPECT_EQ(0, verify.status) << verify.out << verify.err;
  EXPECT_TRUE(findingsOf(verify.out).empty()) << verify.out;
  // The driver branded with a new suffix keeps its old digits in its SONAME.
  EXPECT_NE(std::string::npos, verify.out.find("\"code\":663,\"file\":\"ABtil27.so\"")) << verify.out;

  ProcessResult text = runCheck("verify", args());
  EXPECT_EQ(0, text.status);
  EXPECT_NE(std::string::npos, text.out.find(message(642))) << text.out;
}

// Damage done to a freshly branded sample set, and the one finding it must
// give (code, file, offset or -1 when none applies).
struct Tamper {
  const char* what;
  std::function<void()> apply;
  std::vector<std::string> flags;
  std::vector<Note> expected;
};

void patchFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string data = readFile(path);
  ASSERT_NE(std::string::npos, data.find(from)) << path;
  std::string out = replaceAll(data, from, to);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

TEST_F(CheckTest, EachTamperingGivesExactlyItsFinding) {
  using namespace std::string_literals;
  const long long boundary = 33280;  // one read of the checker, as of the copy engine
  const std::string catalog = "locale/en_US/LC_MESSAGES/ABvorx27.mo";
  std::vector<Tamper> cases = {
      {"old name across a chunk boundary",
       [&]() {
         tmp.write("drivers/" + catalog,
                     std::string(boundary - 3, 'x') + "zqicu26" + std::string(100, 'y'));
       },
       {},
       {{651, catalog, boundary - 3}}},
      {"old message prefix",
       [&]() {
         tmp.write("drivers/" + catalog, "header\0[Kestrelyne][ODBC \0tail"s);
       },
       {},
       {{652, catalog, 7}}},
      {"missing branded copy",
       [&]() { unlink(path("ABkelp27.so").c_str()); },
       {},
       {{650, "zqkelp26.so", -1}}},
      {"NEEDED of an old name",
       [&]() { patchFile(path("ABora27.so"), "libABicu27.so", "libzqicu26.so"); },
       {},
       {{654, "ABora27.so", -2}}},
      {"NEEDED of a branded file that is not there",
       [&]() {
         unlink(path("lib/libABicu27.so").c_str());
         unlink(path("lib/libzqicu26.so").c_str());
       },
       {},
       {{655, "ABora27.so", -1}, {655, "ABtil27.so", -1}}},
      {"broken run path",
       [&]() { patchFile(path("ABora27.so"), "$ORIGIN/lib", "$ORIGIN/lix"); },
       {},
       {{656, "ABora27.so", -1}}},
      {"driver that does not load",
       [&]() { patchFile(path("ABora27.so"), "libABicu27.so", "libABxyz27.so"); },
       {"--load"},
       {{659, "ABora27.so", -1}}},
      {"driver that hangs while it loads",
       [&]() { tmp.write("drivers/ABora27.so", readFile(TQ_HANGING_DRIVER)); },
       {"--load"},
       {{660, "ABora27.so", -1}}},
      {"not ELF but named .so",
       [&]() { tmp.write("drivers/ABvorx27.so", "not a library\n"); },
       {},
       {{657, "ABvorx27.so", -1}}},
      {"ELF cut short",
       [&]() { ASSERT_EQ(0, truncate(path("ABkelp27.so").c_str(), 100)); },
       {},
       {{658, "ABkelp27.so", -2}}},
  };
  for (const Tamper& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessResult clear = runProcess({"/bin/rm", "-rf", drivers});
    ASSERT_EQ(0, clear.status);
    mkdir(drivers.c_str(), 0755);
    brandSample();
    c.apply();
    std::vector<std::string> flags = c.flags;
    flags.push_back("--json");
    ProcessResult verify = runCheck("verify", args(flags));
    EXPECT_EQ(1, verify.status) << verify.out << verify.err;
    std::vector<Note> found = findingsOf(verify.out);
    ASSERT_EQ(c.expected.size(), found.size()) << verify.out;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(c.expected[i].code, found[i].code) << verify.out;
      EXPECT_EQ(c.expected[i].file, found[i].file) << verify.out;
      // -2: an offset must be given, wherever it is.
      if (c.expected[i].offset == -2) {
        EXPECT_GE(found[i].offset, 0) << verify.out;
      } else {
        EXPECT_EQ(c.expected[i].offset, found[i].offset) << verify.out;
      }
    }
  }
}

TEST_F(CheckTest, PlanWarnsOfCollisionsLinksAndMissingFilesAndWritesNothing) {
  using namespace std::string_literals;
  // zqora26.so and zqora27.so both become abora27.so under the suffix 27;
  // zqtil26.so becomes abtil27.so, which is itself listed.
  writeInf(
      "[Product]\nPRODUCT=Kestrelyne Test Drivers\nPLATFORM=Linux\nVERSION=5.30\nDRVVER=26\n"
      "[Files]\nDRIVERS=zqora##.so, zqora27.so, zqtil##.so, abtil27.so\n"
      "COMMON=libzqicu##.so, zqgone##.so\nRPLC=05.30\n");
  driverFile("zqora26.so", "driver zqora26");
  driverFile("zqora27.so", "driver zqora27");
  driverFile("zqtil26.so", "driver zqtil26");
  driverFile("abtil27.so", "a vendor file");
  std::string outside = tmp.write("elsewhere/libzqicu26.so", "support zqicu26");
  ASSERT_EQ(0, symlink(outside.c_str(), path("libzqicu26.so").c_str()));
  std::string linked = tmp.write("elsewhere/kept.so", "not to be written through");
  ASSERT_EQ(0, symlink(linked.c_str(), path("abkelp27.so").c_str()));
  for (const std::string& name : extraGroup()) driverFile(name, "component " + name);

  ProcessResult plan = runCheck("plan", {"ab", drivers, "610", "Acme", "27", "--json"});
  EXPECT_EQ(1, plan.status) << plan.out << plan.err;
  std::set<int> codes;
  for (const Note& n : findingsOf(plan.out)) codes.insert(n.code);
  EXPECT_EQ((std::set<int>{621, 622, 627}), codes) << plan.out;
  EXPECT_NE(std::string::npos, plan.out.find("\"code\":623,\"file\":\"libzqicu26.so\"")) << plan.out;
  EXPECT_NE(std::string::npos, plan.out.find("\"code\":624,\"file\":\"zqkelp26.so\"")) << plan.out;
  // The missing file comes with the question the run will ask.
  std::string question = message(409);
  EXPECT_NE(std::string::npos, plan.out.find(question.substr(0, question.find('\n')))) << plan.out;
  EXPECT_NE(std::string::npos, plan.out.find("zqgone26.so")) << plan.out;
  // Nothing was written.
  EXPECT_FALSE(exists("abora27.so"));
  EXPECT_FALSE(exists("ablibicu27.so"));
  EXPECT_EQ("support zqicu26", readFile(outside));
  EXPECT_EQ("not to be written through", readFile(linked));
}

// Names placed around the copy engine's chunk edges (33280-byte chunks, the
// next starting 512 bytes before the end of one): the plan counts each
// rewrite once, exactly as the run makes it.
TEST_F(CheckTest, PlanCountsNamesAcrossChunkEdgesAsTheRunRewritesThem) {
  populateDefault();
  const size_t chunk = 33280, carry = 512;
  const std::string name = "zqicu26";
  std::string data(3 * chunk, 'x');
  const size_t places[] = {0,
                           chunk - name.size(),              // ends at the first chunk's end
                           chunk - carry - 2,                // across the start of the carry
                           chunk - carry + 32,               // inside the carried bytes
                           2 * chunk - carry - 3,            // across the second chunk's end
                           2 * chunk - carry - 100,          // just inside it
                           data.size() - name.size()};       // at the end of the file
  for (size_t at : places) data.replace(at, name.size(), name);
  driverFile("zqora26.so", data);
  ProcessResult plan = runCheck("plan", args({"--json"}));
  ASSERT_EQ(0, plan.status) << plan.out << plan.err;
  std::vector<unsigned long> planned = planCounts(plan.out)["zqora26.so"];
  ASSERT_EQ(5u, planned.size()) << plan.out;

  ProcessResult brand = run(args());
  ASSERT_EQ(0, brand.status) << brand.out << brand.err;
  std::vector<unsigned long> made =
      countFromBytes(data, contents("ABora27.so"), {{0, "zqicu26", "ABicu27"}});
  EXPECT_EQ(sizeof places / sizeof places[0], made[0]);
  EXPECT_EQ(made[0], planned[0]);
}

TEST_F(CheckTest, BadArgumentsAreUsageErrorsWithTheToolsOwnOutcome) {
  brandSample();
  struct Case {
    std::vector<std::string> argv;
    int outcome;  // the tool's outcome code in the JSON document, 0 for none
  } cases[] = {
      {{"check-nothing"}, -1},
      {{"verify", "--json"}, 0},
      {{"plan", "AB", drivers, "610", "--json"}, 13},
      {{"plan", "AB", tmp.file("nowhere"), "610", "Acme", "--json"}, 14},
      {{"verify", "TQ", drivers, "610", "Acme", "--json"}, 5},
      {{"verify", "ABC", drivers, "610", "Acme", "--json"}, 6},
      {{"verify", "AB", drivers, "610", "Acme", "--bogus"}, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> a = c.argv;
    std::string verb = a.front();
    a.erase(a.begin());
    ProcessResult r = runCheck(verb, a);
    EXPECT_EQ(2, r.status) << verb << " " << r.out << r.err;
    if (c.outcome >= 0) {
      EXPECT_NE(std::string::npos, r.out.find("\"outcome\":" + std::to_string(c.outcome)))
          << r.out;
    }
  }
}

}  // namespace
}  // namespace tqtest
