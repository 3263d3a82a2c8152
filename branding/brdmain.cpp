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

void usageHead(bool shortForm) {
  std::fputs(shortForm ? "Usage : zqbrdnn NEWPREFIX DIRECTORY\n\n"
                       : "Usage : zqbrdnn NEWPREFIX DIRECTORY VERSION_COMPATIBILITY "
                         "MESSAGE_PREFIX\n\n",
             stderr);
}

void usageBody() {
  std::fputs(
      "nn represents the version number of the tool and must match with the\n"
      "version number of the driver.\n"
      "\n"
      "NEWPREFIX: The two-character prefix that you registered with\n"
      "           Kestrelyne to replace \"zq\" in the filename.\n"
      "DIRECTORY: Directory in which the driver\n"
      "           files reside that are to be modified.\n\n",
      stderr);
}

void usageMessages() {
  std::fputs(
      "VERSION_COMPATIBILITY: 610 to brand Message strings.\n"
      "MESSAGE_PREFIX: Your new Message Prefix. Don't specify this when "
      "VERSION_COMPATIBILITY is equal to 520.\n",
      stderr);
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

  // Shows the outcome's message (unless silent) and answers status 1.
  int fail(int outcome) {
    b->outcomeCode = outcome;
    b->brdMessageBox(nullptr);
    return 1;
  }
};

}  // namespace

int getInstallDir(unsigned char* buffer, unsigned long size, const char* programPath) {
  const unsigned char* path = brdText(programPath);
  unsigned long pathLength = BUTSTLEN(path);
  if (path[0] == '/') {
    if (pathLength > size - 1) return 1;
    BUTSTCPY(buffer, path);
  } else if (path[0] == '.' || strFind(path, '/') != nullptr) {
    if (bosSysGetcwd(reinterpret_cast<char*>(buffer), size) == nullptr) return 1;
    if (BUTSTLEN(buffer) + pathLength + 2 > size) return 1;
    BUTSTCAT(buffer, brdText("/"));
    BUTSTCAT(buffer, path);
  } else {
    if (size < kPathBufSize) return 1;
    if (bosLocateFile(buffer, path, 1) != 0 || buffer[0] == '\0') return 1;
  }
  unsigned char* slash = const_cast<unsigned char*>(strFindReverse(buffer, '/'));
  if (slash != nullptr) {
    *slash = '\0';
    return 0;
  }
  // The search found the bare name in the current directory: that directory
  // is the install directory, not the name itself.
  if (bosSysGetcwd(reinterpret_cast<char*>(buffer), size) == nullptr) return 1;
  return 0;
}

int getNextFixedArg(unsigned char* buffer, char** argv, unsigned int argc, unsigned int* cursor) {
  while (*cursor < argc) {
    const unsigned char* word = brdText(argv[*cursor]);
    ++*cursor;
    if (strEqualCi(word, brdText(kSilent)) || strEqualCi(word, brdText(kReplace))) continue;
    if (BUTSTLEN(word) > kNameBufSize - 1) {
      buffer[0] = '\0';
      return 1;
    }
    BUTSTCPY(buffer, word);
    return 0;
  }
  buffer[0] = '\0';
  return 0;
}

