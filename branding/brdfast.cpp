// The fast chunk rewriter (see brdfast.h for why it gives the plain result).
#include "branding/brdfast.h"

#include <assert.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TQ_BRD_X86 1
#else
#define TQ_BRD_X86 0
#endif

#include "runtime/but.h"
#include "runtime/ram.h"

namespace {

constexpr unsigned int kRowBytes = 256 * sizeof(unsigned short);
// An anchor shared by this many fixed passes or more has them grouped.
constexpr unsigned int kGroupFrom = 8;
// The vector scan compares every position with each anchor; beyond this
// many anchors a table lookup per position is cheaper.
constexpr unsigned int kMaxVectorAnchors = 64;

// How likely a byte is to be common in driver files: zero and 0xff fill
// padding and tables, blanks and lower-case letters fill texts (messages,
// symbol names), digits are rarer.  An anchor of rarer bytes gives fewer
// candidates to check.  Names that share their digits then share one
// anchor: a set of many listed names keeps few anchors, and the vector scan.
unsigned int byteWeight(unsigned char c) {
  if (c == 0x00 || c == 0xff) return 4;
  if (c == ' ') return 3;
  if (c >= 'a' && c <= 'z') return 2;
  return 1;
}

// The anchors as the vector scans take them: pairs and single bytes apart,
// so the inner loops have no branch.
struct VectorAnchors {
  unsigned char first[kMaxVectorAnchors];
  unsigned char second[kMaxVectorAnchors];
  unsigned int pairs;
  unsigned char single[kMaxVectorAnchors];
  unsigned int singles;
  // The pairs as two tables of 16 entries indexed by the low four bits of
  // a byte (a byte shuffle looks a whole vector up at once): the pair's
  // first byte, and the byte that must follow it.  A position is a candidate when
  // its byte equals its entry in the first table and the next byte its
  // entry in the second.  Made when two pairs or more have first bytes
  // below 0x80 (the shuffle answers 0 for the others) with four low bits
  // all different; then every pair costs two lookups and two compares for
  // all, where the compares otherwise grow with the pairs.  Measured on one
  // 266 KiB buffer: 37 GB/s whatever the pairs, against 25 GB/s for two
  // pairs compared one by one, 18 for three and 10 for six.
  // The shuffle looks up within each 16-byte lane of a vector, so the
  // tables are repeated for the four lanes of the widest.
  bool nibbles;
  unsigned char nibbleFirst[64];
  unsigned char nibbleSecond[64];
};

// Fills A's nibble tables and sets A.nibbles when its pairs allow them.
void makeNibbleTables(VectorAnchors& a) {
  a.nibbles = false;
  if (a.pairs < 2) return;
  for (unsigned int j = 0; j < 16; ++j) {
    // No byte whose low four bits are J equals J ^ 1: an entry no pair
    // uses matches nothing.
    a.nibbleFirst[j] = static_cast<unsigned char>(j ^ 1);
    a.nibbleSecond[j] = 0;
  }
  unsigned int used = 0;
  for (unsigned int k = 0; k < a.pairs; ++k) {
    unsigned int low = a.first[k] & 15u;
    if (a.first[k] >= 0x80 || (used & 1u << low) != 0) return;
    used |= 1u << low;
    a.nibbleFirst[low] = a.first[k];
    a.nibbleSecond[low] = a.second[k];
  }
  for (unsigned int lane = 1; lane < 4; ++lane) {
    BUTMEMCP(a.nibbleFirst + 16 * lane, a.nibbleFirst, 16);
    BUTMEMCP(a.nibbleSecond + 16 * lane, a.nibbleSecond, 16);
  }
  a.nibbles = true;
}

// Each scan returns the bit mask of the candidate positions of the first
// block at or after *AT that has any (bit k = position *AT + k, the block
// starting at *AT) and its size in *STEP; or 0 with *AT at the first
// position not scanned.  A block is scanned only when the byte after it is
// in the chunk, since the pairs look one byte ahead.
#if TQ_BRD_X86
// The anchors of A as the 32-byte scan compares them.
struct Avx2Anchors {
  __m256i first[kMaxVectorAnchors];
  __m256i second[kMaxVectorAnchors];
  __m256i single[kMaxVectorAnchors];
  __m256i nibbleFirst;
  __m256i nibbleSecond;
  unsigned int pairs;  // compared one by one: none when the nibble tables hold them
  unsigned int singles;
};

__attribute__((target("avx2"))) inline __m256i hitsAvx2(const unsigned char* p,
                                                        const Avx2Anchors& a, bool nibbles) {
  __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  __m256i hit = _mm256_setzero_si256();
  if (nibbles) {
    hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(a.nibbleFirst, v0), v0),
                           _mm256_cmpeq_epi8(_mm256_shuffle_epi8(a.nibbleSecond, v0), v1));
  }
  for (unsigned int k = 0; k < a.pairs; ++k) {
    hit = _mm256_or_si256(hit, _mm256_and_si256(_mm256_cmpeq_epi8(v0, a.first[k]),
                                                _mm256_cmpeq_epi8(v1, a.second[k])));
  }
  for (unsigned int k = 0; k < a.singles; ++k) {
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v0, a.single[k]));
  }
  return hit;
}

