// The run driver of zqbrd26-check: reads the verb, its flags and the tool's
// own arguments, runs plan or verify, and prints the report as text or as
// one JSON document.  Also the load test and its child.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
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

extern char** environ;

namespace {

const char kVersion[] = TQ_VERSION_TEXT;

// The driver directory and its four sub-directories on the load test's
// library path.
constexpr unsigned int kLibraryDirs = 1 + 4;
constexpr char kLibraryPathName[] = "LD_LIBRARY_PATH=";
constexpr unsigned long kLibraryPathStart = sizeof kLibraryPathName - 1;

const char* cs(const unsigned char* text) { return tqCStr(text); }

void printMessage(FILE* out, unsigned int message,
                  std::initializer_list<const unsigned char*> params) {
  unsigned char text[kCheckTextSize];
  chkFormat(text, sizeof text, message, params);
  std::fputs(cs(text), out);
  std::fputc('\n', out);
}

// ---- JSON ---------------------------------------------------------------------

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

void printText(const brand& b, const ChkContext& context, const ChkReport& report) {
  bool plan = context.plan;
  printMessage(stdout, plan ? CHK_MSG_PLAN_TITLE : CHK_MSG_VERIFY_TITLE, {b.driverDir});
  printMessage(stdout, CHK_MSG_PRODUCT_FILE, {context.infPath});
  modeLine(b, context);
  printMessage(stdout, plan ? CHK_MSG_PLAN_HEADER : CHK_MSG_VERIFY_HEADER, {});
  unsigned long totals[BRD_REWRITE_KINDS] = {0};
  unsigned long byState[4] = {0};  // found/branded, missing/copy missing, optional/absent
  unsigned long loaded = 0;
  unsigned long tried = 0;
  for (unsigned long i = 0; i < report.rows.count; ++i) {
    const ChkRow* r = report.row(i);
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
      for (int k = 0; k < BRD_REWRITE_KINDS; ++k) totals[k] += r->counts[k];
    } else {
      std::printf("%-24s %-14s %s\n", cs(r->name), cs(state),
                  r->state == CHK_MSG_ABSENT ? "" : cs(r->target));
    }
    if (r->state == CHK_MSG_DRIVER_DIR || r->state == CHK_MSG_BRANDED) ++byState[0];
    if (r->state == CHK_MSG_MISSING || r->state == CHK_MSG_COPY_MISSING) ++byState[1];
    if (r->state == CHK_MSG_OPTIONAL || r->state == CHK_MSG_ABSENT) ++byState[2];
    if (r->load != CHK_LOAD_NOT_RUN) ++tried;
    if (r->load == CHK_LOAD_OK) ++loaded;
  }
  unsigned char n[8][32];
  std::snprintf(tqCStr(n[0]), 32, "%lu", report.rows.count);
  for (int k = 0; k < 3; ++k) std::snprintf(tqCStr(n[1 + k]), 32, "%lu", byState[k]);
  if (plan) {
    unsigned char t[BRD_REWRITE_KINDS][32];
    for (int k = 0; k < BRD_REWRITE_KINDS; ++k) {
      std::snprintf(tqCStr(t[k]), 32, "%lu", totals[k]);
    }
    printMessage(stdout, CHK_MSG_PLAN_TOTALS,
                 {n[0], n[1], n[2], n[3], t[0], t[1], t[2], t[3], t[4]});
  } else {
    printMessage(stdout, CHK_MSG_VERIFY_TOTALS, {n[0], n[1], n[2], n[3]});
  }
  if (context.load) {
    std::snprintf(tqCStr(n[4]), 32, "%lu", loaded);
    std::snprintf(tqCStr(n[5]), 32, "%lu", tried);
    printMessage(stdout, CHK_MSG_LOAD_TOTALS, {n[4], n[5]});
  }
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
int usageFailure(const brand* b, bool json, const ChkContext& context) {
  bool refused = b != nullptr && b->outcomeCode != BRD_OK;
  unsigned char text[kCheckTextSize];
  if (refused) {
    chkFormat(text, sizeof text, BRD_MSG_OUTCOME_BASE + static_cast<unsigned int>(b->outcomeCode),
              {b->outcomeDetail, b->outcomeDetail2});
  } else {
    chkFormat(text, sizeof text, CHK_MSG_USAGE, {});
  }
  if (json) {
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

// ---- the load test ------------------------------------------------------------

// What the child of the load test is started with, owned until it is.
class LoadChild {
 public:
  ~LoadChild() {
    for (unsigned int i = 0; i < dirCount_; ++i) bosSysClose(dirs_[i]);
    if (devNull_ >= 0) bosSysClose(devNull_);
    if (pipe_[0] >= 0) close(pipe_[0]);
    if (pipe_[1] >= 0) close(pipe_[1]);
    ramFreeC(env_);
    ramFreeC(libraryPath_);
  }
  // Builds everything for loading PATH as SELF.  0, or 1 with the reason in
  // ERROR.
  int prepare(const brand& b, const char* self, const unsigned char* path, unsigned char* error,
              unsigned long size);
  // Starts the child and waits for it; the answer of chkLoadInChild.
  int run(unsigned char* error, unsigned long size);

 private:
  // Puts DIR on the library path: 0, or 1 when the path is full.
  int addDirectory(const unsigned char* dir);
  // Appends ENTRY (LENGTH bytes) to the library path: 0, or 1 when full.
  int append(const unsigned char* entry, unsigned long length);
  // Reads what the child wrote so far into ERROR; false once the pipe is at
  // its end.
  bool drain(unsigned char* error, unsigned long size);

  int dirs_[kLibraryDirs];
  unsigned int dirCount_ = 0;
  int devNull_ = -1;
  int pipe_[2] = {-1, -1};
  unsigned char* libraryPath_ = nullptr;
  unsigned long pathUsed_ = 0;
  unsigned long pathSize_ = 0;
  char** env_ = nullptr;
  const char* argv_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  char fdText_[16] = {0};
  unsigned long got_ = 0;
};

int LoadChild::addDirectory(const unsigned char* dir) {
  // The loader splits its library path at ":" and ";" and expands "$":
  // a directory whose name holds one is named by a descriptor of it
  // instead, which the child inherits.
  unsigned char entry[kPathBufSize];
  strCopy(entry, sizeof entry, dir);
  unsigned long length = BUTSTLEN(entry);
  while (length > 1 && entry[length - 1] == '/') entry[--length] = '\0';
  if (strpbrk(cs(entry), ":;$") != nullptr) {
    if (dirCount_ == kLibraryDirs) return 0;
    int fd = bosSysOpen(cs(entry), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return 0;  // not on the path, then
    dirs_[dirCount_++] = fd;
    std::snprintf(tqCStr(entry), sizeof entry, "/proc/self/fd/%d", fd);
    length = BUTSTLEN(entry);
  }
  return append(entry, length);
}

int LoadChild::append(const unsigned char* entry, unsigned long length) {
  if (pathUsed_ + length + 2 > pathSize_) return 1;
  if (pathUsed_ != kLibraryPathStart) libraryPath_[pathUsed_++] = ':';
  BUTMEMCP(libraryPath_ + pathUsed_, entry, length);
  pathUsed_ += length;
  libraryPath_[pathUsed_] = '\0';
  return 0;
}

int LoadChild::prepare(const brand& b, const char* self, const unsigned char* path,
                       unsigned char* error, unsigned long size) {
  // The set's directories in front of whatever library path there is: the
  // loader reads it when the child starts, so it goes into the child's
  // environment.
  const char* old = getenv("LD_LIBRARY_PATH");
  pathSize_ = kLibraryPathStart + kLibraryDirs * (kPathBufSize + 1) +
              (old != nullptr ? strlen(old) + 1 : 0) + 1;
  libraryPath_ = static_cast<unsigned char*>(ramAlloc(pathSize_));
  unsigned long envCount = 0;
  while (environ != nullptr && environ[envCount] != nullptr) ++envCount;
  env_ = static_cast<char**>(ramAlloc((envCount + 2) * sizeof(char*)));
  if (libraryPath_ == nullptr || env_ == nullptr) {
    chkFormat(error, size, CHK_MSG_CANNOT_CHECK, {});
    return 1;
  }
  BUTMEMCP(libraryPath_, kLibraryPathName, sizeof kLibraryPathName);
  pathUsed_ = kLibraryPathStart;
  int full = addDirectory(b.driverDir);
  for (unsigned int row = 0; row < NumAlternateLocations && full == 0; ++row) {
    unsigned char dir[kPathBufSize];
    if (!bosJoinPath(dir, sizeof dir, b.driverDir, tqText(AlternateLocations[row]))) continue;
    struct stat st;
    if (bosSysStat(cs(dir), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    full = addDirectory(dir);
  }
  if (old != nullptr && old[0] != '\0') append(tqText(old), strlen(old));
  unsigned long kept = 0;
  for (unsigned long i = 0; i < envCount; ++i) {
    if (strncmp(environ[i], kLibraryPathName, kLibraryPathStart) != 0) env_[kept++] = environ[i];
  }
  env_[kept++] = tqCStr(libraryPath_);
  env_[kept] = nullptr;

  devNull_ = bosSysOpen("/dev/null", O_RDONLY | O_CLOEXEC, 0);
  // The write end is the child's: without close-on-exec, so that it
  // reaches the program the child becomes.
  if (devNull_ < 0 || pipe(pipe_) != 0 || fcntl(pipe_[0], F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(pipe_[0], F_SETFL, O_NONBLOCK) != 0) {
    strCopy(error, size, tqText(strerror(errno)));
    return 1;
  }
  std::snprintf(fdText_, sizeof fdText_, "%d", pipe_[1]);
  argv_[0] = self;
  argv_[1] = "--load-child";
  argv_[2] = fdText_;
  argv_[3] = cs(path);
  return 0;
}

bool LoadChild::drain(unsigned char* error, unsigned long size) {
  for (;;) {
    unsigned char buffer[512];
    ssize_t n = read(pipe_[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    for (ssize_t i = 0; i < n && got_ + 1 < size; ++i) error[got_++] = buffer[i];
    error[got_] = '\0';
  }
}

int LoadChild::run(unsigned char* error, unsigned long size) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    strCopy(error, size, tqText(strerror(errno)));
    return 1;
  }
  if (pid == 0) {
    // A process group of its own, so that whatever the driver starts can
    // be ended with it; no input; and whatever the driver prints while
    // loading must not mix into the report.
    setpgid(0, 0);
    dup2(devNull_, 0);
    dup2(2, 1);
    execve(argv_[0], const_cast<char* const*>(argv_), env_);
    const char* why = strerror(errno);
    ssize_t ignored = write(pipe_[1], why, strlen(why));
    (void)ignored;
    _exit(1);
  }
  setpgid(pid, pid);  // also here: whichever comes first makes the group
  close(pipe_[1]);
  pipe_[1] = -1;

  // Wait for the child alone: a process the driver started may hold the
  // pipe open long after the child has ended.
  bool timedOut = false;
  bool pipeOpen = true;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      break;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    long long left = static_cast<long long>(kLoadSeconds) * 1000 - elapsed;
    if (left <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p = {pipe_[0], POLLIN, 0};
    int wait = left < 20 ? static_cast<int>(left) : 20;
    if (poll(pipeOpen ? &p : nullptr, pipeOpen ? 1 : 0, wait) > 0) pipeOpen = drain(error, size);
  }
  // The child's group ends here: the child itself when its time is up, and
  // anything the driver started that is still there.
  kill(-pid, SIGKILL);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pipeOpen) drain(error, size);
  if (timedOut) return 2;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  if (error[0] == '\0') {
    std::snprintf(tqCStr(error), size, WIFSIGNALED(status) ? "signal %d" : "exit status %d",
                  WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
  return 1;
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

}  // namespace

int chkLoadInChild(const brand& b, const char* self, const unsigned char* path,
                   unsigned char* error, unsigned long size) {
  error[0] = '\0';
  LoadChild child;
  if (child.prepare(b, self, path, error, size) != 0) return 1;
  return child.run(error, size);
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
  int status = CHK_USAGE;
  if (helpOrVersion(argc, argv, &status)) return status;

  ChkContext context;
  fullInfPath(context.infPath, run.installDir);
  context.plan = argc >= 2 && strcmp(argv[1], "plan") == 0;
  bool verify = argc >= 2 && strcmp(argv[1], "verify") == 0;
  context.argc = argc >= 2 ? argc - 2 : 0;
  context.argv = argv + (argc >= 2 ? 2 : argc);
  if (!context.plan && !verify) return usageFailure(nullptr, false, context);

  // The tool's own arguments: everything after the verb but the flags.
  run.args = static_cast<char**>(ramAlloc(sizeof(char*) * static_cast<unsigned long>(argc)));
  if (run.args == nullptr) return CHK_USAGE;
  int count = 0;
  bool json = false;
  run.args[count++] = argv[0];
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (verify && strcmp(argv[i], "--load") == 0) {
      context.load = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return usageFailure(nullptr, json, context);
    } else {
      run.args[count++] = argv[i];
    }
  }
  // A verb and nothing for the tool: the companion's usage alone.
  if (count == 1) return usageFailure(nullptr, json, context);

  brand& b = *run.b;
  unsigned int positional = brdReadModeWords(b, count, run.args);
  // The tool's own output (its usage, its messages) is the companion's to
  // give, on the streams it chooses.
  b.silentInstall = 1;
  int product = brdReadProduct(b, run.installDir);
  if (product != BRD_OK) {
    b.outcomeCode = product;
    return usageFailure(&b, json, context);
  }
  if (brdTakeArguments(b, count, run.args, positional) != 0) return usageFailure(&b, json, context);
  // The checks the tool makes before it copies anything.
  if (b.checkBeforeCopy() != 1) return usageFailure(&b, json, context);
  context.modeFrom = CHK_MODE_FROM_ARGUMENTS;

  ChkReport report;
  char self[kPathBufSize];
  ssize_t n = bosSysReadlink("/proc/self/exe", self, sizeof self - 1);
  self[n < 0 ? 0 : n] = '\0';
  context.self = self;
  int failed = context.plan ? chkPlan(b, context, report) : chkVerify(b, context, report);
  if (failed != 0) {
    printMessage(stderr, CHK_MSG_CANNOT_CHECK, {});
    return CHK_USAGE;
  }
  status = report.findings != 0 ? CHK_FINDINGS : CHK_CLEAN;
  if (json) {
    printJson(b, context, report, status);
  } else {
    printText(b, context, report);
  }
  std::fflush(stdout);
  return status;
}
