// The run driver of zqbrd26-check: reads the verb, its flags and the tool's
// own arguments, runs plan or verify, and prints the report as text or as
// one JSON document.
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "branding/brdcheck.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"

namespace {

const char kVersion[] = TQ_VERSION_TEXT;

const char* cs(const unsigned char* text) { return tqCStr(text); }

void printMessage(FILE* out, unsigned int message,
                  std::initializer_list<const unsigned char*> params) {
  unsigned char text[kCheckTextSize];
  chkFormat(text, sizeof text, message, params);
  std::fputs(cs(text), out);
  std::fputc('\n', out);
}

// ---- JSON ------------------------------------------------------------------

void jsonKey(const char* key) {
  chkJsonString(stdout, tqText(key));
  std::fputc(':', stdout);
}

// "key":"text", and the separator before the next key.
void jsonText(const char* key, const unsigned char* text, const char* after = ",\n  ") {
  jsonKey(key);
  chkJsonString(stdout, text);
  std::fputs(after, stdout);
}

// Words that name a state, mode or result in the JSON document: fixed, for
// programs.
const char* stateWord(unsigned int state) {
  switch (state) {
    case CHK_MSG_DRIVER_DIR:
      return "found";
    case CHK_MSG_MISSING:
      return "missing";
    case CHK_MSG_OPTIONAL:
      return "optional";
    case CHK_MSG_NOT_REGULAR:
      return "not-regular";
    case CHK_MSG_BRANDED:
      return "branded";
    case CHK_MSG_ABSENT:
      return "absent";
    case CHK_MSG_COPY_MISSING:
      return "copy-missing";
    default:
      return "";
  }
}

const char* modeWord(unsigned int mode) {
  switch (mode) {
    case CHK_MSG_MODE_COPY:
      return "copy";
    case CHK_MSG_MODE_NEW:
      return "copy-to-new";
    case CHK_MSG_MODE_REPLACE:
      return "copy-remove-source";
    case CHK_MSG_MODE_TAKES_NAME:
      return "copy-take-source-name";
    case CHK_MSG_MODE_IN_PLACE:
      return "in-place";
    case CHK_MSG_MODE_SKIP:
      return "skip";
    default:
      return "";
  }
}

const char* loadWord(int load) {
  switch (load) {
    case CHK_LOAD_OK:
      return "loaded";
    case CHK_LOAD_FAILED:
      return "failed";
    case CHK_LOAD_TIMEOUT:
      return "timed-out";
    default:
      return nullptr;
  }
}

const char* modeFromWord(int from) {
  switch (from) {
    case CHK_MODE_FROM_SET:
      return "set";
    case CHK_MODE_FROM_DEFAULT:
      return "default";
    default:
      return "arguments";
  }
}

const char* const kCountKeys[BRD_REWRITE_KINDS] = {"sharedNames", "ownName", "hexadecimal",
                                                   "versions", "messagePrefixes"};

// What every document starts with: who wrote it, for which verb and words.
void jsonHead(const ChkContext& context) {
  std::fputs("{\n  ", stdout);
  jsonText("program", tqText("zqbrd26-check"));
  jsonText("version", tqText(kVersion));
  jsonText("verb", tqText(context.plan ? "plan" : "verify"));
  jsonKey("arguments");
  std::fputc('[', stdout);
  for (int i = 0; i < context.argc; ++i) {
    if (i != 0) std::fputc(',', stdout);
    chkJsonString(stdout, tqText(context.argv[i]));
  }
  std::fputs("],\n  ", stdout);
  jsonText("productDescription", context.infPath);
}

void jsonNotes(const ChkReport& report, int findings) {
  std::fputc('[', stdout);
  bool first = true;
  for (unsigned long i = 0; i < report.notes.count; ++i) {
    const ChkNote* n = report.noteAt(i);
    if (n->finding != findings) continue;
    std::fputs(first ? "\n    {" : ",\n    {", stdout);
    first = false;
    jsonKey("code");
    std::printf("%u,", n->code);
    jsonKey("outcome");
    if (n->outcome == 0) {
      std::fputs("null,", stdout);
    } else {
      std::printf("%d,", n->outcome);
    }
    jsonText("file", n->file, ",");
    jsonKey("offset");
    if (n->offset < 0) {
      std::fputs("null,", stdout);
    } else {
      std::printf("%lld,", n->offset);
    }
    jsonText("message", n->text, "}");
  }
  std::fputs(first ? "]" : "\n  ]", stdout);
}

void jsonRow(const ChkRow* r, bool plan, unsigned long* totals) {
  jsonText("name", r->name, ",");
  jsonText("state", tqText(stateWord(r->state)), ",");
  jsonKey("source");
  if (r->source[0] == '\0') {
    std::fputs("null", stdout);
  } else {
    chkJsonString(stdout, r->source);
  }
  std::fputc(',', stdout);
  jsonText("target", r->target, ",");
  jsonKey("targetExists");
  std::fputs(r->targetExists ? "true" : "false", stdout);
  if (plan) {
    std::fputc(',', stdout);
    jsonText("mode", tqText(modeWord(r->mode)), ",");
    jsonKey("rewrites");
    std::fputc('{', stdout);
    for (int k = 0; k < BRD_REWRITE_KINDS; ++k) {
      if (k != 0) std::fputc(',', stdout);
      jsonKey(kCountKeys[k]);
      std::printf("%lu", r->counts[k]);
      totals[k] += r->counts[k];
    }
    std::fputc('}', stdout);
  } else {
    std::fputc(',', stdout);
    jsonKey("load");
    const char* load = loadWord(r->load);
    if (load == nullptr) {
      std::fputs("null", stdout);
    } else {
      chkJsonString(stdout, tqText(load));
    }
  }
}

void printJson(const brand& b, const ChkContext& context, const ChkReport& report, int status) {
  jsonHead(context);
  jsonText("directory", b.driverDir);
  jsonText("mode", tqText(b.replaceInstall ? "replace" : "copy"));
  jsonText("modeFrom", tqText(modeFromWord(context.modeFrom)));
  jsonKey("load");
  std::fputs(context.load ? "true,\n  " : "false,\n  ", stdout);
  jsonKey("files");
  std::fputc('[', stdout);
  unsigned long totals[BRD_REWRITE_KINDS] = {0};
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    std::fputs(i == 0 ? "\n    {" : ",\n    {", stdout);
    jsonRow(report.row(i), context.plan, totals);
    std::fputc('}', stdout);
  }
  std::fputs(report.rows.count == 0 ? "],\n  " : "\n  ],\n  ", stdout);
  if (context.plan) {
    jsonKey("totals");
    std::fputc('{', stdout);
    for (int k = 0; k < BRD_REWRITE_KINDS; ++k) {
      if (k != 0) std::fputc(',', stdout);
      jsonKey(kCountKeys[k]);
      std::printf("%lu", totals[k]);
    }
    std::fputs("},\n  ", stdout);
  }
  jsonKey("missing");
  std::fputc('[', stdout);
  for (unsigned long i = 0; i < report.missing.count; ++i) {
    if (i != 0) std::fputc(',', stdout);
    chkJsonString(stdout, static_cast<const unsigned char*>(report.missing.at(i)));
  }
  std::fputs("],\n  ", stdout);
  jsonKey("findings");
  jsonNotes(report, 1);
  std::fputs(",\n  ", stdout);
  jsonKey("warnings");
  jsonNotes(report, 0);
  std::fputs(",\n  ", stdout);
  jsonKey("status");
  std::printf("%d\n}\n", status);
}

