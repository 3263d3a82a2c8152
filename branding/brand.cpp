// The brand object: construction, setters and the three lists.
#include "branding/brand.h"

#include "runtime/but.h"
#include "runtime/ram.h"
#include "text/strfuncs.h"
#include "text/tqdbcs.h"
#include "text/tqscanne.h"

unsigned char FILE_PREFIX[3] = {'Z', 'Q', '\0'};
const char* const AlternateLocations[] = {"lib/", "locale/en_US/LC_MESSAGES/", "bin/", "tools/"};
const unsigned int NumAlternateLocations = 4;

namespace {

// Replaces *SLOT by a heap copy of TEXT; 1 on success, 0 (slot unchanged,
// memory error recorded) when the copy cannot be made.
int storeCopy(unsigned char** slot, const unsigned char* text) {
  unsigned char* copy = ramStrDup(text);
  if (copy == nullptr) return 0;
  ramFreeC(*slot);
  *slot = copy;
  return 1;
}

const unsigned char kEmpty[] = "";

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

brand::brand(const unsigned char* dir)
    : outcomeCode(BRD_OK),
      brandMessages(1),
      versionGiven(0),
      suffixGiven(0),
      silentInstall(0),
      replaceInstall(0),
      drvVer{0, 0, 0},
      searchList(0),
      prefix(nullptr),
      driverDir(nullptr),
      productTitle{0},
      msgPrefix(nullptr),
      brdVersion(nullptr),
      productVersion{0},
      brdSuffix(nullptr),
      fileList(0),
      optionalList(0),
      errorList(nullptr),
      isRavelmoor(0),
      commonStart(0),
      libExtension{0},
      outcomeDetail{0},
      outcomeDetail2{0},
      infPath{0},
      infStoppedAt{0},
      msgPrefixRoom(kMaxMsgPrefix) {
  next = nullptr;
  // The initial texts are tiny; when even they cannot be had the fields stay
  // null and the users below treat null as the empty text.
  prefix = ramStrDup(tqText("CD"));
  msgPrefix = ramStrDup(kEmpty);
  brdVersion = ramStrDup(kEmpty);
  brdSuffix = ramStrDup(kEmpty);
  setDriverDir(dir);
}

brand::~brand() {
  forgetCheckedSet();
  ramFreeC(prefix);
  ramFreeC(driverDir);
  ramFreeC(msgPrefix);
  ramFreeC(brdVersion);
  ramFreeC(brdSuffix);
  // The lists own their texts even though a successful run empties them
  // itself: a run that ends early must not leak them.
  fileList.deleteContents();
  optionalList.deleteContents();
  searchList.deleteContents();
}

int brand::setPrefix(const unsigned char* text) { return storeCopy(&prefix, text); }

int brand::setDriverDir(const unsigned char* text) {
  if (text == nullptr || text[0] == '\0') return 1;
  unsigned long len = BUTSTLEN(text);
  bool slash = text[len - 1] == '/';
  unsigned char* copy = static_cast<unsigned char*>(ramAlloc(len + (slash ? 1 : 2)));
  if (copy == nullptr) return 0;
  BUTSTCPY(copy, text);
  if (!slash) {
    copy[len] = '/';
    copy[len + 1] = '\0';
  }
  ramFreeC(driverDir);
  driverDir = copy;
  // What was held or checked was another directory's.
  dirLock_.release();
  forgetCheckedSet();
  return 1;
}

int brand::setMsgPrefix(const unsigned char* text) { return storeCopy(&msgPrefix, text); }

int brand::setBrdSuffix(const unsigned char* text) {
  storeCopy(&brdSuffix, text);
  return isDigit(text[0]) && isDigit(text[1]) ? 0 : 1;
}

int brand::setBrdVersion(const unsigned char* text) {
  unsigned long len = BUTSTLEN(text);
  if (len != 5 && len != 11) return 1;
  int result = 0;
  for (unsigned long i = 0; i < len; ++i) {
    bool ok = (i == 2 || i == 5 || i == 8) ? text[i] == '.' : isDigit(text[i]);
    if (!ok) {
      result = 1;
      break;
    }
  }
  storeCopy(&brdVersion, text);
  return result;
}

int brand::setFileList(const unsigned char* text, const unsigned char* ext) {
  return addCommaList(fileList, text, ext, 1);
}

int brand::setOptionalList(const unsigned char* text, const unsigned char* ext) {
  return addCommaList(optionalList, text, ext, 1);
}

int brand::setSearchList(const unsigned char* text, const unsigned char* ext) {
  return addCommaList(searchList, text, ext, 0);
}

namespace {

// The names of a list, found by their hash, so that a list of thousands of
// names does not compare each new name with every one before it.  Holds
// positions in the list, which keeps the names.
class ListIndex {
 public:
  ListIndex(const ListIndex&) = delete;
  ListIndex& operator=(const ListIndex&) = delete;
  // LIST as it is, with room for MORE names to come.  Check made() after.
  ListIndex(const TqArrayPVoid& list, unsigned long more) : list_(list) {
    unsigned long want = 2 * (list.count + more) + 1;
    while (size_ < want) size_ *= 2;
    slots_ = static_cast<unsigned long*>(ramAlloc(size_ * sizeof *slots_));
    if (slots_ == nullptr) return;  // memory error recorded
    for (unsigned long i = 0; i < size_; ++i) slots_[i] = kFree;
    for (unsigned long i = 0; i < list.count; ++i) {
      *slotOf(static_cast<const unsigned char*>(list.at(i))) = i;
    }
  }
  ~ListIndex() { ramFreeC(slots_); }
  bool made() const { return slots_ != nullptr; }
  // True when NAME is in the list.
  bool has(const unsigned char* name) const { return *slotOf(name) != kFree; }
  // Notes that the list's entry AT (just added) holds its name.
  void add(unsigned long at) { *slotOf(static_cast<const unsigned char*>(list_.at(at))) = at; }

