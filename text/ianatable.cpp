// Code-page numbers and the names of the ICU converters that read them.
// Numbers below 2000000000 are IANA character-set numbers (MIBenum); the
// numbers from 2000000000 up are our own, for code pages the registry does
// not list.  2000000000 itself deliberately has no converter, so looking it
// up yields null and the caller falls back to ICU's default converter.
//
// ucnvMapToName halves this table, so the rows must stay in ascending order
// of number; ucnvconv_test.cpp checks the order and the row count.
//
// The tables from names back to numbers are not written out: they are this
// table and the export table turned round and sorted by name while
// compiling, so a row added here can never be missing there.
#include <array>
#include <cstddef>

#include "text/convert.h"

// constexpr: the inverse tables below are computed from these rows.
constexpr TqCodePageName IANAtoICUTable[] = {
    {3L, "ANSI_X3.4-1968"},
    {4L, "ISO_8859-1:1987"},
    {5L, "ISO_8859-2:1987"},
    {6L, "ISO_8859-3:1988"},
    {7L, "ISO_8859-4:1988"},
    {8L, "ISO_8859-5:1988"},
    {9L, "ISO_8859-6:1987"},
    {10L, "ISO_8859-7:1987"},
    {11L, "ISO_8859-8:1988"},
    {12L, "ISO_8859-9"},
    {13L, "ISO-8859-10"},
    {14L, "ISO_6937-2-add"},
    {15L, "JIS_X0201"},
    {16L, "JIS_Encoding"},
    {17L, "ibm-942_P120-2000"},
    {18L, "Extended_UNIX_Code_Packed_Format_for_Japanese"},
    {19L, "Extended_UNIX_Code_Fixed_Width_for_Japanese"},
    {20L, "BS_4730"},
    {21L, "SEN_850200_C"},
    {22L, "IT"},
    {23L, "ES"},
    {24L, "DIN_66003"},
    {25L, "NS_4551-1"},
    {26L, "NF_Z_62-010"},
    {27L, "ISO-10646-UTF-1"},
    {28L, "ISO_646.basic:1983"},
    {29L, "INVARIANT"},
    {30L, "ISO_646.irv:1983"},
    {31L, "NATS-SEFI"},
    {32L, "NATS-SEFI-ADD"},
    {33L, "NATS-DANO"},
    {34L, "NATS-DANO-ADD"},
    {35L, "SEN_850200_B"},
    {36L, "ibm-1363_P11B-2000"},
    {37L, "ISO-2022-KR"},
    {38L, "EUC-KR"},
    {39L, "ISO-2022-JP"},
    {40L, "ISO-2022-JP-2"},
    {41L, "JIS_C6220-1969-jp"},
    {42L, "JIS_C6220-1969-ro"},
    {43L, "PT"},
    {44L, "greek7-old"},
    {45L, "latin-greek"},
    {46L, "NF_Z_62-010_(1973)"},
    {47L, "Latin-greek-1"},
    {48L, "ISO_5427"},
    {49L, "JIS_C6226-1978"},
    {50L, "BS_viewdata"},
    {51L, "INIS"},
    {52L, "INIS-8"},
    {53L, "INIS-cyrillic"},
    {54L, "ISO_5427:1981"},
    {55L, "ISO_5428:1980"},
    {56L, "GB_1988-80"},
    {57L, "GB_2312-80"},
    {58L, "NS_4551-2"},
    {59L, "videotex-suppl"},
    {60L, "PT2"},
    {61L, "ES2"},
    {62L, "MSZ_7795.3"},
    {63L, "JIS_C6226-1983"},
    {64L, "greek7"},
    {65L, "ASMO_449"},
    {66L, "iso-ir-90"},
    {67L, "JIS_C6229-1984-a"},
    {68L, "JIS_C6229-1984-b"},
    {69L, "JIS_C6229-1984-b-add"},
    {70L, "JIS_C6229-1984-hand"},
    {71L, "JIS_C6229-1984-hand-add"},
    {72L, "JIS_C6229-1984-kana"},
    {73L, "ISO_2033-1983"},
    {74L, "ANSI_X3.110-1983"},
    {75L, "T.61-7bit"},
    {76L, "T.61-8bit"},
    {77L, "ECMA-cyrillic"},
    {78L, "CSA_Z243.4-1985-1"},
    {79L, "CSA_Z243.4-1985-2"},
    {80L, "CSA_Z243.4-1985-gr"},
    {81L, "ISO_8859-6-E"},
    {82L, "ISO_8859-6-I"},
    {83L, "T.101-G2"},
    {84L, "ISO_8859-8-E"},
    {85L, "ISO_8859-8-I"},
    {86L, "CSN_369103"},
    {87L, "JUS_I.B1.002"},
    {88L, "IEC_P27-1"},
    {89L, "JUS_I.B1.003-serb"},
    {90L, "JUS_I.B1.003-mac"},
    {91L, "greek-ccitt"},
    {92L, "NC_NC00-10:81"},
    {93L, "ISO_6937-2-25"},
    {94L, "GOST_19768-74"},
    {95L, "ISO_8859-supp"},
    {96L, "ISO_10367-box"},
    {97L, "latin-lap"},
    {98L, "JIS_X0212-1990"},
    {99L, "DS_2089"},
    {100L, "us-dk"},
    {101L, "dk-us"},
    {102L, "KSC5636"},
    {103L, "UNICODE-1-1-UTF-7"},
    {104L, "ISO-2022-CN"},
    {105L, "ISO-2022-CN-EXT"},
    {106L, "UTF-8"},
    {109L, "ISO-8859-13"},
    {110L, "ISO-8859-14"},
    {111L, "ISO-8859-15"},
    {112L, "ISO-8859-16"},
    {113L, "GBK"},
    {114L, "GB18030"},
    {1000L, "ISO-10646-UCS-2"},
    {1001L, "ISO-10646-UCS-4"},
    {1002L, "ISO-10646-UCS-Basic"},
    {1003L, "ISO-10646-Unicode-Latin1"},
    {1004L, "ISO-10646-J-1"},
    {1005L, "ISO-Unicode-IBM-1261"},
    {1006L, "ISO-Unicode-IBM-1268"},
    {1007L, "ISO-Unicode-IBM-1276"},
    {1008L, "ISO-Unicode-IBM-1264"},
    {1009L, "ISO-Unicode-IBM-1265"},
    {1010L, "UNICODE-1-1"},
    {1011L, "SCSU"},
    {1012L, "UTF-7"},
    {1013L, "UTF-16BE"},
    {1014L, "UTF-16LE"},
    {1015L, "UTF-16LE"},
    {1016L, "CESU-8"},
    {1017L, "UTF-32"},
    {1018L, "UTF-32BE"},
    {1019L, "UTF-32LE"},
    {1020L, "BOCU-1"},
    {2000L, "ISO-8859-1-Windows-3.0-Latin-1"},
    {2001L, "ISO-8859-1-Windows-3.1-Latin-1"},
    {2002L, "ISO-8859-2-Windows-Latin-2"},
    {2003L, "ISO-8859-9-Windows-Latin-5"},
    {2004L, "hp-roman8"},
    {2005L, "Adobe-Standard-Encoding"},
    {2006L, "Ventura-US"},
    {2007L, "Ventura-International"},
    {2008L, "DEC-MCS"},
    {2009L, "IBM850"},
    {2010L, "IBM852"},
    {2011L, "IBM437"},
    {2012L, "PC8-Danish-Norwegian"},
    {2013L, "IBM862"},
    {2014L, "PC8-Turkish"},
    {2015L, "IBM-Symbols"},
    {2016L, "cp838"},
    {2017L, "HP-Legal"},
    {2018L, "HP-Pi-font"},
    {2019L, "HP-Math8"},
    {2020L, "Adobe-Symbol-Encoding"},
    {2021L, "HP-DeskTop"},
    {2022L, "Ventura-Math"},
    {2023L, "Microsoft-Publishing"},
    {2024L, "ibm-943_P15A-2003"},
    {2025L, "GB2312"},
    {2026L, "Big5"},
    {2027L, "macintosh"},
    {2028L, "IBM037"},
    {2029L, "IBM038"},
    {2030L, "IBM273"},
    {2031L, "IBM274"},
    {2032L, "IBM275"},
    {2033L, "IBM277"},
    {2034L, "IBM278"},
    {2035L, "IBM280"},
    {2036L, "IBM281"},
    {2037L, "IBM284"},
    {2038L, "IBM285"},
    {2039L, "IBM290"},
    {2040L, "IBM297"},
    {2041L, "IBM420"},
    {2042L, "IBM423"},
    {2043L, "IBM424"},
    {2044L, "IBM500"},
    {2045L, "IBM851"},
    {2046L, "IBM855"},
    {2047L, "IBM857"},
    {2048L, "IBM860"},
    {2049L, "IBM861"},
    {2050L, "IBM863"},
    {2051L, "IBM864"},
    {2052L, "IBM865"},
    {2053L, "IBM868"},
    {2054L, "IBM869"},
    {2055L, "IBM870"},
    {2056L, "IBM871"},
    {2057L, "IBM880"},
    {2058L, "IBM891"},
    {2059L, "IBM903"},
    {2060L, "IBM904"},
    {2061L, "IBM905"},
    {2062L, "IBM918"},
    {2063L, "IBM1026"},
    {2064L, "EBCDIC-AT-DE"},
    {2065L, "EBCDIC-AT-DE-A"},
    {2066L, "EBCDIC-CA-FR"},
    {2067L, "EBCDIC-DK-NO"},
    {2068L, "EBCDIC-DK-NO-A"},
    {2069L, "EBCDIC-FI-SE"},
    {2070L, "EBCDIC-FI-SE-A"},
    {2071L, "EBCDIC-FR"},
    {2072L, "EBCDIC-IT"},
    {2073L, "EBCDIC-PT"},
    {2074L, "EBCDIC-ES"},
    {2075L, "EBCDIC-ES-A"},
    {2076L, "EBCDIC-ES-S"},
    {2077L, "EBCDIC-UK"},
    {2078L, "EBCDIC-US"},
    {2079L, "UNKNOWN-8BIT"},
    {2080L, "MNEMONIC"},
    {2081L, "MNEM"},
    {2082L, "VISCII"},
    {2083L, "VIQR"},
    {2084L, "KOI8-R"},
    {2085L, "HZ-GB-2312"},
    {2086L, "IBM866"},
    {2087L, "IBM775"},
    {2088L, "KOI8-U"},
    {2089L, "IBM00858"},
    {2090L, "IBM00924"},
    {2091L, "IBM01140"},
    {2092L, "IBM01141"},
    {2093L, "IBM01142"},
    {2094L, "IBM01143"},
    {2095L, "IBM01144"},
    {2096L, "IBM01145"},
    {2097L, "IBM01146"},
    {2098L, "IBM01147"},
    {2099L, "IBM01148"},
    {2100L, "IBM01149"},
    {2101L, "ibm-1375_P100-2007"},
    {2102L, "IBM1047"},
    {2103L, "PTCP154"},
    {2250L, "windows-1250"},
    {2251L, "windows-1251"},
    {2252L, "windows-1252"},
    {2253L, "windows-1253"},
    {2254L, "windows-1254"},
    {2255L, "windows-1255"},
    {2256L, "windows-1256"},
    {2257L, "windows-1257"},
    {2258L, "windows-1258"},
    {2259L, "TIS620"},
    {4971L, "ibm-4971"},
    {2000000000L, nullptr},
    {2000000001L, "UNICONV_CID_DECKANJI"},
    {2000000002L, "UNICONV_CID_EUCGB"},
    {2000000003L, "UNICONV_CID_MACCYR"},
    {2000000004L, "UNICONV_CID_MACEE"},
    {2000000005L, "UNICONV_CID_MACGRK"},
    {2000000006L, "UNICONV_CID_MACTURK"},
    {2000000007L, "UNICONV_CID_GREEK8"},
    {2000000008L, "UNICONV_CID_TURKISH8"},
    {2000000009L, "UNICONV_CID_EUCKSC"},
    {2000000010L, "UNICONV_CID_MACTHAI"},
    {2000000011L, "UNICONV_CID_ROMAN9"},
    {2000000012L, "UNICONV_CID_MACEURO"},
    {2000000036L, "windows-949"},
    {2000000038L, "windows-874-2000"},
    {2000000300L, "ibm-16684"},
    {2000000737L, "UNICONV_CID_CP737"},
    {2000000775L, "UNICONV_CID_CP775"},
    {2000000833L, "ibm-933_P110-1995"},
    {2000000834L, "ibm-834"},
    {2000000835L, "ibm-835"},
    {2000000837L, "UNICONV_CID_CP837"},
    {2000000856L, "ibm-856"},
    {2000000862L, "IBM862"},
    {2000000874L, "ibm-1161_P100-1999"},
    {2000000875L, "ibm-875"},
    {2000000930L, "ibm-930"},
    {2000000933L, "ibm-933"},
    {2000000935L, "ibm-935"},
    {2000000937L, "ibm-937"},
    {2000000939L, "ibm-939"},
    {2000000941L, "ibm-941_P13A-2001"},
    {2000000943L, "ibm-943_P14A-2000"},
    {2000000950L, "ibm-1370_P100-1999"},
    {2000000954L, "UNICONV_CID_CP954"},
    {2000001025L, "ibm-1025"},
    {2000001027L, "ibm-5123"},
    {2000001159L, "ibm-1159"},
    {2000001250L, "ibm-1250_P100-1995"},
    {2000001364L, "ibm-1364"},
    {2000001386L, "ibm-1386"},
    {2000001388L, "ibm-1388"},
    {2000001399L, "ibm-1399"},
    {2000002024L, "windows-932-2000"},
    {2000004396L, "ibm-300_P120-2006"},
    {2000005026L, "ibm-1390"},
    {2000005037L, "solaris-eucJP-2_7"},
    {2000005038L, "solaris-eucJP-2_8"},
    {2000005039L, "td_ebcdic"},
    {2000005040L, "td_ebcdic037_0e"},
    {2000005041L, "td_ebcdic273_0e"},
    {2000005042L, "td_ebcdic277_0e"},
    {2000005043L, "td_hangulebcdic933_1ii"},
    {2000005044L, "td_hangulksc5601_2r4"},
    {2000005045L, "td_kanjiebcdic5026_0i"},
    {2000005046L, "td_kanjiebcdic5035_0i"},
    {2000005047L, "td_kanjieuc_0u"},
    {2000005048L, "td_kanjisjis_0s"},
    {2000005049L, "td_katakanaebcdic"},
    {2000005050L, "td_latin1252_0a"},
    {2000005051L, "td_latin1_0a"},
    {2000005052L, "td_latin9_0a"},
    {2000005053L, "td_schebcdic935_2ij"},
    {2000005054L, "td_schgb2312_1t0"},
    {2000005055L, "td_tchbig5_1r0"},
    {2000005056L, "td_tchebcdic937_3ib"},
    {2000010001L, "mysql_armscii8"},
    {2000010002L, "mysql_big5"},
    {2000010003L, "mysql_cp850"},
    {2000010004L, "mysql_cp852"},
    {2000010005L, "mysql_cp866"},
    {2000010006L, "mysql_cp932"},
    {2000010007L, "mysql_cp1250"},
    {2000010008L, "mysql_cp1251"},
    {2000010009L, "mysql_cp1256"},
    {2000010010L, "mysql_cp1257"},
    {2000010011L, "mysql_dec8"},
    {2000010012L, "mysql_eucjpms"},
    {2000010013L, "mysql_euckr"},
    {2000010014L, "mysql_gb2312"},
    {2000010015L, "mysql_gbk"},
    {2000010016L, "mysql_geostd8"},
    {2000010017L, "mysql_greek"},
    {2000010018L, "mysql_hebrew"},
    {2000010019L, "mysql_hp8"},
    {2000010020L, "mysql_keybcs2"},
    {2000010021L, "mysql_koi8r"},
    {2000010022L, "mysql_koi8u"},
    {2000010023L, "mysql_latin1"},
    {2000010024L, "mysql_latin2"},
    {2000010025L, "mysql_latin5"},
    {2000010026L, "mysql_latin7"},
    {2000010027L, "mysql_macce"},
    {2000010028L, "mysql_macroman"},
    {2000010029L, "mysql_sjis"},
    {2000010030L, "mysql_swe7"},
    {2000010031L, "mysql_tis620"},
    {2000010032L, "mysql_ujis"},
};

