// The run driver of zqbrd26-check: reads the verb, its flags and the tool's
// own arguments, runs plan or verify, and prints the report as text or as
// one JSON document.  Also the load test's child.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

const char* cs(const unsigned char* text) { return tqCStr(text); }

void printMessage(FILE* out, unsigned int message, std::initializer_list<const unsigned char*> params) {
  unsigned char text[kCheckTextSize];
  chkFormat(text, sizeof text, message, params);
  std::fputs(cs(text), out);
  std::fputc('\n', out);
}

// ---- JSON ---------------------------------------------------------------------

void jsonString(const unsigned char* text) {
  std::fputc('"', stdout);
  for (const unsigned char* p = text; p != nullptr && *p != '\0'; ++p) {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      std::fputc('\\', stdout);
      std::fputc(c, stdout);
    } else if (c == '\n') {
      std::fputs("\\n", stdout);
    } else if (c == '\t') {
      std::fputs("\\t", stdout);
    } else if (c < 0x20 || c == 0x7f) {
      std::printf("\\u%04x", c);
    } else {
      std::fputc(c, stdout);
    }
  }
  std::fputc('"', stdout);
}

void jsonKey(const char* key) {
  jsonString(tqText(key));
  std::fputc(':', stdout);
}

// Words that name a state or mode in the JSON document: fixed, for programs.
const char* stateWord(unsigned int state) {
  switch (state) {
    case CHK_MSG_DRIVER_DIR: return "found";
    case CHK_MSG_MISSING: return "missing";
    case CHK_MSG_OPTIONAL: return "optional";
    case CHK_MSG_BRANDED: return "branded";
    case CHK_MSG_ABSENT: return "absent";
    case CHK_MSG_COPY_MISSING: return "copy-missing";
    default: return "";
  }
}

const char* modeWord(unsigned int mode) {
  switch (mode) {
    case CHK_MSG_MODE_COPY: return "copy";
    case CHK_MSG_MODE_NEW: return "copy-to-new";
    case CHK_MSG_MODE_REPLACE: return "copy-remove-source";
    case CHK_MSG_MODE_TAKES_NAME: return "copy-take-source-name";
    case CHK_MSG_MODE_IN_PLACE: return "in-place";
    case CHK_MSG_MODE_SKIP: return "skip";
    default: return "";
  }
}

const char* const kCountKeys[BRD_REWRITE_KINDS] = {"sharedNames", "ownName", "hexadecimal",
                                                   "versions", "messagePrefixes"};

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
    jsonKey("file");
    jsonString(n->file);
    std::fputc(',', stdout);
    jsonKey("offset");
    if (n->offset < 0) {
      std::fputs("null,", stdout);
    } else {
      std::printf("%lld,", n->offset);
    }
    jsonKey("message");
    jsonString(n->text);
    std::fputc('}', stdout);
  }
  std::fputs(first ? "]" : "\n  ]", stdout);
}

void printJson(const brand& b, const ChkReport& report, bool plan, int status) {
  std::fputs("{\n  ", stdout);
  jsonKey("verb");
  jsonString(tqText(plan ? "plan" : "verify"));
  std::fputs(",\n  ", stdout);
  jsonKey("directory");
  jsonString(b.driverDir);
  std::fputs(",\n  ", stdout);
  jsonKey("files");
  std::fputc('[', stdout);
  unsigned long totals[BRD_REWRITE_KINDS] = {0};
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    const ChkRow* r = report.row(i);
    std::fputs(i == 0 ? "\n    {" : ",\n    {", stdout);
    jsonKey("name");
    jsonString(r->name);
    std::fputc(',', stdout);
    jsonKey("state");
    jsonString(tqText(stateWord(r->state)));
    std::fputc(',', stdout);
    jsonKey("source");
    if (r->source[0] == '\0') {
      std::fputs("null", stdout);
    } else {
      jsonString(r->source);
    }
    std::fputc(',', stdout);
    jsonKey("target");
    jsonString(r->target);
    std::fputc(',', stdout);
    jsonKey("targetExists");
    std::fputs(r->targetExists ? "true" : "false", stdout);
    if (plan) {
      std::fputc(',', stdout);
      jsonKey("mode");
      jsonString(tqText(modeWord(r->mode)));
      std::fputc(',', stdout);
      jsonKey("rewrites");
      std::fputc('{', stdout);
      for (int k = 0; k < BRD_REWRITE_KINDS; ++k) {
        if (k != 0) std::fputc(',', stdout);
        jsonKey(kCountKeys[k]);
        std::printf("%lu", r->counts[k]);
        totals[k] += r->counts[k];
      }
      std::fputc('}', stdout);
    }
    std::fputc('}', stdout);
  }
  std::fputs(report.rows.count == 0 ? "],\n  " : "\n  ],\n  ", stdout);
  if (plan) {
    jsonKey("totals");
    std::fputc('{', stdout);
    for (int k = 0; k < BRD_REWRITE_KINDS; ++k) {
      if (k != 0) std::fputc(',', stdout);
      jsonKey(kCountKeys[k]);
      std::printf("%lu", totals[k]);
    }
    std::fputs("},\n  ", stdout);
  }
  jsonKey("findings");
  jsonNotes(report, 1);
  std::fputs(",\n  ", stdout);
  jsonKey("warnings");
  jsonNotes(report, 0);
  std::fputs(",\n  ", stdout);
  jsonKey("status");
  std::printf("%d\n}\n", status);
}