// The scan's loops, with the pairs in the nibble tables (NIBBLES) or
// compared one by one: the choice is made once per chunk, not per block.
template <bool kNibbles>
__attribute__((target("avx2"))) unsigned long scanAvx2Blocks(const unsigned char* chunk,
                                                             unsigned long length,
                                                             const Avx2Anchors& a,
                                                             unsigned long* at,
                                                             unsigned int* step) {
  unsigned long i = *at;
  // Two blocks of 32 per round: one test and one branch for 64 positions.
  for (; i + 65 <= length; i += 64) {
    __m256i h0 = hitsAvx2(chunk + i, a, kNibbles);
    __m256i h1 = hitsAvx2(chunk + i + 32, a, kNibbles);
    if (_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1))) continue;
    *at = i;
    *step = 64;
    unsigned long low = static_cast<unsigned int>(_mm256_movemask_epi8(h0));
    unsigned long high = static_cast<unsigned int>(_mm256_movemask_epi8(h1));
    return low | high << 32;
  }
  for (; i + 33 <= length; i += 32) {
    __m256i h = hitsAvx2(chunk + i, a, kNibbles);
    unsigned int mask = static_cast<unsigned int>(_mm256_movemask_epi8(h));
    if (mask == 0) continue;
    *at = i;
    *step = 32;
    return mask;
  }
  *at = i;
  return 0;
}

__attribute__((target("avx2"))) unsigned long scanAvx2(const unsigned char* chunk,
                                                       unsigned long length, const VectorAnchors& a,
                                                       unsigned long* at, unsigned int* step) {
  Avx2Anchors v;
  v.pairs = a.nibbles ? 0 : a.pairs;
  v.singles = a.singles;
  for (unsigned int k = 0; k < v.pairs; ++k) {
    v.first[k] = _mm256_set1_epi8(static_cast<char>(a.first[k]));
    v.second[k] = _mm256_set1_epi8(static_cast<char>(a.second[k]));
  }
  for (unsigned int k = 0; k < a.singles; ++k) {
    v.single[k] = _mm256_set1_epi8(static_cast<char>(a.single[k]));
  }
  if (!a.nibbles) return scanAvx2Blocks<false>(chunk, length, v, at, step);
  v.nibbleFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.nibbleFirst));
  v.nibbleSecond = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.nibbleSecond));
  return scanAvx2Blocks<true>(chunk, length, v, at, step);
}

// The anchors of A as the 64-byte scan compares them.
struct Avx512Anchors {
  __m512i first[kMaxVectorAnchors];
  __m512i second[kMaxVectorAnchors];
  __m512i single[kMaxVectorAnchors];
  __m512i nibbleFirst;
  __m512i nibbleSecond;
  unsigned int pairs;  // compared one by one: none when the nibble tables hold them
  unsigned int singles;
};