// Exported row count, taken from the array itself so it cannot drift from the rows; the
// static_assert below pins the same expression to 344.
const unsigned int IANAtoICUTableRows = sizeof(IANAtoICUTable) / sizeof(IANAtoICUTable[0]);

// Converter names are looked up by these exact rows; a row added or lost by
// an edit must be a conscious change of the count.
static_assert(sizeof(IANAtoICUTable) / sizeof(IANAtoICUTable[0]) == 344,
              "code-page table must keep its 344 rows");

// The registry's preferred names, where they differ from the converter names
// above: texts that leave this system (declarations of a document's
// encoding, say) should name a code page the way other programs expect.
// Every name here opens the same kind of converter in ICU.
constexpr TqCodePageName IANAtoICUTableExport[] = {
    {3L, "US-ASCII"},    {4L, "ISO-8859-1"},  {5L, "ISO-8859-2"}, {6L, "ISO-8859-3"},
    {7L, "ISO-8859-4"},  {8L, "ISO-8859-5"},  {9L, "ISO-8859-6"}, {10L, "ISO-8859-7"},
    {11L, "ISO-8859-8"}, {12L, "ISO-8859-9"}, {17L, "Shift_JIS"}, {18L, "EUC-JP"},
    {1015L, "UTF-16"},   {2259L, "TIS-620"},
};

