// The product description file: which product this is, the driver-version
// digits, the files of the driver set and the search entries.
#include "branding/brand.h"
#include "branding/brdutil.h"
#include "platform/bos.h"
#include "profile/profile.h"
#include "runtime/but.h"
#include "text/strfuncs.h"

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
    if (status >= 0) return n;
    // Nothing of a file that was not read whole is taken.
    if (size > 0) out[0] = '\0';
    unreadable_ = true;
    b_.outcomeCode = BRD_INF_UNREADABLE;
    strCopy(b_.outcomeDetail, sizeof b_.outcomeDetail, file_);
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

  const unsigned char* list() const { return list_; }
  bool unreadable() const { return unreadable_; }

 private:
  brand& b_;
  const unsigned char* file_;
  unsigned char section_[kNameBufSize] = {0};
  unsigned char list_[kListBufSize] = {0};
  bool unreadable_ = false;
};

// The product section: title, product, version, driver-version digits and
// driver directory.  1 when every key was read, 0 when the reading stopped.
int readProductSection(brand& b, InfReader& inf) {
  unsigned char work[kNameBufSize];
  inf.enterSection(BRD_MSG_SECTION_PRODUCT);
  // An empty PRODUCT gives the built-in title like a missing one, and the
  // reading goes on.
  if (inf.get("PRODUCT", kDefaultTitle, b.productTitle, sizeof b.productTitle) == 0) return 0;
  b.isRavelmoor = strFindCi(b.productTitle, tqText("Ravelmoor")) != nullptr ? 1 : 0;
  strCopy(FILE_PREFIX, sizeof FILE_PREFIX, tqText(b.isRavelmoor ? "JW" : "ZQ"));

  if (inf.get("PLATFORM", "", work, sizeof work) == 0) return 0;
  if (inf.get("VERSION", "", b.productVersion, sizeof b.productVersion) == 0) return 0;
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
  inf.get("LIBEXTENSION", "", work, sizeof work);
  inf.get("HLPEXTENSION", ".hlp", helpExt, sizeof helpExt);
  inf.get("OTHEREXTENSION", "", otherExt, sizeof otherExt);
  inf.get("INIEXTENSION", ".ini", work, sizeof work);
  if (inf.unreadable()) return 0;
  const unsigned char* none = tqText("");

  if (inf.readList("DRIVERS") != ListValue::kItems) return 0;
  if (b.setFileList(inf.list(), none) != 1) return 0;
  if (inf.readList("COMMON") != ListValue::kItems) return 0;
  b.commonStart = static_cast<unsigned int>(b.fileList.count);
  if (b.setFileList(inf.list(), none) != 1) return 0;

  ListValue optional = inf.readList("OPTIONAL");
  if (optional == ListValue::kRefused) return 0;
  if (optional == ListValue::kItems &&
      (b.setOptionalList(inf.list(), none) != 1 || b.setFileList(inf.list(), none) != 1)) {
    return 0;
  }
  ListValue help = inf.readList("HELP");
  if (help == ListValue::kRefused) return 0;
  if (help == ListValue::kItems && otherExt[0] != '\0' &&
      (b.setFileList(inf.list(), helpExt) != 1 || b.setFileList(inf.list(), otherExt) != 1)) {
    return 0;
  }

  if (inf.readList("RPLC") != ListValue::kItems) return 0;
  if (b.setSearchList(inf.list(), none) != 1) return 0;
  ListValue binary = inf.readList("BINRPLC");
  if (binary != ListValue::kItems) return binary == ListValue::kEmpty ? 1 : 0;
  return b.setSearchList(inf.list(), none);
}

}  // namespace

int brand::UnixReadINFFile(unsigned char* installDir) {
  unsigned char path[kPathBufSize];
  unsigned char name[kNameBufSize];
  LoadString(nullptr, BRD_MSG_INF_NAME, name, sizeof name);
  // Beside the tool when it is there as a file; otherwise the name alone,
  // which the profile services look for in their own places.
  const unsigned char* file = name;
  if (bosJoinPath(path, sizeof path, installDir, tqText("/"), name) &&
      (bosfattr(path) & BOS_ATTR_FILE) != 0) {
    file = path;
  }
  InfReader inf(*this, file);
  if (readProductSection(*this, inf) != 1) return 0;
  return readFilesSection(*this, inf);
}
