// The fast chunk rewriter against a plain model of the rewrites: a byte
// comparison at every position, rewrite after rewrite.  Seeded random pattern
// sets and chunks, the brand's own rewrite list, and whole files through the
// copy engine must all come out byte-identical to the model.
#include "branding/brdfast.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "branding/brand.h"
#include "branding/brdworkers.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "tests/support/seamskip.h"
#include "tests/support/faultsim.h"
#include "tests/support/testsupport.h"

using namespace std::string_literals;

namespace {

using tqtest::ErrorListScope;
using tqtest::readFile;
using tqtest::TempDir;

struct Rewrite {
  std::string pattern;
  std::string replacement;  // as long as the pattern
  bool nonOverlapping;
};

// The model: each rewrite examines every position from the start of the
// chunk, in the data as earlier rewrites and its own earlier matches left
// it.  After a match the next position is the following one, or, for the
// non-overlapping kind, the first after the rewritten bytes.
void modelRewrite(std::string& chunk, const std::vector<Rewrite>& rewrites) {
  for (const Rewrite& r : rewrites) {
    const size_t n = r.pattern.size();
    if (n == 0 || n > chunk.size()) continue;
    size_t i = 0;
    while (i + n <= chunk.size()) {
      bool match = true;
      for (size_t k = 0; k < n && match; ++k) match = chunk[i + k] == r.pattern[k];
      if (!match) {
        ++i;
        continue;
      }
      for (size_t k = 0; k < n; ++k) chunk[i + k] = r.replacement[k];
      i += r.nonOverlapping ? n : 1;
    }
  }
}

std::string fastRewrite(std::string chunk, const std::vector<Rewrite>& rewrites) {
  BrdPatchPlan plan;
  for (const Rewrite& r : rewrites) {
    EXPECT_EQ(
        0, plan.addPass(tqText(r.pattern.c_str()), tqText(r.replacement.c_str()), r.pattern.size(),
                        r.nonOverlapping ? BRD_PASS_NON_OVERLAPPING : BRD_PASS_EVERY_POSITION));
  }
  EXPECT_EQ(0, plan.prepare());
  plan.apply(tqText(&chunk[0]), chunk.size());
  return chunk;
}

// The copy engine's chunks as the model sees them: a 33280-byte buffer,
// the last 512 bytes of each chunk (fewer for a short last read) carried in
// front of the next read, REWRITE applied to every chunk.
template <typename F>
std::string modelCopy(const std::string& file, F rewrite) {
  std::string out;
  std::string carry;
  size_t offset = 0;
  for (;;) {
    size_t n = std::min(kChunkSize - carry.size(), file.size() - offset);
    if (n == 0) break;
    std::string chunk = carry + file.substr(offset, n);
    offset += n;
    rewrite(chunk);
    size_t keep = std::min<size_t>(n, kCarrySize);
    out += chunk.substr(0, chunk.size() - keep);
    carry = chunk.substr(chunk.size() - keep);
  }
  return out + carry;
}

TEST(BrdPatchPlan, NamedCases) {
  struct Case {
    const char* what;
    std::vector<Rewrite> rewrites;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {"self-overlapping pattern", {{"zqzq", "ABAB", false}}, "zqzqzq", "ABABzq"},
      {"replacement completes its own pattern", {{"ab", "aa", false}}, "aaab", "aaaa"},
      {"an earlier rewrite creates a later pattern",
       {{"zq", "AB", false}, {"BC", "xy", false}},
       "zqC",
       "Axy"},
      {"a created pattern before the first rewrite's match",
       {{"qr", "AB", false}, {"pA", "12", false}},
       "pqr",
       "12B"},
      {"a later rewrite undoes an occurrence before its own turn",
       {{"bc", "XY", false}, {"abc", "123", false}},
       "abc",
       "aXY"},
      {"non-overlapping kind skips the rewritten bytes", {{"aa", "ba", true}}, "aaaa", "baba"},
      {"the every-position kind does not", {{"aa", "ba", false}}, "aaaa", "bbba"},
      {"zero bytes are ordinary bytes", {{"\0z"s, "Q\0"s, false}}, "z\0z\0z"s, "zQ\0Q\0"s},
      {"chunk shorter than the pattern", {{"[Kestrelyne]\0"s, "[Acme]\0\0\0\0\0\0\0"s, true}},
       "[Kestrelyne]", "[Kestrelyne]"},
      {"empty chunk", {{"ab", "cd", false}}, "", ""},
  };
  for (const Case& c : cases) {
    std::string model = c.data;
    modelRewrite(model, c.rewrites);
    EXPECT_EQ(c.expected, model) << c.what;  // the model itself reads as intended
    EXPECT_EQ(c.expected, fastRewrite(c.data, c.rewrites)) << c.what;
  }
}

// Random rewrites over a five-letter alphabet, so that patterns overlap
// themselves and each other and replacements keep creating later patterns;
// some rewrites take their pattern from an earlier replacement.
std::vector<Rewrite> randomRewrites(std::mt19937& rng, size_t count, const std::string& alphabet) {
  std::vector<Rewrite> out;
  auto text = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (size_t k = 0; k < count; ++k) {
    size_t n = 1 + rng() % 5;
    Rewrite r{text(n), text(n), rng() % 8 == 0};
    if (!out.empty() && rng() % 3 == 0) {
      const std::string& from = out[rng() % out.size()].replacement;
      size_t at = rng() % from.size();
      r.pattern = (from.substr(at) + text(n)).substr(0, n);
    }
    out.push_back(r);
  }
  return out;
}

std::string randomData(std::mt19937& rng, size_t size, const std::string& alphabet,
                       const std::vector<Rewrite>& plant, size_t plantEvery) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += alphabet[rng() % alphabet.size()];
  for (size_t at = rng() % plantEvery; !plant.empty() && at < size; at += 1 + rng() % plantEvery) {
    const std::string& p = plant[rng() % plant.size()].pattern;
    s.replace(at, std::min(p.size(), size - at), p.substr(0, size - at));
  }
  return s;
}