// Fourteen rows, each with a distinct name, so the inverse built from them below keeps every row;
// its name order comes from sortByName, not from the order written here.
const unsigned int IANAtoICUTableExportRows =
    sizeof(IANAtoICUTableExport) / sizeof(IANAtoICUTableExport[0]);
static_assert(sizeof(IANAtoICUTableExport) / sizeof(IANAtoICUTableExport[0]) == 14,
              "export table must keep its 14 rows");

// Windows code-page numbers and the numbers above that read the same text.
// ucnvMapToIANAID halves it: ascending by Windows number.
const TqCodePageMap WindowsToIANATable[] = {
    {37L, 2028L},        {437L, 2011L},       {500L, 2044L},   {708L, 9L},      {737L, 2000000737L},
    {775L, 2087L},       {850L, 2009L},       {852L, 2010L},   {855L, 2046L},   {857L, 2047L},
    {858L, 2089L},       {860L, 2048L},       {861L, 2049L},   {862L, 2013L},   {863L, 2050L},
    {864L, 2051L},       {865L, 2052L},       {866L, 2086L},   {869L, 2054L},   {870L, 2055L},
    {874L, 2000000874L}, {875L, 2000000875L}, {932L, 2024L},   {936L, 113L},    {949L, 2000000036L},
    {950L, 2026L},       {1026L, 2063L},      {1047L, 2102L},  {1140L, 2091L},  {1141L, 2092L},
    {1142L, 2093L},      {1143L, 2094L},      {1144L, 2095L},  {1145L, 2096L},  {1146L, 2097L},
    {1147L, 2098L},      {1148L, 2099L},      {1149L, 2100L},  {1200L, 1014L},  {1201L, 1013L},
    {1250L, 2250L},      {1251L, 2251L},      {1252L, 2252L},  {1253L, 2253L},  {1254L, 2254L},
    {1255L, 2255L},      {1256L, 2256L},      {1257L, 2257L},  {1258L, 2258L},  {10000L, 2027L},
    {12000L, 1019L},     {12001L, 1018L},     {20127L, 3L},    {20273L, 2030L}, {20277L, 2033L},
    {20278L, 2034L},     {20280L, 2035L},     {20284L, 2037L}, {20285L, 2038L}, {20290L, 2039L},
    {20297L, 2040L},     {20420L, 2041L},     {20423L, 2042L}, {20424L, 2043L}, {20866L, 2084L},
    {20871L, 2056L},     {20880L, 2057L},     {20905L, 2061L}, {20924L, 2090L}, {20932L, 18L},
    {20936L, 2025L},     {21866L, 2088L},     {28591L, 4L},    {28592L, 5L},    {28593L, 6L},
    {28594L, 7L},        {28595L, 8L},        {28596L, 9L},    {28597L, 10L},   {28598L, 11L},
    {28599L, 12L},       {28603L, 109L},      {28605L, 111L},  {50220L, 39L},   {50225L, 37L},
    {51932L, 18L},       {51936L, 2025L},     {51949L, 38L},   {52936L, 2085L}, {54936L, 114L},
    {65000L, 1012L},     {65001L, 106L},
};

