// The run driver: one branding run from the command line to the exit
// status.  Every check that fails ends the run at once with status 1;
// nothing is written to the driver directory before the copy engine runs.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "branding/brand.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"

namespace {

const char kSilent[] = "SilentInstall";
const char kReplace[] = "ReplaceInstall";

// The extra file group of the long form: maker prefix, product code,
// driver-version digits, optional variant letter, extension.
struct ExtraFile {
  const char* code;
  const char* variant;
  const char* extension;
};
const ExtraFile kExtraFiles[] = {
    {"vorx", "", ".so"}, {"vorx", "", ".mo"}, {"vorx", "r", ".so"}, {"vorx", "s", ".so"},
    {"kelp", "", ".so"}, {"kelp", "", ".mo"}, {"brun", "", ".so"}, {"brun", "", ".mo"},
    {"brun", "r", ".so"}, {"tamz", "", ".so"}, {"tamz", "", ".mo"},
};

// The three forms of the usage text: no positional argument at all (A),
// too few for the long form (B), or a short form with other than two (C).
enum class Usage { kNone, kNoArguments, kLongForm, kShortForm };

// Writes the usage text FORM to standard error; RAVELMOOR picks the short
// synopsis for the form without arguments.
void printUsage(Usage form, bool ravelmoor) {
  if (form == Usage::kNone) return;
  bool shortForm = form == Usage::kShortForm || (form == Usage::kNoArguments && ravelmoor);
  std::fputs(shortForm ? "Usage : zqbrdnn NEWPREFIX DIRECTORY\n\n"
                       : "Usage : zqbrdnn NEWPREFIX DIRECTORY VERSION_COMPATIBILITY "
                         "MESSAGE_PREFIX\n\n",
             stderr);
  std::fputs(
      "nn represents the version number of the tool and must match with the\n"
      "version number of the driver.\n"
      "\n"
      "NEWPREFIX: The two-character prefix that you registered with\n"
      "           Kestrelyne to replace \"zq\" in the filename.\n"
      "DIRECTORY: Directory in which the driver\n"
      "           files reside that are to be modified.\n\n",
      stderr);
  if (!shortForm) {
    std::fputs(
        "VERSION_COMPATIBILITY: 610 to brand Message strings.\n"
        "MESSAGE_PREFIX: Your new Message Prefix. Don't specify this when "
        "VERSION_COMPATIBILITY is equal to 520.\n",
        stderr);
  }
  if (form == Usage::kNoArguments) std::fputs("\n\n", stderr);
}

void closingBox() {
  static const char* const kLines[] = {
      "\n\n",
      "*-------------------------------------------------------*",
      "|\tBranding Complete.\t\t\t\t|",
      "|\t\t\t\t\t\t\t|",
      "*-------------------------------------------------------*",
      "\n\n",
  };
  for (const char* line : kLines) std::printf("%s\n", line);
  std::fflush(stdout);
}

// Owns what the run builds and releases it on every way out.
struct Run {
  brand* b = nullptr;
  TqErrorList* errors = nullptr;
  unsigned long holds = 0;

  ~Run() {
    delete b;
    // The list is destroyed while still bound: nothing records an error
    // after this point.
    delete errors;
    bosFreeResourceDLL(nullptr, &holds);
  }

  // Loads the catalog, builds the brand object and the run's error list
  // and binds the list to the thread.  0, or 1 when memory ran out (there
  // is then nowhere to record or report it).
  int start() {
    bosLoadResourceDLL(const_cast<char*>("zqbrd26"), 0, nullptr, &holds);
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

  // Shows the outcome's message (unless silent) and answers status 1.
  int fail(int outcome) {
    b->outcomeCode = outcome;
    b->brdMessageBox(nullptr);
    return 1;
  }
};

// The positional arguments in turn, the mode words passed over.
class ArgReader {
 public:
  ArgReader(int argc, char** argv) : argc_(static_cast<unsigned int>(argc)), argv_(argv) {}
  // The next one into arg(): BRD_OK, or BRD_ARG_TOO_LONG.
  int next() {
    return getNextFixedArg(arg_, argv_, argc_, &cursor_) == 0 ? BRD_OK : BRD_ARG_TOO_LONG;
  }
  const unsigned char* arg() const { return arg_; }