template <bool kNibbles>
__attribute__((target("avx512bw"))) unsigned long scanAvx512Blocks(const unsigned char* chunk,
                                                                   unsigned long length,
                                                                   const Avx512Anchors& a,
                                                                   unsigned long* at,
                                                                   unsigned int* step) {
  unsigned long i = *at;
  for (; i + 65 <= length; i += 64) {
    __m512i v0 = _mm512_loadu_si512(chunk + i);
    __m512i v1 = _mm512_loadu_si512(chunk + i + 1);
    __mmask64 hit = 0;
    if (kNibbles) {
      hit = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(a.nibbleFirst, v0), v0) &
            _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(a.nibbleSecond, v0), v1);
    }
    for (unsigned int k = 0; k < a.pairs; ++k) {
      hit |= _mm512_cmpeq_epi8_mask(v0, a.first[k]) & _mm512_cmpeq_epi8_mask(v1, a.second[k]);
    }
    for (unsigned int k = 0; k < a.singles; ++k) hit |= _mm512_cmpeq_epi8_mask(v0, a.single[k]);
    if (hit == 0) continue;
    *at = i;
    *step = 64;
    return hit;
  }
  *at = i;
  return 0;
}

__attribute__((target("avx512bw"))) unsigned long scanAvx512(const unsigned char* chunk,
                                                             unsigned long length,
                                                             const VectorAnchors& a,
                                                             unsigned long* at,
                                                             unsigned int* step) {
  Avx512Anchors v;
  v.pairs = a.nibbles ? 0 : a.pairs;
  v.singles = a.singles;
  for (unsigned int k = 0; k < v.pairs; ++k) {
    v.first[k] = _mm512_set1_epi8(static_cast<char>(a.first[k]));
    v.second[k] = _mm512_set1_epi8(static_cast<char>(a.second[k]));
  }
  for (unsigned int k = 0; k < a.singles; ++k) {
    v.single[k] = _mm512_set1_epi8(static_cast<char>(a.single[k]));
  }
  if (!a.nibbles) return scanAvx512Blocks<false>(chunk, length, v, at, step);
  v.nibbleFirst = _mm512_loadu_si512(a.nibbleFirst);
  v.nibbleSecond = _mm512_loadu_si512(a.nibbleSecond);
  return scanAvx512Blocks<true>(chunk, length, v, at, step);
}

unsigned long scanSse2(const unsigned char* chunk, unsigned long length, const VectorAnchors& a,
                       unsigned long* at, unsigned int* step) {
  __m128i first[kMaxVectorAnchors];
  __m128i second[kMaxVectorAnchors];
  __m128i single[kMaxVectorAnchors];
  for (unsigned int k = 0; k < a.pairs; ++k) {
    first[k] = _mm_set1_epi8(static_cast<char>(a.first[k]));
    second[k] = _mm_set1_epi8(static_cast<char>(a.second[k]));
  }
  for (unsigned int k = 0; k < a.singles; ++k) {
    single[k] = _mm_set1_epi8(static_cast<char>(a.single[k]));
  }
  unsigned long i = *at;
  for (; i + 17 <= length; i += 16) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i + 1));
    __m128i hit = _mm_setzero_si128();
    for (unsigned int k = 0; k < a.pairs; ++k) {
      hit = _mm_or_si128(
          hit, _mm_and_si128(_mm_cmpeq_epi8(v0, first[k]), _mm_cmpeq_epi8(v1, second[k])));
    }
    for (unsigned int k = 0; k < a.singles; ++k) {
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v0, single[k]));
    }
    unsigned int mask = static_cast<unsigned int>(_mm_movemask_epi8(hit));
    if (mask == 0) continue;
    *at = i;
    *step = 16;
    return mask;
  }
  *at = i;
  return 0;
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

bool haveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512bw");
  return have;
}
#endif

// Process-wide; only tests and benchmarks change it.
BrdPatchPlan::Scan scanChoice = BrdPatchPlan::SCAN_WIDEST;

}  // namespace

void BrdPatchPlan::setScan(Scan scan) { scanChoice = scan; }

BrdPatchPlan::BrdPatchPlan() {
  memZero(singleAnchor, sizeof singleAnchor);
  for (unsigned int c = 0; c < 256; ++c) {
    pairRow[c] = nullptr;
    rowUse[c] = 0;
  }
}