// ---- text ---------------------------------------------------------------------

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

void printText(const brand& b, const ChkReport& report, bool plan) {
  printMessage(stdout, plan ? CHK_MSG_PLAN_TITLE : CHK_MSG_VERIFY_TITLE, {b.driverDir});
  printMessage(stdout, plan ? CHK_MSG_PLAN_HEADER : CHK_MSG_VERIFY_HEADER, {});
  unsigned long totals[BRD_REWRITE_KINDS] = {0};
  unsigned long byState[4] = {0};  // found/branded, missing/copy missing, optional/absent
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    const ChkRow* r = report.row(i);
    unsigned char state[kNameBufSize];
    word(state, r->state);
    const unsigned char* where = r->source[0] != '\0' && plan ? r->source : state;
    if (plan) {
      unsigned char mode[kNameBufSize];
      unsigned char exists[kNameBufSize];
      word(mode, r->mode);
      word(exists, r->targetExists ? CHK_MSG_YES : CHK_MSG_NO);
      std::printf("%-24s %-28s %-28s %-22s %-7s %6lu %6lu %6lu %6lu %6lu\n", cs(r->name),
                  cs(where), cs(r->target), cs(mode), cs(exists), r->counts[0], r->counts[1],
                  r->counts[2], r->counts[3], r->counts[4]);
      for (int k = 0; k < BRD_REWRITE_KINDS; ++k) totals[k] += r->counts[k];
    } else {
      std::printf("%-24s %-14s %s\n", cs(r->name), cs(state),
                  r->state == CHK_MSG_ABSENT ? "" : cs(r->target));
    }
    if (r->state == CHK_MSG_DRIVER_DIR || r->state == CHK_MSG_BRANDED) ++byState[0];
    if (r->state == CHK_MSG_MISSING || r->state == CHK_MSG_COPY_MISSING) ++byState[1];
    if (r->state == CHK_MSG_OPTIONAL || r->state == CHK_MSG_ABSENT) ++byState[2];
  }
  unsigned char n[8][32];
  std::snprintf(tqCStr(n[0]), 32, "%lu", report.rows.count);
  for (int k = 0; k < 3; ++k) std::snprintf(tqCStr(n[1 + k]), 32, "%lu", byState[k]);
  if (plan) {
    unsigned char t[BRD_REWRITE_KINDS][32];
    for (int k = 0; k < BRD_REWRITE_KINDS; ++k) {
      std::snprintf(tqCStr(t[k]), 32, "%lu", totals[k]);
    }
    printMessage(stdout, CHK_MSG_PLAN_TOTALS, {n[0], n[1], n[2], n[3], t[0], t[1], t[2], t[3], t[4]});
  } else {
    printMessage(stdout, CHK_MSG_VERIFY_TOTALS, {n[0], n[1], n[2], n[3]});
  }
  textNotes(report, 1);
  textNotes(report, 0);
}

// Owns what the run builds and releases it on every way out.
struct CheckRun : BrdSession {
  char** args = nullptr;

  ~CheckRun() { ramFreeC(args); }
};

// The arguments could not be taken: the reason as text (already shown by
// the tool's own code) or as a JSON document.
int usageFailure(const brand* b, bool json, bool plan) {
  if (json) {
    unsigned char text[kCheckTextSize];
    if (b != nullptr && b->outcomeCode != BRD_OK) {
      chkFormat(text, sizeof text, BRD_MSG_OUTCOME_BASE + static_cast<unsigned int>(b->outcomeCode),
                {b->outcomeDetail});
    } else {
      chkFormat(text, sizeof text, CHK_MSG_USAGE, {});
    }
    std::fputs("{\n  ", stdout);
    jsonKey("verb");
    jsonString(tqText(plan ? "plan" : "verify"));
    std::fputs(",\n  ", stdout);
    jsonKey("outcome");
    std::printf("%d,\n  ", b != nullptr ? b->outcomeCode : 0);
    jsonKey("message");
    jsonString(text);
    std::fputs(",\n  ", stdout);
    jsonKey("status");
    std::printf("%d\n}\n", CHK_USAGE);
  } else if (b == nullptr || b->outcomeCode == BRD_OK) {
    // A refused argument has had its own message; the rest is usage.
    printMessage(stderr, CHK_MSG_USAGE, {});
  }
  return CHK_USAGE;
}

}  // namespace

