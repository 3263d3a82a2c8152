// The product description reader over an arbitrary file.  The input is the
// file; it is written as the description file of a fresh install directory
// and read into a fresh brand object.  No catalog is open here, so the file
// is named "100" and its sections "[101]" and "[102]" (the numbers of the
// messages that name them).  Whatever the file says, the texts read must
// stay terminated inside their buffers, the digits at most two characters,
// the lists well formed, FILE_PREFIX must follow the product title, and the
// title must be what a direct lookup of PRODUCT gives.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "branding/brand.h"
#include "profile/profile.h"
#include "runtime/but.h"
#include "tests/support/fuzzsupport.h"

namespace {

const char kDefaultTitle[] = "Halvorne Kestrelyne Tiller64 for ODBC Branding Tool";

void checkList(const TqArrayPVoid& list) {
  for (unsigned long i = 0; i < list.count; ++i) {
    const char* e = static_cast<const char*>(list.at(i));
    FUZZ_CHECK(e != nullptr, "a list holds a null entry");
    FUZZ_CHECK(strnlen(e, kNameBufSize) < kNameBufSize, "an entry does not fit the name buffer");
    for (unsigned long j = 0; j < i; ++j) {
      FUZZ_CHECK(strcmp(e, static_cast<const char*>(list.at(j))) != 0, "an entry is listed twice");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqfuzz::ErrorScope errors;
  std::string dir = tqfuzz::makeFreshDir("inf");
  std::string file = dir + "/100";
  tqfuzz::writeFile(file, data, size);

  brand* b = new brand(tqText(""));
  FUZZ_CHECK(b != nullptr, "no memory for the brand object");
  std::string installDir = dir;
  int rc = b->UnixReadINFFile(tqText(&installDir[0]));
  FUZZ_CHECK(rc == 0 || rc == 1, "the reader answers 1 or 0");

  const char* title = tqCStr(b->productTitle);
  FUZZ_CHECK(memchr(b->productTitle, 0, sizeof b->productTitle) != nullptr, "title not terminated");
  FUZZ_CHECK(memchr(b->productVersion, 0, sizeof b->productVersion) != nullptr, "version not terminated");
  FUZZ_CHECK(b->drvVer[2] == 0, "driver-version digits not terminated");
  FUZZ_CHECK(b->commonStart <= b->fileList.count, "commonStart past the file list");
  if (b->productTitle[0] != 0) {
    bool named = strcasestr(title, "ravelmoor") != nullptr;
    FUZZ_CHECK(b->isRavelmoor == (named ? 1 : 0), "isRavelmoor does not follow the title");
    FUZZ_CHECK(strcmp(tqCStr(FILE_PREFIX), named ? "JW" : "ZQ") == 0,
               "FILE_PREFIX does not follow the title");
  }
  if (b->driverDir != nullptr) {
    size_t len = strlen(tqCStr(b->driverDir));
    FUZZ_CHECK(len > 0 && b->driverDir[len - 1] == '/', "driver directory without its final slash");
  }
  checkList(b->fileList);
  checkList(b->optionalList);
  checkList(b->searchList);

  // A file with a zero byte in it is refused whole: the reading stops at
  // once instead of going on with defaults for what the zero byte hides.
  if (b->outcomeCode == BRD_INF_UNREADABLE) {
    FUZZ_CHECK(rc == 0, "a refused file must stop the reading");
    FUZZ_CHECK(memchr(data, 0, size) != nullptr, "a readable file without a zero byte was refused");
    delete b;
    tqfuzz::removeTree(dir);
    return 0;
  }
  FUZZ_CHECK(memchr(data, 0, size) == nullptr, "a file with a zero byte was taken");

  // What the reader took must be what direct lookups give, as far as the
  // reading went: PLATFORM and VERSION stop it when empty.
  unsigned char direct[kNameBufSize];
  auto lookup = [&](const char* key, const char* def, unsigned long size) {
    return tqGetPrivateProfileString(tqText("101"), tqText(key), tqText(def), direct, size,
                                     tqText(file));
  };
  lookup("PRODUCT", kDefaultTitle, sizeof direct);
  FUZZ_CHECK(strcmp(title, tqCStr(direct)) == 0, "title differs from a direct lookup");
  if (lookup("PLATFORM", "", sizeof direct) != 0) {
    unsigned long hasVersion = lookup("VERSION", "", sizeof direct);
    FUZZ_CHECK(strcmp(tqCStr(b->productVersion), tqCStr(direct)) == 0,
               "product version differs from a direct lookup");
    if (hasVersion != 0) {
      lookup("DRVVER", "", 3);
      FUZZ_CHECK(strcmp(tqCStr(b->drvVer), tqCStr(direct)) == 0,
                 "driver-version digits differ from a direct lookup");
      std::string dir = lookup("DIR", "", sizeof direct) != 0 ? tqCStr(direct) : "/tmp";
      if (dir.back() != '/') dir += "/";
      FUZZ_CHECK(b->driverDir != nullptr && dir == tqCStr(b->driverDir),
                 "driver directory differs from a direct lookup");
    }
  } else {
    FUZZ_CHECK(rc == 0 && b->drvVer[0] == 0, "an empty PLATFORM must stop the reading");
  }

  delete b;
  tqfuzz::removeTree(dir);
  return 0;
}