BrdPatchPlan::~BrdPatchPlan() {
  ramFreeC(bytes);
  ramFreeC(passes);
  ramFreeC(nextSameAnchor);
  ramFreeC(found);
  ramFreeC(firstAt);
  ramFreeC(lastAt);
  ramFreeC(anchors);
  ramFreeC(grouped);
  ramFreeC(groupStarts);
  for (unsigned int c = 0; c < 256; ++c) ramFreeC(pairRow[c]);
  for (unsigned int k = 0; k < spareCount; ++k) ramFreeC(spareRows[k]);
}

void BrdPatchPlan::clear() {
  forgetAnchors();
  count = 0;
  bytesUsed = 0;
  longest = 0;
  prepared = false;
}

void BrdPatchPlan::forgetAnchors() {
  for (unsigned int k = 0; k < anchorCount; ++k) {
    setAnchor(anchors[k].first, anchors[k].second, anchors[k].single, 0);
  }
  anchorCount = 0;
  groupCount = 0;
  for (unsigned int p = 0; p < count; ++p) passes[p].anchor = 0;
}

int BrdPatchPlan::reserveBytes(unsigned long more) {
  if (bytesUsed + more <= bytesCap) return 0;
  unsigned long cap = bytesCap == 0 ? 4096 : bytesCap;
  while (cap < bytesUsed + more) cap *= 2;
  void* grown = ramRealloc(bytes, cap);
  if (grown == nullptr) return 1;  // memory error recorded
  bytes = static_cast<unsigned char*>(grown);
  bytesCap = cap;
  return 0;
}

int BrdPatchPlan::reservePasses() {
  if (count < passCap) return 0;
  if (count >= kMaxPasses) {
    // More rewrites than the two-byte lookup tables can name: a list of
    // names no product description holds; treated as memory running out.
    ramAddMemoryError();
    return 1;
  }
  unsigned int cap = passCap == 0 ? 64 : passCap * 2;
  // passCap changes only once every array has grown, so after a failure
  // the plan goes on working at its old size.
  void* p = ramRealloc(passes, cap * sizeof(Pass));
  if (p == nullptr) return 1;
  passes = static_cast<Pass*>(p);
  void* n = ramRealloc(nextSameAnchor, cap * sizeof(unsigned int));
  if (n == nullptr) return 1;
  nextSameAnchor = static_cast<unsigned int*>(n);
  void* f = ramRealloc(found, cap);
  if (f == nullptr) return 1;
  found = static_cast<unsigned char*>(f);
  void* first = ramRealloc(firstAt, cap * sizeof(unsigned long));
  if (first == nullptr) return 1;
  firstAt = static_cast<unsigned long*>(first);
  void* last = ramRealloc(lastAt, cap * sizeof(unsigned long));
  if (last == nullptr) return 1;
  lastAt = static_cast<unsigned long*>(last);
  void* a = ramRealloc(anchors, cap * sizeof(Anchor));
  if (a == nullptr) return 1;
  anchors = static_cast<Anchor*>(a);
  passCap = cap;
  return 0;
}

int BrdPatchPlan::reserveRows(unsigned int spare) {
  while (spareCount < spare && rowCount < 256) {
    void* row = ramAllocZeroed(kRowBytes);
    if (row == nullptr) return 1;  // memory error recorded
    spareRows[spareCount++] = static_cast<unsigned short*>(row);
    ++rowCount;
  }
  return 0;
}

int BrdPatchPlan::addPass(const unsigned char* pattern, const unsigned char* replacement,
                          unsigned long length, BrdPassKind kind) {
  if (length == 0 || BUTMMCMP(pattern, replacement, length) == 0) return 0;
  unsigned int index = 0;
  if (newPass(length, kind, &index) != 0) return 1;
  Pass& pass = passes[index];
  BUTMEMCP(bytes + pass.pattern, pattern, length);
  BUTMEMCP(bytes + pass.replacement, replacement, length);
  pass.length = length;
  pass.active = true;
  if (length > longest) longest = length;
  return 0;
}

int BrdPatchPlan::addSlot(unsigned long capacity, BrdPassKind kind, unsigned int* slot) {
  if (newPass(capacity, kind, slot) != 0) return 1;
  passes[*slot].slot = true;
  return 0;
}