class ScanTest : public ::testing::TestWithParam<BrdPatchPlan::Scan> {
 protected:
  void SetUp() override { BrdPatchPlan::setScan(GetParam()); }
  void TearDown() override { BrdPatchPlan::setScan(BrdPatchPlan::SCAN_WIDEST); }
};

INSTANTIATE_TEST_SUITE_P(EveryScan, ScanTest,
                         ::testing::Values(BrdPatchPlan::SCAN_WIDEST, BrdPatchPlan::SCAN_32_BYTES,
                                           BrdPatchPlan::SCAN_16_BYTES,
                                           BrdPatchPlan::SCAN_BYTEWISE));

TEST_P(ScanTest, MatchesTheModelOnRandomChunks) {
  std::mt19937 rng(20261216);
  struct Shape {
    const char* what;
    size_t rewrites;
    size_t maxSize;
    std::string alphabet;
    size_t plantEvery;
  };
  const Shape shapes[] = {
      {"dense, few rewrites", 3, 64, "abzq\0"s, 4},
      {"dense, many rewrites and anchors", 40, 200, "abzq\0"s, 6},
      // Few pairs for many rewrites: long lists sharing an anchor, grouped.
      {"many rewrites sharing few anchors", 120, 300, "ab2"s, 4},
      {"more written stretches than are tracked", 6, 4000, "ab"s, 3},
      // Pairs whose first bytes differ in their low four bits are looked up
      // in one table; a first byte above 0x7f, or two sharing those bits
      // ('0' and 0x80, '6' and 0xb6), send the scan back to the compares.
      {"pairs told apart by their first byte's low bits", 4, 400, "0123456789\xb6\x80"s, 5},
      {"sparse, long chunks", 12, kChunkSize, "abcdefghijklmnopqrstuvwxyz\0\xff"s, 3000},
  };
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 1500; ++round) {
      std::vector<Rewrite> rewrites = randomRewrites(rng, 1 + rng() % shape.rewrites,
                                                     shape.alphabet);
      size_t size = rng() % (shape.maxSize + 1);
      std::string data = randomData(rng, size, shape.alphabet, rewrites, shape.plantEvery);
      std::string model = data;
      modelRewrite(model, rewrites);
      ASSERT_EQ(model, fastRewrite(data, rewrites)) << shape.what << " round " << round;
    }
  }
}

