// The product description file: which product this is, the driver-version
// digits, the files of the driver set and the search entries.
#include "branding/brand.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "platform/bossys.h"
#include "profile/profile.h"
#include "runtime/but.h"
#include "runtime/tqerror.h"
#include "text/strfuncs.h"
#include "text/tqdbcs.h"

namespace {

const char kDefaultTitle[] = "Halvorne Kestrelyne Tiller64 for ODBC Branding Tool";

// Lists are read into a buffer as large as the longest value the profile
// services hand out, so a long COMMON list is read whole; a value that still
// fills the buffer was cut and is refused rather than used short.
constexpr unsigned long kListBufSize = 2048;

// A list's value: items, empty (the key is missing or has no value), or
// refused (the file could not be read, or the value was cut; the brand
// object's outcomeCode says which).
enum class ListValue { kItems, kEmpty, kRefused };

// True when LIST names nothing: it holds only commas and white space, so
// every item of it is empty.
bool namesNothing(const unsigned char* list) {
  for (const unsigned char* p = list; *p != '\0'; p = tqCharNext(p)) {
    if (*p != ',' && tqIsWhiteSpace(p) == 0) return false;
  }
  return true;
}

// Where the profile services open the bare file name NAME: resolved as the
// file layer resolves it, from the current directory when that leaves it
// relative.  Into OUT (kPathBufSize bytes); NAME itself when it cannot be
// told.
void openedPathOf(unsigned char* out, const unsigned char* name) {
  strCopy(out, kPathBufSize, name);
  int handle = 0;
  if (bosFileOpen(out, BOS_OPEN_RESOLVE_ONLY | BOS_OPEN_CONFIG_NAMES, &handle) != 0) {
    // Only a name too long to resolve fails here; the lookups will fail
    // on it the same way and say so.
    TqErrorKeeper::clearLastError();
    strCopy(out, kPathBufSize, name);
    return;
  }
  if (out[0] == '/') return;
  unsigned char cwd[kPathBufSize];
  unsigned char joined[kPathBufSize];
  if (bosSysGetcwd(tqCStr(cwd), sizeof cwd) != nullptr &&
      bosJoinPath(joined, sizeof joined, cwd, tqText("/"), out)) {
    strCopy(out, kPathBufSize, joined);
  }
}

// Looks keys up in one section of the product description file for the
// brand object B.
//
// Every key is looked up in the file as it is on disk.  A file that is
// absent gives the defaults (and the run ends for want of DRVVER); a file
// that is there but cannot be read at some lookup would give defaults that
// stop the reading like missing keys, and the run would brand a silently
// shortened list: that ends the reading with its own outcome.
class InfReader {
 public:
  InfReader(brand& b, const unsigned char* file) : b_(b), file_(file) {}

  void enterSection(unsigned int message) {
    LoadString(nullptr, message, section_, sizeof section_);
  }

  // The value of KEY (DEF when it is missing) into OUT (SIZE bytes); its
  // length.  0 with OUT empty once the file proved unreadable.
  unsigned long get(const char* key, const char* def, unsigned char* out, unsigned long size) {
    if (unreadable_) return 0;
    int status = 0;
    unsigned long n = tqGetPrivateProfileStringRead(section_, tqText(key), tqText(def), out, size,
                                                    file_, &status);
    if (status == 0) absent_ = true;
    if (status >= 0) return n;
    // Nothing of a file that was not read whole is taken.
    if (size > 0) out[0] = '\0';
    unreadable_ = true;
    b_.outcomeCode = BRD_INF_UNREADABLE;
    strCopy(b_.outcomeDetail, sizeof b_.outcomeDetail, b_.infPath);
    return 0;
  }

  // The comma list of KEY into list().
  ListValue readList(const char* key) {
    unsigned long n = get(key, "", list_, sizeof list_);
    if (unreadable_) return ListValue::kRefused;
    if (n >= sizeof list_ - 1) {
      b_.outcomeCode = BRD_LIST_ITEM_TOO_LONG;
      strCopy(b_.outcomeDetail, sizeof b_.outcomeDetail, tqText(key));
      return ListValue::kRefused;
    }
    return n == 0 ? ListValue::kEmpty : ListValue::kItems;
  }