 private:
  static constexpr unsigned long kFree = ~0ul;
  // The slot of NAME: the one that holds it, or the free one where it goes.
  unsigned long* slotOf(const unsigned char* name) const {
    unsigned long hash = 14695981039346656037ul;  // FNV-1a
    for (const unsigned char* p = name; *p != 0; ++p) hash = (hash ^ *p) * 1099511628211ul;
    for (unsigned long i = hash & (size_ - 1);; i = (i + 1) & (size_ - 1)) {
      if (slots_[i] == kFree ||
          BUTSTCMP(static_cast<const unsigned char*>(list_.at(slots_[i])), name) == 0) {
        return &slots_[i];
      }
    }
  }
  const TqArrayPVoid& list_;
  unsigned long size_ = 16;  // a power of two, at least twice the names
  unsigned long* slots_ = nullptr;
};

// How many items TEXT can hold: one more than its commas.
unsigned long itemsAtMost(const unsigned char* text) {
  unsigned long n = 1;
  for (const unsigned char* p = text; *p != 0; ++p) n += *p == ',';
  return n;
}

}  // namespace

int brand::addCommaList(TqArrayPVoid& list, const unsigned char* text, const unsigned char* ext,
                        int fileNames) {
  if (text == nullptr) return 1;
  if (ext == nullptr) ext = kEmpty;
  ListIndex index(list, itemsAtMost(text));
  if (!index.made()) return 0;  // memory error recorded
  unsigned long extLength = fileNames ? BUTSTLEN(ext) : 0;
  TqScanner scanner(text);
  TqToken token;
  for (;;) {
    scanner.getDelimitedToken(token, ',');
    if (token.kind == TQ_TOKEN_END) return 1;
    if (token.kind == TQ_TOKEN_EMPTY) {
      // An empty item: the comma itself is next; step over it.
      scanner.getToken(token, TQ_SEARCH_DEFAULT);
      continue;
    }
    unsigned long length = strRightTrim(token.text, token.length);
    if (length == 0) continue;
    if (length + extLength > kNameBufSize - 1) {
      // Name the item by its beginning: the whole of it may be very long.
      outcomeCode = BRD_LIST_ITEM_TOO_LONG;
      constexpr unsigned long kShown = 60;
      strCopy(outcomeDetail, token.text, length < kShown ? length : kShown);
      if (length > kShown) BUTSTCAT(outcomeDetail, tqText("..."));
      return 0;
    }
    unsigned char item[kNameBufSize];
    strCopy(item, token.text, length);
    // "##" stands for the two driver-version digits.  Both bytes of drvVer
    // are copied, so a one-digit DRVVER ends the name where "##" stood.
    unsigned char* hashes = const_cast<unsigned char*>(strFind(item, length, tqText("##"), 2));
    if (hashes != nullptr) {
      hashes[0] = drvVer[0];
      hashes[1] = drvVer[1];
    }
    if (fileNames) {
      strLower(item);
      BUTSTCAT(item, ext);
    }
    if (index.has(item)) continue;
    unsigned char* copy = ramStrDup(item);
    if (copy == nullptr) return 0;
    if (list.add(copy) != 0) {
      ramFreeC(copy);
      return 0;
    }
    index.add(list.count - 1);
  }
}

int brand::removeFileList() {
  fileList.deleteContents();
  return 1;
}

int brand::removeSearchList() {
  searchList.deleteContents();
  return 1;
}

const unsigned char* brand::getFileName(unsigned short index) const {
  return static_cast<const unsigned char*>(fileList.at(index));
}

const unsigned char* brand::getSearchName(unsigned int index) const {
  return static_cast<const unsigned char*>(searchList.at(index));
}

int brand::isPrefixReserved() const {
  const unsigned char* p = prefix != nullptr ? prefix : kEmpty;
  struct Row {
    const char* prefix;
    bool unlessVersion;
  };
  static const Row kReserved[] = {{"JW", true}, {"ZQ", true}, {"TQ", false}, {"YR", false}};
  for (const Row& row : kReserved) {
    if (strCompareCi(p, tqText(row.prefix)) != 0) continue;
    if (row.unlessVersion && versionGiven) continue;
    return 1;
  }
  return 0;
}
