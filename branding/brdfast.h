// The fast chunk rewriter: the same bytes as running a list of same-length
// rewrites over a chunk one after another, each a full left-to-right scan,
// at a small part of the cost.
//
// Most chunks of a driver file hold none of the names being sought, yet the
// plain rewrites scan every chunk once per name (thirty and more scans).
// Here one scan per chunk notes which patterns occur at all; only their
// rewrites run.  A rewrite can also create an occurrence of a later pattern
// out of its replacement bytes and their neighbours, so after each
// replacement the positions around it are looked up again, and a later
// pattern that now occurs there runs too.  Rewrites that run do so with
// exactly the plain semantics, so the result is always the sequential one.
//
// A plan is built once per run: the rewrites that differ from file to file
// (the file's own name, and the message prefix, which only some files get)
// are slots whose bytes are set per file, so that a set of many listed
// files does not pay for the whole list of names once per file.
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

  // Appends a rewrite whose bytes are set later, file by file, with
  // setSlot: at most CAPACITY bytes, off until then.  Its index comes back in
  // *SLOT.  0, or 1 with the memory error recorded.
  int addSlot(unsigned long capacity, BrdPassKind kind, unsigned int* slot);

  // Builds the scan tables over the rewrites added since clear(); call once
  // after the last addPass or addSlot and before apply.  0, or 1 with the
  // memory error recorded.
  int prepare();

  // Makes SLOT (from addSlot, after prepare) rewrite every occurrence of the
  // LENGTH bytes of PATTERN by the LENGTH bytes of REPLACEMENT (both copied),
  // in its place among the rewrites; LENGTH 0, or equal bytes, turns it off.
  // LENGTH must not exceed the slot's capacity.
  void setSlot(unsigned int slot, const unsigned char* pattern, const unsigned char* replacement,
               unsigned long length);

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
    unsigned long capacity;     // bytes kept for each of the two
    BrdPassKind kind;
    bool active;                // a slot that is off is not
    unsigned int anchor;        // index of its anchor + 1; 0 while it has none
    unsigned int anchorOffset;  // where the anchor stands inside the pattern
    bool slot;                  // added by addSlot
  };
  // Two bytes (or one, when SINGLE) that every occurrence of a pattern holds
  // at a known offset: the scan looks for these only.
  struct Anchor {
    unsigned char first;
    unsigned char second;
    bool single;
    unsigned int firstPass;  // head of the list of passes sharing it
    unsigned int lastPass;   // its tail
    // A long list of fixed passes is grouped by the byte before the anchor
    // in their pattern, so that a candidate looks only at the passes that
    // can match there: key G (a byte, or kStartsWithAnchor for the passes
    // whose pattern starts with the anchor) holds grouped[groupStart[G] ..
    // groupStart[G + 1]), groupStart being groupStarts + group *
    // (kGroupKeys + 1).  The list then holds the rest: the slots.  No
    // group: group == kNoGroup.
    unsigned int group;
  };
  static constexpr unsigned int kNoGroup = ~0u;
  static constexpr unsigned int kStartsWithAnchor = 256;  // the group key past the bytes
  static constexpr unsigned int kGroupKeys = kStartsWithAnchor + 1;
  int newPass(unsigned long capacity, BrdPassKind kind, unsigned int* index);
  int reserveBytes(unsigned long more);
  int reservePasses();
  int reserveRows(unsigned int spare);
  void chooseAnchor(unsigned int pass);
  void dropAnchor(unsigned int pass);
  void forgetAnchors();
  unsigned int findAnchor(unsigned char first, unsigned char second, bool single) const;
  void setAnchor(unsigned char first, unsigned char second, bool single, unsigned int slot);
  void scanChunk(const unsigned char* chunk, unsigned long length);
  void checkCandidates(const unsigned char* chunk, unsigned long length, unsigned long at,
                       unsigned int after);
  void checkAnchor(const unsigned char* chunk, unsigned long length, unsigned long at,
                   unsigned int anchor, unsigned int after);
  void checkPass(const unsigned char* chunk, unsigned long length, unsigned long at,
                 unsigned int pass);
  // Groups the fixed passes of each anchor that has kGroupFrom or more
  // (see Anchor::group).  0, or 1 with the memory error recorded.
  int groupLongLists();
  unsigned int fixedPasses(const Anchor& a) const;
  // Moves A's fixed passes into its group, from grouped[USED] on.
  void groupList(Anchor& a, unsigned int used);
  void noteFound(unsigned int pass, unsigned long start);
  void rescanAround(const unsigned char* chunk, unsigned long length, unsigned long start,
                    unsigned long end, unsigned int after);
  // The start of the first occurrence of pass INDEX's pattern that starts
  // in [FROM, TO) and ends within LENGTH; LENGTH when there is none.
  unsigned long nextMatch(const unsigned char* chunk, unsigned long length, unsigned int index,
                          unsigned long from, unsigned long to) const;
  void runPass(unsigned char* chunk, unsigned long length, unsigned int index,
               unsigned long from, unsigned long to);

  unsigned char* bytes = nullptr;  // patterns and replacements
  unsigned long bytesUsed = 0;
  unsigned long bytesCap = 0;
  Pass* passes = nullptr;
  unsigned int* nextSameAnchor = nullptr;  // per pass: next pass of its anchor, or count
  unsigned char* found = nullptr;          // per pass, for the chunk being scanned
  // The passes found in the chunk lie in [foundFrom, foundTo): a chunk
  // with none of the names walks none of a long list of passes.
  unsigned int foundFrom = 0;
  unsigned int foundTo = 0;
  // Per pass, when found: the first and the last position where the
  // pattern starts in the chunk as scanned.
  unsigned long* firstAt = nullptr;
  unsigned long* lastAt = nullptr;
  unsigned int count = 0;
  unsigned int passCap = 0;
  unsigned long longest = 0;  // no pattern set since clear() was longer
  Anchor* anchors = nullptr;  // one per pass at most
  unsigned int anchorCount = 0;
  // The groups of the anchors that have one (see Anchor::group).
  unsigned int* grouped = nullptr;      // pass indices, one per grouped pass
  unsigned int* groupStarts = nullptr;  // kGroupKeys + 1 per group
  unsigned int groupCount = 0;
  unsigned int groupCap = 0;  // groups groupStarts has room for
  bool prepared = false;
  // Anchor lookup by single byte and by byte pair: anchor index + 1, or 0.
  // Two bytes an entry: a plan holds at most kMaxPasses rewrites.  A pair
  // is looked up in the row of its first byte, null while no anchor starts
  // with that byte: a plan's anchors start with few different bytes, so
  // the rows take a few KiB where a table of every pair would take 128 KiB
  // to clear for each plan.  Rows that no anchor uses wait, cleared, among
  // the spare rows; prepare() keeps one spare for each slot, so that
  // setSlot never has to allocate.
  unsigned short singleAnchor[256];
  unsigned short* pairRow[256];
  unsigned short rowUse[256];  // anchors in each row
  unsigned short* spareRows[256];
  unsigned int spareCount = 0;
  unsigned int rowCount = 0;  // rows allocated: in use and spare

 public:
  static constexpr unsigned int kMaxPasses = 65535;
};

#endif
