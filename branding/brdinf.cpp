// The product description file: which product this is, the driver-version
// digits, the files of the driver set and the search entries.
#include "branding/brand.h"
#include "platform/bos.h"
#include "profile/profile.h"
#include "runtime/but.h"
#include "text/strfuncs.h"

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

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
    end = BUTSTCPY(end, U("/"));
    BUTSTCPY(end, name);
    if ((bosfattr(path) & 1) != 0) file = path;
  }

  unsigned char section[kNameBufSize];
  unsigned char work[kNameBufSize];
  LoadString(nullptr, BRD_MSG_SECTION_PRODUCT, section, sizeof section);

  // An empty PRODUCT gives the built-in title like a missing one, and the
  // reading goes on.
  if (tqGetPrivateProfileString(section, U("PRODUCT"), U(kDefaultTitle), productTitle,
                                sizeof productTitle, file) == 0) {
    return 0;
  }
  isRavelmoor = strFindCi(productTitle, U("Ravelmoor")) != nullptr ? 1 : 0;
  BUTSTCPY(FILE_PREFIX, U(isRavelmoor ? "JW" : "ZQ"));

  if (tqGetPrivateProfileString(section, U("PLATFORM"), U(""), work, sizeof work, file) == 0) {
    return 0;
  }
  if (tqGetPrivateProfileString(section, U("VERSION"), U(""), productVersion,
                                sizeof productVersion, file) == 0) {
    return 0;
  }
  tqGetPrivateProfileString(section, U("DRVVER"), U(""), drvVer, sizeof drvVer, file);
  if (tqGetPrivateProfileString(section, U("DIR"), U(""), work, sizeof work, file) == 0) {
    setDriverDir(U("/tmp"));
  } else {
    setDriverDir(work);
  }

  LoadString(nullptr, BRD_MSG_SECTION_FILES, section, sizeof section);
  unsigned char helpExt[kNameBufSize];
  unsigned char otherExt[kNameBufSize];
  tqGetPrivateProfileString(section, U("LIBEXTENSION"), U(""), work, sizeof work, file);
  tqGetPrivateProfileString(section, U("HLPEXTENSION"), U(".hlp"), helpExt, sizeof helpExt, file);
  tqGetPrivateProfileString(section, U("OTHEREXTENSION"), U(""), otherExt, sizeof otherExt, file);
  tqGetPrivateProfileString(section, U("INIEXTENSION"), U(".ini"), work, sizeof work, file);

  unsigned char list[kListBufSize];
  auto readList = [&](const char* key) -> unsigned long {
    unsigned long n = tqGetPrivateProfileString(section, U(key), U(""), list, sizeof list, file);
    if (n >= sizeof list - 1) {
      outcomeCode = BRD_LIST_ITEM_TOO_LONG;
      BUTSTCPY(outcomeDetail, U(key));
      return 0;
    }
    return n;
  };

  if (readList("DRIVERS") == 0) return 0;
  if (setFileList(list, U("")) != 1) return 0;

  if (readList("COMMON") == 0) return 0;
  commonStart = static_cast<unsigned int>(fileList.count);
  if (setFileList(list, U("")) != 1) return 0;

  if (readList("OPTIONAL") != 0) {
    if (setOptionalList(list, U("")) != 1) return 0;
    if (setFileList(list, U("")) != 1) return 0;
  }
  if (outcomeCode != BRD_OK) return 0;

  readList("HELP");
  if (outcomeCode != BRD_OK) return 0;
  if (otherExt[0] != '\0') {
    if (setFileList(list, helpExt) != 1) return 0;
    if (setFileList(list, otherExt) != 1) return 0;
  }

  if (readList("RPLC") == 0) return 0;
  if (setSearchList(list, U("")) != 1) return 0;

  if (readList("BINRPLC") == 0) return outcomeCode == BRD_OK ? 1 : 0;
  return setSearchList(list, U(""));
}