int BrdPatchPlan::newPass(unsigned long capacity, BrdPassKind kind, unsigned int* slot) {
  if (reservePasses() != 0 || reserveBytes(2 * capacity) != 0) return 1;
  Pass& pass = passes[count];
  pass.pattern = bytesUsed;
  pass.replacement = bytesUsed + capacity;
  bytesUsed += 2 * capacity;
  pass.length = 0;
  pass.capacity = capacity;
  pass.kind = kind;
  pass.active = false;
  pass.anchor = 0;
  pass.anchorOffset = 0;
  pass.slot = false;
  *slot = count++;
  return 0;
}

void BrdPatchPlan::setSlot(unsigned int slot, const unsigned char* pattern,
                           const unsigned char* replacement, unsigned long length) {
  assert(slot < count && length <= passes[slot].capacity && prepared &&
         "a slot set within its capacity, after prepare");
  Pass& pass = passes[slot];
  if (pass.active) dropAnchor(slot);
  pass.active = length != 0 && BUTMMCMP(pattern, replacement, length) != 0;
  pass.length = length;
  if (!pass.active) return;
  BUTMEMCP(bytes + pass.pattern, pattern, length);
  BUTMEMCP(bytes + pass.replacement, replacement, length);
  if (length > longest) longest = length;
  chooseAnchor(slot);
}

unsigned int BrdPatchPlan::findAnchor(unsigned char first, unsigned char second,
                                      bool single) const {
  if (single) return singleAnchor[first];
  return pairRow[first] != nullptr ? pairRow[first][second] : 0;
}

void BrdPatchPlan::setAnchor(unsigned char first, unsigned char second, bool single,
                             unsigned int slot) {
  unsigned short value = static_cast<unsigned short>(slot);
  if (single) {
    singleAnchor[first] = value;
    return;
  }
  unsigned short*& row = pairRow[first];
  if (value == 0) {
    if (row == nullptr || row[second] == 0) return;
    row[second] = 0;
    if (--rowUse[first] == 0) {
      spareRows[spareCount++] = row;
      row = nullptr;
    }
    return;
  }
  if (row == nullptr) {
    assert(spareCount > 0 && "a spare row for every anchor that needs one");
    row = spareRows[--spareCount];
  }
  if (row[second] == 0) ++rowUse[first];
  row[second] = value;
}

void BrdPatchPlan::chooseAnchor(unsigned int index) {
  Pass& pass = passes[index];
  const unsigned char* pattern = bytes + pass.pattern;
  bool single = pass.length == 1;
  unsigned int best = 0;
  if (!single) {
    // Prefer a pair another pattern already uses (one anchor less to
    // compare), then the pair of rarest bytes, then the first.
    unsigned int bestScore = ~0u;
    for (unsigned int o = 0; o + 1 < pass.length; ++o) {
      unsigned int score = findAnchor(pattern[o], pattern[o + 1], false) != 0
                               ? 0
                               : byteWeight(pattern[o]) + byteWeight(pattern[o + 1]);
      if (score < bestScore) {
        bestScore = score;
        best = o;
      }
    }
  }
  pass.anchorOffset = best;
  unsigned char first = pattern[best];
  unsigned char second = single ? 0 : pattern[best + 1];
  unsigned int slot = findAnchor(first, second, single);
  if (slot == 0) {
    Anchor& a = anchors[anchorCount++];
    a.first = first;
    a.second = second;
    a.single = single;
    a.firstPass = count;  // empty list
    a.lastPass = count;
    a.group = kNoGroup;
    slot = anchorCount;
    setAnchor(first, second, single, slot);
  }
  // Appended at the list's end; the order of a list does not matter, each
  // pass notes its own occurrences.
  pass.anchor = slot;
  Anchor& a = anchors[slot - 1];
  nextSameAnchor[index] = count;
  if (a.firstPass == count) {
    a.firstPass = index;
  } else {
    nextSameAnchor[a.lastPass] = index;
  }
  a.lastPass = index;
}