  // The file list of KEY into list(); a value that names no file (" , ,")
  // is as empty as no value.
  ListValue readFileList(const char* key) {
    ListValue value = readList(key);
    return value == ListValue::kItems && namesNothing(list_) ? ListValue::kEmpty : value;
  }

  const unsigned char* list() const { return list_; }
  bool unreadable() const { return unreadable_; }
  // A lookup found no file at all, and answered its default.
  bool absent() const { return absent_; }

  // Notes that the reading stops at KEY (its value missing or empty) and
  // answers 0, the reading's result then.
  int stopAt(const char* key) {
    strCopy(b_.infStoppedAt, sizeof b_.infStoppedAt, tqText(key));
    return 0;
  }

 private:
  brand& b_;
  const unsigned char* file_;
  unsigned char section_[kNameBufSize] = {0};
  unsigned char list_[kListBufSize] = {0};
  bool unreadable_ = false;
  bool absent_ = false;
};

// The product section: title, product, version, driver-version digits and
// driver directory.  1 when every key was read, 0 when the reading stopped.
int readProductSection(brand& b, InfReader& inf) {
  unsigned char work[kNameBufSize];
  inf.enterSection(BRD_MSG_SECTION_PRODUCT);
  // An empty PRODUCT gives the built-in title like a missing one, and the
  // reading goes on.
  if (inf.get("PRODUCT", kDefaultTitle, b.productTitle, sizeof b.productTitle) == 0) {
    return inf.stopAt("PRODUCT");
  }
  b.isRavelmoor = strFindCi(b.productTitle, tqText("Ravelmoor")) != nullptr ? 1 : 0;
  strCopy(FILE_PREFIX, sizeof FILE_PREFIX, tqText(b.isRavelmoor ? "JW" : "ZQ"));

  if (inf.get("PLATFORM", "", work, sizeof work) == 0) return inf.stopAt("PLATFORM");
  if (inf.get("VERSION", "", b.productVersion, sizeof b.productVersion) == 0) {
    return inf.stopAt("VERSION");
  }
  inf.get("DRVVER", "", b.drvVer, sizeof b.drvVer);
  if (inf.get("DIR", "", work, sizeof work) == 0) {
    if (inf.unreadable()) return 0;
    b.setDriverDir(tqText("/tmp"));
  } else {
    b.setDriverDir(work);
  }
  return 1;
}

// The files section: the file, optional and search lists.  DRIVERS, COMMON
// and RPLC must have items: a missing one stops the reading there.
// OPTIONAL, HELP and BINRPLC may be empty.  1 when every key was read, 0
// when the reading stopped.
int readFilesSection(brand& b, InfReader& inf) {
  inf.enterSection(BRD_MSG_SECTION_FILES);
  unsigned char work[kNameBufSize];
  unsigned char helpExt[kNameBufSize];
  unsigned char otherExt[kNameBufSize];
  // The tool lists names as they are written; the extension is kept only
  // for the checks of zqbrd26-check, which tell shared libraries by it.
  inf.get("LIBEXTENSION", "", b.libExtension, sizeof b.libExtension);
  inf.get("HLPEXTENSION", ".hlp", helpExt, sizeof helpExt);
  inf.get("OTHEREXTENSION", "", otherExt, sizeof otherExt);
  inf.get("INIEXTENSION", ".ini", work, sizeof work);
  if (inf.unreadable()) return 0;
  const unsigned char* none = tqText("");

  ListValue drivers = inf.readFileList("DRIVERS");
  if (drivers != ListValue::kItems) return drivers == ListValue::kEmpty ? inf.stopAt("DRIVERS") : 0;
  if (b.setFileList(inf.list(), none) != 1) return 0;
  ListValue common = inf.readFileList("COMMON");
  if (common != ListValue::kItems) return common == ListValue::kEmpty ? inf.stopAt("COMMON") : 0;
  b.commonStart = static_cast<unsigned int>(b.fileList.count);
  if (b.setFileList(inf.list(), none) != 1) return 0;

  ListValue optional = inf.readFileList("OPTIONAL");
  if (optional == ListValue::kRefused) return 0;
  if (optional == ListValue::kItems &&
      (b.setOptionalList(inf.list(), none) != 1 || b.setFileList(inf.list(), none) != 1)) {
    return 0;
  }
  ListValue help = inf.readFileList("HELP");
  if (help == ListValue::kRefused) return 0;
  if (help == ListValue::kItems && otherExt[0] != '\0' &&
      (b.setFileList(inf.list(), helpExt) != 1 || b.setFileList(inf.list(), otherExt) != 1)) {
    return 0;
  }

  ListValue rplc = inf.readList("RPLC");
  if (rplc != ListValue::kItems) return rplc == ListValue::kEmpty ? inf.stopAt("RPLC") : 0;
  if (b.setSearchList(inf.list(), none) != 1) return 0;
  ListValue binary = inf.readList("BINRPLC");
  if (binary != ListValue::kItems) return binary == ListValue::kEmpty ? 1 : 0;
  return b.setSearchList(inf.list(), none);
}

}  // namespace

