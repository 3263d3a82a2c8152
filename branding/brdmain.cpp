// The run driver: one branding run from the command line to the exit
// status.  Every check that fails ends the run at once with status 1;
// nothing is written to the driver directory before the copy engine runs.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "branding/brand.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"
#include "text/convert.h"
#include "text/strfuncs.h"

namespace {

const char kSilent[] = "SilentInstall";
const char kReplace[] = "ReplaceInstall";
// Asked for as the first argument; neither is a prefix the run could take.
const char kHelp[] = "--help";
const char kVersion[] = "--version";

// The extra file group of the long form: maker prefix, product code,
// driver-version digits, optional variant letter, extension.
struct ExtraFile {
  const char* code;
  const char* variant;
  const char* extension;
};
const ExtraFile kExtraFiles[] = {
    {"vorx", "", ".so"},  {"vorx", "", ".mo"}, {"vorx", "r", ".so"}, {"vorx", "s", ".so"},
    {"kelp", "", ".so"},  {"kelp", "", ".mo"}, {"brun", "", ".so"},  {"brun", "", ".mo"},
    {"brun", "r", ".so"}, {"tamz", "", ".so"}, {"tamz", "", ".mo"},
};

// The three forms of the usage text: no positional argument at all (A),
// too few for the long form (B), or a short form with other than two (C);
// and the text --help asks for, form A without its two closing empty lines.
enum class Usage { kNone, kNoArguments, kLongForm, kShortForm, kHelp };

// Writes the usage text FORM to OUT; RAVELMOOR picks the short synopsis for
// the form without arguments and for the help.
void printUsage(Usage form, bool ravelmoor, std::FILE* out) {
  if (form == Usage::kNone) return;
  bool shortForm = form == Usage::kShortForm ||
                   ((form == Usage::kNoArguments || form == Usage::kHelp) && ravelmoor);
  std::fputs(shortForm ? "Usage : zqbrdnn NEWPREFIX DIRECTORY\n\n"
                       : "Usage : zqbrdnn NEWPREFIX DIRECTORY VERSION_COMPATIBILITY "
                         "MESSAGE_PREFIX\n\n",
             out);
  std::fputs(
      "nn represents the version number of the tool and must match with the\n"
      "version number of the driver.\n"
      "\n"
      "NEWPREFIX: The two-character prefix that you registered with\n"
      "           Kestrelyne to replace \"zq\" in the filename.\n"
      "DIRECTORY: Directory in which the driver\n"
      "           files reside that are to be modified.\n\n",
      out);
  if (!shortForm) {
    std::fputs(
        "VERSION_COMPATIBILITY: 610 to brand Message strings.\n"
        "MESSAGE_PREFIX: Your new Message Prefix. Don't specify this when "
        "VERSION_COMPATIBILITY is equal to 520.\n",
        out);
  }
  if (form == Usage::kNoArguments) std::fputs("\n\n", out);
}

// The answer to --help on standard output: the usage text, then what it
// leaves out (the optional arguments of the long form, the mode words and
// where the manual is).
void printHelp(bool ravelmoor) {
  printUsage(Usage::kHelp, ravelmoor, stdout);
  unsigned char text[kNameBufSize];
  if (!ravelmoor) {
    LoadString(nullptr, BRD_MSG_HELP_OPTIONAL, text, sizeof text);
    brdPrintFormatted(text, nullptr);
    std::fputc('\n', stdout);
  }
  LoadString(nullptr, BRD_MSG_HELP_MODES, text, sizeof text);
  brdPrintFormatted(text, nullptr);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The box that ends a run in which every file was written; WARNED: the
// run said something the user must read (the message prefix did not fit
// everywhere), and the box must not read as a plain success.
void closingBox(bool warned) {
  const char* const lines[] = {
      "\n\n",
      "*-------------------------------------------------------*",
      warned ? "|\tBranding Complete, with a warning (above).\t|"
             : "|\tBranding Complete.\t\t\t\t|",
      "|\t\t\t\t\t\t\t|",
      "*-------------------------------------------------------*",
      "\n\n",
  };
  for (const char* line : lines) std::printf("%s\n", line);
  std::fflush(stdout);
}

// The tool's run: the shared start, and its way of failing.
struct Run : BrdSession {
  // Shows the outcome's message (unless silent) and answers status 1.
  int fail(int outcome) {
    b->outcomeCode = outcome;
    b->brdMessageBox(nullptr);
    return 1;
  }
};

// How much of an argument too long to take is shown in its refusal.
constexpr unsigned long kShownOfLongArg = 40;

// The positional arguments in turn, the mode words passed over.
class ArgReader {
 public:
  ArgReader(brand& b, int argc, char** argv)
      : b_(b), argc_(static_cast<unsigned int>(argc)), argv_(argv) {}
  // The next one, the argument NAME, into arg(): BRD_OK, or
  // BRD_ARG_TOO_LONG with NAME and the argument's beginning in the brand
  // object's outcome details.
  int next(const char* name) {
    if (getNextFixedArg(arg_, argv_, argc_, &cursor_) == 0) return BRD_OK;
    strCopy(b_.outcomeDetail, sizeof b_.outcomeDetail, tqText(name));
    strCopy(b_.outcomeDetail2, kShownOfLongArg + 1, tqText(argv_[cursor_ - 1]));
    return BRD_ARG_TOO_LONG;
  }
  const unsigned char* arg() const { return arg_; }

 private:
  brand& b_;
  unsigned int argc_;
  char** argv_;
  unsigned int cursor_ = 1;
  unsigned char arg_[kNameBufSize];
};

// The version entry: the product's own version, written with a leading
// zero when it reads d.dd, as long as the new VERSION (five characters
// after 520).  BRD_OK, or the outcome when the entry is refused.
int addVersionEntry(brand& b, const unsigned char* version, bool is520) {
  unsigned char entry[kNameBufSize];
  if (b.productVersion[1] != '.') {
    strCopy(entry, sizeof entry, b.productVersion);
  } else {
    entry[0] = '0';
    strCopy(entry + 1, sizeof entry - 1, b.productVersion);
    unsigned long cut = is520 ? 5 : BUTSTLEN(version);
    if (cut < BUTSTLEN(entry)) entry[cut] = '\0';
  }
  if (b.setSearchList(entry, tqText("")) == 1) return BRD_OK;
  return b.outcomeCode != BRD_OK ? b.outcomeCode : BRD_OUT_OF_MEMORY;
}

// Sets outcomeDetail to the refused argument ARG (and outcomeDetail2 to
// DETAIL2, when given) and answers OUTCOME.
int refuse(brand& b, const unsigned char* arg, int outcome,
           const unsigned char* detail2 = nullptr) {
  strCopy(b.outcomeDetail, sizeof b.outcomeDetail, arg);
  if (detail2 != nullptr) strCopy(b.outcomeDetail2, sizeof b.outcomeDetail2, detail2);
  return outcome;
}

// Exactly two decimal digits.
bool isTwoDigits(const unsigned char* text) {
  return text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9' && text[2] == '\0';
}

// One or more decimal digits and nothing else.
bool isNumber(const unsigned char* text) {
  if (text[0] == '\0') return false;
  for (const unsigned char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// SUFFIX and VERSION, each when the count says it was given: the first at
// position SUFFIXAT.  Either is refused unless the run can write it: a
// SUFFIX of anything but two digits would put other characters (or one
// digit and the terminator) into every name, and a VERSION is written over
// five-character version strings only.  BRD_OK or the outcome.
int readSuffixAndVersion(brand& b, ArgReader& args, unsigned int positional, unsigned int suffixAt,
                         bool is520) {
  if (positional >= suffixAt) {
    if (args.next("SUFFIX") != BRD_OK) return BRD_ARG_TOO_LONG;
    if (!isTwoDigits(args.arg())) return refuse(b, args.arg(), BRD_BAD_SUFFIX);
    b.setBrdSuffix(args.arg());
    b.suffixGiven = 1;
  }
  if (positional < suffixAt + 1) return BRD_OK;
  if (args.next("VERSION") != BRD_OK) return BRD_ARG_TOO_LONG;
  if (b.setBrdVersion(args.arg()) != 0) return refuse(b, args.arg(), BRD_BAD_VERSION);
  if (BUTSTLEN(args.arg()) != 5) return refuse(b, args.arg(), BRD_VERSION_UNUSED);
  b.versionGiven = 1;
  return addVersionEntry(b, args.arg(), is520);
}

// VERSION_COMPATIBILITY and what follows it in the long form, then the
// extra file group.  BRD_OK or the outcome.
int readLongForm(brand& b, ArgReader& args, unsigned int positional) {
  if (args.next("VERSION_COMPATIBILITY") != BRD_OK) return BRD_ARG_TOO_LONG;
  bool is520 = BUTSTCMP(args.arg(), tqText("520")) == 0;
  // Any other word would be taken as a compatibility level, and arguments
  // given in the wrong order would brand with each other's values.
  if (!isNumber(args.arg()) && BUTSTCMP(args.arg(), tqText("MIRKEN61")) != 0) {
    return refuse(b, args.arg(), BRD_BAD_COMPATIBILITY);
  }
  unsigned int suffixAt = 4;
  if (is520) {
    b.brandMessages = 0;
  } else {
    // Not given at all, it is refused as the empty text it comes out as.
    if (positional <= 3) return refuse(b, tqText(""), BRD_MSG_PREFIX, tqText("0"));
    if (BUTSTCMP(args.arg(), tqText("MIRKEN61")) == 0) {
      b.setBrdSuffix(tqText("32"));
      b.suffixGiven = 1;
    }
    if (args.next("MESSAGE_PREFIX") != BRD_OK) return BRD_ARG_TOO_LONG;
    if (b.setMsgPrefix(args.arg()) != 1) return BRD_OUT_OF_MEMORY;
    // Counted in bytes, as the rewrite inside the files counts them.
    unsigned long length = BUTSTLEN(b.msgPrefix);
    if (length == 0 || length > kMaxMsgPrefix) {
      convert(b.outcomeDetail2, static_cast<long>(length));
      return refuse(b, b.msgPrefix, BRD_MSG_PREFIX);
    }
    suffixAt = 5;
  }
  int outcome = readSuffixAndVersion(b, args, positional, suffixAt, is520);
  if (outcome != BRD_OK) return outcome;
  b.extraStart = b.fileList.count;
  for (const ExtraFile& row : kExtraFiles) {
    unsigned char name[kNameBufSize];
    if (!bosJoinPath(name, sizeof name, FILE_PREFIX, tqText(row.code), b.drvVer,
                     tqText(row.variant))) {
      return BRD_LIST_ITEM_TOO_LONG;  // cannot happen: the parts are a few bytes
    }
    if (b.setFileList(name, tqText(row.extension)) != 1) return BRD_OUT_OF_MEMORY;
  }
  return BRD_OK;
}

// Takes the POSITIONAL arguments into the brand object in their fixed
// order and checks each.  BRD_OK to go on; the outcome that ends the run;
// or, with *USAGE set, a count that calls for the usage text instead.
int readArguments(brand& b, int argc, char** argv, unsigned int positional, Usage* usage) {
  *usage = Usage::kNone;
  // A mode word in another case would set no mode, yet still be passed over
  // as a position, so that the arguments after it come out shifted.
  for (int i = 1; i < argc; ++i) {
    const unsigned char* word = tqText(argv[i]);
    bool exact = std::strcmp(argv[i], kSilent) == 0 || std::strcmp(argv[i], kReplace) == 0;
    if (!exact && (strEqualCi(word, tqText(kSilent)) || strEqualCi(word, tqText(kReplace)))) {
      return refuse(b, word, BRD_MODE_WORD_CASE);
    }
  }
  if (positional == 0) {
    *usage = Usage::kNoArguments;
    return BRD_OK;
  }
  ArgReader args(b, argc, argv);
  if (args.next("NEWPREFIX") != BRD_OK) return BRD_ARG_TOO_LONG;
  if (b.setPrefix(args.arg()) != 1) return BRD_OUT_OF_MEMORY;
  if (args.next("DIRECTORY") != BRD_OK) return BRD_ARG_TOO_LONG;
  if (bosfattr(args.arg()) != BOS_ATTR_DIRECTORY) {
    return refuse(b, args.arg(), BRD_NOT_A_DIRECTORY);
  }
  if (b.setDriverDir(args.arg()) != 1) return BRD_OUT_OF_MEMORY;
  if (b.isRavelmoor != 0) {
    if (positional != 2) *usage = Usage::kShortForm;
    b.brandMessages = 0;
    return BRD_OK;
  }
  if (positional <= 2) {
    *usage = Usage::kLongForm;
    return BRD_OK;
  }
  int outcome = readLongForm(b, args, positional);
  // Swapped arguments are best answered with the synopsis as well.
  if (outcome == BRD_BAD_COMPATIBILITY) *usage = Usage::kLongForm;
  return outcome;
}

}  // namespace

int getInstallDir(unsigned char* buffer, unsigned long size, const char* programPath) {
  const unsigned char* path = tqText(programPath);
  if (path[0] == '/') {
    if (!bosJoinPath(buffer, size, path)) return 1;
  } else if (path[0] == '.' || strFind(path, '/') != nullptr) {
    unsigned char cwd[kPathBufSize];
    if (bosSysGetcwd(tqCStr(cwd), sizeof cwd) == nullptr) return 1;
    if (!bosJoinPath(buffer, size, cwd, tqText("/"), path)) return 1;
  } else {
    if (size < kPathBufSize) return 1;
    if (bosLocateFile(buffer, path, BOS_LOCATE_PATH) != 0 || buffer[0] == '\0') return 1;
  }
  unsigned char* slash = const_cast<unsigned char*>(strFindReverse(buffer, '/'));
  if (slash != nullptr) {
    *slash = '\0';
    return 0;
  }
  // The search found the bare name in the current directory: that directory
  // is the install directory, not the name itself.
  if (bosSysGetcwd(tqCStr(buffer), size) == nullptr) return 1;
  return 0;
}

int getNextFixedArg(unsigned char* buffer, char** argv, unsigned int argc, unsigned int* cursor) {
  while (*cursor < argc) {
    const unsigned char* word = tqText(argv[*cursor]);
    ++*cursor;
    if (strEqualCi(word, tqText(kSilent)) || strEqualCi(word, tqText(kReplace))) continue;
    // A word too long for the buffer is refused, not cut.
    return bosJoinPath(buffer, kNameBufSize, word) ? 0 : 1;
  }
  buffer[0] = '\0';
  return 0;
}

unsigned int brdReadModeWords(brand& b, int argc, char** argv) {
  unsigned int positional = argc > 1 ? static_cast<unsigned int>(argc - 1) : 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kSilent) == 0) {
      b.silentInstall = 1;
      --positional;
    } else if (std::strcmp(argv[i], kReplace) == 0) {
      b.replaceInstall = 1;
      --positional;
    }
  }
  return positional;
}