void BrdPatchPlan::dropAnchor(unsigned int index) {
  unsigned int k = passes[index].anchor - 1;
  passes[index].anchor = 0;
  Anchor& a = anchors[k];
  unsigned int before = count;
  for (unsigned int p = a.firstPass; p != index; p = nextSameAnchor[p]) before = p;
  if (before == count) {
    a.firstPass = nextSameAnchor[index];
  } else {
    nextSameAnchor[before] = nextSameAnchor[index];
  }
  if (a.lastPass == index) a.lastPass = before;
  if (a.firstPass != count || a.group != kNoGroup) return;
  // An anchor no pass uses would still cost the scan: the last one takes
  // its place, so that the anchors stay few as file after file sets a slot.
  setAnchor(a.first, a.second, a.single, 0);
  unsigned int last = --anchorCount;
  if (k == last) return;
  anchors[k] = anchors[last];
  setAnchor(anchors[k].first, anchors[k].second, anchors[k].single, k + 1);
  for (unsigned int p = anchors[k].firstPass; p < count; p = nextSameAnchor[p]) {
    passes[p].anchor = k + 1;
  }
  if (anchors[k].group == kNoGroup) return;
  const unsigned int* start = groupStarts + anchors[k].group * (kGroupKeys + 1);
  for (unsigned int i = start[0]; i < start[kGroupKeys]; ++i) passes[grouped[i]].anchor = k + 1;
}

unsigned int BrdPatchPlan::fixedPasses(const Anchor& a) const {
  unsigned int n = 0;
  for (unsigned int p = a.firstPass; p < count; p = nextSameAnchor[p]) n += !passes[p].slot;
  return n;
}

int BrdPatchPlan::groupLongLists() {
  unsigned int groups = 0;
  for (unsigned int k = 0; k < anchorCount; ++k) groups += fixedPasses(anchors[k]) >= kGroupFrom;
  if (groups == 0) return 0;
  if (groups > groupCap) {
    void* starts = ramRealloc(groupStarts, groups * (kGroupKeys + 1) * sizeof(unsigned int));
    if (starts == nullptr) return 1;  // memory error recorded
    groupStarts = static_cast<unsigned int*>(starts);
    groupCap = groups;
  }
  // At most one grouped pass per pass: sized once for the plan's passes.
  void* g = ramRealloc(grouped, passCap * sizeof(unsigned int));
  if (g == nullptr) return 1;  // memory error recorded
  grouped = static_cast<unsigned int*>(g);
  unsigned int used = 0;
  for (unsigned int k = 0; k < anchorCount; ++k) {
    unsigned int n = fixedPasses(anchors[k]);
    if (n < kGroupFrom) continue;
    groupList(anchors[k], used);
    used += n;
  }
  return 0;
}

void BrdPatchPlan::groupList(Anchor& a, unsigned int used) {
  // Counted per key, then placed by a running sum; the list keeps the
  // slots alone.
  unsigned int* start = groupStarts + groupCount * (kGroupKeys + 1);
  for (unsigned int key = 0; key <= kGroupKeys; ++key) start[key] = 0;
  auto keyOf = [&](unsigned int p) {
    const Pass& pass = passes[p];
    if (pass.anchorOffset == 0) return kStartsWithAnchor;
    return static_cast<unsigned int>(bytes[pass.pattern + pass.anchorOffset - 1]);
  };
  for (unsigned int p = a.firstPass; p < count; p = nextSameAnchor[p]) {
    if (!passes[p].slot) ++start[keyOf(p) + 1];
  }
  start[0] = used;
  for (unsigned int key = 1; key <= kGroupKeys; ++key) start[key] += start[key - 1];
  unsigned int head = count;
  unsigned int tail = count;
  for (unsigned int p = a.firstPass, next = 0; p < count; p = next) {
    next = nextSameAnchor[p];
    if (!passes[p].slot) {
      grouped[start[keyOf(p)]++] = p;
      continue;
    }
    nextSameAnchor[p] = count;
    if (head == count) {
      head = p;
    } else {
      nextSameAnchor[tail] = p;
    }
    tail = p;
  }
  // Each start[key] now stands at its group's end: shift back by one.
  for (unsigned int key = kGroupKeys; key > 0; --key) start[key] = start[key - 1];
  start[0] = used;
  a.firstPass = head;
  a.lastPass = tail;
  a.group = groupCount++;
}