// Several Windows numbers share one target number (20932 and 51932 both give 18, 708 and 28596
// both give 9, 20936 and 51936 both give 2025), so this table maps one way only.
const unsigned int WindowsToIANATableRows =
    sizeof(WindowsToIANATable) / sizeof(WindowsToIANATable[0]);
// Checked while compiling, so an edit that adds or drops a mapping must change this number too.
static_assert(sizeof(WindowsToIANATable) / sizeof(WindowsToIANATable[0]) == 92,
              "Windows table must keep its 92 rows");

namespace {

// Name order for the inverse tables: ASCII letters without case, then byte
// value; ucnvMapToID searches with the same order.
constexpr int lowerAscii(char c) {
  // Folds only the 26 ASCII capitals; every other char is returned as its unsigned byte value, so
  // a byte at 0x80 or above compares above all ASCII instead of going negative where char is
  // signed. For example 'Q' gives 'q' (113) and the byte 0xE9 gives 233.
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : static_cast<unsigned char>(c);
}

// Three-way comparison under lowerAscii: it stops at the first position whose folded units differ
// or where both strings end together. A name that is a prefix of a longer one meets its
// terminating 0 first and sorts lower, so "IBM85" comes before "IBM850"; "utf-8" against "UTF-8"
// gives 0. Both pointers must be non-null, which turned() ensures by dropping unnamed rows.
constexpr int compareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = lowerAscii(*a);
    int y = lowerAscii(*b);
    // x == 0 here means both strings ended at the same position, since x equals y.
    if (x != y || x == 0) return x - y;
  }
}

