// SQL LIKE matching of 8-bit and UTF-16 text, written once over the walker
// of each width.
//
// The match is the greedy one with a single backtrack point: literals and
// the one-character wildcard consume a character of text each; at a
// many-character wildcard the walk notes where it stands and goes on as if
// the wildcard matched nothing; at a mismatch it returns to the latest
// wildcard and lets it take one more character.  Returning to an earlier
// wildcard is never needed: whatever an earlier one could absorb, the later
// one can absorb as well, so the work stays within the product of the two
// lengths and the text is never copied.
#include "text/strcore.h"
#include "text/strfuncs.h"

namespace {

constexpr unsigned long kNone = ~0UL;

template <class Unit>
struct LikeRules {
  Unit many, one, escape;
  bool ignoreCase;
};

template <class Walker, class Unit>
bool like(const Unit* text, unsigned long n, const Unit* pattern, unsigned long m,
          const LikeRules<Unit>& rules, const Walker& walk) {
  auto is = [&](unsigned long at, unsigned long end, Unit u) {
    return u != 0 && end == at + 1 && pattern[at] == u;
  };
  unsigned long ti = 0, pi = 0;
  unsigned long resumePattern = kNone, resumeText = 0;  // the latest MANY
  while (ti < n) {
    if (pi < m) {
      unsigned long pe = walk.next(pattern, pi, m);
      unsigned long te = walk.next(text, ti, n);
      if (is(pi, pe, rules.escape) && pe < m) {
        // The character after the escape stands for itself.
        unsigned long le = walk.next(pattern, pe, m);
        if (walk.same(text + ti, te - ti, pattern + pe, le - pe, rules.ignoreCase)) {
          ti = te;
          pi = le;
          continue;
        }
      } else if (is(pi, pe, rules.many)) {
        resumePattern = pi = pe;
        resumeText = ti;
        continue;
      } else if (is(pi, pe, rules.one) ||
                 walk.same(text + ti, te - ti, pattern + pi, pe - pi, rules.ignoreCase)) {
        ti = te;
        pi = pe;
        continue;
      }
    }
    if (resumePattern == kNone) return false;
    resumeText = walk.next(text, resumeText, n);
    ti = resumeText;
    pi = resumePattern;
  }
  // The text is used up: only wildcards that match nothing may be left.  An
  // escaped wildcard is a literal, which needs a character.
  while (pi < m) {
    unsigned long pe = walk.next(pattern, pi, m);
    if (is(pi, pe, rules.escape) && pe < m) return false;
    if (!is(pi, pe, rules.many)) return false;
    pi = pe;
  }
  return true;
}

template <class Walker, class Unit>
unsigned short likeWith(const Unit* text, unsigned long n, const Unit* pattern, unsigned long m,
                        Unit many, Unit one, Unit escape, unsigned int options,
                        const Walker& walk) {
  if (options & TQ_LIKE_TRAILING_BLANKS) n = strRightTrimBlanks(text, n);
  LikeRules<Unit> rules{many, one, escape, (options & TQ_LIKE_IGNORE_CASE) != 0};
  return like(text, n, pattern, m, rules, walk) ? 1 : 0;
}

}  // namespace

unsigned short strLike(const unsigned char* text, unsigned long textLength,
                       const unsigned char* pattern, unsigned long patternLength,
                       unsigned char many, unsigned char one, unsigned char escape,
                       unsigned int options, tqCPType type) {
  return likeWith(text, textLength, pattern, patternLength, many, one, escape, options,
                  tqtext::Narrow{type});
}

unsigned short strLike(const unsigned char* text, const unsigned char* pattern,
                       unsigned char many, unsigned char one, unsigned char escape,
                       unsigned int options, tqCPType type) {
  return strLike(text, tqtext::measure(text), pattern, tqtext::measure(pattern), many, one,
                 escape, options, type);
}

unsigned short strLike(const unsigned short* text, unsigned long textCount,
                       const unsigned short* pattern, unsigned long patternCount,
                       unsigned short many, unsigned short one, unsigned short escape,
                       unsigned int options) {
  return likeWith(text, textCount, pattern, patternCount, many, one, escape, options,
                  tqtext::Wide());
}

unsigned short strLike(const unsigned short* text, const unsigned short* pattern,
                       unsigned short many, unsigned short one, unsigned short escape,
                       unsigned int options) {
  return strLike(text, tqtext::measure(text), pattern, tqtext::measure(pattern), many, one,
                 escape, options);
}