int BrdPatchPlan::prepare() {
  // The lists are rebuilt from scratch: forget the anchors of an earlier
  // prepare on the same passes.
  forgetAnchors();
  prepared = false;
  unsigned int slots = 0;
  for (unsigned int p = 0; p < count; ++p) {
    slots += passes[p].slot;
    if (!passes[p].active) continue;
    if (reserveRows(1) != 0) return 1;  // memory error recorded
    chooseAnchor(p);
  }
  // Each slot set later takes at most one more row.
  if (groupLongLists() != 0 || reserveRows(slots) != 0) return 1;  // memory error recorded
  prepared = true;
  return 0;
}

void BrdPatchPlan::noteFound(unsigned int p, unsigned long start) {
  if (!found[p]) {
    found[p] = 1;
    if (p < foundFrom) foundFrom = p;
    if (p >= foundTo) foundTo = p + 1;
    firstAt[p] = start;
    lastAt[p] = start;
    return;
  }
  if (start < firstAt[p]) firstAt[p] = start;
  if (start > lastAt[p]) lastAt[p] = start;
}

void BrdPatchPlan::checkPass(const unsigned char* chunk, unsigned long length, unsigned long at,
                             unsigned int p) {
  const Pass& pass = passes[p];
  if (at < pass.anchorOffset) return;
  unsigned long start = at - pass.anchorOffset;
  if (start + pass.length > length) return;
  // The first byte alone turns away most of a long list sharing the anchor.
  const unsigned char* pattern = bytes + pass.pattern;
  if (chunk[start] != pattern[0] || BUTMMCMP(chunk + start, pattern, pass.length) != 0) return;
  noteFound(p, start);
}

void BrdPatchPlan::checkAnchor(const unsigned char* chunk, unsigned long length, unsigned long at,
                               unsigned int anchor, unsigned int after) {
  const Anchor& a = anchors[anchor];
  for (unsigned int p = a.firstPass; p < count; p = nextSameAnchor[p]) {
    if (p >= after) checkPass(chunk, length, at, p);
  }
  if (a.group == kNoGroup) return;
  // A grouped pass can match here only if the byte before the anchor is
  // the one before it in its pattern, or if its pattern starts with it.
  const unsigned int* start = groupStarts + a.group * (kGroupKeys + 1);
  auto checkGroup = [&](unsigned int key) {
    for (unsigned int i = start[key]; i < start[key + 1]; ++i) {
      if (grouped[i] >= after) checkPass(chunk, length, at, grouped[i]);
    }
  };
  checkGroup(kStartsWithAnchor);
  if (at > 0) checkGroup(chunk[at - 1]);
}

void BrdPatchPlan::checkCandidates(const unsigned char* chunk, unsigned long length,
                                   unsigned long at, unsigned int after) {
  unsigned int single = singleAnchor[chunk[at]];
  if (single != 0) checkAnchor(chunk, length, at, single - 1, after);
  const unsigned short* row = pairRow[chunk[at]];
  if (row != nullptr && at + 1 < length) {
    unsigned int pair = row[chunk[at + 1]];
    if (pair != 0) checkAnchor(chunk, length, at, pair - 1, after);
  }
}

void BrdPatchPlan::scanChunk(const unsigned char* chunk, unsigned long length) {
  memZero(found, count);
  foundFrom = count;
  foundTo = 0;
  unsigned long i = 0;
#if TQ_BRD_X86
  if (anchorCount <= kMaxVectorAnchors && scanChoice != SCAN_BYTEWISE) {
    VectorAnchors a;
    a.pairs = 0;
    a.singles = 0;
    a.nibbles = false;
    for (unsigned int k = 0; k < anchorCount; ++k) {
      if (anchors[k].single) {
        a.single[a.singles++] = anchors[k].first;
      } else {
        a.first[a.pairs] = anchors[k].first;
        a.second[a.pairs++] = anchors[k].second;
      }
    }
    bool widest = scanChoice == SCAN_WIDEST && haveAvx512();
    bool wide = (scanChoice == SCAN_WIDEST || scanChoice == SCAN_32_BYTES) && haveAvx2();
    // The 16-byte scan is plain SSE2, which has no byte shuffle.
    if (widest || wide) makeNibbleTables(a);
    for (;;) {
      unsigned int step = 0;
      unsigned long mask = widest ? scanAvx512(chunk, length, a, &i, &step)
                           : wide ? scanAvx2(chunk, length, a, &i, &step)
                                  : scanSse2(chunk, length, a, &i, &step);
      if (mask == 0) break;  // i is the first position not scanned
      while (mask != 0) {
        unsigned int bit = static_cast<unsigned int>(__builtin_ctzl(mask));
        mask &= mask - 1;
        checkCandidates(chunk, length, i + bit, 0);
      }
      i += step;
    }
  }
#endif
  // A position of its own: the vector scans take I's address, which would
  // make the compiler store I back at every byte.
  for (unsigned long at = i; at < length; ++at) {
    unsigned char c = chunk[at];
    if (singleAnchor[c] == 0 &&
        (pairRow[c] == nullptr || at + 1 >= length || pairRow[c][chunk[at + 1]] == 0)) {
      continue;
    }
    checkCandidates(chunk, length, at, 0);
  }
}