int brdReadProduct(brand& b, unsigned char* installDir) {
  b.UnixReadINFFile(installDir);
  if (b.outcomeCode != BRD_OK) return b.outcomeCode;
  // A lookup that ran out of memory gave its default and stopped the
  // reading like a missing key: the lists would be silently short.
  if (b.errorList != nullptr && b.errorList->memoryErrorPending) return BRD_OUT_OF_MEMORY;
  const unsigned char* stopped = b.infStoppedAt;
  bool inFiles = BUTSTCMP(stopped, tqText("DRIVERS")) == 0 ||
                 BUTSTCMP(stopped, tqText("COMMON")) == 0 || BUTSTCMP(stopped, tqText("RPLC")) == 0;
  if (b.drvVer[0] == '\0') {
    // A reading that stopped in the product section never got to DRVVER:
    // the key that stopped it is the one to correct.
    return refuse(b, b.infPath, BRD_NO_DRVVER,
                  stopped[0] != '\0' && !inFiles ? stopped : tqText("DRVVER"));
  }
  // Without DRIVERS or COMMON the run would list too few files, or none, and
  // brand them successfully; a missing RPLC stops the reading only after
  // every file list.
  if (inFiles && BUTSTCMP(stopped, tqText("RPLC")) != 0) {
    return refuse(b, b.infPath, BRD_NO_FILE_LIST, stopped);
  }
  return BRD_OK;
}

