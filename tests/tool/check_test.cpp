// zqbrd26-check run as the user runs it, beside the tool in one install
// directory: plan before a run tells exactly what the run then does, verify
// after it finds a freshly branded set clean, and each kind of damage to a
// set yields exactly its own finding.  Every JSON document is parsed and
// checked against the schema the manual documents.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/elfimage.h"
#include "tests/tool/chkjson.h"
#include "tests/tool/tooltest.h"

namespace tqtest {
namespace {

const std::vector<std::string> kArgs = {"AB", "", "610", "Acme", "27", "06.10"};
// Seconds the load test gives a driver.
constexpr int kLoadLimit = 10;

// One note of a report; offset -1 when none applies.
struct Note {
  int code;
  std::string file;
  long long offset;
  int outcome = -1;  // -1: null
  std::string message = {};
};

std::vector<Note> notesOf(const json::Value& doc, const std::string& kind) {
  std::vector<Note> out;
  for (const json::Value& n : doc.list(kind)) {
    out.push_back({static_cast<int>(n.num("code")), n.str("file"), n.num("offset"),
                   static_cast<int>(n.num("outcome")), n.str("message")});
  }
  return out;
}

std::multiset<int> codesOf(const json::Value& doc, const std::string& kind) {
  std::multiset<int> out;
  for (const Note& n : notesOf(doc, kind)) out.insert(n.code);
  return out;
}

const json::Value* rowOf(const json::Value& doc, const std::string& name) {
  for (const json::Value& row : doc.list("files")) {
    if (row.str("name") == name) return &row;
  }
  return nullptr;
}

// Per listed name: the five rewrite counts of the plan.
std::map<std::string, std::vector<unsigned long>> planCounts(const json::Value& doc) {
  std::map<std::string, std::vector<unsigned long>> out;
  for (const json::Value& row : doc.list("files")) {
    const json::Value* rewrites = row.get("rewrites");
    if (rewrites == nullptr) continue;
    std::vector<unsigned long>& counts = out[row.str("name")];
    for (const char* key : {"sharedNames", "ownName", "hexadecimal", "versions", "messagePrefixes"}) {
      counts.push_back(static_cast<unsigned long>(rewrites->num(key)));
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

void writeWhole(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void patchFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string data = readFile(path);
  ASSERT_NE(std::string::npos, data.find(from)) << path;
  writeWhole(path, replaceAll(data, from, to));
}

void patchBytes(const std::string& path, size_t at, const std::string& bytes) {
  std::string data = readFile(path);
  ASSERT_LE(at + bytes.size(), data.size()) << path;
  data.replace(at, bytes.size(), bytes);
  writeWhole(path, data);
}

std::string le64(unsigned long long v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return out;
}

long long sizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A process still there (a zombie counts as gone).
bool running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

// Damage done to the sample set, before a run (plan) or after it (verify),
// and exactly the findings it must give: code (400 + the run's outcome
// when the finding is a prediction of the run's end), file, and offset (-1
// when none applies, -2 when any offset in the file will do).
struct Tamper {
  const char* what;
  const char* verb;
  std::function<void()> apply;
  std::vector<Note> expected;
  std::vector<std::string> flags = {};
  std::vector<std::string> other = {};      // the tool's arguments instead of kArgs
  std::vector<std::string> brandWith = {};  // mode words of a run before (always one for verify)
  std::function<void()> beforeRun = {};     // verify: done to the sample before the run
  std::function<void(const json::Value&)> more = {};
  std::vector<std::string> env = {};
};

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

  // The tool's arguments: kArgs (or OTHER, "DIR" standing for the driver
  // directory) and then EXTRA.
  std::vector<std::string> args(std::vector<std::string> extra = {},
                                std::vector<std::string> other = {}) const {
    std::vector<std::string> a = other.empty() ? kArgs : other;
    if (other.empty()) a[1] = drivers;
    for (std::string& word : a) {
      if (word == "DIR") word = drivers;
    }
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Runs the companion; a JSON document it prints is parsed into doc and
  // checked against the schema.
  ProcessResult runCheck(const std::string& verb, std::vector<std::string> a,
                         std::vector<std::string> env = {}, const std::string& input = "") {
    a.insert(a.begin(), verb);
    a.insert(a.begin(), check);
    env.insert(env.end(), {"LANG", "LC_MESSAGES", "LC_ALL", "TQ_DEBUGGING", "ZQ_INSTALLDIR"});
    ProcessResult r = runProcess(a, input, env);
    doc = json::Value();
    bool isJson = false;
    for (const std::string& word : a) isJson = isJson || word == "--json";
    if (isJson) {
      std::string why;
      EXPECT_TRUE(json::parse(r.out, doc, why)) << why << "\n" << r.out;
      EXPECT_EQ("", json::Schema().problems(doc)) << r.out;
      EXPECT_EQ(r.status, doc.num("status")) << r.out;
    }
    return r;
  }

  void brandSample(const std::vector<std::string>& modeWords = {}) {
    useSample();
    ProcessResult brand = run(args(modeWords));
    ASSERT_EQ(0, brand.status) << brand.out << brand.err;
  }

  void runTampering(const std::vector<Tamper>& cases);

  // The sample's product description with FROM replaced by TO.
  void inf(const std::string& from, const std::string& to) {
    writeInf(replaceAll(readFile(TQ_SAMPLE_INF), from, to));
  }
  // NAME of the driver directory made a FIFO, or a link to TO.
  void fifo(const std::string& name) {
    unlink(path(name).c_str());
    ASSERT_EQ(0, mkfifo(path(name).c_str(), 0644));
  }
  void link(const std::string& to, const std::string& name) {
    unlink(path(name).c_str());
    ASSERT_EQ(0, symlink(to.c_str(), path(name).c_str()));
  }
  // A check that the document warns with CODE about FILE.
  static std::function<void(const json::Value&)> warned(int code, const std::string& file) {
    return [code, file](const json::Value& d) {
      bool found = false;
      for (const Note& n : notesOf(d, "warnings")) found = found || (n.code == code && n.file == file);
      EXPECT_TRUE(found) << code << " " << file;
    };
  }

  std::string check;
  json::Value doc;
  // A directory outside the set, made afresh for each case.
  const std::string outside = tmp.path() + "/outside";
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
  std::map<std::string, std::vector<unsigned long>> planned = planCounts(doc);
  ASSERT_EQ(17u, planned.size()) << plan.out;  // every listed file, the absent optional one too
  EXPECT_EQ(box.toolDir() + "/zqbrd26.inf", doc.str("productDescription"));
  EXPECT_EQ("copy", doc.str("mode"));
  // The only SONAME warning is the driver's whose digits change: never the
  // driver manager's.
  std::vector<Note> warnings = notesOf(doc, "warnings");
  ASSERT_EQ(1u, warnings.size()) << plan.out;
  EXPECT_EQ(626, warnings[0].code);
  EXPECT_EQ("zqtil26.so", warnings[0].file);

  // Every file the plan found, and its source before the run.
  struct File {
    std::string listed, source, target;
  };
  std::vector<File> files;
  for (const json::Value& row : doc.list("files")) {
    if (row.str("state") != "found") continue;
    files.push_back({row.str("name"), row.str("source"), row.str("target")});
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
  EXPECT_TRUE(notesOf(doc, "findings").empty()) << verify.out;
  EXPECT_EQ("copy", doc.str("mode"));
  EXPECT_EQ("set", doc.str("modeFrom"));
  // Loading ran, and says so for each driver.
  EXPECT_TRUE(doc.get("load")->boolean);
  for (const char* driver : {"zqora26.so", "zqtil26.so"}) {
    ASSERT_NE(nullptr, rowOf(doc, driver));
    EXPECT_EQ("loaded", rowOf(doc, driver)->str("load")) << verify.out;
  }
  // The driver branded with a new suffix keeps its old digits in its SONAME.
  warnings = notesOf(doc, "warnings");
  ASSERT_EQ(1u, warnings.size()) << verify.out;
  EXPECT_EQ(663, warnings[0].code);
  EXPECT_EQ("ABtil27.so", warnings[0].file);

  ProcessResult text = runCheck("verify", args());
  EXPECT_EQ(0, text.status);
  EXPECT_NE(std::string::npos, text.out.find(message(642))) << text.out;
}

// Runs each case on a fresh copy of the sample set and compares its
// findings, checks that every offset given lies inside its file, and runs
// its further checks.
void CheckTest::runTampering(const std::vector<Tamper>& cases) {
  for (const Tamper& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessResult clear = runProcess({"/bin/rm", "-rf", drivers, outside, tmp.file("elsewhere")});
    ASSERT_EQ(0, clear.status);
    mkdir(drivers.c_str(), 0755);
    std::string verb = c.verb;
    useSample();
    // verify checks a branded set; plan too, when a mode of a run is given.
    if (verb == "verify" || !c.brandWith.empty()) {
      if (c.beforeRun) c.beforeRun();
      ProcessResult brand = run(args(c.brandWith));
      ASSERT_EQ(0, brand.status) << brand.out << brand.err;
    }
    c.apply();
    std::vector<std::string> flags = c.flags;
    flags.push_back("--json");
    auto started = std::chrono::steady_clock::now();
    ProcessResult r = runCheck(verb, args(flags, c.other), c.env, "input the child must not read\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kLoadLimit + 5));
    EXPECT_EQ(c.expected.empty() ? 0 : 1, r.status) << r.out << r.err;
    std::vector<Note> found = notesOf(doc, "findings");
    ASSERT_EQ(c.expected.size(), found.size()) << r.out;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(c.expected[i].code, found[i].code) << r.out;
      EXPECT_EQ(c.expected[i].file, found[i].file) << r.out;
      // A prediction of the run's end carries the run's outcome.
      if (found[i].code > 400 && found[i].code < 500) {
        EXPECT_EQ(found[i].code - 400, found[i].outcome);
      }
      if (c.expected[i].offset == -2) {
        EXPECT_GE(found[i].offset, 0) << r.out;
      } else {
        EXPECT_EQ(c.expected[i].offset, found[i].offset) << r.out;
      }
    }
    // Every offset given lies inside its file.
    for (const char* kind : {"findings", "warnings"}) {
      for (const Note& n : notesOf(doc, kind)) {
        if (n.offset < 0) continue;
        const json::Value* row = rowOf(doc, n.file);
        std::string file = row != nullptr && verb == "plan" ? row->str("source") : n.file;
        EXPECT_LT(n.offset, sizeOf(path(file))) << n.file << " " << n.message;
      }
    }
    if (c.more) c.more(doc);
  }
}

// plan on the sample as it is, before a run.
TEST_F(CheckTest, PlanFindsEveryWayTheRunWouldFail) {
  const std::vector<std::string> noSuffix = {"AB", "DIR", "610", "Acme"};

  std::vector<Tamper> cases = {
      // 1: every refusal of the run is predicted, by the run's own check.
      {"plan: lib is a link out of the set", "plan",
       [&]() {
         ASSERT_EQ(0, rename(path("lib").c_str(), outside.c_str()));
         link(outside, "lib");
       },
       {{452, "", -1}}},
      {"plan: a listed link to a file outside", "plan",
       [&]() { link(tmp.write("elsewhere/zqkelp26.so", "outside"), "zqkelp26.so"); },
       {{452, "", -1}}},
      {"plan: a listed .new that replace mode consumes", "plan",
       [&]() {
         inf("libodbcinst.so, zqora##.mo", "libodbcinst.so, zqora##.mo, libodbcinst.so.new");
         driverFile("lib/libodbcinst.so.new", "a listed file");
       },
       {{451, "", -1}}, {"ReplaceInstall"}},
      {"plan: two listed files become one", "plan",
       [&]() {
         inf("DRIVERS=zqora##.so, zqtil##.so", "DRIVERS=zqora##.so, zqtil##.so, zqora27.so");
         driverFile("zqora27.so", "another driver");
       },
       // The SUFFIX 27 made the names equal: the run's own message says so.
       {{471, "", -1}}},
      {"plan: a FIFO source is not a permission problem", "plan", [&]() { fifo("zqkelp26.so"); },
       {{453, "", -1}}},
      {"plan: a directory source", "plan",
       [&]() {
         unlink(path("zqkelp26.so").c_str());
         mkdir(path("zqkelp26.so").c_str(), 0755);
       },
       {{453, "", -1}}},
      // 7: never read a device: its data has no end.
      {"plan: a source linked to a device", "plan", [&]() { link("/dev/zero", "zqkelp26.so"); },
       {{453, "", -1}}},
      {"plan: a copy's path holds a FIFO", "plan", [&]() { fifo("ABora27.so"); },
       {{666, "zqora26.so", -1}}},
      // 2: the places where a long message prefix will not fit, and the run's
      // own closing message with the longest that fits.
      {"plan: a message prefix too long for the drivers", "plan", []() {},
       {{638, "zqora26.so", -2}, {638, "zqtil26.so", -2}, {445, "", -1}}, {},
       {"AB", "DIR", "610", "AcmeSoftware", "27"}},
      {"plan: a long message prefix in replace mode", "plan", []() {},
       {{638, "zqora26.so", -2}, {638, "zqtil26.so", -2}, {445, "", -1}}, {},
       {"AB", "DIR", "610", "AcmeSoftware", "27", "ReplaceInstall"}, {}, {},
       [&](const json::Value& d) {
         // The run keeps every source and goes on as a copy run.
         EXPECT_NE(std::string::npos,
                   notesOf(d, "findings")[2].message.find(message(465).substr(0, 30)));
         EXPECT_EQ("copy", d.str("mode"));
         EXPECT_EQ("copy", rowOf(d, "zqora26.so")->str("mode"));
         EXPECT_EQ("copy-to-new", rowOf(d, "libodbcinst.so")->str("mode"));
       }},
      // A set a replace run branded: another replace run leaves it alone,
      // with status 0.
      {"plan: a set branded already", "plan", []() {}, {}, {"ReplaceInstall"}, {}, {"ReplaceInstall"}, {},
       [](const json::Value& d) {
         std::vector<Note> w = notesOf(d, "warnings");
         bool said = false;
         for (const Note& n : w) said = said || (n.code == 466 && n.outcome == 66);
         EXPECT_TRUE(said);
       }},
      // 3: only the names the tool adds to every set are missing: a note.
      {"plan: the built-in names missing", "plan",
       [&]() {
         for (const std::string& name : extraGroup()) {
           unlink(path(name).c_str());
           unlink(path("locale/en_US/LC_MESSAGES/" + name).c_str());
         }
       },
       {}, {}, {}, {}, {},
       [&](const json::Value& d) {
         EXPECT_EQ(1u, codesOf(d, "warnings").count(635));
         std::vector<std::string> missing;
         for (const json::Value& m : d.list("missing")) missing.push_back(m.text);
         EXPECT_EQ(extraGroup(), missing);
       }},
      {"plan: a listed driver missing besides them", "plan",
       [&]() {
         unlink(path("zqtil26.so").c_str());
         for (const std::string& name : extraGroup()) unlink(path(name).c_str());
       },
       {{627, "", -1}}},
      // 4: a key the tool does not read, with the one it was meant to be.
      {"plan: a misspelt key", "plan", [&]() { inf("OPTIONAL=", "OPTINAL="); }, {}, {}, {}, {}, {},
       [&](const json::Value& d) {
         std::vector<Note> w = notesOf(d, "warnings");
         bool named = false;
         for (const Note& n : w) {
           named = named || (n.code == 636 && n.message.find("OPTINAL") != std::string::npos &&
                             n.message.find("OPTIONAL") != std::string::npos &&
                             n.file == box.toolDir() + "/zqbrd26.inf");
         }
         EXPECT_TRUE(named);
       }},
      // 5: one finding per malformed entry, each naming it.
      {"plan: two malformed hexadecimal entries", "plan",
       [&]() { inf("RPLC=05.30", "RPLC=05.30, 0X41G2, 0XQQ"); },
       {{629, "zqora26.so", -1}, {629, "zqora26.so", -1}}, {}, {}, {}, {},
       [](const json::Value& d) {
         std::vector<Note> f = notesOf(d, "findings");
         ASSERT_EQ(2u, f.size());
         EXPECT_NE(std::string::npos, f[0].message.find("0X41G2"));
         EXPECT_NE(std::string::npos, f[1].message.find("0XQQ"));
         EXPECT_EQ(2, f[0].outcome);
       }},
      // 6: without a new SUFFIX no SONAME keeps old digits.
      {"plan: no SONAME warning when the digits stay", "plan", []() {}, {}, {}, noSuffix, {}, {},
       [](const json::Value& d) { EXPECT_EQ(0u, codesOf(d, "warnings").count(626)); }},

  };
  runTampering(cases);
}

// verify on the sample branded, then damaged.
TEST_F(CheckTest, EachTamperingGivesExactlyItsFinding) {
  using namespace std::string_literals;
  const long long boundary = 33280;  // one read of the checker, as of the copy engine
  const std::string catalog = "locale/en_US/LC_MESSAGES/ABvorx27.mo";
  std::string spawnReport = tmp.file("spawn.report");

  std::vector<Tamper> cases = {
      {"verify: old name across a chunk boundary", "verify",
       [&]() {
         tmp.write("drivers/" + catalog,
                   std::string(boundary - 3, 'x') + "zqicu26" + std::string(100, 'y'));
       },
       {{651, catalog, boundary - 3}}},
      {"verify: old message prefix", "verify",
       [&]() { tmp.write("drivers/" + catalog, "header\0[Kestrelyne][ODBC \0tail"s); },
       {{652, catalog, 7}}},
      {"verify: missing branded copy", "verify", [&]() { unlink(path("ABkelp27.so").c_str()); },
       {{650, "zqkelp26.so", -1}}},
      {"verify: NEEDED of an old name", "verify",
       [&]() { patchFile(path("ABora27.so"), "libABicu27.so", "libzqicu26.so"); },
       {{654, "ABora27.so", -2}}},
      {"verify: NEEDED of a branded file that is not there", "verify",
       [&]() {
         unlink(path("lib/libABicu27.so").c_str());
         unlink(path("lib/libzqicu26.so").c_str());
       },
       // With neither it nor its copy there, the library is missing too.
       {{655, "ABora27.so", -2}, {655, "ABtil27.so", -2}, {675, "libzqicu26.so", -1}}},
      {"verify: broken run path", "verify",
       [&]() { patchFile(path("ABora27.so"), "$ORIGIN/lib", "$ORIGIN/lix"); },
       {{656, "ABora27.so", -1}}},
      {"verify: driver that does not load", "verify",
       [&]() { patchFile(path("ABora27.so"), "libABicu27.so", "libABxyz27.so"); },
       {{659, "ABora27.so", -1}}, {"--load"}},
      {"verify: driver that hangs while it loads", "verify",
       [&]() { tmp.write("drivers/ABora27.so", readFile(TQ_HANGING_DRIVER)); },
       {{660, "ABora27.so", -1}}, {"--load"}},
      {"verify: not ELF but named .so", "verify",
       [&]() { tmp.write("drivers/ABvorx27.so", "not a library\n"); }, {{657, "ABvorx27.so", -1}}},
      {"verify: ELF cut short", "verify",
       [&]() { ASSERT_EQ(0, truncate(path("ABkelp27.so").c_str(), 100)); },
       {{658, "ABkelp27.so", 32}}},
      // 7: a copy that is a FIFO is named, never opened to wait.
      {"verify: a copy that is a FIFO", "verify", [&]() { fifo("ABkelp27.so"); },
       {{665, "ABkelp27.so", -1}}},
      // 8: after a replace run, no mode word is needed.
      {"verify: a replace run checked without the mode word", "verify", []() {}, {}, {}, {},
       {"ReplaceInstall"}, {},
       [](const json::Value& d) {
         EXPECT_EQ("replace", d.str("mode"));
         EXPECT_EQ("set", d.str("modeFrom"));
       }},
      // 9: nothing checked is no clean set.
      {"verify: an empty directory", "verify",
       [&]() {
         ProcessResult clear = runProcess({"/bin/sh", "-c", "rm -rf \"$0\"/*", drivers});
         ASSERT_EQ(0, clear.status);
       },
       {{674, "", -1}}},
      {"verify: a driver gone with its copy", "verify",
       [&]() {
         unlink(path("zqora26.so").c_str());
         unlink(path("ABora27.so").c_str());
       },
       {{675, "zqora26.so", -1}},
       {}, {}, {}, {},
       [](const json::Value& d) {
         ASSERT_EQ(1u, d.list("missing").size());
         EXPECT_EQ("zqora26.so", d.list("missing")[0].text);
       }},
      // 10: the dynamic section as the loader reads it.
      {"verify: stripped section headers hide no old NEEDED", "verify",
       [&]() {
         patchFile(path("ABora27.so"), "libABicu27.so", "libzqicu26.so");
         patchBytes(path("ABora27.so"), 40, le64(0));                  // e_shoff
         patchBytes(path("ABora27.so"), 60, std::string(4, '\0'));   // e_shnum, e_shstrndx
       },
       {{654, "ABora27.so", -2}}},
      {"verify: a half-branded NEEDED", "verify",
       [&]() { patchFile(path("ABora27.so"), "libABicu27.so", "libABicu26.so"); },
       {{676, "ABora27.so", -2}}},
      {"verify: a NEEDED one byte off", "verify",
       [&]() { patchFile(path("ABora27.so"), "libABicu27.so", "libABicv27.so"); },
       {{677, "ABora27.so", -2}}},
      {"verify: a NEEDED path", "verify",
       [&]() { patchFile(path("ABora27.so"), "libABicu27.so", "/x/libABic.so"); },
       {{678, "ABora27.so", -2}}},
      {"verify: a run path to a copy outside the set", "verify",
       [&]() {
         tmp.write("outside/libABicu27.so", readFile(path("lib/libABicu27.so")));
         link(outside, "out");
         patchFile(path("ABora27.so"), "$ORIGIN/lib", "$ORIGIN/out");
       },
       {{679, "ABora27.so", -2}}},
      {"verify: a NEEDED file and no run path to it", "verify",
       [&]() {
         ElfImageContents driver;
         driver.soname = "ABora27.so";
         driver.needed = {"libABicu27.so"};
         tmp.write("drivers/ABora27.so", makeElfImage(driver));
       },
       {{682, "ABora27.so", -2}}},
      {"verify: program headers past the file", "verify",
       [&]() { patchBytes(path("ABkelp27.so"), 32, le64(1ULL << 40)); },
       {{658, "ABkelp27.so", 32}}},
      {"verify: the class byte changed", "verify", [&]() { patchBytes(path("ABkelp27.so"), 4, "\x01"); },
       {{658, "ABkelp27.so", 4}}},
      // 11: the real file behind a listed link stays after a replace run.
      {"verify: a maker's file left by a replace run", "verify", []() {},
       {{683, "lib/libzqicu26.so.5.15", -1}}, {}, {}, {"ReplaceInstall"},
       [&]() {
         ASSERT_EQ(0, rename(path("lib/libzqicu26.so").c_str(), path("lib/libzqicu26.so.5.15").c_str()));
         link("libzqicu26.so.5.15", "lib/libzqicu26.so");
       }},
      {"verify: the same after a copy run is a warning", "verify", []() {}, {}, {}, {}, {},
       [&]() {
         ASSERT_EQ(0, rename(path("lib/libzqicu26.so").c_str(), path("lib/libzqicu26.so.5.15").c_str()));
         link("libzqicu26.so.5.15", "lib/libzqicu26.so");
       },
       warned(684, "lib/libzqicu26.so.5.15")},
      // 12: the maker's message prefix where no run rewrites it.
      {"verify: the message prefix in the driver manager", "verify",
       [&]() {
         std::string manager = readFile(path("lib/libodbcinst.so.new"));
         writeWhole(path("lib/libodbcinst.so.new"), manager + "\0[Kestrelyne][ODBC \0"s);
       },
       {}, {}, {}, {}, {}, warned(687, "lib/libodbcinst.so.new")},
      // 13: a driver that starts a process while it loads has loaded; the
      // process goes with the test's child, which read nothing.
      {"verify: a driver that starts a helper", "verify",
       [&]() { tmp.write("drivers/ABora27.so", readFile(TQ_SPAWNING_DRIVER)); }, {}, {"--load"}, {},
       {}, {},
       [&](const json::Value& d) {
         EXPECT_EQ("loaded", rowOf(d, "zqora26.so")->str("load"));
         std::istringstream report(readFile(spawnReport));
         pid_t helper = 0;
         int stdinIsNull = 0;
         report >> helper >> stdinIsNull;
         ASSERT_GT(helper, 0);
         EXPECT_EQ(1, stdinIsNull);
         for (int i = 0; i < 100 && running(helper); ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
         EXPECT_FALSE(running(helper));
       },
       {"ZQSPAWN_REPORT=" + spawnReport}},
  };
  runTampering(cases);
}


// The plan's prediction of a message prefix that does not fit is the run's
// own closing message, word for word, and it names each place, also where
// a place lies across the copy engine's chunk edges (33280-byte chunks, the
// next starting 512 bytes before the end of one).
TEST_F(CheckTest, PlanOfALongMessagePrefixIsWhatTheRunSays) {
  using namespace std::string_literals;
  useSample();
  const size_t chunk = 33280, carry = 512;
  const std::string place = "[Kestrelyne][ODBC \0"s;  // one zero byte: room for 10 characters
  std::string data(3 * chunk, 'y');
  const size_t places[] = {0,
                           chunk - carry - 5,           // across the start of the carry
                           chunk - carry + 40,          // inside the carried bytes
                           chunk - place.size(),        // ends at the first chunk's end
                           2 * chunk - carry - 10,      // across the second chunk's end
                           data.size() - place.size()};  // its zero byte ends the file
  for (size_t at : places) data.replace(at, place.size(), place);
  driverFile("zqvorx26.so", data);
  std::vector<std::string> tool = {"AB", drivers, "610", "AcmeSoftware", "27"};
  std::vector<std::string> json = tool;
  json.push_back("--json");
  ProcessResult plan = runCheck("plan", json);
  EXPECT_EQ(1, plan.status) << plan.out;
  std::vector<long long> planned;
  for (const Note& n : notesOf(doc, "findings")) {
    if (n.code == 638 && n.file == "zqvorx26.so") planned.push_back(n.offset);
  }
  EXPECT_EQ(std::vector<long long>(std::begin(places), std::end(places)), planned);
  ProcessResult text = runCheck("plan", tool);

  ProcessResult brand = run(tool);
  ASSERT_EQ(3, brand.status) << brand.out << brand.err;
  // The run's warning: message 445 with its list, then the line of 397.
  std::string said = brand.out.substr(brand.out.find(message(445).substr(0, 20)));
  std::string room = message(397).substr(0, message(397).find("%s"));
  said = said.substr(0, said.find('\n', said.find(room)));
  EXPECT_NE(std::string::npos, text.out.find(said)) << "run:\n" << said << "\nplan:\n" << text.out;
  EXPECT_NE(std::string::npos, said.find("zqvorx26.so (6)")) << said;
  EXPECT_NE(std::string::npos, said.find(" 10 ")) << said;  // "[" + 10 + "][ODBC " and a zero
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
  std::vector<unsigned long> planned = planCounts(doc)["zqora26.so"];
  ASSERT_EQ(5u, planned.size()) << plan.out;

  ProcessResult brand = run(args());
  ASSERT_EQ(0, brand.status) << brand.out << brand.err;
  std::vector<unsigned long> made =
      countFromBytes(data, contents("ABora27.so"), {{0, "zqicu26", "ABicu27"}});
  EXPECT_EQ(sizeof places / sizeof places[0], made[0]);
  EXPECT_EQ(made[0], planned[0]);
}

// Names, directories and texts that are not UTF-8 still make a valid
// document, in which they can be told apart byte for byte.
TEST_F(CheckTest, JsonStaysValidForAnyBytes) {
  brandSample();
  std::string odd = tmp.file("set\xff\xfe\\one");
  ASSERT_EQ(0, rename(drivers.c_str(), odd.c_str()));
  ASSERT_EQ(0, unlink((odd + "/ABkelp27.so").c_str()));
  ProcessResult r = runCheck("verify", args({"--json"}, {"AB", odd, "610", "Acme", "27", "06.10"}));
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_EQ(odd + "/", json::unescapeBytes(doc.str("directory")));
  EXPECT_EQ(odd, json::unescapeBytes(doc.list("arguments")[1].text));
  std::vector<Note> found = notesOf(doc, "findings");
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(650, found[0].code);
}

TEST_F(CheckTest, HelpVersionAndUsageAreTheCompanionsOwn) {
  useSample();
  ProcessResult help = runCheck("--help", {});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(message(680) + "\n", help.out);
  ProcessResult version = runCheck("plan", {"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("zqbrd26-check 26.0.0\n", version.out);
  // A verb alone: the companion's usage, and nothing of the tool's.
  ProcessResult bare = runCheck("plan", {});
  EXPECT_EQ(2, bare.status);
  EXPECT_EQ("", bare.out);
  EXPECT_EQ(message(680) + "\n", bare.err);
  // Too few words for the tool: still the companion's usage alone.
  ProcessResult few = runCheck("verify", {"AB", drivers});
  EXPECT_EQ(2, few.status);
  EXPECT_EQ(message(680) + "\n", few.err);
  EXPECT_EQ(std::string::npos, few.err.find(kUsageLong));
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
      EXPECT_EQ(c.outcome, doc.num("outcome")) << r.out;
    }
  }
}

// A directory whose name holds the loader's path separator still reaches
// the child's library path whole.
TEST_F(CheckTest, LoadTestNamesADirectoryWithAColonWhole) {
  brandSample();
  std::string colon = tmp.file("set:one");
  ASSERT_EQ(0, rename(drivers.c_str(), colon.c_str()));
  tmp.write("set:one/ABora27.so", readFile(TQ_SPAWNING_DRIVER));
  std::string report = tmp.file("spawn.report");
  ProcessResult r = runCheck("verify", args({"--load", "--json"}, {"AB", colon, "610", "Acme", "27", "06.10"}),
                             {"ZQSPAWN_REPORT=" + report});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  std::istringstream lines(readFile(report));
  std::string helper, stdinIsNull, first;
  std::getline(lines, helper);
  std::getline(lines, stdinIsNull);
  std::getline(lines, first);
  char real[PATH_MAX];
  ASSERT_NE(nullptr, realpath(colon.c_str(), real));
  EXPECT_EQ(std::string(real), first);
}

}  // namespace
}  // namespace tqtest