int chkLoadInChild(const brand& b, const char* self, const unsigned char* path,
                   unsigned char* error, unsigned long size) {
  error[0] = '\0';
  // The set's directories in front of whatever library path there is: the
  // loader reads it when the child starts, so it is set before the exec.
  unsigned char libraryPath[4 * kPathBufSize];
  strCopy(libraryPath, sizeof libraryPath, b.driverDir);
  for (unsigned int row = 0; row < NumAlternateLocations; ++row) {
    unsigned char dir[kPathBufSize];
    if (!bosJoinPath(dir, sizeof dir, b.driverDir, tqText(AlternateLocations[row]))) continue;
    struct stat st;
    if (bosSysStat(cs(dir), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (BUTSTLEN(libraryPath) + BUTSTLEN(dir) + 2 >= sizeof libraryPath) break;
    BUTSTCAT(libraryPath, tqText(":"));
    BUTSTCAT(libraryPath, dir);
  }
  const char* old = getenv("LD_LIBRARY_PATH");
  if (old != nullptr && old[0] != '\0' &&
      BUTSTLEN(libraryPath) + BUTSTLEN(tqText(old)) + 2 < sizeof libraryPath) {
    BUTSTCAT(libraryPath, tqText(":"));
    BUTSTCAT(libraryPath, tqText(old));
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    strCopy(error, size, tqText(strerror(errno)));
    return 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    strCopy(error, size, tqText(strerror(errno)));
    close(fds[0]);
    close(fds[1]);
    return 1;
  }
  if (pid == 0) {
    // Whatever the driver prints while loading must not mix into the report.
    dup2(2, 1);
    int writeEnd = dup(fds[1]);  // without close-on-exec
    char fdText[16];
    std::snprintf(fdText, sizeof fdText, "%d", writeEnd);
    setenv("LD_LIBRARY_PATH", cs(libraryPath), 1);
    execl(self, self, "--load-child", fdText, cs(path), static_cast<char*>(nullptr));
    const char* why = strerror(errno);
    ssize_t ignored = write(writeEnd, why, strlen(why));
    (void)ignored;
    _exit(1);
  }
  close(fds[1]);

  unsigned long got = 0;
  bool timedOut = false;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    long long left = static_cast<long long>(kLoadSeconds) * 1000 - elapsed;
    if (left <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    unsigned char buffer[512];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child is done with the pipe
    for (ssize_t i = 0; i < n && got + 1 < size; ++i) error[got++] = buffer[i];
    error[got] = '\0';
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return 2;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  if (error[0] == '\0') {
    std::snprintf(tqCStr(error), size,
                  WIFSIGNALED(status) ? "signal %d" : "exit status %d",
                  WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
  return 1;
}

int chkLoadChild(const char* fd, const char* path) {
  int out = atoi(fd);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (why == nullptr) why = "?";
    ssize_t ignored = write(out, why, strlen(why));
    (void)ignored;
    return 1;
  }
  // Loaded.  The driver's own clean-up at exit is not part of the test.
  _exit(0);
}

int chkRun(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--load-child") == 0) return chkLoadChild(argv[2], argv[3]);

  CheckRun run;
  if (run.start(argc, argv) != 0) return CHK_USAGE;
  run.sayCatalogMissing(argv[0]);

  bool plan = argc >= 2 && strcmp(argv[1], "plan") == 0;
  bool verify = argc >= 2 && strcmp(argv[1], "verify") == 0;
  if (!plan && !verify) return usageFailure(nullptr, false, plan);

  // The tool's own arguments: everything after the verb but the flags.
  run.args = static_cast<char**>(ramAlloc(sizeof(char*) * static_cast<unsigned long>(argc)));
  if (run.args == nullptr) return CHK_USAGE;
  int count = 0;
  bool json = false;
  bool load = false;
  run.args[count++] = argv[0];
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (verify && strcmp(argv[i], "--load") == 0) {
      load = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return usageFailure(nullptr, json, plan);
    } else {
      run.args[count++] = argv[i];
    }
  }

  brand& b = *run.b;

  unsigned int positional = brdReadModeWords(b, count, run.args);
  // The tool's messages go to standard output, which holds the document.
  if (json) b.silentInstall = 1;
  int product = brdReadProduct(b, run.installDir);
  if (product != BRD_OK) {
    b.outcomeCode = product;
    b.brdMessageBox(nullptr);
    return usageFailure(&b, json, plan);
  }
  if (brdTakeArguments(b, count, run.args, positional) != 0) return usageFailure(&b, json, plan);
  // The checks the tool makes before it copies anything.
  if (b.checkBeforeCopy() != 1) {
    b.brdMessageBox(nullptr);
    return usageFailure(&b, json, plan);
  }

  ChkReport report;
  char self[kPathBufSize];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n < 0 ? 0 : n] = '\0';
  int failed = plan ? chkPlan(b, report) : chkVerify(b, report, load ? 1 : 0, self);
  if (failed != 0) {
    printMessage(stderr, CHK_MSG_CANNOT_CHECK, {});
    return CHK_USAGE;
  }
  int status = report.findings != 0 ? CHK_FINDINGS : CHK_CLEAN;
  if (json) {
    printJson(b, report, plan, status);
  } else {
    printText(b, report, plan);
  }
  std::fflush(stdout);
  return status;
}