// A plan built once, with slots whose rewrite changes from chunk to chunk
// (turned off, set to a pattern of another pass, to a new one), rewrites as
// the model does with each slot's rewrite in its place: anchors that slots
// leave behind or share with other passes must not lose or add matches.
TEST_P(ScanTest, SlotsSetOverAndOverMatchTheModel) {
  std::mt19937 rng(65535);
  const std::string alphabet = "abzq\0"s;
  for (int round = 0; round < 300; ++round) {
    std::vector<Rewrite> fixed = randomRewrites(rng, 1 + rng() % 12, alphabet);
    BrdPatchPlan plan;
    // Slots at the front, in the middle and at the end of the list.
    std::vector<size_t> slotAt = {0, fixed.size() / 2, fixed.size()};
    std::vector<unsigned int> slots(slotAt.size());
    size_t next = 0;
    for (size_t k = 0; k <= fixed.size(); ++k) {
      while (next < slotAt.size() && slotAt[next] == k) {
        ASSERT_EQ(0, plan.addSlot(6, next == 2 ? BRD_PASS_NON_OVERLAPPING : BRD_PASS_EVERY_POSITION,
                                  &slots[next]));
        ++next;
      }
      if (k == fixed.size()) break;
      const Rewrite& r = fixed[k];
      ASSERT_EQ(0, plan.addPass(tqText(r.pattern.c_str()), tqText(r.replacement.c_str()),
                                r.pattern.size(),
                                r.nonOverlapping ? BRD_PASS_NON_OVERLAPPING
                                                 : BRD_PASS_EVERY_POSITION));
    }
    ASSERT_EQ(0, plan.prepare());
    for (int file = 0; file < 20; ++file) {
      std::vector<Rewrite> slotRewrites = randomRewrites(rng, slots.size(), alphabet);
      for (size_t k = 0; k < slots.size(); ++k) {
        Rewrite& r = slotRewrites[k];
        if (rng() % 4 == 0) r = Rewrite{"", "", false};  // off
        if (rng() % 4 == 0 && !fixed.empty()) r.pattern = fixed[rng() % fixed.size()].pattern;
        r.replacement.resize(r.pattern.size(), 'b');
        r.nonOverlapping = k == 2;
        plan.setSlot(slots[k], tqText(r.pattern.c_str()), tqText(r.replacement.c_str()),
                     r.pattern.size());
      }
      std::vector<Rewrite> all;
      next = 0;
      for (size_t k = 0; k <= fixed.size(); ++k) {
        while (next < slotAt.size() && slotAt[next] == k) all.push_back(slotRewrites[next++]);
        if (k < fixed.size()) all.push_back(fixed[k]);
      }
      std::string data = randomData(rng, rng() % 300, alphabet, all, 5);
      std::string model = data;
      modelRewrite(model, all);
      plan.apply(tqText(&data[0]), data.size());
      ASSERT_EQ(model, data) << "round " << round << " file " << file;
    }
  }
}