// Equal names sort by number, so the first of a run has the smallest.
constexpr bool idBefore(const TqCodePageId& x, const TqCodePageId& y) {
  // A strict order: a row is never before itself, and two rows with the same name and number are
  // not before each other, as the merge below expects.
  int order = compareNames(x.name, y.name);
  return order < 0 || (order == 0 && x.number < y.number);
}

// Bottom-up merge sort: a few thousand comparisons, well inside what the
// compilers allow a constant expression.
template <std::size_t N>
constexpr std::array<TqCodePageId, N> sortByName(std::array<TqCodePageId, N> rows) {
  // Scratch for one pass; the braces give every element a value, which a constant expression needs
  // before the array is copied.
  std::array<TqCodePageId, N> merged{};
  // Each pass merges neighbouring sorted runs of length width into runs of twice that length. For
  // the 343 named converter rows the widths run 1, 2, 4 up to 256, nine passes; for the 14 export
  // rows they are 1, 2, 4 and 8.
  for (std::size_t width = 1; width < N; width *= 2) {
    for (std::size_t low = 0; low < N; low += 2 * width) {
      // Both bounds are clamped to N for the last, shorter run; when low + width reaches N there
      // is no right run, middle and high both become N, and the left run is copied as it stands.
      std::size_t middle = low + width < N ? low + width : N;
      std::size_t high = low + 2 * width < N ? low + 2 * width : N;
      std::size_t i = low, j = middle, k = low;
      while (i < middle && j < high)
        merged[k++] = idBefore(rows[j], rows[i]) ? rows[j++] : rows[i++];
      while (i < middle) merged[k++] = rows[i++];
      while (j < high) merged[k++] = rows[j++];
    }
    // Every position from 0 to N-1 was written in this pass, because low steps across the whole
    // array, so copying the whole scratch array back loses no row.
    rows = merged;
  }
  // For N of 0 or 1 no pass runs and the rows come back unchanged.
  return rows;
}