// ---- text ------------------------------------------------------------------

void textNotes(const ChkReport& report, int findings) {
  printMessage(stdout, findings ? CHK_MSG_FINDINGS : CHK_MSG_WARNINGS, {});
  bool any = false;
  for (unsigned long i = 0; i < report.notes.count; ++i) {
    const ChkNote* n = report.noteAt(i);
    if (n->finding != findings) continue;
    any = true;
    std::fputs("  ", stdout);
    if (n->file[0] != '\0') {
      std::fputs(cs(n->file), stdout);
      if (n->offset >= 0) std::printf(" @%lld", n->offset);
      std::fputs(": ", stdout);
    }
    std::printf("%s\n", cs(n->text));
  }
  if (!any) {
    std::fputs("  ", stdout);
    printMessage(stdout, findings ? CHK_MSG_NO_FINDINGS : CHK_MSG_NO_WARNINGS, {});
  }
}

void word(unsigned char* out, unsigned int message) { chkFormat(out, kNameBufSize, message, {}); }

// The mode and where it came from, as the header line says it.
void modeLine(const brand& b, const ChkContext& context) {
  unsigned char mode[kNameBufSize];
  unsigned char from[kNameBufSize];
  word(mode, b.replaceInstall ? CHK_MSG_RUN_REPLACE : CHK_MSG_RUN_COPY);
  if (context.modeFrom == CHK_MODE_FROM_SET) {
    unsigned char removed[32];
    unsigned char kept[32];
    chkDecimal(removed, context.modeRemoved);
    chkDecimal(kept, context.modeKept);
    chkFormat(from, sizeof from, CHK_MSG_FROM_SET, {removed, kept});
  } else {
    word(from,
         context.modeFrom == CHK_MODE_FROM_DEFAULT ? CHK_MSG_FROM_DEFAULT : CHK_MSG_FROM_ARGUMENTS);
  }
  printMessage(stdout, CHK_MSG_MODE_LINE, {mode, from});
}