 private:
  unsigned int argc_;
  char** argv_;
  unsigned int cursor_ = 1;
  unsigned char arg_[kNameBufSize];
};

// Sets the modes the words "SilentInstall" and "ReplaceInstall" ask for
// (case and all) and answers the number of positional arguments.
unsigned int readModeWords(brand& b, int argc, char** argv) {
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

// SUFFIX and VERSION, each when the count says it was given: the first at
// position SUFFIXAT.  A SUFFIX or VERSION that its setter rejects is
// passed over without a word.  BRD_OK or the outcome.
int readSuffixAndVersion(brand& b, ArgReader& args, unsigned int positional, unsigned int suffixAt,
                         bool is520) {
  if (positional >= suffixAt) {
    if (args.next() != BRD_OK) return BRD_ARG_TOO_LONG;
    if (b.setBrdSuffix(args.arg()) == 0) b.suffixGiven = 1;
  }
  if (positional < suffixAt + 1) return BRD_OK;
  if (args.next() != BRD_OK) return BRD_ARG_TOO_LONG;
  if (b.setBrdVersion(args.arg()) != 0) return BRD_OK;
  b.versionGiven = 1;
  return addVersionEntry(b, args.arg(), is520);
}

// VERSION_COMPATIBILITY and what follows it in the long form, then the
// extra file group.  BRD_OK or the outcome.
int readLongForm(brand& b, ArgReader& args, unsigned int positional) {
  if (args.next() != BRD_OK) return BRD_ARG_TOO_LONG;
  bool is520 = BUTSTCMP(args.arg(), tqText("520")) == 0;
  unsigned int suffixAt = 4;
  if (is520) {
    b.brandMessages = 0;
  } else {
    if (positional <= 3) return BRD_MSG_PREFIX;
    if (BUTSTCMP(args.arg(), tqText("MIRKEN61")) == 0) {
      b.setBrdSuffix(tqText("32"));
      b.suffixGiven = 1;
    }
    if (args.next() != BRD_OK) return BRD_ARG_TOO_LONG;
    if (b.setMsgPrefix(args.arg()) != 1) return BRD_OUT_OF_MEMORY;
    unsigned long length = BUTSTLEN(b.msgPrefix);
    if (length == 0 || length > kMaxMsgPrefix) return BRD_MSG_PREFIX;
    suffixAt = 5;
  }
  int outcome = readSuffixAndVersion(b, args, positional, suffixAt, is520);
  if (outcome != BRD_OK) return outcome;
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
  if (positional == 0) {
    *usage = Usage::kNoArguments;
    return BRD_OK;
  }
  ArgReader args(argc, argv);
  if (args.next() != BRD_OK) return BRD_ARG_TOO_LONG;
  if (b.setPrefix(args.arg()) != 1) return BRD_OUT_OF_MEMORY;
  if (args.next() != BRD_OK) return BRD_ARG_TOO_LONG;
  if (bosfattr(args.arg()) != BOS_ATTR_DIRECTORY) return BRD_NOT_A_DIRECTORY;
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
  return readLongForm(b, args, positional);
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

int brdRun(int argc, char** argv) {
  unsigned char installDir[kPathBufSize];
  if (argc < 1 || argv[0] == nullptr ||
      getInstallDir(installDir, sizeof installDir, argv[0]) != 0) {
    if (bosSysGetcwd(tqCStr(installDir), sizeof installDir) == nullptr) {
      installDir[0] = '\0';
    }
  }
  bosSetInstallDir(installDir);

  Run run;
  if (run.start() != 0) return 1;
  brand& b = *run.b;
  unsigned int positional = readModeWords(b, argc, argv);

  b.UnixReadINFFile(installDir);
  if (b.outcomeCode != BRD_OK) return run.fail(b.outcomeCode);
  // A lookup that ran out of memory gave its default and stopped the
  // reading like a missing key: the lists would be silently short.
  if (run.errors->memoryErrorPending) return run.fail(BRD_OUT_OF_MEMORY);
  if (b.drvVer[0] == '\0') return run.fail(BRD_NO_DRVVER);

  if (!b.silentInstall) {
    unsigned char title[kNameBufSize];
    LoadString(nullptr, BRD_MSG_TITLE, title, sizeof title);
    brdPrintFormatted(title, b.productTitle);
    std::printf("\n\n");
    std::fflush(stdout);
  }

  Usage usage = Usage::kNone;
  int outcome = readArguments(b, argc, argv, positional, &usage);
  if (outcome != BRD_OK) return run.fail(outcome);
  if (usage != Usage::kNone) {
    if (!b.silentInstall) printUsage(usage, b.isRavelmoor != 0);
    return 1;
  }

  if (b.mainBrand() != 1) {
    if (b.outcomeCode != BRD_FILES_MISSING) b.brdMessageBox(nullptr);
    return 1;
  }
  // Anything that ran out of memory on the way (a setter keeping its old
  // text, a name mapping) changed the result: no success then.
  if (run.errors->memoryErrorPending) return run.fail(BRD_OUT_OF_MEMORY);
  b.removeFileList();
  b.removeSearchList();
  if (!b.silentInstall) closingBox();
  return 0;
}