int brdReadProduct(brand& b, unsigned char* installDir) {
  b.UnixReadINFFile(installDir);
  if (b.outcomeCode != BRD_OK) return b.outcomeCode;
  // A lookup that ran out of memory gave its default and stopped the
  // reading like a missing key: the lists would be silently short.
  if (b.errorList != nullptr && b.errorList->memoryErrorPending) return BRD_OUT_OF_MEMORY;
  if (b.drvVer[0] == '\0') return BRD_NO_DRVVER;
  return BRD_OK;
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

int brdTakeArguments(brand& b, int argc, char** argv, unsigned int positional) {
  // Shows the outcome's message (unless silent) and answers status 1.
  auto fail = [&b](int outcome) {
    b.outcomeCode = outcome;
    b.brdMessageBox(nullptr);
    return 1;
  };
  bool ravelmoor = b.isRavelmoor != 0;
  if (positional == 0) {
    if (!b.silentInstall) {
      usageHead(ravelmoor);
      usageBody();
      if (!ravelmoor) usageMessages();
      std::fputs("\n\n", stderr);
    }
    return 1;
  }

  unsigned int cursor = 1;
  unsigned char arg[kNameBufSize];
  auto nextArg = [&]() -> bool {
    return getNextFixedArg(arg, argv, static_cast<unsigned int>(argc), &cursor) == 0;
  };

  if (!nextArg()) return fail(BRD_ARG_TOO_LONG);
  if (b.setPrefix(arg) != 1) return fail(BRD_OUT_OF_MEMORY);

  if (!nextArg()) return fail(BRD_ARG_TOO_LONG);
  if (bosfattr(arg) != 2) return fail(BRD_NOT_A_DIRECTORY);
  if (b.setDriverDir(arg) != 1) return fail(BRD_OUT_OF_MEMORY);

  if (ravelmoor) {
    if (positional != 2) {
      if (!b.silentInstall) {
        usageHead(true);
        usageBody();
      }
      return 1;
    }
    b.brandMessages = 0;
  } else {
    if (positional <= 2) {
      if (!b.silentInstall) {
        usageHead(false);
        usageBody();
        usageMessages();
      }
      return 1;
    }
    unsigned char compatibility[kNameBufSize];
    if (!nextArg()) return fail(BRD_ARG_TOO_LONG);
    BUTSTCPY(compatibility, arg);
    bool is520 = BUTSTCMP(compatibility, brdText("520")) == 0;
    unsigned int suffixAt;
    if (is520) {
      b.brandMessages = 0;
      suffixAt = 4;
    } else {
      if (positional <= 3) return fail(BRD_MSG_PREFIX);
      if (BUTSTCMP(compatibility, brdText("MIRKEN61")) == 0) {
        b.setBrdSuffix(brdText("32"));
        b.suffixGiven = 1;
      }
      if (!nextArg()) return fail(BRD_ARG_TOO_LONG);
      if (b.setMsgPrefix(arg) != 1) return fail(BRD_OUT_OF_MEMORY);
      unsigned long length = BUTSTLEN(b.msgPrefix);
      if (length == 0 || length > kMaxMsgPrefix) return fail(BRD_MSG_PREFIX);
      suffixAt = 5;
    }
    if (positional >= suffixAt) {
      if (!nextArg()) return fail(BRD_ARG_TOO_LONG);
      if (b.setBrdSuffix(arg) == 0) b.suffixGiven = 1;
    }
    if (positional >= suffixAt + 1) {
      if (!nextArg()) return fail(BRD_ARG_TOO_LONG);
      if (b.setBrdVersion(arg) == 0) {
        b.versionGiven = 1;
        // The version entry: the product's own version, written with a
        // leading zero when it reads d.dd, as long as the new VERSION.
        unsigned char entry[kNameBufSize];
        if (b.productVersion[1] != '.') {
          BUTSTCPY(entry, b.productVersion);
        } else {
          entry[0] = '0';
          strCopy(entry + 1, sizeof entry - 1, b.productVersion);
          unsigned long cut = is520 ? 5 : BUTSTLEN(arg);
          if (cut < BUTSTLEN(entry)) entry[cut] = '\0';
        }
        if (b.setSearchList(entry, brdText("")) != 1) return 1;
      }
    }
    for (const ExtraFile& row : kExtraFiles) {
      unsigned char name[kNameBufSize];
      unsigned char* end = BUTSTCPY(name, FILE_PREFIX);
      end = BUTSTCPY(end, brdText(row.code));
      end = BUTSTCPY(end, b.drvVer);
      BUTSTCPY(end, brdText(row.variant));
      if (b.setFileList(name, brdText(row.extension)) != 1) return fail(BRD_OUT_OF_MEMORY);
    }
  }

  return 0;
}

int brdRun(int argc, char** argv) {
  unsigned char installDir[kPathBufSize];
  if (argc < 1 || argv[0] == nullptr ||
      getInstallDir(installDir, sizeof installDir, argv[0]) != 0) {
    if (bosSysGetcwd(reinterpret_cast<char*>(installDir), sizeof installDir) == nullptr) {
      installDir[0] = '\0';
    }
  }
  bosSetInstallDir(installDir);

  Run run;
  bosLoadResourceDLL(const_cast<char*>("zqbrd26"), 0, nullptr, &run.holds);

  run.b = new brand(brdText(""));
  if (run.b == nullptr) return 1;
  run.errors = new TqErrorList(nullptr, 1);
  if (run.errors == nullptr) return 1;
  run.b->errorList = run.errors;
  TqErrorKeeper::setErrorList(run.errors);
  // Binding registers the thread, which takes memory; unbound, failures
  // would be recorded nowhere.
  if (TqErrorKeeper::getErrorList() != run.errors) return 1;
  brand& b = *run.b;

  unsigned int positional = brdReadModeWords(b, argc, argv);

  int product = brdReadProduct(b, installDir);
  if (product != BRD_OK) return run.fail(product);

  if (!b.silentInstall) {
    unsigned char title[kNameBufSize];
    LoadString(nullptr, BRD_MSG_TITLE, title, sizeof title);
    brdPrintFormatted(title, b.productTitle);
    std::printf("\n\n");
    std::fflush(stdout);
  }

  if (brdTakeArguments(b, argc, argv, positional) != 0) return 1;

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