// SOURCE names a number-to-name table: its row count kRows and row(i).
// (A pointer to the table as template argument would do, but one compiler
// refuses to index an array through it while evaluating constants.)
template <typename Source>
struct InverseTable {
  static constexpr unsigned int Rows = Source::kRows;
  // A row with a null name, 2000000000 in the converter table, has no converter to look up, so it
  // gets no row in the inverse; this count sizes the array turned() fills: 343 for the converter
  // table, 14 for the export table.
  static constexpr unsigned int countNamed() {
    unsigned int named = 0;
    for (unsigned int i = 0; i < Rows; ++i) named += Source::row(i).name != nullptr ? 1 : 0;
    return named;
  }
  // Used as an array bound, so countNamed runs while compiling; it is also the length sortByName
  // works over.
  static constexpr unsigned int kNamed = countNamed();

  // Copies each named row as a name-number pair, still in number order; k ends exactly at kNamed
  // because countNamed uses the same null test.
  static constexpr std::array<TqCodePageId, kNamed> turned() {
    std::array<TqCodePageId, kNamed> out{};
    std::size_t k = 0;
    for (unsigned int i = 0; i < Rows; ++i) {
      const TqCodePageName& row = Source::row(i);
      // Only the name pointer is copied, so the inverse rows point at the same string literals as
      // the source table.
      if (row.name != nullptr) out[k++] = TqCodePageId{row.name, row.number};
    }
    return out;
  }
  // Sorted once, while compiling, by idBefore: names without ASCII case first, then number.
  static constexpr std::array<TqCodePageId, kNamed> kSorted = sortByName(turned());