int brdTakeArguments(brand& b, int argc, char** argv, unsigned int positional) {
  Usage usage = Usage::kNone;
  int outcome = readArguments(b, argc, argv, positional, &usage);
  if (outcome != BRD_OK) {
    b.outcomeCode = outcome;
    b.brdMessageBox(nullptr);
  }
  if (usage != Usage::kNone && !b.silentInstall) printUsage(usage, b.isRavelmoor != 0, stderr);
  return outcome != BRD_OK || usage != Usage::kNone ? 1 : 0;
}

BrdSession::~BrdSession() {
  delete b;
  // The list is destroyed while still bound: nothing records an error
  // after this point.
  delete errors;
  bosFreeResourceDLL(nullptr, &holds);
}

int BrdSession::start(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr ||
      getInstallDir(installDir, sizeof installDir, argv[0]) != 0) {
    if (bosSysGetcwd(tqCStr(installDir), sizeof installDir) == nullptr) {
      installDir[0] = '\0';
    }
  }
  // The platform trims trailing blanks from the install directory: a final
  // "/", which it trims instead, keeps those of a directory whose name ends
  // in one, so that the catalog is sought where the program is.
  unsigned char withSlash[kPathBufSize + 1];
  bosSetInstallDir(bosJoinPath(withSlash, sizeof withSlash, installDir, tqText("/")) ? withSlash
                                                                                     : installDir);
  bosLoadResourceDLL(const_cast<char*>("zqbrd26"), 0, nullptr, &holds);
  // Without its catalog every message is its number: message 100 names the
  // product description file.
  unsigned char name[kNameBufSize];
  LoadString(nullptr, BRD_MSG_INF_NAME, name, sizeof name);
  catalogMissing = BUTSTCMP(name, tqText("100")) == 0;
  b = new brand(tqText(""));
  if (b == nullptr) return 1;
  errors = new TqErrorList(nullptr, 1);
  if (errors == nullptr) return 1;
  b->errorList = errors;
  TqErrorKeeper::setErrorList(errors);
  // Binding registers the thread, which takes memory; unbound, failures
  // would be recorded nowhere.
  return TqErrorKeeper::getErrorList() == errors ? 0 : 1;
}