// What the totals lines count, row by row.
struct TextTotals {
  unsigned long rewrites[BRD_REWRITE_KINDS] = {0};
  unsigned long byState[3] = {0};  // found/branded, missing/copy missing, optional/absent
  unsigned long loaded = 0;
  unsigned long tried = 0;
};

// One row of the table, counted into TOTALS.
void textRow(const ChkRow* r, bool plan, TextTotals& totals) {
  unsigned char state[kNameBufSize];
  word(state, r->state);
  const unsigned char* where =
      r->source[0] != '\0' && plan && r->state == CHK_MSG_DRIVER_DIR ? r->source : state;
  if (plan) {
    unsigned char mode[kNameBufSize];
    unsigned char exists[kNameBufSize];
    word(mode, r->mode);
    word(exists, r->targetExists ? CHK_MSG_YES : CHK_MSG_NO);
    std::printf("%-24s %-28s %-28s %-22s %-7s %6lu %6lu %6lu %6lu %6lu\n", cs(r->name), cs(where),
                cs(r->target), cs(mode), cs(exists), r->counts[0], r->counts[1], r->counts[2],
                r->counts[3], r->counts[4]);
    for (int k = 0; k < BRD_REWRITE_KINDS; ++k) totals.rewrites[k] += r->counts[k];
  } else {
    std::printf("%-24s %-14s %s\n", cs(r->name), cs(state),
                r->state == CHK_MSG_ABSENT ? "" : cs(r->target));
  }
  if (r->state == CHK_MSG_DRIVER_DIR || r->state == CHK_MSG_BRANDED) ++totals.byState[0];
  if (r->state == CHK_MSG_MISSING || r->state == CHK_MSG_COPY_MISSING) ++totals.byState[1];
  if (r->state == CHK_MSG_OPTIONAL || r->state == CHK_MSG_ABSENT) ++totals.byState[2];
  if (r->load != CHK_LOAD_NOT_RUN) ++totals.tried;
  if (r->load == CHK_LOAD_OK) ++totals.loaded;
}

// The totals lines under the table: the rows by state, the rewrites
// (plan) and the load test's (verify --load).
void textTotals(const ChkContext& context, unsigned long rows, const TextTotals& totals) {
  unsigned char n[6][32];
  chkDecimal(n[0], rows);
  for (int k = 0; k < 3; ++k) chkDecimal(n[1 + k], totals.byState[k]);
  if (context.plan) {
    unsigned char t[BRD_REWRITE_KINDS][32];
    for (int k = 0; k < BRD_REWRITE_KINDS; ++k) chkDecimal(t[k], totals.rewrites[k]);
    printMessage(stdout, CHK_MSG_PLAN_TOTALS,
                 {n[0], n[1], n[2], n[3], t[0], t[1], t[2], t[3], t[4]});
  } else {
    printMessage(stdout, CHK_MSG_VERIFY_TOTALS, {n[0], n[1], n[2], n[3]});
  }
  if (context.load) {
    chkDecimal(n[4], totals.loaded);
    chkDecimal(n[5], totals.tried);
    printMessage(stdout, CHK_MSG_LOAD_TOTALS, {n[4], n[5]});
  }
}

void printText(const brand& b, const ChkContext& context, const ChkReport& report) {
  bool plan = context.plan;
  printMessage(stdout, plan ? CHK_MSG_PLAN_TITLE : CHK_MSG_VERIFY_TITLE, {b.driverDir});
  printMessage(stdout, CHK_MSG_PRODUCT_FILE, {context.infPath});
  modeLine(b, context);
  printMessage(stdout, plan ? CHK_MSG_PLAN_HEADER : CHK_MSG_VERIFY_HEADER, {});
  TextTotals totals;
  for (unsigned long i = 0; i < report.rows.count; ++i) textRow(report.row(i), plan, totals);
  textTotals(context, report.rows.count, totals);
  textNotes(report, 1);
  textNotes(report, 0);
}

// Owns what the run builds and releases it on every way out.
struct CheckRun : BrdSession {
  char** args = nullptr;

  ~CheckRun() { ramFreeC(args); }
};

// The arguments could not be taken.  Text: the run's outcome message on
// standard output, as the tool shows it, or the companion's usage on
// standard error; JSON: a document with the outcome and its message.
int usageFailure(const brand* b, const ChkContext& context) {
  bool refused = b != nullptr && b->outcomeCode != BRD_OK;
  unsigned char text[kCheckTextSize];
  if (refused) {
    unsigned int message = BRD_MSG_OUTCOME_BASE + static_cast<unsigned int>(b->outcomeCode);
    // Out of memory, the text is empty: the exit status still tells.
    chkRunText(text, sizeof text, message, {b->outcomeDetail, b->outcomeDetail2});
  } else {
    chkFormat(text, sizeof text, CHK_MSG_USAGE, {});
  }
  if (context.json) {
    jsonHead(context);
    jsonKey("outcome");
    std::printf("%d,\n  ", refused ? b->outcomeCode : 0);
    jsonText("message", text);
    jsonKey("status");
    std::printf("%d\n}\n", CHK_USAGE);
  } else {
    std::fputs(cs(text), refused ? stdout : stderr);
    std::fputc('\n', refused ? stdout : stderr);
  }
  return CHK_USAGE;
}

