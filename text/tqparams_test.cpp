#include "text/tqparams.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "tests/support/testsupport.h"

using tqtest::ErrorListScope;
using tqtest::u16;
using tqtest::uc;
using tqtest::utf8;

namespace {

std::string textOf(const TqParamStringW& s) { return utf8(s.text, s.length); }
std::string textOf(const TqParamString& s) {
  return s.text == nullptr ? std::string() : std::string(reinterpret_cast<char*>(s.text), s.length);
}

// One parameter handed to setParam: a text, or a number.
struct Param {
  enum Kind { kText, kUnsigned, kSigned } kind;
  const char* text;
  long value;
};
Param T(const char* t) { return {Param::kText, t, 0}; }
Param U(long v) { return {Param::kUnsigned, nullptr, v}; }
Param S(long v) { return {Param::kSigned, nullptr, v}; }

struct SubstitutionCase {
  const char* message;
  std::vector<Param> params;
  const char* expected;
};

std::vector<SubstitutionCase> substitutionCases() {
  std::vector<Param> ten;
  for (int i = 1; i <= 10; ++i) {
    static std::string names[10];
    names[i - 1] = "p" + std::to_string(i);
    ten.push_back(T(names[i - 1].c_str()));
  }
  std::vector<Param> twelve = ten;
  twelve.push_back(U(11));
  twelve.push_back(S(-12));
  return {
      {"Cannot open %s1 (%d2)", {T("f.ini"), U(5)}, "Cannot open f.ini (5)"},
      {"%s1 and again %s1", {T("x")}, "x and again x"},
      // The tenth fills %sx10 and %s1 does not match inside it.
      {"%s1|%sx10|%s2", ten, "p1|p10|p2"},
      {"%dx11 %dx12 %sx10", twelve, "11 -12 p10"},
      // A number uses up parameter 1 (looking for %d1); the text then looks
      // for %s2.
      {"only %s1", {U(5), T("t")}, "only %s1"},
      // Inserted text is not searched for its own marker...
      {"[%s1] [%s2]", {T("%s1"), T("b")}, "[%s1] [b]"},
      // ...but a later parameter's marker inside it is filled later.
      {"[%s1] [%s2]", {T("<%s2>"), T("B")}, "[<B>] [B]"},
      {"(%s1)", {T("")}, "()"},
      {"%d1/%d2", {U(0), S(-9223372036854775807L - 1)}, "0/-9223372036854775808"},
      {"no markers", {T("a"), U(1)}, "no markers"},
  };
}

TEST(TqParamStringW, SubstitutesParametersNumberedByCallOrder) {
  for (const SubstitutionCase& c : substitutionCases()) {
    SCOPED_TRACE(c.message);
    ErrorListScope errors;
    TqParamStringW s;
    ASSERT_EQ(0u, s.initialize(u16(c.message).data()));
    for (const Param& p : c.params) {
      unsigned int rc = 0;
      if (p.kind == Param::kText) rc = s.setParam(u16(p.text).data());
      if (p.kind == Param::kUnsigned) rc = s.setParam(static_cast<unsigned long>(p.value));
      if (p.kind == Param::kSigned) rc = s.setParam(p.value);
      EXPECT_EQ(0u, rc);
    }
    EXPECT_EQ(c.expected, textOf(s));
    EXPECT_EQ(c.params.size(), s.paramCounter);
    EXPECT_EQ(0, s.text[s.length]);
  }
}

TEST(TqParamString, SubstitutesParametersNumberedByCallOrder) {
  for (const SubstitutionCase& c : substitutionCases()) {
    SCOPED_TRACE(c.message);
    ErrorListScope errors;
    TqParamString s;
    ASSERT_EQ(0u, s.initialize(uc(c.message)));
    for (const Param& p : c.params) {
      unsigned int rc = 0;
      if (p.kind == Param::kText) rc = s.setParam(uc(p.text));
      if (p.kind == Param::kUnsigned) rc = s.setParam(static_cast<unsigned long>(p.value));
      if (p.kind == Param::kSigned) rc = s.setParam(p.value);
      EXPECT_EQ(0u, rc);
    }
    EXPECT_EQ(c.expected, textOf(s));
    EXPECT_EQ(0, s.text[s.length]);
  }
}

TEST(TqParamStringW, BuildMatchStringAdvancesTheCounter) {
  TqParamStringW s;
  unsigned short marker[16];
  const char* expected[] = {"%s1", "%d2", "%s3", "%s4",   "%s5",  "%s6",
                            "%s7", "%s8", "%d9", "%dx10", "%sx11"};
  for (unsigned int i = 0; i < sizeof expected / sizeof *expected; ++i) {
    const char* e = expected[i];
    s.buildMatchString(marker, static_cast<unsigned short>(e[1] == 'x' ? 's' : e[1]));
    EXPECT_EQ(e, utf8(marker));
    EXPECT_EQ(i + 1, s.paramCounter);
  }
  TqParamString n;
  unsigned char narrow[16];
  n.paramCounter = 65534;
  n.buildMatchString(narrow, 'd');
  EXPECT_STREQ("%dx65535", reinterpret_cast<char*>(narrow));
}

TEST(TqParamStringW, QuotedAndViewParameters) {
  ErrorListScope errors;
  TqParamStringW s;
  ASSERT_EQ(0u, s.initialize(uc("name=%s1 value=%s2 rest=%s3"), TQ_CP_UTF8));
  ASSERT_EQ(0u, s.setQuotedParam(u16("it's").data(), '\''));
  std::vector<unsigned short> whole = u16("abcdef");
  ASSERT_EQ(0u, s.setParam(TqSubStringW(whole.data() + 2, 3)));
  ASSERT_EQ(0u, s.setQuotedParam(u16("").data(), '"'));
  EXPECT_EQ("name='it''s' value=cde rest=\"\"", textOf(s));

  TqParamString n;
  ASSERT_EQ(0u, n.initialize(uc("%s1 %s2")));
  ASSERT_EQ(0u, n.setQuotedParam(uc("a'b'"), '\''));
  ASSERT_EQ(0u, n.setParam(TqSubString(uc("xyz"), 2)));
  EXPECT_EQ("'a''b''' xy", textOf(n));
}

TEST(TqParamStringW, InitializeFormsResetCounterAndStatus) {
  ErrorListScope errors;
  TqParamStringW s;
  unsigned short borrowed[8] = {'b', 0};
  s.initializeWithBuffer(borrowed, 8, 1);
  // A parameter string never keeps a borrowed buffer: it gets its own.
  ASSERT_EQ(0u, s.initialize(u16("%s1 %s2 tail").data(), 7));
  EXPECT_NE(borrowed, s.text);
  EXPECT_EQ(1u, s.ownsBuffer);
  s << u16("one").data();
  EXPECT_EQ("one %s2", textOf(s));
  EXPECT_EQ(1u, s.paramCounter);

  // A failed initialisation sets bit 0; << then does nothing.
  EXPECT_EQ(1u, s.initialize(uc("\xFF"), TQ_CP_UTF8));
  EXPECT_EQ(2737, errors.lastNumber());
  EXPECT_EQ(1, s.status & 1);
  EXPECT_EQ(nullptr, s.text);
  s << u16("x").data() << 5UL;
  EXPECT_EQ(0u, s.paramCounter);

  // A good one clears it again, whatever the form.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* latin1 = ucnv_open("ISO-8859-1", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  ASSERT_EQ(0u, s.initialize(uc("%s1\xE9"), latin1));
  ucnv_close(latin1);
  EXPECT_EQ(0, s.status & 1);
  s << u16("A").data();
  EXPECT_EQ((std::vector<unsigned short>{'A', 0xE9}),
            std::vector<unsigned short>(s.text, s.text + s.length));

  ASSERT_EQ(0u, s.initialize(uc("%d1 \xE9"), 4L));
  s << static_cast<long>(-3);
  EXPECT_EQ((std::vector<unsigned short>{'-', '3', ' ', 0xE9}),
            std::vector<unsigned short>(s.text, s.text + s.length));

  const unsigned short units[] = {'%', 's', '1', 0};
  ASSERT_EQ(0u, s.initialize(reinterpret_cast<const unsigned char*>(units), TQ_CP_UCS2));
  s << u16("ucs").data();
  EXPECT_EQ("ucs", textOf(s));

  ASSERT_EQ(0u, s.initialize(20UL));
  EXPECT_EQ(0u, s.length);
  EXPECT_EQ(21u, s.capacity);
  EXPECT_EQ(0u, s.paramCounter);

  EXPECT_EQ(1u, s.initialize(uc("x"), 2000000001L));
  EXPECT_EQ(2739, errors.lastNumber());
  EXPECT_EQ(1, s.status & 1);
}

#if TQ_FAULT_SEAMS
TEST(TqParamStringW, FailedSubstitutionTurnsTheChainIntoANoOp) {
  ErrorListScope errors;
  TqParamStringW s;
  ASSERT_EQ(0u, s.initialize(u16("a %s1 b %d2").data()));
  const std::string before = textOf(s);
  ramFailNthAllocation(1, true);
  s << u16("a longer parameter").data();
  ramFailNthAllocation(0);
  EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
  EXPECT_EQ(1, s.status & 1);
  EXPECT_EQ(before, textOf(s));

  // Memory is back, but the chain stays off: nothing moves, not even the
  // counter.
  s << 5UL << u16("z").data() << static_cast<long>(-1) << TqSubStringW(u16("v").data());
  EXPECT_EQ(before, textOf(s));
  EXPECT_EQ(1u, s.paramCounter);
  // setParam itself still answers for itself.
  EXPECT_EQ(0u, s.setParam(7UL));
  EXPECT_EQ("a %s1 b 7", textOf(s));

  TqParamString n;
  ASSERT_EQ(0u, n.initialize(uc("%s1 %s2")));
  ramFailNthAllocation(1, true);
  EXPECT_EQ(1u, n.setParam(uc("much longer")));
  ramFailNthAllocation(0);
  n << uc("x");
  EXPECT_EQ("%s1 %s2", textOf(n));
  EXPECT_EQ(1u, n.paramCounter);
}

// Every allocation a substitution makes may fail: the call answers 1, the
// memory error is recorded, bit 0 is set and the text is as before.
TEST(TqParamStringW, EveryAllocationOfASubstitutionFailsCleanly) {
  struct Op {
    const char* message;
    unsigned int (*run)(TqParamStringW&);
    // Text left when allocation 1, 2, ... fails (the replacements made
    // before the failing growth stay), then the final result.
    std::vector<const char*> texts;
  };
  const Op ops[] = {
      {"<%s1|%s1>",
       [](TqParamStringW& s) { return s.setParam(u16("LONG").data()); },
       {"<%s1|%s1>", "<LONG|%s1>", "<LONG|LONG>"}},
      // The temporary quoted copy is the first allocation.
      {"<%s1|%s1>",
       [](TqParamStringW& s) { return s.setQuotedParam(u16("q'q").data(), '\''); },
       {"<%s1|%s1>", "<%s1|%s1>", "<'q''q'|%s1>", "<'q''q'|'q''q'>"}},
      {"<%d1>", [](TqParamStringW& s) { return s.setParam(1234567UL); }, {"<%d1>", "<1234567>"}},
      {"<%d1>",
       [](TqParamStringW& s) { return s.setParam(static_cast<long>(-1234567)); },
       {"<%d1>", "<-1234567>"}},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.texts.back());
    for (unsigned long n = 1; n <= op.texts.size(); ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      TqParamStringW s;
      ASSERT_EQ(0u, s.initialize(u16(op.message).data()));
      ErrorListScope errors;
      ramFailNthAllocation(n);
      unsigned int rc = op.run(s);
      unsigned long failed = ramFailedAllocations();
      ramFailNthAllocation(0);
      EXPECT_EQ(op.texts[n - 1], textOf(s));
      if (n == op.texts.size()) {
        EXPECT_EQ(0u, failed);
        EXPECT_EQ(0u, rc);
        EXPECT_EQ(0, s.status & 1);
        continue;
      }
      ASSERT_EQ(1u, failed);
      EXPECT_EQ(1u, rc);
      EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
      EXPECT_EQ(1, s.status & 1);
    }
  }
}

TEST(TqParamStringW, EveryAllocationOfAnInitializeFailsCleanly) {
  for (unsigned long n = 1; n < 64; ++n) {
    TqParamStringW s;
    ASSERT_EQ(0u, s.initialize(u16("old").data()));
    ErrorListScope errors;
    ramFailNthAllocation(n);
    unsigned int rc = s.initialize(uc("new %s1"), TQ_CP_ANSI);
    unsigned long failed = ramFailedAllocations();
    ramFailNthAllocation(0);
    if (failed == 0) {
      EXPECT_GT(n, 1u);
      EXPECT_EQ(0u, rc);
      EXPECT_EQ("new %s1", textOf(s));
      return;
    }
    EXPECT_EQ(1u, rc);
    EXPECT_TRUE(errors.contains(TQ_ERR_OUT_OF_MEMORY));
    EXPECT_EQ(1, s.status & 1);
    EXPECT_EQ(nullptr, s.text);
  }
  ADD_FAILURE() << "initialize never got through";
}
#endif

}  // namespace
