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

}  // namespace

int brand::UnixReadINFFile(unsigned char* installDir) {
  unsigned char path[kPathBufSize];
  unsigned char name[kNameBufSize];
  LoadString(nullptr, BRD_MSG_INF_NAME, name, sizeof name);
  unsigned long dirLength = BUTSTLEN(installDir);
  const unsigned char* file = name;
  if (dirLength + 1 + BUTSTLEN(name) < sizeof path) {
    unsigned char* end = BUTSTCPY(path, installDir);
    end = BUTSTCPY(end, brdText("/"));
    BUTSTCPY(end, name);
    if ((bosfattr(path) & 1) != 0) file = path;
  }

  unsigned char section[kNameBufSize];
  unsigned char work[kNameBufSize];
  LoadString(nullptr, BRD_MSG_SECTION_PRODUCT, section, sizeof section);

  // Every key is looked up in the file as it is on disk.  A file that is
  // absent gives the defaults (and the run ends for want of DRVVER); a file
  // that is there but cannot be read at some lookup would give defaults
  // that stop the reading like missing keys, and the run would brand a
  // silently shortened list: that ends the reading with its own outcome.
  bool unreadable = false;
  auto get = [&](const char* key, const char* def, unsigned char* out,
                 unsigned long size) -> unsigned long {
    if (unreadable) return 0;
    int status = 0;
    unsigned long n =
        tqGetPrivateProfileStringRead(section, brdText(key), brdText(def), out, size, file, &status);
    if (status < 0) {
      // Nothing of a file that was not read whole is taken.
      if (size > 0) out[0] = '\0';
      unreadable = true;
      outcomeCode = BRD_INF_UNREADABLE;
      strCopy(outcomeDetail, sizeof outcomeDetail, file);
      return 0;
    }
    return n;
  };

  // An empty PRODUCT gives the built-in title like a missing one, and the
  // reading goes on.
  if (get("PRODUCT", kDefaultTitle, productTitle, sizeof productTitle) == 0) return 0;
  isRavelmoor = strFindCi(productTitle, brdText("Ravelmoor")) != nullptr ? 1 : 0;
  BUTSTCPY(FILE_PREFIX, brdText(isRavelmoor ? "JW" : "ZQ"));

  if (get("PLATFORM", "", work, sizeof work) == 0) return 0;
  if (get("VERSION", "", productVersion, sizeof productVersion) == 0) return 0;
  get("DRVVER", "", drvVer, sizeof drvVer);
  if (get("DIR", "", work, sizeof work) == 0) {
    if (unreadable) return 0;
    setDriverDir(brdText("/tmp"));
  } else {
    setDriverDir(work);
  }

  LoadString(nullptr, BRD_MSG_SECTION_FILES, section, sizeof section);
  unsigned char helpExt[kNameBufSize];
  unsigned char otherExt[kNameBufSize];
  // The tool lists names as they are written; the extension is kept only
  // for the checks of zqbrd26-check, which tell shared libraries by it.
  get("LIBEXTENSION", "", libExtension, sizeof libExtension);
  get("HLPEXTENSION", ".hlp", helpExt, sizeof helpExt);
  get("OTHEREXTENSION", "", otherExt, sizeof otherExt);
  get("INIEXTENSION", ".ini", work, sizeof work);
  if (unreadable) return 0;

  unsigned char list[kListBufSize];
  auto readList = [&](const char* key) -> unsigned long {
    unsigned long n = get(key, "", list, sizeof list);
    if (n >= sizeof list - 1) {
      outcomeCode = BRD_LIST_ITEM_TOO_LONG;
      BUTSTCPY(outcomeDetail, brdText(key));
      return 0;
    }
    return n;
  };

  if (readList("DRIVERS") == 0) return 0;
  if (setFileList(list, brdText("")) != 1) return 0;

  if (readList("COMMON") == 0) return 0;
  commonStart = static_cast<unsigned int>(fileList.count);
  if (setFileList(list, brdText("")) != 1) return 0;

  if (readList("OPTIONAL") != 0) {
    if (setOptionalList(list, brdText("")) != 1) return 0;
    if (setFileList(list, brdText("")) != 1) return 0;
  }
  if (outcomeCode != BRD_OK) return 0;

  readList("HELP");
  if (outcomeCode != BRD_OK) return 0;
  if (otherExt[0] != '\0') {
    if (setFileList(list, helpExt) != 1) return 0;
    if (setFileList(list, otherExt) != 1) return 0;
  }

  if (readList("RPLC") == 0) return 0;
  if (setSearchList(list, brdText("")) != 1) return 0;

  if (readList("BINRPLC") == 0) return outcomeCode == BRD_OK ? 1 : 0;
  return setSearchList(list, brdText(""));
}