// The product description's path as the header shows it: in full, also
// when the tool looks it up by its bare name.
void fullInfPath(unsigned char* out, const unsigned char* installDir) {
  brdProductFilePath(out, installDir);
  char real[PATH_MAX];
  if (bosSysRealpath(cs(out), real) != nullptr) strCopy(out, kPathBufSize, tqText(real));
}

// Usage on standard output for --help, the version for --version; false
// when neither was asked for.
bool helpOrVersion(int argc, char** argv, int* status) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      printMessage(stdout, CHK_MSG_USAGE, {});
      *status = CHK_CLEAN;
      return true;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printMessage(stdout, CHK_MSG_VERSION, {tqText(kVersion)});
      *status = CHK_CLEAN;
      return true;
    }
  }
  return false;
}

// The flags after the verb into CONTEXT and the tool's own words (the
// program's name, then everything after the verb but the flags) into
// RUN.args.  Answers how many words the tool gets; 0 at a flag the verb
// does not take, -1 when memory ran out.
int takeFlags(int argc, char** argv, CheckRun& run, ChkContext& context) {
  run.args = static_cast<char**>(ramAlloc(sizeof(char*) * static_cast<unsigned long>(argc)));
  if (run.args == nullptr) return -1;
  int count = 0;
  run.args[count++] = argv[0];
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      context.json = true;
    } else if (!context.plan && strcmp(argv[i], "--load") == 0) {
      context.load = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return 0;
    } else {
      run.args[count++] = argv[i];
    }
  }
  return count;
}

// The tool's own words (COUNT of them in RUN.args) read into the brand
// object as the tool reads them, and the checks the tool makes before it
// copies anything.  0, or the exit status once the failure is said.
int takeToolArguments(CheckRun& run, int count, const ChkContext& context) {
  brand& b = *run.b;
  unsigned int positional = brdReadModeWords(b, count, run.args);
  // The tool's own output (its usage, its messages) is the companion's to
  // give, on the streams it chooses.
  b.silentInstall = 1;
  int product = brdReadProduct(b, run.installDir);
  if (product != BRD_OK) {
    b.outcomeCode = product;
    return usageFailure(&b, context);
  }
  if (brdTakeArguments(b, count, run.args, positional) != 0) return usageFailure(&b, context);
  if (b.checkBeforeCopy() != 1) return usageFailure(&b, context);
  return 0;
}

// Plan or verify with B, and the report printed.  Answers the exit status.
int checkAndReport(brand& b, ChkContext& context) {
  ChkReport report;
  char self[kPathBufSize];
  ssize_t n = bosSysReadlink("/proc/self/exe", self, sizeof self - 1);
  self[n < 0 ? 0 : n] = '\0';
  context.self = self;
  context.modeFrom = CHK_MODE_FROM_ARGUMENTS;
  int failed = context.plan ? chkPlan(b, context, report) : chkVerify(b, context, report);
  if (failed != 0) {
    printMessage(stderr, CHK_MSG_CANNOT_CHECK, {});
    return CHK_USAGE;
  }
  int status = report.findings != 0 ? CHK_FINDINGS : CHK_CLEAN;
  if (context.json) {
    printJson(b, context, report, status);
  } else {
    printText(b, context, report);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

int chkRun(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--load-child") == 0) return chkLoadChild(argv[2], argv[3]);

  CheckRun run;
  if (run.start(argc, argv) != 0) return CHK_USAGE;
  run.sayCatalogMissing(argv[0]);
  int status = CHK_USAGE;
  if (helpOrVersion(argc, argv, &status)) return status;

  ChkContext context;
  fullInfPath(context.infPath, run.installDir);
  context.plan = argc >= 2 && strcmp(argv[1], "plan") == 0;
  bool verify = argc >= 2 && strcmp(argv[1], "verify") == 0;
  context.argc = argc >= 2 ? argc - 2 : 0;
  context.argv = argv + (argc >= 2 ? 2 : argc);
  if (!context.plan && !verify) return usageFailure(nullptr, context);

  int count = takeFlags(argc, argv, run, context);
  if (count < 0) return CHK_USAGE;
  // A flag the verb does not take, or a verb and nothing for the tool: the
  // companion's usage alone.
  if (count <= 1) return usageFailure(nullptr, context);
  status = takeToolArguments(run, count, context);
  if (status != 0) return status;
  return checkAndReport(*run.b, context);
}