void BrdPatchPlan::rescanAround(const unsigned char* chunk, unsigned long length,
                                unsigned long start, unsigned long end, unsigned int after) {
  // An occurrence that holds a byte of [START, END) starts less than a
  // pattern's length before START and has its anchor before the end of
  // the pattern that starts last, at END - 1.
  unsigned long from = start + 1 >= longest ? start + 1 - longest : 0;
  unsigned long to = end + longest - 1 < length ? end + longest - 1 : length;
  for (unsigned long at = from; at < to; ++at) checkCandidates(chunk, length, at, after);
}

unsigned long BrdPatchPlan::nextMatch(const unsigned char* chunk, unsigned long length,
                                      unsigned int index, unsigned long from,
                                      unsigned long to) const {
  const Pass& pass = passes[index];
  const unsigned char* pattern = bytes + pass.pattern;
  unsigned long n = pass.length;
  if (n > length || from >= to || from > length - n) return length;
  unsigned long lastStart = to - 1 < length - n ? to - 1 : length - n;
  // Every match holds the pass's anchor at the same offset, and the
  // anchor's first byte was chosen among the pattern's rarest: memchr over
  // it stops rarely, where a general substring search looks at every byte
  // (a range can span most of a chunk when a name occurs twice in it).
  unsigned long offset = pass.anchorOffset;
  unsigned char first = pattern[offset];
  const unsigned char* end = chunk + lastStart + offset + 1;
  for (const unsigned char* q = chunk + from + offset; q < end; ++q) {
    q = static_cast<const unsigned char*>(memchr(q, first, static_cast<size_t>(end - q)));
    if (q == nullptr) break;
    const unsigned char* start = q - offset;
    if (BUTMMCMP(start, pattern, n) == 0) return static_cast<unsigned long>(start - chunk);
  }
  return length;
}

void BrdPatchPlan::runPass(unsigned char* chunk, unsigned long length, unsigned int index,
                           unsigned long from, unsigned long to) {
  // Only starts in [FROM, TO) can match; a rewrite can create a match that
  // starts up to N - 1 bytes after its own start, so TO follows the matches.
  const Pass& pass = passes[index];
  const unsigned char* replacement = bytes + pass.replacement;
  unsigned long n = pass.length;
  unsigned long step = pass.kind == BRD_PASS_NON_OVERLAPPING ? n : 1;
  unsigned long at = from;
  while (at < to && at + n <= length) {
    unsigned long start = nextMatch(chunk, length, index, at, to);
    if (start == length) return;
    BUTMEMCP(chunk + start, replacement, n);
    // The later rewrites whose pattern this one made run as well.
    rescanAround(chunk, length, start, start + n, index + 1);
    if (start + n > to) to = start + n;
    at = start + step;
  }
}

void BrdPatchPlan::apply(unsigned char* chunk, unsigned long length) {
  if (count == 0 || length == 0) return;
  scanChunk(chunk, length);
  // A rewrite can make a match of a later pass only, which moves foundTo on.
  for (unsigned int p = foundFrom; p < foundTo; ++p) {
    // A match now was in the chunk as scanned, or was made by an earlier
    // rewrite and noted then: either lies between the first and the last
    // start noted.
    if (!found[p] || !passes[p].active || passes[p].length > length) continue;
    runPass(chunk, length, p, firstAt[p], lastAt[p] + 1);
  }
}
