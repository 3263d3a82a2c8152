// The fast chunk rewriter: the same bytes as running a list of same-length
// rewrites over a chunk one after another, each a full left-to-right scan,
// at a small part of the cost.
//
// Most chunks of a driver file hold none of the names being sought, yet the
// plain rewrites scan every chunk once per name (thirty and more scans).
// Here one scan per chunk notes which patterns occur at all; only their
// rewrites run.  A rewrite can also create an occurrence of a later pattern
// out of its replacement bytes and their neighbours, so every stretch a
// rewrite has written is remembered, and a later pattern that was absent
// from the chunk still runs when it shows up next to one of them.  Rewrites
// that run do so with exactly the plain semantics, so the result is always
// the sequential one.
#ifndef TQ_BRANDING_BRDFAST_H
#define TQ_BRANDING_BRDFAST_H

// How a rewrite walks the chunk after a match.
enum BrdPassKind {
  // The next position examined is the one after the match start, in the
  // rewritten data (the shared-name, own-name and search-entry rewrites).
  BRD_PASS_EVERY_POSITION = 0,
  // The next position examined is the one after the rewritten bytes, so
  // matches never overlap (the message-prefix rewrite).
  BRD_PASS_NON_OVERLAPPING = 1
};

class BrdPatchPlan {
 public:
  BrdPatchPlan();
  ~BrdPatchPlan();
  BrdPatchPlan(const BrdPatchPlan&) = delete;
  BrdPatchPlan& operator=(const BrdPatchPlan&) = delete;

  // Forgets every rewrite; the memory is kept for the next file.
  void clear();

  // Appends a rewrite of every occurrence of the LENGTH bytes of PATTERN by
  // the LENGTH bytes of REPLACEMENT (both copied).  A rewrite of no bytes, or
  // of bytes by the same bytes, changes nothing and is not kept.  0, or 1
  // with the memory error recorded.
  int addPass(const unsigned char* pattern, const unsigned char* replacement, unsigned long length,
              BrdPassKind kind);

  // Builds the scan tables over the rewrites added since clear(); call once
  // after the last addPass and before apply.  0, or 1 with the memory error
  // recorded.
  int prepare();

  // Rewrites the chunk as the rewrites, in the order added, would one after
  // another.
  void apply(unsigned char* chunk, unsigned long length);

  // Rewrites kept (for the benchmark and tests).
  unsigned int passCount() const { return count; }

  // Which scan finds the candidates: the widest the processor has (the
  // default), or a narrower one, so tests and benchmarks reach every path.
  enum Scan { SCAN_WIDEST, SCAN_32_BYTES, SCAN_16_BYTES, SCAN_BYTEWISE };
  static void setScan(Scan scan);

 private:
  struct Pass {
    unsigned long pattern;      // offset in the byte store
    unsigned long replacement;  // offset in the byte store
    unsigned long length;
    BrdPassKind kind;
    unsigned int anchorOffset;  // where the anchor stands inside the pattern
  };
  // Two bytes (or one, when SINGLE) that every occurrence of a pattern holds
  // at a known offset: the scan looks for these only.
  struct Anchor {
    unsigned char first;
    unsigned char second;
    bool single;
    unsigned int firstPass;  // head of the list of passes sharing it
    unsigned int lastPass;   // its tail
  };
  // A stretch [start, end) of the chunk that a rewrite has written.
  struct Region {
    unsigned long start;
    unsigned long end;
  };

  int reserveBytes(unsigned long more);
  int reservePasses();
  void chooseAnchor(unsigned int pass);
  unsigned int findAnchor(unsigned char first, unsigned char second, bool single) const;
  void scanChunk(const unsigned char* chunk, unsigned long length);
  void checkCandidates(const unsigned char* chunk, unsigned long length, unsigned long at);
  void checkAnchor(const unsigned char* chunk, unsigned long length, unsigned long at,
                   unsigned int anchor);
  bool createdNearRegions(const unsigned char* chunk, unsigned long length,
                          const Pass& pass) const;
  void runPass(unsigned char* chunk, unsigned long length, const Pass& pass, unsigned long from,
               unsigned long to);
  void noteRegion(unsigned long start, unsigned long end);

  unsigned char* bytes = nullptr;  // patterns and replacements
  unsigned long bytesUsed = 0;
  unsigned long bytesCap = 0;
  Pass* passes = nullptr;
  unsigned int* nextSameAnchor = nullptr;  // per pass: next pass of its anchor, or count
  unsigned char* found = nullptr;          // per pass, for the chunk being scanned
  // Per pass, when found: the first and the last position where the
  // pattern starts in the chunk as scanned.
  unsigned long* firstAt = nullptr;
  unsigned long* lastAt = nullptr;
  unsigned int count = 0;
  unsigned int passCap = 0;
  Anchor* anchors = nullptr;  // one per pass at most
  unsigned int anchorCount = 0;
  // Anchor lookup by byte pair and by single byte: anchor index + 1, or 0.
  unsigned int* pairAnchor = nullptr;  // 65536 entries
  unsigned int singleAnchor[256];
  static constexpr unsigned int kMaxRegions = 64;
  Region regions[kMaxRegions];
  unsigned int regionCount = 0;
  bool regionsOverflowed = false;
};

#endif