  // After sorting, rows whose names compare equal are adjacent, so counting the places where a
  // name differs from the one before gives the number of distinct names; an empty table gives 0.
  static constexpr unsigned int distinct() {
    unsigned int count = kNamed > 0 ? 1 : 0;
    for (unsigned int i = 1; i < kNamed; ++i) {
      if (compareNames(kSorted[i - 1].name, kSorted[i].name) != 0) ++count;
    }
    return count;
  }
  // Sizes the final table, so it must be known before unique() can fill an array of that length.
  static constexpr unsigned int kRows = distinct();

  // One row per name: a converter name shared by several numbers (UTF-16LE
  // for 1014 and 1015) answers the smallest.
  static constexpr std::array<TqCodePageId, kRows> unique() {
    std::array<TqCodePageId, kRows> out{};
    std::size_t k = 0;
    for (unsigned int i = 0; i < kNamed; ++i) {
      // Keeps only the first row of each run of equal names, which idBefore placed at the smallest
      // number; IBM862, listed for both 2013 and 2000000862, thus answers 2013.
      if (i == 0 || compareNames(kSorted[i - 1].name, kSorted[i].name) != 0) out[k++] = kSorted[i];
    }
    return out;
  }
  // Sized by distinct() and filled by unique() with the same comparison, so every element holds a
  // real row.
  static constexpr std::array<TqCodePageId, kRows> kTable = unique();
};

// Adapter that gives InverseTable the converter table's row count and rows through static members
// it can evaluate while compiling.
struct ICUNames {
  static constexpr unsigned int kRows = sizeof(IANAtoICUTable) / sizeof(IANAtoICUTable[0]);
  static constexpr const TqCodePageName& row(unsigned int i) { return IANAtoICUTable[i]; }
};
// The same adapter for the export table, so a preferred name such as Shift_JIS maps back to 17.
struct ExportNames {
  static constexpr unsigned int kRows =
      sizeof(IANAtoICUTableExport) / sizeof(IANAtoICUTableExport[0]);
  static constexpr const TqCodePageName& row(unsigned int i) { return IANAtoICUTableExport[i]; }
};
using ICUInverse = InverseTable<ICUNames>;
using ExportInverse = InverseTable<ExportNames>;

}  // namespace

// Points into the static constexpr array of the inverse class, which lasts for the whole program;
// its rows are one per name, in the order compareNames gives.
const TqCodePageId* const ICUtoIANATable = ICUInverse::kTable.data();
// Fewer than IANAtoICUTableRows, by the unnamed row and by every repeat of a name already taken by
// a smaller number.
const unsigned int ICUtoIANATableRows = ICUInverse::kRows;
// Preferred names back to numbers, built from the export table in the same way as the
// converter-name inverse.
const TqCodePageId* const DocumentedICUtoIANATable = ExportInverse::kTable.data();
const unsigned int DocumentedICUtoIANATableRows = ExportInverse::kRows;