// The brand's rewrite list: the plan built from a brand must rewrite a
// chunk exactly as UnixPatchFiles followed by the message-prefix rewrite.
class BrandPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.setPrefix(tqText("AB"));
    b.drvVer[0] = '2';
    b.drvVer[1] = '6';
    b.setMsgPrefix(tqText("Acme"));
    b.setFileList(tqText("zqora##.so, zqtil##.so"), tqText(""));
    b.commonStart = static_cast<unsigned int>(b.fileList.count);
    // zqzq26 overlaps itself; zqzq26 and zqicu26 become texts that hold
    // the next names' starts.
    b.setFileList(tqText("libzqicu##.so, zqzq##.mo, libodbcinst.so, zqvorx##r.so, zqicu26x.mo"),
                  tqText(""));
    // 0X5A51 turns ZQ into "0X"; 0X3058... then finds that "0X" with the
    // byte after it, and 0X3036 finds the "06" a version rewrite wrote.
    // 0X5830 turns X0 into 0X, moving each 0 of a run of X one place left
    // per pass: bytes seen twice (the carry) show it.
    b.setSearchList(tqText("0X5A51, 0X30583431, 05.30, 0X3036, 0X4142, 0X, 5.300, 0X5830"),
                    tqText(""));
    b.setBrdVersion(tqText("06.10"));
    b.setBrdSuffix(tqText("27"));
    b.suffixGiven = 1;
    FILE_PREFIX[0] = 'Z';
    FILE_PREFIX[1] = 'Q';
    FILE_PREFIX[2] = '\0';
    oldMsg.assign(kMsgPrefixBufSize, '\0');
    newMsg.assign(kMsgPrefixBufSize, '\0');
    oldMsg.replace(0, 18, "[Kestrelyne][ODBC ");
    newMsg.replace(0, 12, "[Acme][ODBC ");
  }

  void plainChunk(std::string& chunk, const char* name, bool message = true) {
    ASSERT_EQ(0, b.UnixPatchFiles(tqText(&chunk[0]), static_cast<unsigned int>(chunk.size()),
                                  tqText(name)));
    if (!message) return;
    b.replaceVendorName(tqText(&chunk[0]), static_cast<unsigned int>(chunk.size()),
                        tqText(oldMsg.c_str()), 19, tqText(newMsg.c_str()), 19);
  }

  // Pieces that, joined at random, make chunks full of the brand's names,
  // half names and bytes that rewrites create.
  std::vector<std::string> pieces = {
      "zqicu26", "zqzq26",  "zqzqzq26", "zqora26", "zqtil26",  "zqvorx26r", "ZQ",
      "0X41",    "0X",      "05.30",    "06",      "AB",       "zq",        "26",
      "x",       "\0"s,     "[Kestrelyne][ODBC \0"s, "[Kestrelyne][ODBC x", "5.300",
      "zqicu26x", "icu",   "libzqicu26.so", "XXXX0", "X0X0X"};
  ErrorListScope errors;
  brand b{tqText("")};
  std::string oldMsg;
  std::string newMsg;
};

// One plan for the run, its slots set file after file and back again, with
// and without the message prefix, as the copy engine uses it.
TEST_F(BrandPlanTest, PlanRewritesLikeThePlainPasses) {
  std::mt19937 rng(7);
  BrdPatchPlan plan;
  brand::PlanSlots slots;
  ASSERT_EQ(0, b.buildRunPlan(plan, &slots));
  const char* names[] = {"zqora26.so", "zqtil26.so", "libzqicu26.so", "zqzq26.mo", "plain.so"};
  for (int turn = 0; turn < 12; ++turn) {
    const char* name = names[turn % 5];
    bool message = turn % 3 != 2;
    b.setFilePlan(plan, slots, tqText(name), tqText(oldMsg.c_str()), tqText(newMsg.c_str()),
                  message ? 19 : 0);
    for (int round = 0; round < 1000; ++round) {
      std::string chunk;
      size_t pieceCount = rng() % 12;
      for (size_t k = 0; k < pieceCount; ++k) chunk += pieces[rng() % pieces.size()];
      std::string model = chunk;
      plainChunk(model, name, message);
      plan.apply(tqText(&chunk[0]), chunk.size());
      ASSERT_EQ(model, chunk) << name << " turn " << turn << " round " << round;
    }
  }
}

TEST_F(BrandPlanTest, MalformedHexEntryLeavesThePlanToThePlainPasses) {
  b.setSearchList(tqText("0X41G2"), tqText(""));
  BrdPatchPlan plan;
  EXPECT_EQ(2, b.buildPatchPlan(plan, tqText("zqora26.so"), tqText(oldMsg.c_str()),
                                tqText(newMsg.c_str()), 19));
  EXPECT_EQ(0, errors.lastNumber());  // the copy engine lets UnixPatchFiles report it
}

// Four workers, and files split into parts of at least SPLIT bytes, for
// the life of the scope.
struct SplitFiles {
  explicit SplitFiles(unsigned long split) {
    brdSetCopyThreads(4);
    brdSetSplitBytes(split);
  }
  ~SplitFiles() {
    brdSetCopyThreads(kBrdCopyThreadsAuto);
    brdSetSplitBytes(0);
  }
};