// Every key that readProductSection and readFilesSection look up.
const BrdInfKey kBrdInfKeys[] = {
    {BRD_MSG_SECTION_PRODUCT, "PRODUCT"},    {BRD_MSG_SECTION_PRODUCT, "PLATFORM"},
    {BRD_MSG_SECTION_PRODUCT, "VERSION"},    {BRD_MSG_SECTION_PRODUCT, "DRVVER"},
    {BRD_MSG_SECTION_PRODUCT, "DIR"},        {BRD_MSG_SECTION_FILES, "LIBEXTENSION"},
    {BRD_MSG_SECTION_FILES, "HLPEXTENSION"}, {BRD_MSG_SECTION_FILES, "OTHEREXTENSION"},
    {BRD_MSG_SECTION_FILES, "INIEXTENSION"}, {BRD_MSG_SECTION_FILES, "DRIVERS"},
    {BRD_MSG_SECTION_FILES, "COMMON"},       {BRD_MSG_SECTION_FILES, "OPTIONAL"},
    {BRD_MSG_SECTION_FILES, "HELP"},         {BRD_MSG_SECTION_FILES, "RPLC"},
    {BRD_MSG_SECTION_FILES, "BINRPLC"},
};
const unsigned int kBrdInfKeyCount = sizeof kBrdInfKeys / sizeof kBrdInfKeys[0];

void brdProductFilePath(unsigned char* path, const unsigned char* installDir) {
  unsigned char name[kNameBufSize];
  LoadString(nullptr, BRD_MSG_INF_NAME, name, sizeof name);
  // Beside the tool when it is there as a file; otherwise the name alone,
  // which the profile services look for in their own places.
  if (bosJoinPath(path, kPathBufSize, installDir, tqText("/"), name) &&
      (bosfattr(path) & BOS_ATTR_FILE) != 0) {
    return;
  }
  strCopy(path, kPathBufSize, name);
}

int brand::UnixReadINFFile(unsigned char* installDir) {
  unsigned char file[kPathBufSize];
  unsigned char name[kNameBufSize];
  brdProductFilePath(file, installDir);
  LoadString(nullptr, BRD_MSG_INF_NAME, name, sizeof name);
  if (BUTSTCMP(file, name) != 0) {
    strCopy(infPath, sizeof infPath, file);
  } else {
    openedPathOf(infPath, name);
  }
  InfReader inf(*this, file);
  int product = readProductSection(*this, inf);
  if (inf.absent()) {
    // Neither file is there: every key gave its default.  Said as such,
    // naming both places, rather than as a key that has no value.
    unsigned char beside[kPathBufSize];
    bool fits = bosJoinPath(beside, sizeof beside, installDir, tqText("/"), name);
    outcomeCode = BRD_NO_PRODUCT_FILE;
    strCopy(outcomeDetail, sizeof outcomeDetail, fits ? beside : name);
    strCopy(outcomeDetail2, sizeof outcomeDetail2, name);
    return 0;
  }
  if (product != 1) return 0;
  return readFilesSection(*this, inf);
}
