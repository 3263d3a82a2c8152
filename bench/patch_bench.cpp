// The patch engine on one 33280-byte chunk: the plain rewrites (one scan per
// name, entry and the message prefix) against the fast rewriter, for a
// chunk holding none of the names (most chunks of a driver) and one holding
// several.  Throughput is reported in bytes per second of chunk data.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "branding/brand.h"
#include "branding/brdfast.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"

namespace {

// A brand like the generated benchmark set's: 8 drivers, about 30 shared
// files with the extra group, a version entry and a hexadecimal entry.
struct Setup {
  Setup() {
    keeper = new TqErrorList(nullptr, 1);
    TqErrorKeeper::setErrorList(keeper);
    FILE_PREFIX[0] = 'Z';
    FILE_PREFIX[1] = 'Q';
    FILE_PREFIX[2] = '\0';
    b.setPrefix(tqText("AB"));
    b.drvVer[0] = '2';
    b.drvVer[1] = '6';
    b.setMsgPrefix(tqText("Acme"));
    b.setFileList(tqText("zqora##.so, zqtil##.so, zqsyb##.so, zqmsq##.so, zqdbt##.so, zqinf##.so, "
                         "zqpsq##.so, zqtxt##.so"),
                  tqText(""));
    b.commonStart = static_cast<unsigned int>(b.fileList.count);
    b.setFileList(
        tqText("libzqicu##.so, libzqssl##.so, libzqcrypt##.so, libzqkrb##.so, "
               "libzqgss##.so, libzqtrc##.so, libzqsqlp##.so, libzqutil##.so, "
               "libzqxml##.so, libzqnet##.so, libzqcnv##.so, libzqz##.so, libodbcinst.so, "
               "libodbc.so, zqora##.mo, zqtil##.mo, zqsyb##.mo, zqmsq##.mo, zqvorx##.so, "
               "zqvorx##.mo, zqvorx##r.so, zqvorx##s.so, zqkelp##.so, zqkelp##.mo, "
               "zqbrun##.so, zqbrun##.mo, zqbrun##r.so, zqtamz##.so, zqtamz##.mo"),
        tqText(""));
    b.setSearchList(tqText("05.30, 0X7A716472766D6772"), tqText(""));
    b.setBrdVersion(tqText("06.10"));
    b.setBrdSuffix(tqText("27"));
    b.suffixGiven = 1;
    std::memset(oldMsg, 0, sizeof oldMsg);
    std::memset(newMsg, 0, sizeof newMsg);
    std::memcpy(oldMsg, "[Kestrelyne][ODBC ", 18);
    std::memcpy(newMsg, "[Acme][ODBC ", 12);
    b.buildPatchPlan(plan, tqText("zqora26.so"), oldMsg, newMsg, 19);

    std::mt19937 rng(26);
    quiet.resize(kChunkSize);
    for (size_t i = 0; i < quiet.size(); ++i) {
      quiet[i] = i % 4096 < 3000 ? static_cast<char>(rng()) : '\0';
    }
    names = quiet;
    const char* tokens[] = {"zqicu26", "zqora26", "05.30", "zqdrvmgr", "libzqssl26.so",
                            "zqvorx26r"};
    size_t at = 700;
    for (const char* t : tokens) {
      names.replace(at, std::strlen(t), t);
      at += 5000;
    }
    names.replace(at, 19, std::string("[Kestrelyne][ODBC \0", 19));
  }

  void plain(unsigned char* chunk) {
    b.UnixPatchFiles(chunk, static_cast<unsigned int>(kChunkSize), tqText("zqora26.so"));
    b.replaceVendorName(chunk, static_cast<unsigned int>(kChunkSize), oldMsg, 19, newMsg, 19);
  }

  TqErrorList* keeper;
  brand b{tqText("")};
  unsigned char oldMsg[kMsgPrefixBufSize];
  unsigned char newMsg[kMsgPrefixBufSize];
  BrdPatchPlan plan;
  std::string quiet;  // holds none of the names
  std::string names;  // holds seven of them
};

Setup& setup() {
  static Setup s;
  return s;
}

// A chunk without names is left as it is, so it is reused untouched.
void BM_PlainPasses_NoNames(benchmark::State& state) {
  std::string chunk = setup().quiet;
  for (auto _ : state) {
    setup().plain(tqText(&chunk[0]));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkSize);
}

// The argument picks the candidate scan: 0 the widest the processor has,
// 1 32 bytes, 2 16 bytes, 3 byte by byte.
void BM_FastEngine_NoNames(benchmark::State& state) {
  BrdPatchPlan::setScan(static_cast<BrdPatchPlan::Scan>(state.range(0)));
  std::string chunk = setup().quiet;
  for (auto _ : state) {
    setup().plan.apply(tqText(&chunk[0]), kChunkSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkSize);
  state.counters["rewrites"] = setup().plan.passCount();
}

// A chunk with names is rewritten, so each iteration starts from a fresh
// copy; BM_CopyOnly measures that copy alone.
void BM_PlainPasses_WithNames(benchmark::State& state) {
  std::string chunk = setup().names;
  for (auto _ : state) {
    std::memcpy(&chunk[0], setup().names.data(), kChunkSize);
    setup().plain(tqText(&chunk[0]));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkSize);
}

void BM_FastEngine_WithNames(benchmark::State& state) {
  BrdPatchPlan::setScan(static_cast<BrdPatchPlan::Scan>(state.range(0)));
  std::string chunk = setup().names;
  for (auto _ : state) {
    std::memcpy(&chunk[0], setup().names.data(), kChunkSize);
    setup().plan.apply(tqText(&chunk[0]), kChunkSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkSize);
}

void BM_CopyOnly(benchmark::State& state) {
  std::string chunk = setup().names;
  for (auto _ : state) {
    std::memcpy(&chunk[0], setup().names.data(), kChunkSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkSize);
}

BENCHMARK(BM_PlainPasses_NoNames);
BENCHMARK(BM_FastEngine_NoNames)->DenseRange(0, 3);
BENCHMARK(BM_PlainPasses_WithNames);
BENCHMARK(BM_FastEngine_WithNames)->DenseRange(0, 3);
BENCHMARK(BM_CopyOnly);

}  // namespace

BENCHMARK_MAIN();