// Whole files through the copy engine, against the model's chunks and carry
// with the plain passes on each chunk: sizes at and around the chunk and
// the engine's own block sizes, names and message prefixes placed across
// every 32768-byte read boundary and inside the carry.  Once streamed whole,
// once split into parts on four workers (a file of 80000 bytes and more in
// two parts: the part edge falls at a chunk edge, across the names).
class CopyPlanTest : public BrandPlanTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The brand lists the driver zqora##.so, then COMMON, all in TMP.
  void listDriver(const char* common) {
    b.silentInstall = 1;
    b.setDriverDir(tqText(tmp.path().c_str()));
    b.removeFileList();
    b.setFileList(tqText("zqora##.so"), tqText(""));
    b.commonStart = 1;
    b.setFileList(tqText(common), tqText(""));
  }

  SplitFiles split{GetParam() ? 40000ul : 1ul << 40};
  TempDir tmp;
};
INSTANTIATE_TEST_SUITE_P(WholeAndSplit, CopyPlanTest, ::testing::Bool());

TEST_P(CopyPlanTest, CopiesMatchThePlainChunkedCopy) {
  listDriver("libzqicu##.so, zqzq##.mo");
  std::mt19937 rng(33280);
  const size_t mib = 1024 * 1024;
  // The engine reads blocks of seven chunk strides and the carry: a file
  // that ends at, just before or just after a block's end, or the second's.
  const size_t block = 7 * (kChunkSize - kCarrySize) + kCarrySize;
  const size_t sizes[] = {0,          1,          511,        512,        513,
                          kChunkSize - 1, kChunkSize, kChunkSize + 1, kChunkSize + 32768,
                          kChunkSize + 32768 + 512, block - 1, block, block + 1,
                          2 * block - kCarrySize, mib - 1, mib, mib + 512, 3 * mib + 777};
  for (size_t size : sizes) {
    for (int dense = 0; dense < 2; ++dense) {
      std::string data;
      while (data.size() < size) {
        data += dense ? pieces[rng() % pieces.size()] : std::string(1 + rng() % 3000, 'y');
        if (!dense) data += pieces[rng() % pieces.size()];
      }
      data.resize(size);
      // Straddle every read boundary with a name and a message prefix, and
      // put runs that every pass changes on the carry's edges and at the
      // end of the file, where a byte seen once too often or too rarely
      // shows.
      for (size_t edge = 32768; edge + kCarrySize + 30 < size; edge += 32768) {
        data.replace(edge + kCarrySize - 3, 7, "zqicu26");
        data.replace(edge - 9, 19, "[Kestrelyne][ODBC \0"s);
        data.replace(edge - 4, 8, "XXXXXX00");
        data.replace(edge + kCarrySize - 12, 8, "XXXXXX00");
      }
      if (size > 40) data.replace(size - 20, 8, "XXXXXX00");
      tmp.write("zqora26.so", data);
      ASSERT_EQ(0, b.UnixCopyFiles()) << size;
      std::string expected = modelCopy(data, [&](std::string& chunk) {
        plainChunk(chunk, "zqora26.so");
      });
      std::string out = readFile(tmp.file("ABora27.so"));
      ASSERT_EQ(expected.size(), out.size()) << size << " dense " << dense;
      ASSERT_TRUE(expected == out) << size << " dense " << dense;
      if (size > 100000) {
        ASSERT_FALSE(data == out);  // something was rewritten
      }
    }
  }
}

// A rewrite that runs on through a whole chunk ("Xb" becomes "0X", so an X
// walks to the end of every chunk it enters) makes what a chunk carries on
// depend on bytes a chunk earlier: a part's guess of its carry from the
// chunk before it is wrong, and the part is streamed again from what was
// really carried.  The copy still equals one pass over the whole file.
TEST_P(CopyPlanTest, PartsThatGuessedTheirCarryWrongAreStreamedAgain) {
  listDriver("libzqicu##.so");
  b.setSearchList(tqText("0X5862"), tqText(""));
  const size_t mib = 1024 * 1024;
  for (size_t size : {3 * mib + 5, 300000ul, 80000ul}) {
    std::string data = "X" + std::string(size - 1, 'b');
    tmp.write("zqora26.so", data);
    ASSERT_EQ(0, b.UnixCopyFiles()) << size;
    std::string expected = modelCopy(data, [&](std::string& chunk) {
      plainChunk(chunk, "zqora26.so");
    });
    ASSERT_EQ(expected.size(), size);
    ASSERT_EQ('X', expected.back());  // the X went all the way
    ASSERT_TRUE(expected == readFile(tmp.file("ABora27.so"))) << size;
  }
}