void BrdSession::sayCatalogMissing(const char* program) const {
  if (!catalogMissing) return;
  // In English: there is no catalog to take the text from.  The directory
  // named is the one the catalog was sought in.
  std::fprintf(stderr,
               "%s: no message catalog at %s/locale/en_US/LC_MESSAGES/zqbrd26.mo; messages "
               "are shown by their numbers.\n",
               tqCStr(brdFileNameOf(tqText(program != nullptr ? program : "zqbrd26"))),
               tqCStr(InstallDirLocation));
}

namespace {

// A reader of the output that goes away (zqbrd26 ... | head) must not kill
// the run between two renames, nor a file size limit (ulimit -f) in the
// middle of a write: the failed write takes the run's own failure path,
// which removes its temporary files and says what failed.
void ignoreWriteSignals() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// Standard output, flushed: when any of it could not be written, says so on
// standard error (the one place left to say it) and answers
// BRD_STATUS_FAILED; otherwise STATUS.
int checkOutputWritten(brand& b, int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  b.outcomeCode = BRD_OUTPUT_LOST;
  if (!b.silentInstall) {
    unsigned char text[kNameBufSize];
    LoadString(nullptr, BRD_MSG_OUTCOME_BASE + BRD_OUTPUT_LOST, text, sizeof text);
    brdPrintFormatted(stderr, text, nullptr, 0);
    std::fputc('\n', stderr);
  }
  return BRD_STATUS_FAILED;
}

// The run after its start: the product description, the title, the
// arguments, then the branding; answers the exit status.
int brandRun(Run& run, int argc, char** argv) {
  unsigned char* installDir = run.installDir;
  brand& b = *run.b;
  if (argc >= 2 && std::strcmp(argv[1], kVersion) == 0) {
    std::printf("zqbrd26 %s\n", TQ_VERSION);
    return BRD_STATUS_DONE;
  }
  if (argc >= 2 && std::strcmp(argv[1], kHelp) == 0) {
    run.sayCatalogMissing(argv[0]);
    // Only for the form of the synopsis: what it holds does not matter here.
    b.UnixReadINFFile(installDir);
    printHelp(b.isRavelmoor != 0);
    return BRD_STATUS_DONE;
  }
  unsigned int positional = brdReadModeWords(b, argc, argv);
  if (!b.silentInstall) run.sayCatalogMissing(argv[0]);

  int product = brdReadProduct(b, installDir);
  if (product != BRD_OK) return run.fail(product);

  if (!b.silentInstall) {
    unsigned char title[kNameBufSize];
    LoadString(nullptr, BRD_MSG_TITLE, title, sizeof title);
    brdPrintFormatted(title, b.productTitle);
    std::fputc('\n', stdout);
    // Which file that is: a tool reads the one beside it first, which a
    // vendor running it from a folder with its own file may not expect.
    unsigned char line[kNameBufSize];
    LoadString(nullptr, BRD_MSG_INF_PATH, line, sizeof line);
    brdPrintFormatted(line, b.infPath);
    std::printf("\n\n");
    std::fflush(stdout);
  }

  if (brdTakeArguments(b, argc, argv, positional) != 0) return 1;

  if (b.mainBrand() != 1) {
    if (b.outcomeCode != BRD_FILES_MISSING) b.brdMessageBox(nullptr);
    if (b.outcomeCode != BRD_ALREADY_BRANDED) return 1;
    if (!b.silentInstall) {
      unsigned char text[kNameBufSize];
      LoadString(nullptr, BRD_MSG_BRANDED_WITH, text, sizeof text);
      brdPrintFormatted(text, b.prefix);
      std::fputc('\n', stdout);
    }
    return BRD_STATUS_DONE;
  }
  // Anything that ran out of memory on the way (a setter keeping its old
  // text, a name mapping) changed the result: no success then.
  if (run.errors->memoryErrorPending) return run.fail(BRD_OUT_OF_MEMORY);
  b.removeFileList();
  b.removeSearchList();
  // Every file was written; a prefix that did not fit everywhere is said
  // before the box, and the status lets a script tell.
  bool prefixLeft = b.warnMessagePrefixLeft();
  if (!b.silentInstall) closingBox(prefixLeft);
  return prefixLeft ? BRD_STATUS_PREFIX_LEFT : BRD_STATUS_DONE;
}

}  // namespace

int brdRun(int argc, char** argv) {
  ignoreWriteSignals();
  Run run;
  if (run.start(argc, argv) != 0) return 1;
  return checkOutputWritten(*run.b, brandRun(run, argc, argv));
}