// Rewritten chunks wherever they fall -- far apart, adjacent, in the carry,
// at the very start and end, a short last chunk -- each case one listed
// file of a single run, so that the copies go through the workers side by
// side, with no worker, two and four: every copy equals the model's chunked
// copy.
TEST_F(BrandPlanTest, RewrittenChunksWhereverTheyFallMatchThePlainChunkedCopy) {
  TempDir tmp;
  b.silentInstall = 1;
  b.setDriverDir(tqText(tmp.path().c_str()));
  b.removeFileList();
  const size_t stride = kChunkSize - kCarrySize;
  // "zqicu26" is rewritten once; "XXXXXX00" changes again each time a
  // chunk sees it, so a carry seen once too often or too rarely shows.
  const std::string name = "zqicu26", run = "XXXXXX00";
  struct Placed {
    size_t at;
    const std::string* text;
  };
  struct Case {
    const char* what;
    size_t size;
    std::vector<Placed> placed;
    size_t every;  // also a name every so many bytes (0: none)
  };
  const Case cases[] = {
      {"no rewrite at all", 5 * stride + 1000, {}, 0},
      {"rewritten chunks far apart", 40 * stride + 77, {{100, &name}, {30 * stride + 5000, &name}},
       0},
      {"adjacent rewritten chunks",
       10 * stride,
       {{3 * stride + 1000, &name}, {4 * stride + 1000, &name}, {5 * stride + 2000, &run}},
       0},
      {"in the carry, rewritten by the first chunk to see it", 10 * stride,
       {{4 * stride + 200, &name}}, 0},
      {"in the carry, changed by both chunks", 10 * stride, {{4 * stride + 100, &run}}, 0},
      {"straddling a chunk end", 10 * stride, {{kChunkSize - 3, &name}, {3 * stride - 4, &run}},
       0},
      {"at the very start", 6 * stride, {{0, &name}}, 0},
      {"at the very end", 6 * stride + 3000, {{6 * stride + 3000 - 8, &run}}, 0},
      {"short last chunk", 7 * stride + kCarrySize + 200, {{7 * stride + kCarrySize + 50, &name}},
       0},
      {"last chunk exactly full, the carry after it final",
       6 * stride + kChunkSize,
       {{7 * stride + 100, &run}, {7 * stride - 4, &run}},
       0},
      {"file of one short chunk", 300, {{0, &run}, {292, &run}}, 0},
      {"file that is one name", 7, {{0, &name}}, 0},
      {"every chunk rewritten", 9 * stride + 999, {}, 4000},
      {"empty file", 0, {}, 0},
  };
  // Listed as zqcasea##.so, zqcaseb##.so, ...: drivers, so that no case's
  // name is sought in another.
  std::string listed;
  for (size_t i = 0; i < std::size(cases); ++i) {
    listed += (listed.empty() ? "" : ", ") + "zqcase"s + static_cast<char>('a' + i) + "##.so";
  }
  b.setFileList(tqText(listed.c_str()), tqText(""));
  b.commonStart = static_cast<unsigned int>(b.fileList.count);
  b.setFileList(tqText("libzqicu##.so"), tqText(""));
  std::vector<std::string> expected;
  std::vector<std::string> targets;
  char letter = 'a';
  for (const Case& c : cases) {
    std::string file = "zqcase"s + letter + "26.so";
    targets.push_back("ABcase"s + letter + "27.so");
    ++letter;
    std::string data(c.size, 'y');
    for (size_t at = 0; c.every != 0 && at + 8 <= c.size; at += c.every) {
      data.replace(at, 8, at % 3 ? name : run);
    }
    for (const Placed& p : c.placed) data.replace(p.at, p.text->size(), *p.text);
    expected.push_back(modelCopy(data, [&](std::string& chunk) { plainChunk(chunk, file.c_str()); }));
    EXPECT_EQ(c.placed.empty() && c.every == 0, expected.back() == data) << c.what;
    tmp.write(file, data);
  }
  // Last, every file of two strides or more split in two parts when the
  // parts are free: large files one after another, each split, or streamed
  // whole while the part of the one before still streams.
  struct Run {
    unsigned int threads;
    unsigned long split;  // 0: the default
  };
  for (Run r : {Run{0, 0}, Run{2, 0}, Run{4, 0}, Run{4, stride}}) {
    brdSetCopyThreads(r.threads);
    brdSetSplitBytes(r.split);
    int rc = b.UnixCopyFiles();
    brdSetCopyThreads(kBrdCopyThreadsAuto);
    brdSetSplitBytes(0);
    std::string how = std::to_string(r.threads) + " threads" + (r.split != 0 ? ", split" : "");
    ASSERT_EQ(0, rc) << how;
    for (size_t i = 0; i < std::size(cases); ++i) {
      std::string out = readFile(tmp.file(targets[i]));
      ASSERT_EQ(expected[i].size(), out.size()) << cases[i].what << ", " << how;
      ASSERT_TRUE(expected[i] == out) << cases[i].what << ", " << how;
      ASSERT_EQ(0, ::unlink(tmp.file(targets[i]).c_str()));
    }
  }
}

// A malformed hexadecimal entry fails the first chunk of the first file
// that has data, with error 2708, as the plain rewrites do; an empty file
// listed before it is still copied.
TEST_F(BrandPlanTest, MalformedHexEntryFailsTheFirstFileWithData) {
  TempDir tmp;
  b.silentInstall = 1;
  b.setDriverDir(tqText(tmp.path().c_str()));
  b.removeFileList();
  b.setFileList(tqText("zqora##.so, zqtil##.so"), tqText(""));
  b.commonStart = 2;
  b.setSearchList(tqText("0X41G2"), tqText(""));
  tmp.write("zqora26.so", "");
  tmp.write("zqtil26.so", "zqicu26");
  EXPECT_EQ(1, b.UnixCopyFiles());
  EXPECT_EQ(BRD_COPY_FAILED, b.outcomeCode);
  EXPECT_TRUE(errors.contains(2708));
  bool haveFirst = false, haveSecond = false;
  readFile(tmp.file("ABora27.so"), &haveFirst);
  readFile(tmp.file("ABtil27.so"), &haveSecond);
  EXPECT_TRUE(haveFirst);
  EXPECT_FALSE(haveSecond);
  EXPECT_EQ("zqicu26", readFile(tmp.file("zqtil26.so")));
}

// The plan grows on the heap: a failed allocation at any point answers 1
// with the memory error and leaves the plan as it was, so adding the refused
// rewrites again (and preparing again) once memory is back gives the
// complete plan.
TEST(BrdPatchPlan, AllocationFailuresLeaveThePlanUsable) {
  TQ_NEED_FAULT_SEAMS();
  std::vector<Rewrite> rewrites;
  for (int k = 0; k < 70; ++k) {  // past the first growth of every array
    std::string name = "zq" + std::to_string(100 + k);
    rewrites.push_back({name, "AB" + name.substr(2), false});
  }
  auto add = [](BrdPatchPlan& plan, const Rewrite& r) {
    return plan.addPass(tqText(r.pattern.c_str()), tqText(r.replacement.c_str()), r.pattern.size(),
                        BRD_PASS_EVERY_POSITION);
  };
  unsigned long points = tqtest::sweepAllocationFaults([&](tqtest::FaultTry& t) {
    BrdPatchPlan plan;
    std::vector<const Rewrite*> refused;
    int prepared = t.run([&] {
      for (const Rewrite& r : rewrites) {
        if (add(plan, r) != 0) refused.push_back(&r);
      }
      return plan.prepare();
    });
    EXPECT_EQ(t.faulted(), !refused.empty() || prepared != 0);
    EXPECT_EQ(t.faulted(), t.errors().contains(30190));
    for (const Rewrite* r : refused) ASSERT_EQ(0, add(plan, *r));
    ASSERT_EQ(0, plan.prepare());
    ASSERT_EQ(rewrites.size(), plan.passCount());
    std::string data = "zq105 zq169 zq100zq1";
    std::string model = data;
    modelRewrite(model, rewrites);
    plan.apply(tqText(&data[0]), data.size());
    EXPECT_EQ(model, data);
  });
  EXPECT_GT(points, 0u);
}

}  // namespace
